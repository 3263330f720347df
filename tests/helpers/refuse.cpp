// refuse: runs a command whose mappings of a size are refused.
//
//   refuse CALL BYTES ERRNO COMMAND [ARG]...
//
// COMMAND runs under a seccomp filter that fails every CALL that asks for BYTES or more with the
// error number ERRNO, and lets every other call through: mmap of anonymous memory by its
// length, or mremap that may move, by its new size. A dynamic loader's mappings of the
// libraries' files go through. The calls of 32-bit programs, which a 64-bit x86 or ARM kernel also
// runs, are refused alike. A failure to set up is said on standard error, with status 125.
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "filter.hpp"

namespace {

constexpr int failed = 125;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "refuse: %s\n", what.c_str());
    std::exit(failed);
}

// Refuses the calls named, each where its architectures have it (32-bit ones map memory by
// mmap2), whose argument size is bytes or more and whose flags argument has flag set.
void refuse(const Filter& filter, std::initializer_list<const char*> names, unsigned size,
            std::uint64_t bytes, std::uint64_t flag, int errnum)
{
    for (const char* name : names) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call == __NR_SCMP_ERROR)
            die(std::string("no system call ") + name);
        const scmp_arg_cmp large{.arg = size, .op = SCMP_CMP_GE, .datum_a = bytes, .datum_b = 0};
        const scmp_arg_cmp flagged{
            .arg = 3, .op = SCMP_CMP_MASKED_EQ, .datum_a = flag, .datum_b = flag};
        const int err =
            seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(static_cast<std::uint32_t>(errnum)), call,
                             2, large, flagged);
        if (err != 0)
            die(std::string("seccomp_rule_add ") + name + ": " + std::strerror(-err));
    }
}

} // namespace

int main(int argc, char* argv[])
try {
    const std::span args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 5)
        die("usage: refuse CALL BYTES ERRNO COMMAND [ARG]...");
    const std::string_view name = args[1];
    const std::uint64_t bytes = std::stoull(args[2]);
    const int errnum = std::stoi(args[3]);
    // Every other call goes through.
    int err = 0;
    const Filter filter = allowingFilter(err);
    if (err != 0)
        die(std::string("seccomp: ") + std::strerror(-err));
    if (name == "mmap")
        refuse(filter, {"mmap", "mmap2"}, 1, bytes, MAP_ANONYMOUS, errnum);
    else if (name == "mremap")
        refuse(filter, {"mremap"}, 2, bytes, MREMAP_MAYMOVE, errnum);
    else
        die("no call " + std::string(name) + ": mmap or mremap");
    if ((err = seccomp_load(filter.get())) != 0)
        die(std::string("seccomp_load: ") + std::strerror(-err));
    ::execvp(args[4], args.subspan(4).data());
    die(std::string("exec ") + args[4] + ": " + std::strerror(errno));
} catch (const std::exception& e) {
    die(e.what());
}
