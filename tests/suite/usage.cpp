// The command line and the name rule.
#include <climits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"

using testing::Contains;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// gtest prints the cases of these tables by their names, finding PrintTo by their namespace.
using ::PrintTo; // NOLINT(misc-unused-using-decls): gtest's printer uses it

// Command line

TEST_F(Gameboy, WithoutRomPrintsUsage)
{
    const RunResult result = load({});
    expectEnded(result, 0);
    EXPECT_EQ(result.out, "Missing rom, please provide a rom\n");
    EXPECT_EQ(result.err, "");
}

// Each line that stands on its own is written whole, in one write, so that the lines of two
// programs on one shared stream never mix: the usage line, the load report, and the failure
// stop's first line with the blank line after it, whatever its path that open(2) takes.
struct WholeCase {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string write; // the pattern of the first write, as strace shows it, padding a short one
    bool only;         // whether it is the run's only write
};

class WrittenWhole : public Gameboy, public testing::WithParamInterface<WholeCase> {};

TEST_P(WrittenWhole, InOneWrite)
{
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    make("rom.gb", 100);
    const auto& c = GetParam();
    const auto [result, calls] = traced({"-s", "256", "-e", "trace=write"}, c.args);
    expectEnded(result, c.status);
    ASSERT_FALSE(calls.empty());
    EXPECT_THAT(calls.front(), testing::MatchesRegex(c.write));
    if (c.only) {
        EXPECT_EQ(calls.size(), 1U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WrittenWhole,
    testing::Values(
        WholeCase{"Usage",
                  {},
                  0,
                  R"(write\(1, "Missing rom, please provide a rom\\n", 34\) += 34)",
                  true},
        WholeCase{"LoadReport",
                  {"rom.gb"},
                  0,
                  R"(write\(2, "\[100/512\]0x[0-9a-f]+\\n", [0-9]+\) += [0-9]+)",
                  true},
        WholeCase{
            "FailureLine",
            {"missing.gb"},
            2,
            R"(write\(2, "panic: open missing.gb: no such file or directory\\n\\n", 51\) += 51)",
            false},
        WholeCase{"InvalidName",
                  {"rom.GB"},
                  2,
                  R"(write\(2, "panic: )" + std::string(invalidName) + R"(\\n\\n", 82\) += 82)",
                  false},
        // Longer than PIPE_BUF, and shown cut short by strace: its whole length in one write.
        WholeCase{"FailureLineOfLongestPath",
                  {missingPath(PATH_MAX - 1)},
                  2,
                  R"(write\(2, "panic: open 1/2/3/[^"]*"\.\.\., 4136\) += 4136)",
                  false}),
    [](const auto& test) { return test.param.name; });

// And each line of the failure trace, one write each, after the first line's.
TEST_F(Gameboy, TraceLinesWrittenWhole)
{
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    const auto [result, calls] = traced({"-s", "256", "-e", "trace=write"}, {"missing.gb"});
    expectEnded(result, 2);
    ASSERT_EQ(calls.size(), 4U) << testing::PrintToString(calls);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_THAT(calls[i], testing::MatchesRegex(
                                  R"(write\(2, "[a-z]+ at [^"]+:[0-9]+\\n", [0-9]+\) += [0-9]+)"));
    }
}

// A write that the kernel cuts short is finished from where it stopped; one that fails gives up
// the rest of its line, and the run goes on. strace makes the first write return without
// writing: as if it had written the count given, or failed.
struct CutShortCase {
    std::string name;
    std::vector<std::string> args;
    std::string inject; // what the first write returns
    int status;
    std::string out;
    std::string err; // a pattern
};

class CutShort : public Gameboy, public testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShort, WriteFinishedOrLineGivenUp)
{
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    make("rom.gb", 100);
    const auto& c = GetParam();
    const auto [result, calls] =
        traced({"-e", "trace=write", "-e", "inject=write:" + c.inject + ":when=1"}, c.args);
    expectEnded(result, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_THAT(result.err, testing::MatchesRegex(c.err));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, CutShort,
    testing::Values(CutShortCase{"Usage", {}, "retval=5", 0, "ng rom, please provide a rom\n", ""},
                    CutShortCase{
                        "LoadReport", {"rom.gb"}, "retval=1", 0, "", "100/512]0x[0-9a-f]+\n"},
                    CutShortCase{"FailureLine",
                                 {"missing.gb"},
                                 "retval=7",
                                 2,
                                 "",
                                 "open missing\\.gb: no such file or directory\n\n"
                                 "(panic|check|main) at gameboy\\.cpp:[0-9]+\n"
                                 "(panic|check|main) at gameboy\\.cpp:[0-9]+\n"
                                 "(panic|check|main) at gameboy\\.cpp:[0-9]+\n"},
                    CutShortCase{"FailedFailureLine",
                                 {"missing.gb"},
                                 "error=EIO",
                                 2,
                                 "",
                                 "panic at gameboy\\.cpp:[0-9]+\ncheck at gameboy\\.cpp:[0-9]+\n"
                                 "main at gameboy\\.cpp:[0-9]+\n"}),
    [](const auto& test) { return test.param.name; });

// Every way out of a run whose writes fail: each is ignored, and no signal ends the run, neither
// SIGPIPE from a pipe that nobody reads nor SIGXFSZ from a file at its size limit.
struct UnwritableCase {
    std::string name;
    RunOptions options;
};

class Unwritable : public Gameboy, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(Unwritable, EndsAsItWould)
{
    make("rom.gb", 100);
    for (const auto& [args, status] : {std::pair{std::vector<std::string>{}, 0},
                                       std::pair{std::vector<std::string>{"rom.gb"}, 0},
                                       std::pair{std::vector<std::string>{"missing.gb"}, 2},
                                       std::pair{std::vector<std::string>{"rom.GB"}, 2}}) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        const RunResult result = load(args, GetParam().options);
        expectEnded(result, status);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Unwritable,
    testing::Values(UnwritableCase{"StderrBrokenPipe", {.err = Stream::brokenPipe}},
                    UnwritableCase{"StderrFull", {.err = Stream::full}},
                    UnwritableCase{"StderrClosed", {.err = Stream::closed}},
                    UnwritableCase{"BothBrokenPipes",
                                   {.out = Stream::brokenPipe, .err = Stream::brokenPipe}},
                    UnwritableCase{"FilesAtTheirSizeLimit",
                                   {.out = Stream::file, .err = Stream::file, .fileSize = 0}}),
    [](const auto& test) { return test.param.name; });

class UsageOnBrokenStdout : public Gameboy, public testing::WithParamInterface<Stream> {};

TEST_P(UsageOnBrokenStdout, StillSucceeds)
{
    const RunResult result = load({}, {.out = GetParam()});
    expectEnded(result, 0);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Stdout, UsageOnBrokenStdout,
                         testing::Values(Stream::closed, Stream::full, Stream::brokenPipe),
                         [](const auto& test) {
                             switch (test.param) {
                             case Stream::closed:
                                 return "Closed";
                             case Stream::full:
                                 return "Full";
                             default:
                                 return "BrokenPipe";
                             }
                         });

TEST_F(Gameboy, OnlyTheFirstArgumentCounts)
{
    const std::string bytes = bytesOf(make("a.gb", 7));
    make("b.txt", 9);
    for (const Layout layout : bothLayouts) {
        SCOPED_TRACE(layoutName(layout));
        expectLoad(loadImage({"a.gb", "b.txt"}, {.layout = layout}), bytes, 512);
        expectLoad(loadImage({"a.gb", "missing.gb"}, {.layout = layout}), bytes, 512);
    }
    expectPanic(load({"b.txt", "a.gb"}), invalidName, "checkExtension");
}

// The name rule

class AcceptedName : public Gameboy,
                     public testing::WithParamInterface<std::tuple<std::string, Layout>> {};

TEST_P(AcceptedName, IsLoaded)
{
    const auto& [name, layout] = GetParam();
    const std::string bytes = bytesOf(make(name, 3));
    expectLoad(loadImage({name}, {.layout = layout}), bytes, 512);
}

INSTANTIATE_TEST_SUITE_P(Names, AcceptedName,
                         testing::Combine(testing::Values("rom.gb", "./rom.gb", "roms/rom.gb",
                                                          "my.game.gb", "a..gb", ".gb", "gb",
                                                          "roms.new/rom.gb", "-rom.gb", "r o m.gb",
                                                          "\xff\xfe.gb"),
                                          testing::ValuesIn(bothLayouts)));

class RejectedName : public Gameboy, public testing::WithParamInterface<std::string> {};

TEST_P(RejectedName, StopsBeforeOpening)
{
    // The file exists: only its name can be at fault.
    if (!GetParam().empty())
        make(GetParam(), 3);
    expectPanic(load({GetParam()}), invalidName, "checkExtension");
}

INSTANTIATE_TEST_SUITE_P(Names, RejectedName,
                         testing::Values("rom.GB", "rom.Gb", ".GB", "rom.gbc", "rom.gb.bak",
                                         "rom.gb.", "rom", "", "dir.gb/rom", "dir.gb/.x", "rom. gb",
                                         "rom.gb ", "rom.gb\n", "gbgb", "rom.g",
                                         // the rule runs over the whole path: a file named gb
                                         // is accepted only where no directory comes before it
                                         "roms/gb", "./gb", "dir.gb/gb"));

TEST_F(Gameboy, RejectedNameIsNeverOpened)
{
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    make("rom.GB", 3);
    const auto [result, calls] = traced({"-e", "trace=%file,%desc"}, {"rom.GB"});
    expectEnded(result, 2);
    // Starting the program names the ROM; no call after that may name it as a file. (The
    // sanitizers' runtime reads the command line, which holds it, from /proc/self/cmdline.)
    ASSERT_THAT(calls, Not(IsEmpty()));
    EXPECT_THAT(calls.front(), StartsWith("execve("));
    EXPECT_THAT(std::vector(calls.begin() + 1, calls.end()),
                Not(Contains(testing::HasSubstr("\"rom.GB\""))));
}

} // namespace
