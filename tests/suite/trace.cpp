// The failure stop's trace: the same however the program is built, stripped or run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"

using testing::MatchesRegex;

namespace {

// gtest prints the cases of these tables by their names, finding PrintTo by their namespace.
using ::PrintTo; // NOLINT(misc-unused-using-decls): gtest's printer uses it

// The trace is the program's own text: neither stripping the program nor hiding its file from
// it changes it.
TEST_F(Gameboy, StrippedProgramTracesTheSame)
{
    // The strip of the program's own toolchain.
    fs::path strip = ::strip();
    if (strip.empty())
        GTEST_SKIP() << "the build found no strip";
    if (!strip.has_parent_path())
        strip = findProgram(strip.string()).value_or(strip);
    const fs::path stripped = dir / "gameboy";
    ASSERT_EQ(run(strip, {"-o", stripped, gameboy()}).status, 0);
    ASSERT_FALSE(bytesOf(stripped).contains(".symtab"));
    expectPanic(start(stripped, {"x.gb"}, {.cwd = dir}), "open x.gb: no such file or directory",
                "check");
    expectPanic(start(stripped, {"x.GB"}, {.cwd = dir}), invalidName, "checkExtension");
}

TEST_F(Gameboy, UnreadableProgramTracesTheSame)
{
    if (emulated())
        GTEST_SKIP() << "the emulator must read the program to run it";
    // A copy that its user may run but not read: root reads any file, so it runs as an
    // unprivileged user.
    const fs::path program = dir / "gameboy";
    fs::copy_file(gameboy(), program);
    fs::permissions(program,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    RunOptions options{.cwd = dir};
    if (::geteuid() == 0) {
        const auto user = unprivilegedUser();
        if (!user)
            GTEST_SKIP() << noOtherUser;
        options.user = *user;
    }
    expectPanic(run(program, {"x.gb"}, options), "open x.gb: no such file or directory", "check");
}

// The trace is the same whatever the working directory holds, even files named as the modules of
// the process, such as the vDSO, whose name names no file and differs between architectures.
struct HostileCase {
    std::string name;
    std::function<void(const fs::path&)> make; // makes the hostile file at the path
};

constexpr std::array vdsoNames = {"linux-vdso.so.1", "linux-gate.so.1", "linux-vdso32.so.1",
                                  "linux-vdso64.so.1"};

class HostileDirectory : public Gameboy,
                         public testing::WithParamInterface<std::tuple<HostileCase, std::string>> {
};

TEST_P(HostileDirectory, LeavesTheTraceAsElsewhere)
{
    const auto& [c, rom] = GetParam();
    for (const char* name : vdsoNames)
        c.make(dir / name);
    const RunResult result = load({rom});
    if (rom.ends_with(".gb"))
        expectPanic(result, "open " + rom + ": no such file or directory", "check");
    else
        expectPanic(result, invalidName, "checkExtension");
    fs::create_directory(dir / "empty");
    EXPECT_EQ(result.err, start(gameboy(), {rom}, {.cwd = dir / "empty"}).err);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HostileDirectory,
    testing::Combine(
        testing::Values(
            HostileCase{"EmptyFile", [](const fs::path& file) { std::ofstream{file}; }},
            HostileCase{"Fifo",
                        [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
            HostileCase{"TruncatedProgram",
                        [](const fs::path& file) {
                            const std::string program = bytesOf(gameboy());
                            std::ofstream(file, std::ios::binary)
                                .write(program.data(),
                                       static_cast<std::streamsize>(program.size() / 2));
                        }},
            HostileCase{"RandomBytes",
                        [](const fs::path& file) {
                            const std::string bytes = randomBytes(65536);
                            std::ofstream(file, std::ios::binary)
                                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                        }},
            HostileCase{"Directory", [](const fs::path& file) { fs::create_directory(file); }},
            HostileCase{"LinkToDevZero",
                        [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }}),
        testing::Values("rom.GB", "missing.gb")),
    [](const auto& test) {
        return std::get<HostileCase>(test.param).name +
               (std::get<std::string>(test.param).ends_with(".gb") ? "_MissingFile"
                                                                   : "_RejectedName");
    });

// Without /proc, as in a bare root, the trace is the same.
TEST_F(Gameboy, TraceWithoutProc)
{
    if (sanitized)
        GTEST_SKIP() << "the sanitizers need /proc to run";
    if (!findProgram("unshare"))
        GTEST_SKIP() << "unshare is not installed (util-linux)";
    if (!findProgram("mount"))
        GTEST_SKIP() << "mount is not installed (package mount)";
    const std::vector<std::string> wrapper = {
        "/bin/sh", "-c",
        "unshare --user --map-root-user --mount sh -c 'mount -t tmpfs none /proc && exec \"$0\" "
        "\"$@\"' \"$0\" \"$@\""};
    if (run("/bin/sh", {"-c", wrapper[2], "/bin/true"}).status != 0)
        GTEST_SKIP() << "no user and mount namespace here to run without /proc";
    const RunOptions options{.cwd = dir, .wrapper = wrapper};
    expectPanic(start(gameboy(), {"x.gb"}, options), "open x.gb: no such file or directory",
                "check");
    expectPanic(start(gameboy(), {"x.GB"}, options), invalidName, "checkExtension");
}

// The failure stop opens and reads no file: after the failure's first line, the run only writes
// on stderr and exits; the sanitizers' runtime may map memory on its way out.
class FailureStop : public Gameboy, public testing::WithParamInterface<std::string> {};

TEST_P(FailureStop, TouchesNoFile)
{
    if (!strace())
        GTEST_SKIP() << "strace is not installed";
    const auto [result, calls] = traced({"-e", "trace=%file,%desc"}, {GetParam()});
    expectEnded(result, 2);
    const auto panicked = std::ranges::find_if(
        calls, [](const std::string& call) { return call.starts_with("write(2, \"panic: "); });
    ASSERT_NE(panicked, calls.end()) << result.err;
    for (const std::string& call : std::vector(panicked + 1, calls.end()))
        EXPECT_THAT(call, MatchesRegex(R"((write\(2, .*|exit_group\(2\) += \?|\+\+\+ .*|)"
                                       R"(mmap\(.*MAP_ANONYMOUS, -1, 0\) += .*))"));
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureStop, testing::Values("x.gb", "x.GB"),
                         [](const auto& test) {
                             return test.param.ends_with(".gb") ? "MissingFile" : "RejectedName";
                         });

} // namespace
