#include "run.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

namespace {

std::system_error systemError(const std::string& what)
{
    return {errno, std::generic_category(), what};
}

std::array<int, 2> makePipe()
{
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) == -1)
        throw systemError("pipe2");
    return ends;
}

// The child's set-up failed: say what failed, and end it as a shell would.
[[noreturn]] void fail(std::string_view what)
{
    std::ignore = ::write(STDERR_FILENO, what.data(), what.size());
    ::_exit(127);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void startChild(const std::vector<char*>& argv, const RunOptions& options, int out,
                             int err)
{
    // A group of its own, so that a run that times out is killed with all that it started.
    if (::setpgid(0, 0) == -1)
        fail("setpgid");
    if (options.out == Stdout::closed)
        ::close(STDOUT_FILENO);
    else if (::dup2(out, STDOUT_FILENO) == -1)
        fail("dup2");
    if (::dup2(err, STDERR_FILENO) == -1)
        fail("dup2");
    // Nothing else that the test runner holds open reaches the program.
    if (::close_range(3, ~0U, 0) == -1)
        fail("close_range");
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(options.cwd.c_str()) == -1)
        fail("chdir");
    if (options.addressSpace) {
        const rlimit limit{*options.addressSpace, *options.addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) == -1)
            fail("setrlimit");
    }
    if (options.layout == Layout::legacy) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        const int current = ::personality(0xffffffff);
        if (current == -1 ||
            ::personality(static_cast<unsigned long>(current) | ADDR_COMPAT_LAYOUT) == -1 ||
            ::setrlimit(RLIMIT_STACK, &unlimited) == -1)
            fail("legacy layout");
    }
    if (options.user) {
        if (::setgroups(0, nullptr) == -1 || ::setgid(*options.user) == -1 ||
            ::setuid(*options.user) == -1)
            fail("setuid");
    }
    ::execv(argv[0], argv.data());
    fail(argv[0]);
}

} // namespace

RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const RunOptions& options)
{
    std::vector<std::string> command = options.wrapper;
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& arg : command)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    auto outPipe = makePipe();
    auto errPipe = makePipe();
    int childOut = outPipe[1];
    int devFull = -1;
    if (options.out == Stdout::full) {
        devFull = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (devFull == -1)
            throw systemError("open /dev/full");
        childOut = devFull;
    }
    if (options.out != Stdout::captured) {
        ::close(outPipe[0]); // nobody reads: a write to the pipe end is a broken pipe
        outPipe[0] = -1;
    }

    const pid_t pid = ::fork();
    if (pid == -1)
        throw systemError("fork");
    if (pid == 0)
        startChild(argv, options, childOut, errPipe[1]);
    // Also here, so that the group is there whichever of the two runs first.
    std::ignore = ::setpgid(pid, pid);

    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (devFull != -1)
        ::close(devFull);

    // Read both streams as they come, so that neither pipe fills up and stalls the child.
    auto drain = [](pollfd& stream, std::string& sink) {
        if (stream.fd == -1 || stream.revents == 0)
            return;
        std::array<char, 65536> chunk{};
        const ssize_t count = ::read(stream.fd, chunk.data(), chunk.size());
        if (count > 0) {
            sink.append(chunk.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            ::close(stream.fd);
            stream.fd = -1;
        }
    };
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
    while (fds[0].fd != -1 || fds[1].fd != -1) {
        int wait = -1;
        if (!result.timedOut) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max(left.count(), std::chrono::milliseconds::rep{0}));
        }
        const int ready = ::poll(fds.data(), fds.size(), wait);
        if (ready == -1) {
            if (errno == EINTR)
                continue;
            throw systemError("poll");
        }
        if (ready == 0) {
            // Its streams close as the group dies.
            ::kill(-pid, SIGKILL);
            result.timedOut = true;
            continue;
        }
        drain(fds[0], result.out);
        drain(fds[1], result.err);
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR)
            throw systemError("waitpid");
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}
