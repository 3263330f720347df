#include "run.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/personality.h>
#include <sys/syscall.h>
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

// Where one of the program's streams goes: the descriptor that it gets, and those that the
// caller reads, as the program writes or once it has ended.
struct StreamEnds {
    int child = -1;
    int pipe = -1;
    int file = -1;
};

StreamEnds openStream(Stream stream)
{
    StreamEnds ends;
    switch (stream) {
    case Stream::captured: {
        const auto pipe = makePipe();
        ends = {.child = pipe[1], .pipe = pipe[0]};
        break;
    }
    case Stream::brokenPipe: {
        // Nobody reads: a write to the pipe end is a broken pipe.
        const auto pipe = makePipe();
        ::close(pipe[0]);
        ends.child = pipe[1];
        break;
    }
    case Stream::full:
        ends.child = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (ends.child == -1)
            throw systemError("open /dev/full");
        break;
    case Stream::file:
        ends.child = ::open(std::filesystem::temp_directory_path().c_str(),
                            O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (ends.child == -1)
            throw systemError("open a temporary file");
        ends.file = ::fcntl(ends.child, F_DUPFD_CLOEXEC, 0);
        break;
    case Stream::closed:
        break;
    }
    return ends;
}

// The bytes of a stream's file, from its start.
std::string readFile(int fd)
{
    std::string bytes;
    std::array<char, 65536> chunk{};
    for (off_t at = 0;;) {
        const ssize_t count = ::pread(fd, chunk.data(), chunk.size(), at);
        if (count <= 0)
            break;
        bytes.append(chunk.data(), static_cast<std::size_t>(count));
        at += count;
    }
    return bytes;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void startChild(const std::vector<char*>& argv, const RunOptions& options, int out,
                             int err)
{
    // A group of its own, so that a run that times out is killed with all that it started.
    if (::setpgid(0, 0) == -1)
        fail("setpgid");
    for (const auto& [stream, fd, target] : {std::tuple{options.out, out, STDOUT_FILENO},
                                             std::tuple{options.err, err, STDERR_FILENO}}) {
        if (stream == Stream::closed)
            ::close(target);
        else if (::dup2(fd, target) == -1)
            fail("dup2");
    }
    // Nothing else that the test runner holds open reaches the program.
    if (::close_range(3, ~0U, 0) == -1)
        fail("close_range");
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (::chdir(options.cwd.c_str()) == -1)
        fail("chdir");
    for (const auto& [limit, resource] :
         {std::pair{options.addressSpace, RLIMIT_AS}, std::pair{options.fileSize, RLIMIT_FSIZE}}) {
        const rlimit value{limit.value_or(0), limit.value_or(0)};
        if (limit && ::setrlimit(resource, &value) == -1)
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

    const StreamEnds out = openStream(options.out);
    const StreamEnds err = openStream(options.err);
    const pid_t pid = ::fork();
    if (pid == -1)
        throw systemError("fork");
    if (pid == 0)
        startChild(argv, options, out.child, err.child);
    // Also here, so that the group is there whichever of the two runs first.
    std::ignore = ::setpgid(pid, pid);
    for (const int fd : {out.child, err.child}) {
        if (fd != -1)
            ::close(fd);
    }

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
    // Until the program has ended and both streams are closed, within the deadline: a run that
    // writes nowhere is waited for by its pidfd, which becomes readable when it ends.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (ended == -1)
        throw systemError("pidfd_open");
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::array<pollfd, 3> fds{{{out.pipe, POLLIN, 0}, {err.pipe, POLLIN, 0}, {ended, POLLIN, 0}}};
    while (std::ranges::any_of(fds, [](const pollfd& fd) { return fd.fd != -1; })) {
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
        if (fds[2].revents != 0) {
            ::close(fds[2].fd);
            fds[2].fd = -1;
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR)
            throw systemError("waitpid");
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    for (const auto& [stream, sink] :
         {std::pair{out.file, &result.out}, std::pair{err.file, &result.err}}) {
        if (stream != -1) {
            *sink = readFile(stream);
            ::close(stream);
        }
    }
    return result;
}
