// Failures of the platform, injected by strace: their texts, and the file opened once and
// closed on every way out.
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

// gtest prints the cases of these tables by their names, finding PrintTo by their namespace.
using ::PrintTo; // NOLINT(misc-unused-using-decls): gtest's printer uses it

// EIO's reason, which musl words otherwise, its first letter lowered as every reason's.
std::string ioError()
{
    return described("input/output error", "i/O error");
}

// Failures of the platform that no fixture can cause, injected by strace into the calls on
// the ROM file.
struct InjectedCase {
    std::string name;
    std::size_t size;
    std::vector<std::string> inject;
    std::optional<std::string> reason; // the failure's reason, or none for a load
    std::size_t capacity = 0;          // the capacity reported by a load
    std::string operation = "read";    // the operation that the failure names
};

class Injected : public Gameboy,
                 public testing::WithParamInterface<std::tuple<InjectedCase, Layout>> {};

TEST_P(Injected, Syscall)
{
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    const auto& [c, layout] = GetParam();
    const std::string rom = make("x.gb", c.size).string();
    std::vector<std::string> options = {"-P", rom};
    for (const std::string& inject : c.inject)
        options.insert(options.end(), {"-e", "inject=" + inject});
    const Load result = loadImage({rom}, {.wrapper = straced(options), .layout = layout});
    if (c.reason)
        expectPanic(result.result, c.operation + " " + rom + ": " + *c.reason, "check");
    else
        expectLoad(result, bytesOf(rom), c.capacity);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Injected,
    testing::Combine(
        testing::Values(
            InjectedCase{"ReadFails", 100, {"read:error=EIO"}, ioError()},
            InjectedCase{"ReadFailsAtEndOfFile", 100, {"read:error=EIO:when=2"}, ioError()},
            InjectedCase{
                "ReadWouldBlock", 100, {"read:error=EAGAIN"}, "resource temporarily unavailable"},
            InjectedCase{"ErrnoWithoutDescription", 100, {"read:error=200"}, "errno 200"},
            InjectedCase{"KnownRangeErrnoWithoutDescription",
                         100,
                         {"read:error=" + std::to_string(undescribedErrno())},
                         "errno " + std::to_string(undescribedErrno())},
            InjectedCase{"ReasonLowerCasedAtItsFirstLetterOnly",
                         100,
                         {"read:error=EREMOTEIO"},
                         "remote I/O error"},
            InjectedCase{"ReasonLowerCasedFromCapitalA",
                         100,
                         {"read:error=E2BIG"},
                         "argument list too long"},
            InjectedCase{.name = "InterruptedOpenIsAFailure",
                         .size = 100,
                         .inject = {"open,openat:error=EINTR:when=1"},
                         .reason = "interrupted system call",
                         .operation = "open"},
            InjectedCase{"FailedCloseIsIgnored", 100, {"close:error=EIO"}, std::nullopt, 512},
            // The number is the failure's own, not the close's after it.
            InjectedCase{"UndescribedErrnoThenFailedClose",
                         100,
                         {"read:error=200", "close:error=EIO"},
                         "errno 200"},
            // Only a capital letter is lowered: glibc's description of ELIBSCN begins with a dot;
            // musl has none.
            InjectedCase{"ReasonNotBeginningWithALetter",
                         100,
                         {"read:error=ELIBSCN"},
                         described(".lib section in a.out corrupted", "errno 81")},
            InjectedCase{"FailedReadThenFailedClose",
                         100,
                         {"read:error=EIO", "close:error=EBADF"},
                         ioError()},
            InjectedCase{
                "InterruptedReadIsRetried", 100, {"read:error=EINTR:when=1"}, std::nullopt, 512},
            InjectedCase{"InterruptedReadsAreRetried",
                         1000,
                         {"read:error=EINTR:when=1+2"},
                         std::nullopt,
                         1001},
            InjectedCase{"FailedSizeQueryReserves512",
                         100,
                         {"fstat,newfstatat,statx:error=EIO"},
                         std::nullopt,
                         512},
            InjectedCase{"FailedSizeQueryGrows",
                         1000,
                         {"fstat,newfstatat,statx:error=EIO"},
                         std::nullopt,
                         1024}),
        testing::ValuesIn(bothLayouts)),
    [](const auto& test) {
        return std::get<InjectedCase>(test.param).name + "_" +
               layoutName(std::get<Layout>(test.param));
    });

// The descriptor that a traced call returned, the last word of its line.
std::string descriptorOf(const std::string& call)
{
    return call.substr(call.rfind(' ') + 1);
}

// The file is opened read-only once, and closed whichever way the read ends.
class OpenedOnce : public Gameboy, public testing::WithParamInterface<std::string> {};

TEST_P(OpenedOnce, AndClosed)
{
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    const std::string rom = (dir / "x.gb").string();
    std::vector<std::string> options = {"-P", rom, "-e", "trace=openat,open,close,read"};
    RunOptions limits;
    if (GetParam() == "Directory") {
        fs::create_directory(rom);
    } else if (GetParam() == "OutOfMemory") {
        if (const auto why = limitMemory(limits))
            GTEST_SKIP() << *why;
        makeSparse("x.gb");
    } else {
        make("x.gb", 100);
    }
    if (GetParam() == "FailedRead")
        options.insert(options.end(), {"-e", "inject=read:error=EIO"});
    const auto [result, calls] = traced(options, {rom}, limits);
    expectEnded(result, GetParam() == "Load" ? 0 : 2);
    ASSERT_FALSE(calls.empty());
    // By open or openat, as the C library calls it; a 32-bit program's open is also
    // O_LARGEFILE, by its 64-bit file offsets, as is musl's every open.
    const std::string& open = calls.front();
    ASSERT_THAT(open,
                testing::MatchesRegex(R"re(open(at\(AT_FDCWD, |\()")re" + rom +
                                      R"re(", O_RDONLY(\|O_LARGEFILE)?\|O_CLOEXEC\) = [0-9]+)re"));
    EXPECT_THAT(calls.back(), testing::MatchesRegex("close\\(" + descriptorOf(open) + "\\) += 0"));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("open"); }),
              1);
}

// On a failed read the file is closed once: every close of its descriptor after its open, traced
// without a path filter, which can't see a close of a descriptor already closed. A directory's
// first read fails of itself, as no injection without the filter could make the ROM's alone.
TEST_F(Gameboy, FailedReadClosesOnce)
{
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    if (emulated())
        GTEST_SKIP() << "the emulator's own calls can't be told from the program's without a path "
                        "filter";
    const std::string rom = (dir / "x.gb").string();
    fs::create_directory(rom);
    const auto [result, calls] = traced({"-e", "trace=openat,open,close"}, {rom});
    expectEnded(result, 2);
    const auto opened =
        testing::MatchesRegex(R"re(open(at\(AT_FDCWD, |\()")re" + rom + R"re(", .*\) = [0-9]+)re");
    const auto open = std::ranges::find_if(
        calls, [&](const std::string& call) { return testing::Value(call, opened); });
    ASSERT_NE(open, calls.end()) << "the file was not opened";
    const std::string descriptor = descriptorOf(*open);
    std::vector<std::string> closes;
    std::copy_if(
        std::next(open), calls.end(), std::back_inserter(closes),
        [&](const std::string& call) { return call.starts_with("close(" + descriptor + ")"); });
    EXPECT_THAT(closes,
                testing::ElementsAre(testing::MatchesRegex("close\\(" + descriptor + "\\) += 0")));
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenedOnce,
                         testing::Values("Load", "Directory", "FailedRead", "OutOfMemory"),
                         [](const auto& test) { return test.param; });

} // namespace
