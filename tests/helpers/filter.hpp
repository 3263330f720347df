// What the helpers share: a libseccomp filter that lets every call through but those that its
// rules name, for this machine's programs and the 32-bit ones that its kernel also runs.
#pragma once

#include <seccomp.h>

#include <cerrno>
#include <cstdint>
#include <memory>

using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;

// A filter that allows every call of this machine's architecture and of the 32-bit one that
// its kernel also runs (x86 beside x86-64, ARM beside arm64); err is libseccomp's error, as a
// negative number, or 0.
inline Filter allowingFilter(int& err)
{
#if defined(__x86_64__)
    constexpr std::uint32_t compatArch = SCMP_ARCH_X86;
#elif defined(__aarch64__)
    constexpr std::uint32_t compatArch = SCMP_ARCH_ARM;
#else
    constexpr std::uint32_t compatArch = 0;
#endif
    Filter filter(seccomp_init(SCMP_ACT_ALLOW), &seccomp_release);
    err = filter ? 0 : -ENOMEM;
    if (err == 0 && compatArch != 0)
        err = seccomp_arch_add(filter.get(), compatArch);
    return filter;
}
