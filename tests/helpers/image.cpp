// image: runs a command and copies out the ROM image that it reports having loaded.
//
//   image [-b BASE] IMAGE COMMAND [ARG]...
//
// COMMAND runs under a seccomp filter that hands each of its writes to this process before the
// write goes on. When a write is a load report on standard error, "[LENGTH/CAPACITY]0xADDRESS\n",
// the writer waits in it while the LENGTH bytes at ADDRESS are copied out of its memory into the
// file IMAGE: the bytes that it holds as it reports. A tracer such as strace may run between
// this and the program; it sees the same calls.
//
// With -b, COMMAND is a qemu user-mode emulator that runs the program: it is told to lay out
// the program's memory BASE bytes up from the addresses that the program sees, and the bytes are
// read there.
//
// Exits as COMMAND did. The copy's own failures are said on standard error, with status 125.
#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "filter.hpp"

namespace {

constexpr int failed = 125;
constexpr std::string_view usage = "usage: image [-b BASE] IMAGE COMMAND [ARG]...";

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "image: %s\n", what.c_str());
    std::exit(failed);
}

[[noreturn]] void dieErrno(const std::string& what)
{
    die(what + ": " + std::strerror(errno));
}

// Installs on the calling process a filter that hands its writes over, this machine's own and
// those of 32-bit programs, and returns the descriptor that they are received on, or -1 with
// the error number in errno.
int installFilter()
{
    int err = 0;
    const Filter filter = allowingFilter(err);
    if (err == 0)
        err = seccomp_rule_add(filter.get(), SCMP_ACT_NOTIFY, SCMP_SYS(write), 0);
    if (err == 0)
        err = seccomp_load(filter.get());
    const int listener = err == 0 ? seccomp_notify_fd(filter.get()) : err;
    if (listener < 0)
        errno = -listener;
    return listener < 0 ? -1 : listener;
}

// Passes the descriptor fd, or receives one, as the only message on a socket.
struct Message {
    char byte = 0;
    iovec data{&byte, 1};
    std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr header{.msg_name = nullptr,
                  .msg_namelen = 0,
                  .msg_iov = &data,
                  .msg_iovlen = 1,
                  .msg_control = control.data(),
                  .msg_controllen = control.size(),
                  .msg_flags = 0};
};

bool sendDescriptor(int socket, int fd)
{
    Message message;
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
    return ::sendmsg(socket, &message.header, 0) == 1;
}

int receiveDescriptor(int socket)
{
    Message message;
    if (::recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC) != 1)
        return -1;
    const cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS)
        return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(rights), sizeof(int));
    return fd;
}

// Reads size bytes at address in the memory of the process pid, or none if they are not all
// mapped.
std::optional<std::string> peek(pid_t pid, std::uint64_t address, std::size_t size)
{
    const std::string mem = "/proc/" + std::to_string(pid) + "/mem";
    const int fd = ::open(mem.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        dieErrno("open " + mem);
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count =
            ::pread(fd, &bytes[done], size - done, static_cast<off_t>(address + done));
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    ::close(fd);
    if (done < size)
        return std::nullopt;
    return bytes;
}

// The report's length and address, as the program writes them.
struct Report {
    std::size_t length = 0;
    std::uint64_t address = 0;
};

// Reads a report line, "[LENGTH/CAPACITY]0xADDRESS" and a newline, the numbers in decimal and
// the address in hexadecimal; none for any other text.
std::optional<Report> readReport(std::string_view text)
{
    const auto literal = [&text](std::string_view expected) {
        const bool found = text.starts_with(expected);
        if (found)
            text.remove_prefix(expected.size());
        return found;
    };
    const auto number = [&text](auto& value, int base) {
        const auto [end, error] = std::from_chars(text.begin(), text.end(), value, base);
        const bool read = error == std::errc{} && end != text.begin();
        text.remove_prefix(static_cast<std::size_t>(end - text.begin()));
        return read;
    };
    Report report;
    std::size_t capacity = 0;
    if (literal("[") && number(report.length, 10) && literal("/") && number(capacity, 10) &&
        literal("]0x") && number(report.address, 16) && text == "\n")
        return report;
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
try {
    std::uint64_t base = 0;
    std::string baseText;
    for (int option = 0; (option = ::getopt(argc, argv, "+b:")) != -1;) {
        if (option != 'b')
            die(std::string(usage));
        baseText = optarg;
        base = std::stoull(baseText, nullptr, 0);
    }
    const std::span args(argv + optind, static_cast<std::size_t>(argc - optind));
    if (args.size() < 2)
        die(std::string(usage));
    const char* image = args[0];
    std::ignore = std::remove(image);

    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends.data()) == -1)
        dieErrno("socketpair");
    const pid_t child = ::fork();
    if (child == -1)
        dieErrno("fork");
    if (child == 0) {
        if (!baseText.empty())
            ::setenv("QEMU_GUEST_BASE", baseText.c_str(), 1);
        const int listener = installFilter();
        if (listener == -1 || !sendDescriptor(ends[1], listener))
            dieErrno("seccomp");
        ::execvp(args[1], args.subspan(1).data());
        dieErrno(std::string("exec ") + args[1]);
    }
    ::close(ends[1]);
    const int listener = receiveDescriptor(ends[0]);

    pollfd writes{listener, POLLIN, 0};
    seccomp_notif* call = nullptr;
    seccomp_notif_resp* answer = nullptr;
    if (seccomp_notify_alloc(&call, &answer) != 0)
        die("seccomp_notify_alloc failed");
    // Once no process is left that the filter applies to, the listener hangs up.
    while (listener != -1 && ::poll(&writes, 1, -1) == 1 && (writes.revents & POLLIN) != 0) {
        // The kernel takes only a zeroed request, which libseccomp 2.5 leaves as the last one.
        *call = {};
        if (seccomp_notify_receive(listener, call) != 0)
            continue; // the writer died meanwhile
        const auto pid = static_cast<pid_t>(call->pid);
        const std::span callArgs(call->data.args);
        std::optional<std::string> text;
        if (callArgs[0] == STDERR_FILENO && callArgs[2] < 256)
            text = peek(pid, callArgs[1], callArgs[2]);
        if (const std::optional<Report> report = text ? readReport(*text) : std::nullopt) {
            const std::optional<std::string> bytes =
                peek(pid, base + report->address, report->length);
            // Still valid once copied: the writer has waited in its write all along.
            if (seccomp_notify_id_valid(listener, call->id) == 0) {
                if (!bytes)
                    die("the bytes that the report " + text->substr(0, text->size() - 1) +
                        " names are not all mapped");
                std::ofstream(image, std::ios::binary)
                    .write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
            }
        }
        *answer = {.id = call->id, .val = 0, .error = 0, .flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE};
        // The writer may be gone by now; there is nothing to answer then.
        std::ignore = seccomp_notify_respond(listener, answer);
    }
    seccomp_notify_free(call, answer);

    int status = 0;
    while (::waitpid(child, &status, 0) == -1) {
        if (errno != EINTR)
            dieErrno("waitpid");
    }
    if (WIFSIGNALED(status)) {
        std::ignore = std::signal(WTERMSIG(status), SIG_DFL);
        std::ignore = std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : failed;
} catch (const std::exception& e) {
    die(e.what());
}
