// Runs a program the way a user's shell would and captures everything it says.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class Stdout {
    captured,   // a pipe read by the caller
    closed,     // no file descriptor 1 at all, as with >&-
    full,       // /dev/full: every write fails with ENOSPC
    brokenPipe, // a pipe whose reading end is already closed
};

struct RunOptions {
    std::filesystem::path cwd = ".";
    Stdout out = Stdout::captured;
    std::optional<rlim_t> addressSpace; // RLIMIT_AS in bytes
    std::optional<uid_t> user;          // run as this user (and its group), when root
    std::vector<std::string> wrapper;   // a command that runs the program, such as strace
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or minus the signal that ended the process
};

// Runs program with args (program itself is argument 0) and waits for it.
RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const RunOptions& options = {});
