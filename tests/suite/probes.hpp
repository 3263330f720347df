// What the suite needs to know of its machine and of the program under test, each found on
// first use: the program, its emulator, its C library, strip, strace, the helpers, and a user
// who can't read what root can.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

// The program under test: this build's, unless the environment aims the suite at another, as
// the presets of the other architectures and the checks of the build do.
const fs::path& gameboy();
// The command that runs a gameboy built for another architecture, as words; none for this
// machine's own.
const std::vector<std::string>& emulator();
// Whether gameboy runs under an emulator, one built for another architecture.
bool emulated();
// A 32-bit program: its whole address space is smaller than some files.
bool narrow();
// An error number within the range of the known ones that has no description, as the program's
// architecture numbers them.
int undescribedErrno();
// Whether the program has musl for its C library, not glibc.
bool musl();
// A reason as the program's C library words it: glibc's text, or musl's where it has musl.
std::string described(std::string glibc, std::string musl);
// For a test run as root that needs a user who can't read what root can: nobody, where root can
// become it; none where root can't (noOtherUser).
std::optional<uid_t> unprivilegedUser();
inline constexpr std::string_view noOtherUser =
    "root can't become another user here (a user namespace that maps one id, or no privilege to)";
// The program that names the path on PATH, if any.
std::optional<fs::path> findProgram(std::string_view name);
// strace, which injects the platform's failures that no fixture can cause, if installed.
const std::optional<fs::path>& strace();
// The strip of the program's own toolchain, by path or name; empty where the build found none.
fs::path strip();
// The helper that refuses the program's mappings of a size (refuse.cpp); empty where the build
// had no libseccomp to make it.
std::string_view refuseHelper();
// The helper that copies out the bytes that a run holds at the address it reports
// (image.cpp); empty where the build had no libseccomp to make it. Under emulation, the
// emulator lays the program's memory out guestBase up from where the program sees it.
std::string_view imageHelper();
inline constexpr std::string_view guestBase = "0x10000000000";
inline constexpr std::string_view noSeccomp = "libseccomp is not installed (libseccomp-dev)";
