// Memory: the growth that the kernel refuses, running out, and files too large to hold.
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"

using testing::IsEmpty;

namespace {

// ENOMEM's reason, which musl words otherwise.
std::string outOfMemory()
{
    return described("cannot allocate memory", "out of memory");
}

// gtest prints the cases of these tables by their names, finding PrintTo by their namespace.
using ::PrintTo; // NOLINT(misc-unused-using-decls): gtest's printer uses it

// The buffer grows by mapping pages and moving its own there; the kernel may refuse either, and
// the failure gives its reason. Each refusal is picked by what the call asks for: any move, the
// first being the growth from 512 bytes; and from 1 MiB on, the mapping of huge pages or the
// move into them.
struct RefusedCase {
    std::string name;
    std::string call; // mmap or mremap
    std::size_t from; // the size from which the call is refused
    int errnum;
    std::string reason;
};

class RefusedGrowth : public Gameboy, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedGrowth, IsAReadFailure)
{
    if (emulated())
        GTEST_SKIP() << "the emulator maps the program's memory with calls of its own";
    if (sanitized)
        GTEST_SKIP() << "the sanitizers map memory of their own with the calls refused";
    if (refuseHelper().empty())
        GTEST_SKIP() << noSeccomp << ": no mapping can be refused";
    const RefusedCase& c = GetParam();
    const std::jthread writer = feed("pipe.gb", randomBytes(3000000));
    const RunOptions options{.wrapper = {std::string(refuseHelper()), c.call,
                                         std::to_string(c.from), std::to_string(c.errnum)}};
    expectPanic(load({"pipe.gb"}, options), "read pipe.gb: " + c.reason, "check");
}

INSTANTIATE_TEST_SUITE_P(
    Memory, RefusedGrowth,
    testing::Values(RefusedCase{"AnyMove", "mremap", 0, ENOMEM, outOfMemory()},
                    RefusedCase{"AnyMoveNotPermitted", "mremap", 0, EPERM,
                                "operation not permitted"},
                    RefusedCase{"HugeMapping", "mmap", 1UZ << 20, ENOMEM, outOfMemory()},
                    // musl's mmap gives ENOMEM for the kernel's EPERM of an anonymous mapping.
                    RefusedCase{"HugeMappingNotPermitted", "mmap", 1UZ << 20, EPERM,
                                described("operation not permitted", outOfMemory())},
                    RefusedCase{"MoveIntoHugePages", "mremap", 1UZ << 20, ENOMEM, outOfMemory()},
                    RefusedCase{"MoveIntoHugePagesNotPermitted", "mremap", 1UZ << 20, EPERM,
                                "operation not permitted"}),
    [](const auto& test) { return test.param.name; });

// Running out of memory ends the run through the failure stop, not with an abort or a signal.
class OutOfMemory : public Gameboy, public testing::WithParamInterface<std::string> {};

TEST_P(OutOfMemory, IsAReadFailure)
{
    RunOptions limits;
    if (const auto why = limitMemory(limits))
        GTEST_SKIP() << *why;
    if (GetParam() == "SparseFile") {
        makeSparse("big.gb");
    } else {
        fs::create_symlink("/dev/zero", dir / "big.gb");
    }
    expectPanic(load({"big.gb"}, limits), "read big.gb: " + outOfMemory(), "check");
}

INSTANTIATE_TEST_SUITE_P(Memory, OutOfMemory, testing::Values("SparseFile", "EndlessDevice"),
                         [](const auto& test) { return test.param; });

// A file that the program can never hold ends the run at once, before any read: on 32 bits,
// from 2 GiB on no mapping can hold it, and at 4 GiB - 1 its size plus one wraps; on 64 bits,
// none can hold the largest size that a file may have. The size of a file on tmpfs may be that.
struct TooLargeCase {
    std::uintmax_t size;
    bool narrowOnly; // a 64-bit program can hold it
};

class TooLargeToHold : public Gameboy, public testing::WithParamInterface<TooLargeCase> {};

TEST_P(TooLargeToHold, FailsBeforeReading)
{
    if (GetParam().narrowOnly && !narrow())
        GTEST_SKIP() << "a 64-bit program can hold it";
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    const fs::path rom = dir / "big.gb";
    fs::path watched = rom; // the file itself, which strace is told of
    const std::uintmax_t size = GetParam().size;
    if (size > (1ULL << 40)) {
        // Made on tmpfs, which takes the largest size; the test's directory may be elsewhere.
        const fs::path shm = "/dev/shm";
        struct statfs fsys {};
        if (::statfs(shm.c_str(), &fsys) != 0 || fsys.f_type != TMPFS_MAGIC)
            GTEST_SKIP() << "no tmpfs at /dev/shm to make a file of " << size << " bytes on";
        const fs::path big = shm / ("gameboy-test-" + std::to_string(::getpid()) + ".gb");
        std::ofstream(big).flush();
        fs::resize_file(big, size);
        fs::create_symlink(big, rom);
        bigFile = watched = big;
    } else {
        makeSparse("big.gb", size);
    }
    const auto [result, calls] = traced({"-P", watched, "-e", "trace=read"}, {"big.gb"});
    expectPanic(result, "read big.gb: " + outOfMemory(), "check");
    EXPECT_THAT(calls, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Memory, TooLargeToHold,
                         testing::Values(TooLargeCase{2ULL << 30, true},
                                         TooLargeCase{(4ULL << 30) - 1, true},
                                         TooLargeCase{4ULL << 30, true},
                                         TooLargeCase{5ULL << 30, true},
                                         TooLargeCase{(1ULL << 63) - 1, false}),
                         [](const auto& test) { return std::to_string(test.param.size); });

} // namespace
