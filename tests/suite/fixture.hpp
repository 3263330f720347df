// What the end-to-end suite's tests share: each runs the built gameboy and checks stdout,
// stderr and the exit status. probes.hpp finds what the suite needs of its machine, and run.hpp
// runs the program.
#pragma once

#include <sys/resource.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "probes.hpp"
#include "run.hpp"

namespace fs = std::filesystem;

inline constexpr bool sanitized = GAMEBOY_SANITIZED;
// Runs short of memory: an address-space limit, and a file far larger than it.
inline constexpr rlim_t addressSpaceLimit = 256ULL << 20;
inline constexpr std::uintmax_t sparseSize = 64ULL << 30;
inline constexpr std::string_view invalidName =
    "Invalid ROM file. Please make sure you input a valid .gb file. Exiting...";

// Every load runs in both memory layouts: in the legacy one the kernel often grows the buffer
// where it lies, in the standard one it moves it.
inline constexpr std::array bothLayouts = {Layout::standard, Layout::legacy};
std::string layoutName(Layout layout);

// Bytes that differ from one position to the next and from one block to the next, so that a
// shifted, repeated or zeroed block of an image shows.
std::string randomBytes(std::size_t size);
std::string bytesOf(const fs::path& file);
// A relative path of size bytes that names no file: directories numbered up from 1, so that a
// piece of it cut, repeated or dropped shows, and a name ending in .gb.
std::string missingPath(std::size_t size);
std::vector<std::string> lines(const std::string& text);

// How a run ended: by exit, with status, before the deadline; a run killed at the deadline
// is a fatal failure.
void expectEnded(const RunResult& result, int status);

// A successful load: the one report line on stderr, nothing on stdout, status 0.
void expectReport(const RunResult& result, std::size_t length, std::size_t capacity);

// A run that loads, and the bytes that the program held at the address that it reported, as it
// reported it; none when it made no report.
struct Load {
    RunResult result;
    std::optional<std::string> image{};
};

// A successful load of bytes, the whole of them and nothing else, into the reserved capacity.
void expectLoad(const Load& load, std::string_view bytes, std::size_t capacity);

// The failure stop: the failure's line, a blank line, then the trace of its calls from panic
// by function (check or checkExtension) to main; nothing on stdout, status 2.
void expectPanic(const RunResult& result, std::string_view text, std::string_view function);

// A case of a table prints as its name, in the output of a test that fails; gtest looks for
// a function of this name.
template <typename Case>
requires std::same_as<decltype(Case::name), std::string>
void PrintTo(const Case& c, std::ostream* out) // NOLINT(readability-identifier-naming)
{
    *out << c.name;
}

class Gameboy : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file of size random bytes below the test's directory and returns its path.
    fs::path make(const fs::path& name, std::size_t size);

    // Makes a FIFO below the test's directory and a thread that writes bytes into it once a
    // reader opens it. A reader that stops early leaves the writer a broken pipe; a run that
    // never opens the FIFO leaves it waiting until the thread is asked to stop, as it is when it
    // goes out of scope.
    std::jthread feed(const fs::path& name, std::string bytes);

    // Makes a sparse file, by default larger than the address-space limit, below the test's
    // directory.
    void makeSparse(const fs::path& name, std::uintmax_t size = sparseSize);

    // Makes a run run out of memory before it has read a huge file: a 32-bit program does so
    // within its own address space; any other is given a limit on its address space. Returns
    // why not, where the limit can't be set.
    static std::optional<std::string_view> limitMemory(RunOptions& options);

    // Runs program with args, under the emulator where there is one.
    static RunResult start(const fs::path& program, const std::vector<std::string>& args,
                           RunOptions options);

    // Runs gameboy with args in the test's directory.
    RunResult load(const std::vector<std::string>& args, RunOptions options = {});

    // Runs gameboy with args in the test's directory, as load does, and copies out the image
    // that it reports. The copy is made from outside: the program runs as it always does.
    Load loadImage(const std::vector<std::string>& args, RunOptions options = {});

    // A wrapper that runs gameboy under strace with the given options, its log in the test's
    // directory.
    std::vector<std::string> straced(const std::vector<std::string>& straceOptions);

    // Runs gameboy under strace with the given options and returns the calls it traced.
    std::pair<RunResult, std::vector<std::string>>
    traced(const std::vector<std::string>& straceOptions, const std::vector<std::string>& args,
           RunOptions options = {});

    fs::path dir;
    fs::path bigFile; // made outside dir
};
