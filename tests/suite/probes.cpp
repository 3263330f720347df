// What the suite knows of its machine and of the program under test (probes.hpp).
#include "probes.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// What the build says, unless the environment says otherwise: the presets of the other
// architectures and the checks of the build aim the suite at another program, with its
// emulator and its strip.
std::string setting(const char* name, std::string_view built)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : std::string(built);
}

// The start of the program's ELF header: its class and its machine, in its byte order.
struct ElfHeader {
    bool narrow;      // ELFCLASS32
    unsigned machine; // EM_*
};

const ElfHeader& elf()
{
    static const ElfHeader header = [] {
        std::ifstream program(gameboy(), std::ios::binary);
        std::array<char, 20> bytes{};
        program.read(bytes.data(), bytes.size());
        const auto byte = [&bytes](std::size_t at) {
            return static_cast<unsigned char>(bytes.at(at));
        };
        const bool bigEndian = byte(5) == 2; // ELFDATA2MSB
        return ElfHeader{.narrow = byte(4) == 1,
                         .machine =
                             bigEndian ? byte(18) * 256U + byte(19) : byte(19) * 256U + byte(18)};
    }();
    return header;
}

} // namespace

const std::vector<std::string>& emulator()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> found;
        std::istringstream in(setting("GAMEBOY_TEST_EMULATOR", ""));
        for (std::string word; in >> word;)
            found.push_back(word);
        // By qemu-user's name, or by qemu-user-static's, which Debian 12 ships alone.
        if (!found.empty() && !found[0].contains('/'))
            found[0] = findProgram(found[0])
                           .or_else([&found] { return findProgram(found[0] + "-static"); })
                           .value_or(found[0]);
        return found;
    }();
    return words;
}

const fs::path& gameboy()
{
    // A relative path is the user's, from where ctest was run, which the shell's PWD names:
    // ctest runs the suite in a directory of its own.
    static const fs::path program = [] {
        const fs::path path = setting("GAMEBOY_TEST_PROGRAM", GAMEBOY_PATH);
        const char* from = std::getenv("PWD");
        return path.is_relative() && from != nullptr && *from == '/' ? fs::path(from) / path : path;
    }();
    return program;
}

bool emulated()
{
    return !emulator().empty();
}

bool narrow()
{
    return elf().narrow;
}

std::optional<uid_t> unprivilegedUser()
{
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t user = nobody != nullptr ? nobody->pw_uid : 65534;
    // Root may be unable to: in a user namespace that maps one id, or without the privilege.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0 ? 0 : 1);
    int status = 0;
    if (child == -1 || ::waitpid(child, &status, 0) == -1 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return user;
}

int undescribedErrno()
{
    // MIPS numbers its errors apart from the others: 41 is one of its own there.
    return elf().machine == 8 /* EM_MIPS */ ? 58 : 41;
}

bool musl()
{
    // musl's strerror gives a number without a description this text, which glibc has nowhere.
    static const bool found = [] {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(gameboy(), error);
        if (error)
            return false;
        std::string bytes(size, '\0');
        std::ifstream(gameboy(), std::ios::binary).read(bytes.data(), std::ssize(bytes));
        return bytes.contains("No error information");
    }();
    return found;
}

std::string described(std::string glibc, std::string musl)
{
    return ::musl() ? std::move(musl) : std::move(glibc);
}

std::optional<fs::path> findProgram(std::string_view name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

const std::optional<fs::path>& strace()
{
    static const std::optional<fs::path> found = findProgram("strace");
    return found;
}

fs::path strip()
{
    return setting("GAMEBOY_TEST_STRIP", STRIP_PATH);
}

std::string_view refuseHelper()
{
    return REFUSE_PATH;
}

std::string_view imageHelper()
{
    return IMAGE_PATH;
}
