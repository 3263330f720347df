// refuse: runs a command whose mappings of a size are refused.
//
//   refuse CALL BYTES ERRNO COMMAND [ARG]...
//
// COMMAND runs under a seccomp filter that fails every CALL that asks for BYTES or more with the
// error number ERRNO, and lets every other call through: mmap of anonymous memory by its
// length, or mremap that may move, by its new size. A dynamic loader's mappings of the
// libraries' files go through. The calls of 32-bit programs, which a 64-bit x86 or ARM kernel also
// runs, are refused alike. A failure to set up is said on standard error, with status 125.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int failed = 125;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "refuse: %s\n", what.c_str());
    std::exit(failed);
}

// A system call by its architecture, as seccomp sees it, and its number there; which of its
// arguments is the size, and which holds the flags, of which flag must be set.
struct Call {
    std::uint32_t arch;
    std::uint32_t nr;
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t flag;
};

#if defined(__x86_64__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_ARM;
#elif defined(__riscv)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_RISCV64;
#elif defined(__powerpc64__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_PPC64LE;
#elif defined(__s390x__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_S390X;
#elif defined(__mips__) && defined(__LP64__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_MIPSEL64;
#else
constexpr std::uint32_t nativeArch = AUDIT_ARCH_MIPSEL;
#endif

// mmap2 and mremap of 32-bit x86 and ARM programs have the same numbers, and MAP_ANONYMOUS and
// MREMAP_MAYMOVE the same values as this machine's.
constexpr std::uint32_t compatMmap = 192;
constexpr std::uint32_t compatMremap = 163;
#if defined(__x86_64__)
constexpr std::uint32_t compatArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr std::uint32_t compatArch = AUDIT_ARCH_ARM;
#else
constexpr std::uint32_t compatArch = 0;
#endif

#ifdef SYS_mmap2
constexpr std::uint32_t nativeMmap = SYS_mmap2;
#else
constexpr std::uint32_t nativeMmap = SYS_mmap;
#endif

// Where the low and the high 32 bits of argument i lie in seccomp's view of a call.
std::uint32_t argumentWord(std::uint32_t i, bool high)
{
    const bool first = high == (std::endian::native == std::endian::big);
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args)) + 8 * i + (first ? 0 : 4);
}

void installFilter(const std::vector<Call>& calls, std::uint32_t bytes, int errnum)
{
    // Each call is a block of ten instructions that goes on to the next block unless it
    // matches, and jumps to the refusal when its size is large enough; the last two
    // instructions allow and refuse.
    constexpr std::uint8_t block = 10;
    const auto refusal = static_cast<std::uint8_t>(block * calls.size() + 1);
    std::vector<sock_filter> program;
    for (const Call& call : calls) {
        const auto at = static_cast<std::uint8_t>(program.size());
        // A jump's offset counts from the instruction after it.
        auto toRefusal = [&](int next) { return static_cast<std::uint8_t>(refusal - at - next); };
        program.insert(program.end(),
                       {
                           BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                           BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.arch, 0, 8),
                           BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                           BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.nr, 0, 6),
                           BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentWord(call.flags, false)),
                           BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, call.flag, 0, 4),
                           BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentWord(call.size, true)),
                           BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, toRefusal(8)),
                           BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentWord(call.size, false)),
                           BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, bytes, toRefusal(10), 0),
                       });
    }
    program.insert(
        program.end(),
        {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
         BPF_STMT(BPF_RET | BPF_K,
                  SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(errnum) & SECCOMP_RET_DATA))});
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == -1 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == -1)
        die(std::string("seccomp: ") + std::strerror(errno));
}

} // namespace

int main(int argc, char* argv[])
try {
    const std::span args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 5)
        die("usage: refuse CALL BYTES ERRNO COMMAND [ARG]...");
    const std::string_view name = args[1];
    const auto bytes = static_cast<std::uint32_t>(std::stoul(args[2]));
    const int errnum = std::stoi(args[3]);
    std::vector<Call> calls;
    if (name == "mmap") {
        calls.push_back({nativeArch, nativeMmap, 1, 3, MAP_ANONYMOUS});
        if (compatArch != 0)
            calls.push_back({compatArch, compatMmap, 1, 3, MAP_ANONYMOUS});
    } else if (name == "mremap") {
        calls.push_back({nativeArch, SYS_mremap, 2, 3, MREMAP_MAYMOVE});
        if (compatArch != 0)
            calls.push_back({compatArch, compatMremap, 2, 3, MREMAP_MAYMOVE});
    } else {
        die("no call " + std::string(name) + ": mmap or mremap");
    }
    installFilter(calls, bytes, errnum);
    ::execvp(args[4], args.subspan(4).data());
    die(std::string("exec ") + args[4] + ": " + std::strerror(errno));
} catch (const std::exception& e) {
    die(e.what());
}
