// Every run has a deadline, wherever its streams go: a program that never ends is killed at it,
// with all that it started, and the run says so.
#include <csignal>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

struct DeadlineCase {
    std::string name;
    Stream out;
    Stream err;
};

class Deadline : public testing::TestWithParam<DeadlineCase> {};

TEST_P(Deadline, KillsARunThatNeverEnds)
{
    const RunResult result =
        run(FOREVER_PATH, {},
            {.out = GetParam().out, .err = GetParam().err, .timeout = std::chrono::seconds{1}});
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Deadline,
    testing::Values(DeadlineCase{"Captured", Stream::captured, Stream::captured},
                    DeadlineCase{"Closed", Stream::closed, Stream::closed},
                    DeadlineCase{"Full", Stream::full, Stream::full},
                    DeadlineCase{"BrokenPipes", Stream::brokenPipe, Stream::brokenPipe},
                    DeadlineCase{"Files", Stream::file, Stream::file}),
    [](const auto& test) { return test.param.name; });

} // namespace
