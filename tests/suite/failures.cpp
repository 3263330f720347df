// Failures and their texts, as the files that the tests make cause them.
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

// gtest prints the cases of these tables by their names, finding PrintTo by their namespace.
using ::PrintTo; // NOLINT(misc-unused-using-decls): gtest's printer uses it

// Failures

struct FailureCase {
    std::string name;
    // Gets the test's own fresh directory before the program starts, and makes there whatever the
    // failure needs; it does nothing where absence is the failure.
    std::function<void(const fs::path&)> setup;
    // Handed to the program unchanged. A relative path resolves in the test's directory, since
    // load makes that the working directory.
    std::string arg;
    // What must follow "panic: " on the first line of stderr, byte for byte.
    std::string text;
};

// WithParamInterface adds only the parameter: Gameboy is already a gtest fixture, and
// TestWithParam would bring in a second testing::Test base.
class Failure : public Gameboy, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, StopsWithTheSystemsReason)
{
    GetParam().setup(dir);
    // Open and read failures alike must stop in check, with status 2 and nothing on stdout.
    expectPanic(load({GetParam().arg}), GetParam().text, "check");
}

// A name longer than a file's name may be.
std::string longName()
{
    // 300 + 3 = 303 bytes, above the 255 that Linux file systems usually allow for one name.
    return std::string(300, 'n') + ".gb";
}

// The names become the tests' suffixes, as in Failures/Failure.StopsWithTheSystemsReason/Missing,
// so each must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, Failure,
    testing::Values(
        FailureCase{"Missing", [](const fs::path&) {}, "x.gb",
                    "open x.gb: no such file or directory"},
        FailureCase{"MissingRelativePathKeptAsGiven",
                    [](const fs::path& dir) { fs::create_directory(dir / "sub"); },
                    "./sub/../sub//x.gb", "open ./sub/../sub//x.gb: no such file or directory"},
        FailureCase{"MissingDirectory", [](const fs::path&) {}, "no/such/x.gb",
                    "open no/such/x.gb: no such file or directory"},
        FailureCase{"DanglingLink",
                    [](const fs::path& dir) { fs::create_symlink("gone", dir / "x.gb"); }, "x.gb",
                    "open x.gb: no such file or directory"},
        FailureCase{"BytesOfPathKept", [](const fs::path&) {}, "\xff\xfe.gb",
                    "open \xff\xfe.gb: no such file or directory"},
        FailureCase{"FileAsDirectory",
                    [](const fs::path& dir) { std::ofstream(dir / "f.gb").put('x'); }, "f.gb/x.gb",
                    "open f.gb/x.gb: not a directory"},
        FailureCase{"LinkLoop",
                    [](const fs::path& dir) { fs::create_symlink("x.gb", dir / "x.gb"); }, "x.gb",
                    "open x.gb: " +
                        described("too many levels of symbolic links", "symbolic link loop")},
        FailureCase{"NameTooLong", [](const fs::path&) {}, longName(),
                    "open " + longName() + ": " +
                        described("file name too long", "filename too long")},
        // Longer than the line buffer: the line goes out in more than one write, whole.
        FailureCase{"PathOfThreePathMax", [](const fs::path&) {},
                    missingPath(std::size_t{3} * PATH_MAX),
                    "open " + missingPath(std::size_t{3} * PATH_MAX) + ": " +
                        described("file name too long", "filename too long")},
        FailureCase{"Directory", [](const fs::path& dir) { fs::create_directory(dir / "d.gb"); },
                    "d.gb", "read d.gb: is a directory"},
        FailureCase{"DirectoryByRelativePath",
                    [](const fs::path& dir) {
                        // The kernel looks up sub before it follows "..", so without it the open
                        // would fail with "no such file or directory" and the read would never be
                        // reached.
                        fs::create_directories(dir / "sub");
                        fs::create_directory(dir / "d.gb");
                    },
                    "sub/../d.gb", "read sub/../d.gb: is a directory"}),
    [](const auto& test) { return test.param.name; });

TEST_F(Gameboy, AbsolutePathIsKeptInFailure)
{
    const std::string path = (dir / "x.gb").string();
    expectPanic(load({path}), "open " + path + ": no such file or directory", "check");
}

TEST_F(Gameboy, UnreadableFileFailsAtOpen)
{
    const fs::path rom = make("locked.gb", 10);
    // Cleaning up still works, as removing a file takes permission on its directory, not on the
    // file.
    fs::permissions(rom, fs::perms::none);
    RunOptions options;
    fs::path program = gameboy();
    if (::geteuid() == 0) {
        // Root reads any file: run as an unprivileged user, from a copy it may execute.
        const auto user = unprivilegedUser();
        // The skip returns from the test here; TearDown still runs and notes the reason.
        if (!user)
            GTEST_SKIP() << noOtherUser;
        options.user = *user;
        program = dir / "gameboy";
        // The child changes user before it executes the program, so the copy goes where SetUp has
        // let every user in.
        fs::copy_file(gameboy(), program);
    }
    // start, unlike load, leaves the working directory alone; without this locked.gb would not be
    // found.
    options.cwd = dir;
    expectPanic(start(program, {"locked.gb"}, options), "open locked.gb: permission denied",
                "check");
}

} // namespace
