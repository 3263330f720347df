// Runs a program the way a user's shell would and captures everything it says.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the program's standard output or standard error goes.
enum class Stream {
    captured,   // a pipe read by the caller
    closed,     // no such file descriptor at all, as with >&-
    full,       // /dev/full: every write fails with ENOSPC
    brokenPipe, // a pipe whose reading end is already closed
    file,       // a regular file, read by the caller once the program has ended
};

// Where the kernel lays out a process's mappings. In the legacy, bottom-up layout, new mappings
// go above the old ones, so a mapping can often grow where it lies; a process gets it from
// ADDR_COMPAT_LAYOUT, and on most architectures from an unlimited stack too.
enum class Layout {
    standard, // top-down, the kernel's default
    legacy,   // bottom-up: ADDR_COMPAT_LAYOUT and an unlimited stack
};

struct RunOptions {
    std::filesystem::path cwd = ".";
    Stream out = Stream::captured;
    Stream err = Stream::captured;
    std::optional<rlim_t> addressSpace{}; // RLIMIT_AS in bytes
    std::optional<rlim_t> fileSize{};     // RLIMIT_FSIZE in bytes
    std::optional<uid_t> user{};          // run as this user (and its group), when root
    std::vector<std::string> wrapper{};   // a command that runs the program, such as strace
    Layout layout = Layout::standard;
    // A run still going after this is killed, with whatever it started: a program that hangs
    // fails its test at once, well within the test's own time.
    std::chrono::seconds timeout{20};
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or minus the signal that ended the process
    bool timedOut = false;
};

// Runs program with args (program itself is argument 0) and waits for it.
RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const RunOptions& options = {});
