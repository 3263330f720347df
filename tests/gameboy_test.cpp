// End-to-end tests: each runs the built gameboy and checks stdout, stderr and the exit status.

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <concepts>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run.hpp"

namespace fs = std::filesystem;
using testing::Contains;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::StartsWith;

namespace {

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

// What the build says, unless the environment says otherwise: the presets of the other
// architectures and the checks of the build aim the suite at another program, with its
// emulator and its strip.
std::string setting(const char* name, std::string_view built)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : std::string(built);
}

const fs::path gameboy = setting("GAMEBOY_TEST_PROGRAM", GAMEBOY_PATH);

// The command that runs a gameboy built for another architecture, as words; none for this
// machine's own.
std::vector<std::string> emulatorCommand()
{
    std::vector<std::string> words;
    std::istringstream in(setting("GAMEBOY_TEST_EMULATOR", ""));
    for (std::string word; in >> word;)
        words.push_back(word);
    // By qemu-user's name, or by qemu-user-static's, which Debian 12 ships alone.
    if (!words.empty() && !words[0].contains('/'))
        words[0] = findProgram(words[0])
                       .or_else([&words] { return findProgram(words[0] + "-static"); })
                       .value_or(words[0]);
    return words;
}

const std::vector<std::string> emulator = emulatorCommand();
const bool emulated = !emulator.empty();
constexpr std::string_view noEmulatedAddressSpaceLimit =
    "the emulator needs more address space than the limit leaves";

// Copies out the bytes that a run holds at the address it reports. Under emulation, the
// emulator lays the program's memory out this far up from where the program sees it.
const fs::path imageHelper = IMAGE_PATH;
constexpr std::string_view guestBase = "0x10000000000";

// The start of the program's ELF header: its identity and its machine, in its byte order.
struct ElfHeader {
    bool narrow;      // a 32-bit program: its whole address space is smaller than some files
    unsigned machine; // EM_*
};

ElfHeader elfHeader()
{
    std::ifstream elf(gameboy, std::ios::binary);
    std::array<char, 20> header{};
    elf.read(header.data(), header.size());
    const auto byte = [&header](std::size_t at) {
        return static_cast<unsigned char>(header.at(at));
    };
    const bool bigEndian = byte(5) == 2; // ELFDATA2MSB
    return {.narrow = byte(4) == 1,      // ELFCLASS32
            .machine = bigEndian ? byte(18) * 256U + byte(19) : byte(19) * 256U + byte(18)};
}

const ElfHeader elf = elfHeader();
const bool narrow = elf.narrow;
// An error number within the range of the known ones that has no description, as the program's
// architecture numbers them: MIPS numbers its errors apart from the others.
const int undescribedErrno = elf.machine == 8 /* EM_MIPS */ ? 58 : 41;
// The platform's failures that no fixture can cause are injected with strace.
const std::optional<fs::path> strace = findProgram("strace");
constexpr bool sanitized = GAMEBOY_SANITIZED;
// Runs short of memory: an address-space limit, and a file far larger than it.
constexpr rlim_t addressSpaceLimit = 256ULL << 20;
constexpr std::uintmax_t sparseSize = 64ULL << 30;
constexpr std::string_view noAddressSpaceLimit =
    "AddressSanitizer needs more address space than the limit leaves";
constexpr std::string_view invalidName =
    "Invalid ROM file. Please make sure you input a valid .gb file. Exiting...";

// Every load runs in both memory layouts: in the legacy one the kernel often grows the buffer
// where it lies, in the standard one it moves it.
constexpr std::array bothLayouts = {Layout::standard, Layout::legacy};
const auto layouts = testing::ValuesIn(bothLayouts);

std::string layoutName(Layout layout)
{
    return layout == Layout::legacy ? "legacy" : "standard";
}

// Bytes that differ from one position to the next and from one block to the next, so that a
// shifted, repeated or zeroed block of an image shows.
std::string randomBytes(std::size_t size)
{
    std::mt19937_64 random(size);
    std::string bytes(size, '\0');
    std::ranges::generate(bytes, [&random] { return static_cast<char>(random()); });
    return bytes;
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Opens the FIFO for writing once a reader has opened it, and from then on writes to it block;
// none (-1) when asked to stop first. Without blocking, a FIFO opens for writing only once it
// has a reader.
int openForWriting(const fs::path& fifo, const std::stop_token& stop)
{
    int fd = -1;
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) == -1 && errno == ENXIO &&
           !stop.stop_requested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (fd != -1)
        ::fcntl(fd, F_SETFL, 0);
    return fd;
}

// A successful load: the one report line on stderr, nothing on stdout, status 0.
void expectReport(const RunResult& result, std::size_t length, std::size_t capacity)
{
    ASSERT_FALSE(result.timedOut) << "killed, still running; stderr: " << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string numbers =
        "\\[" + std::to_string(length) + "/" + std::to_string(capacity) + "\\]";
    EXPECT_TRUE(std::regex_match(result.err, std::regex(numbers + "0x[1-9a-f][0-9a-f]*\n")))
        << "stderr: " << result.err;
}

// A run that loads, and the bytes that the program held at the address that it reported, as it
// reported it; none when it made no report.
struct Load {
    RunResult result;
    std::optional<std::string> image{};
};

// A successful load of bytes, the whole of them and nothing else, into the reserved capacity.
void expectLoad(const Load& load, std::string_view bytes, std::size_t capacity)
{
    expectReport(load.result, bytes.size(), capacity);
    ASSERT_TRUE(load.image) << "no image was copied out: no single write on stderr was a load "
                               "report, and stderr held: "
                            << load.result.err;
    const std::string_view image = *load.image;
    if (image != bytes) {
        const auto differs = std::ranges::mismatch(image, bytes).in1 - image.begin();
        ADD_FAILURE() << "the image of " << image.size() << " bytes differs from the file's "
                      << bytes.size() << " bytes from byte " << differs << " on";
    }
}

// The line of gameboy.cpp that holds text, the one line that does.
int lineOf(std::string_view text)
{
    std::ifstream source(GAMEBOY_SOURCE);
    int found = 0;
    int at = 0;
    for (std::string line; std::getline(source, line);) {
        ++at;
        if (line.contains(text)) {
            EXPECT_EQ(found, 0) << "gameboy.cpp holds " << text << " twice";
            found = at;
        }
    }
    EXPECT_NE(found, 0) << "gameboy.cpp does not hold " << text;
    return found;
}

// What the failure stop writes after the failure's line and a blank line: the active calls,
// innermost first, each by its function and the line in gameboy.cpp where the next one was
// called, from panic by function (check or checkExtension) to main.
std::string traceOf(std::string_view function)
{
    const bool rejected = function == "checkExtension";
    auto frame = [](std::string_view in, std::string_view call) {
        return std::string(in) + " at gameboy.cpp:" + std::to_string(lineOf(call)) + "\n";
    };
    return frame("panic", "for (const Call& frame :") +
           frame(function, rejected ? "panic(invalidName, call);" : "panic(*e, call);") +
           frame("main", rejected ? "checkExtension(file);" : "check(err);");
}

// The failure stop: the failure's line, a blank line, then the trace of its calls; nothing on
// stdout, status 2.
void expectPanic(const RunResult& result, std::string_view text, std::string_view function)
{
    ASSERT_FALSE(result.timedOut) << "killed, still running; stderr: " << result.err;
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "panic: " + std::string(text) + "\n\n" + traceOf(function));
}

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
    void SetUp() override
    {
        // Every test runs the program, which must be there, as must its emulator.
        ASSERT_TRUE(fs::exists(gameboy)) << gameboy.string() << " is not built: build it first";
        if (emulated) {
            ASSERT_TRUE(emulator[0].contains('/'))
                << emulator[0] << ", the emulator of " << gameboy.string()
                << ", is not installed: install qemu-user (on Debian 12, qemu-user-static)";
        }
        std::string name = (fs::temp_directory_path() / "gameboy-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir = name;
        // Open to every user, so that the program can also run as an unprivileged one.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }

    void TearDown() override
    {
        fs::remove_all(dir);
        if (!bigFile.empty())
            fs::remove(bigFile);
        noteSkip();
    }

    // Notes why the test was skipped, in a file of the directory that the environment names,
    // where CTest lists the notes after its summary.
    static void noteSkip()
    {
        const char* notes = std::getenv("GAMEBOY_SKIPPED");
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        if (notes == nullptr || test == nullptr || !test->result()->Skipped())
            return;
        const std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::string reason;
        for (int i = 0; i < test->result()->total_part_count(); ++i) {
            const testing::TestPartResult& part = test->result()->GetTestPartResult(i);
            if (part.skipped())
                reason = part.message();
        }
        // GoogleTest 1.16 ends the message with a newline of its own.
        reason.erase(reason.find_last_not_of('\n') + 1);
        std::string file = name;
        std::ranges::replace(file, '/', '_');
        fs::create_directories(notes);
        std::ofstream(fs::path(notes) / file) << name << ": " << reason << '\n';
    }

    // Writes a file of size random bytes below the test's directory and returns its path.
    fs::path make(const fs::path& name, std::size_t size)
    {
        fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        const std::string bytes = randomBytes(size);
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Makes a FIFO below the test's directory and a thread that writes bytes into it once a
    // reader opens it. A reader that stops early leaves the writer a broken pipe; a run that
    // never opens the FIFO leaves it waiting until the thread is asked to stop, as it is when it
    // goes out of scope.
    std::jthread feed(const fs::path& name, std::string bytes)
    {
        const fs::path fifo = dir / name;
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::ignore = std::signal(SIGPIPE, SIG_IGN);
        return std::jthread([fifo, content = std::move(bytes)](const std::stop_token& stop) {
            const int fd = openForWriting(fifo, stop);
            if (fd == -1)
                return;
            for (std::string_view rest = content; !rest.empty();) {
                const ssize_t count = ::write(fd, rest.data(), rest.size());
                if (count == -1 && errno != EINTR)
                    break;
                rest.remove_prefix(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
            }
            ::close(fd);
        });
    }

    // Makes a sparse file, by default larger than the address-space limit, below the test's
    // directory.
    void makeSparse(const fs::path& name, std::uintmax_t size = sparseSize)
    {
        make(name, 0);
        fs::resize_file(dir / name, size);
    }

    // Makes a run run out of memory before it has read a huge file: a 32-bit program does so
    // within its own address space; any other is given a limit on its address space. Returns
    // why not, where the limit can't be set.
    static std::optional<std::string_view> limitMemory(RunOptions& options)
    {
        if (narrow)
            return std::nullopt;
        if (sanitized)
            return noAddressSpaceLimit;
        if (emulated)
            return noEmulatedAddressSpaceLimit;
        options.addressSpace = addressSpaceLimit;
        return std::nullopt;
    }

    // Runs program with args, under the emulator where there is one.
    static RunResult start(const fs::path& program, const std::vector<std::string>& args,
                           RunOptions options)
    {
        options.wrapper.insert(options.wrapper.end(), emulator.begin(), emulator.end());
        return run(program, args, options);
    }

    // Runs gameboy with args in the test's directory.
    RunResult load(const std::vector<std::string>& args, RunOptions options = {})
    {
        options.cwd = dir;
        return start(gameboy, args, options);
    }

    // Runs gameboy with args in the test's directory, as load does, and copies out the image
    // that it reports. The copy is made from outside: the program runs as it always does.
    Load loadImage(const std::vector<std::string>& args, RunOptions options = {})
    {
        const fs::path copy = dir / "image.copy";
        std::vector<std::string> helper = {imageHelper};
        if (emulated)
            helper.insert(helper.end(), {"-b", std::string(guestBase)});
        helper.push_back(copy);
        options.wrapper.insert(options.wrapper.begin(), helper.begin(), helper.end());
        Load result{.result = load(args, options)};
        if (fs::exists(copy))
            result.image = bytesOf(copy);
        return result;
    }

    // A wrapper that runs gameboy under strace with the given options, its log in the test's
    // directory.
    std::vector<std::string> straced(const std::vector<std::string>& straceOptions)
    {
        std::vector<std::string> wrapper = {*strace, "-qq", "-o", dir / "strace.log"};
        wrapper.insert(wrapper.end(), straceOptions.begin(), straceOptions.end());
        // LeakSanitizer can't run under ptrace.
        wrapper.insert(wrapper.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
        return wrapper;
    }

    // Runs gameboy under strace with the given options and returns the calls it traced.
    std::pair<RunResult, std::vector<std::string>>
    traced(const std::vector<std::string>& straceOptions, const std::vector<std::string>& args,
           RunOptions options = {})
    {
        options.wrapper = straced(straceOptions);
        RunResult result = load(args, options);
        return std::pair{result, lines(bytesOf(dir / "strace.log"))};
    }

    fs::path dir;
    fs::path bigFile; // made outside dir
};

// Command line

TEST_F(Gameboy, WithoutRomPrintsUsage)
{
    const RunResult result = load({});
    EXPECT_EQ(result.out, "Missing rom, please provide a rom\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(Gameboy, UsageIsOneWrite)
{
    if (!strace)
        GTEST_SKIP() << "strace is not installed";
    const auto [result, calls] = traced({"-s", "64", "-e", "trace=write"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(
        calls, testing::ElementsAre(R"(write(1, "Missing rom, please provide a rom\n", 34) = 34)"));
}

// Every way out of a run whose writes fail: each is ignored, and no signal ends the run, neither
// SIGPIPE from a pipe that nobody reads nor SIGXFSZ from a file at its size limit.
struct UnwritableCase {
    std::string name;
    RunOptions options;
};

class Unwritable : public Gameboy, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(Unwritable, EndsAsItWould)
{
    make("rom.gb", 100);
    for (const auto& [args, status] : {std::pair{std::vector<std::string>{}, 0},
                                       std::pair{std::vector<std::string>{"rom.gb"}, 0},
                                       std::pair{std::vector<std::string>{"missing.gb"}, 2},
                                       std::pair{std::vector<std::string>{"rom.GB"}, 2}}) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        const RunResult result = load(args, GetParam().options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, status) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Unwritable,
    testing::Values(UnwritableCase{"StderrBrokenPipe", {.err = Stream::brokenPipe}},
                    UnwritableCase{"StderrFull", {.err = Stream::full}},
                    UnwritableCase{"StderrClosed", {.err = Stream::closed}},
                    UnwritableCase{"BothBrokenPipes",
                                   {.out = Stream::brokenPipe, .err = Stream::brokenPipe}},
                    UnwritableCase{"FilesAtTheirSizeLimit",
                                   {.out = Stream::file, .err = Stream::file, .fileSize = 0}}),
    [](const auto& test) { return test.param.name; });

class UsageOnBrokenStdout : public Gameboy, public testing::WithParamInterface<Stream> {};

TEST_P(UsageOnBrokenStdout, StillSucceeds)
{
    const RunResult result = load({}, {.out = GetParam()});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Stdout, UsageOnBrokenStdout,
                         testing::Values(Stream::closed, Stream::full, Stream::brokenPipe),
                         [](const auto& test) {
                             switch (test.param) {
                             case Stream::closed:
                                 return "Closed";
                             case Stream::full:
                                 return "Full";
                             default:
                                 return "BrokenPipe";
                             }
                         });

TEST_F(Gameboy, OnlyTheFirstArgumentCounts)
{
    const std::string bytes = bytesOf(make("a.gb", 7));
    make("b.txt", 9);
    for (const Layout layout : bothLayouts) {
        SCOPED_TRACE(layoutName(layout));
        expectLoad(loadImage({"a.gb", "b.txt"}, {.layout = layout}), bytes, 512);
        expectLoad(loadImage({"a.gb", "missing.gb"}, {.layout = layout}), bytes, 512);
    }
    expectPanic(load({"b.txt", "a.gb"}), invalidName, "checkExtension");
}

// The name rule

class AcceptedName : public Gameboy,
                     public testing::WithParamInterface<std::tuple<std::string, Layout>> {};

TEST_P(AcceptedName, IsLoaded)
{
    const auto& [name, layout] = GetParam();
    const std::string bytes = bytesOf(make(name, 3));
    expectLoad(loadImage({name}, {.layout = layout}), bytes, 512);
}

INSTANTIATE_TEST_SUITE_P(Names, AcceptedName,
                         testing::Combine(testing::Values("rom.gb", "./rom.gb", "roms/rom.gb",
                                                          "my.game.gb", "a..gb", ".gb", "gb",
                                                          "roms.new/rom.gb", "-rom.gb", "r o m.gb",
                                                          "\xff\xfe.gb"),
                                          layouts));

class RejectedName : public Gameboy, public testing::WithParamInterface<std::string> {};

TEST_P(RejectedName, StopsBeforeOpening)
{
    // The file exists: only its name can be at fault.
    if (!GetParam().empty())
        make(GetParam(), 3);
    expectPanic(load({GetParam()}), invalidName, "checkExtension");
}

INSTANTIATE_TEST_SUITE_P(Names, RejectedName,
                         testing::Values("rom.GB", "rom.Gb", ".GB", "rom.gbc", "rom.gb.bak",
                                         "rom.gb.", "rom", "", "dir.gb/rom", "dir.gb/.x", "rom. gb",
                                         "rom.gb ", "rom.gb\n", "gbgb", "rom.g",
                                         // the rule runs over the whole path: a file named gb
                                         // is accepted only where no directory comes before it
                                         "roms/gb", "./gb", "dir.gb/gb"));

TEST_F(Gameboy, RejectedNameIsNeverOpened)
{
    if (!strace)
        GTEST_SKIP() << "strace is not installed";
    make("rom.GB", 3);
    const auto [result, calls] = traced({"-e", "trace=%file,%desc"}, {"rom.GB"});
    EXPECT_EQ(result.status, 2);
    // Starting the program names the ROM; nothing after that may touch it.
    ASSERT_THAT(calls, Not(IsEmpty()));
    EXPECT_THAT(calls.front(), StartsWith("execve("));
    EXPECT_THAT(std::vector(calls.begin() + 1, calls.end()),
                Not(Contains(testing::HasSubstr("rom.GB"))));
}

// The whole-file read and the reservation rule

// A size of bytes and the capacity reported for it, in a memory layout.
using SizeCase = std::tuple<std::pair<std::size_t, std::size_t>, Layout>;

std::string sizeCaseName(const testing::TestParamInfo<SizeCase>& test)
{
    const auto& [sizes, layout] = test.param;
    return std::to_string(sizes.first) + "_" + layoutName(layout);
}

class FileSize : public Gameboy, public testing::WithParamInterface<SizeCase> {};

TEST_P(FileSize, ReportsLengthAndReservedCapacity)
{
    const auto& [sizes, layout] = GetParam();
    const auto [size, capacity] = sizes;
    const std::string bytes = bytesOf(make("rom.gb", size));
    expectLoad(loadImage({"rom.gb"}, {.layout = layout}), bytes, capacity);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileSize,
    testing::Combine(
        testing::Values(std::pair{0UZ, 512UZ}, std::pair{1UZ, 512UZ}, std::pair{100UZ, 512UZ},
                        std::pair{511UZ, 512UZ}, std::pair{512UZ, 513UZ}, std::pair{513UZ, 514UZ},
                        std::pair{32768UZ, 32769UZ},
                        // below 1 MiB in small pages, from it in huge pages,
                        // reported exactly; from 2 MiB in more than one
                        std::pair{1048574UZ, 1048575UZ}, std::pair{1048575UZ, 1048576UZ},
                        std::pair{1048576UZ, 1048577UZ}, std::pair{2097151UZ, 2097152UZ},
                        std::pair{2097152UZ, 2097153UZ}, std::pair{3145728UZ, 3145729UZ}),
        layouts),
    sizeCaseName);

TEST_F(Gameboy, FileReportingSizeZeroIsReadWhole)
{
    // /proc files report size 0 but have content.
    const std::string content = bytesOf("/proc/version");
    ASSERT_FALSE(content.empty());
    ASSERT_LT(content.size(), 512U);
    fs::create_symlink("/proc/version", dir / "version.gb");
    for (const Layout layout : bothLayouts) {
        SCOPED_TRACE(layoutName(layout));
        expectLoad(loadImage({"version.gb"}, {.layout = layout}), content, 512);
    }
}

// A pipe reports size 0: the buffer starts at 512 bytes and doubles until the bytes fit, its
// bytes kept as it grows: in small pages, which move or grow in place; into huge pages from
// 1 MiB on; within them to 2 MiB; and from 4 MiB on, from one huge mapping to another. A pipe
// that fills the first 512 bytes exactly still grows once, to meet the end of the file.
class Pipe : public Gameboy, public testing::WithParamInterface<SizeCase> {};

TEST_P(Pipe, GrowsTheBuffer)
{
    const auto& [sizes, layout] = GetParam();
    const auto [size, capacity] = sizes;
    const std::string bytes = randomBytes(size);
    const std::jthread writer = feed("pipe.gb", bytes);
    expectLoad(loadImage({"pipe.gb"}, {.layout = layout}), bytes, capacity);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Pipe,
                         testing::Combine(testing::Values(std::pair{512UZ, 1024UZ},
                                                          std::pair{100000UZ, 131072UZ},
                                                          std::pair{1500000UZ, 2097152UZ},
                                                          std::pair{3000000UZ, 4194304UZ}),
                                          layouts),
                         sizeCaseName);

// The buffer grows by mapping pages and moving its own there; the kernel may refuse either, and
// the failure gives its reason. Each refusal is picked by what the call asks for: any move, the
// first being the growth from 512 bytes; and from 1 MiB on, the mapping of huge pages or the
// move into them.
struct RefusedCase {
    std::string name;
    std::string call; // mmap or mremap
    std::size_t from; // the size from which the call is refused
    int errnum;
    std::string reason;
};

class RefusedGrowth : public Gameboy, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedGrowth, IsAReadFailure)
{
    if (emulated)
        GTEST_SKIP() << "the emulator maps the program's memory with calls of its own";
    if (sanitized)
        GTEST_SKIP() << "the sanitizers map memory of their own with the calls refused";
    const RefusedCase& c = GetParam();
    const std::jthread writer = feed("pipe.gb", randomBytes(3000000));
    const RunOptions options{
        .wrapper = {REFUSE_PATH, c.call, std::to_string(c.from), std::to_string(c.errnum)}};
    expectPanic(load({"pipe.gb"}, options), "read pipe.gb: " + c.reason, "check");
}

INSTANTIATE_TEST_SUITE_P(
    Memory, RefusedGrowth,
    testing::Values(
        RefusedCase{"AnyMove", "mremap", 0, ENOMEM, "cannot allocate memory"},
        RefusedCase{"AnyMoveNotPermitted", "mremap", 0, EPERM, "operation not permitted"},
        RefusedCase{"HugeMapping", "mmap", 1UZ << 20, ENOMEM, "cannot allocate memory"},
        RefusedCase{"HugeMappingNotPermitted", "mmap", 1UZ << 20, EPERM, "operation not permitted"},
        RefusedCase{"MoveIntoHugePages", "mremap", 1UZ << 20, ENOMEM, "cannot allocate memory"},
        RefusedCase{"MoveIntoHugePagesNotPermitted", "mremap", 1UZ << 20, EPERM,
                    "operation not permitted"}),
    [](const auto& test) { return test.param.name; });

// Failures

struct FailureCase {
    std::string name;
    std::function<void(const fs::path&)> setup;
    std::string arg;
    std::string text;
};

class Failure : public Gameboy, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, StopsWithTheSystemsReason)
{
    GetParam().setup(dir);
    expectPanic(load({GetParam().arg}), GetParam().text, "check");
}

const std::string longName = std::string(300, 'n') + ".gb";

INSTANTIATE_TEST_SUITE_P(
    Failures, Failure,
    testing::Values(
        FailureCase{"Missing", [](const fs::path&) {}, "x.gb",
                    "open x.gb: no such file or directory"},
        FailureCase{"MissingRelativePathKeptAsGiven",
                    [](const fs::path& dir) { fs::create_directory(dir / "sub"); },
                    "./sub/../sub//x.gb", "open ./sub/../sub//x.gb: no such file or directory"},
        FailureCase{"MissingDirectory", [](const fs::path&) {}, "no/such/x.gb",
                    "open no/such/x.gb: no such file or directory"},
        FailureCase{"DanglingLink",
                    [](const fs::path& dir) { fs::create_symlink("gone", dir / "x.gb"); }, "x.gb",
                    "open x.gb: no such file or directory"},
        FailureCase{"BytesOfPathKept", [](const fs::path&) {}, "\xff\xfe.gb",
                    "open \xff\xfe.gb: no such file or directory"},
        FailureCase{"FileAsDirectory",
                    [](const fs::path& dir) { std::ofstream(dir / "f.gb").put('x'); }, "f.gb/x.gb",
                    "open f.gb/x.gb: not a directory"},
        FailureCase{"LinkLoop",
                    [](const fs::path& dir) { fs::create_symlink("x.gb", dir / "x.gb"); }, "x.gb",
                    "open x.gb: too many levels of symbolic links"},
        FailureCase{"NameTooLong", [](const fs::path&) {}, longName,
                    "open " + longName + ": file name too long"},
        FailureCase{"Directory", [](const fs::path& dir) { fs::create_directory(dir / "d.gb"); },
                    "d.gb", "read d.gb: is a directory"},
        FailureCase{"DirectoryByRelativePath",
                    [](const fs::path& dir) {
                        fs::create_directories(dir / "sub");
                        fs::create_directory(dir / "d.gb");
                    },
                    "sub/../d.gb", "read sub/../d.gb: is a directory"}),
    [](const auto& test) { return test.param.name; });

TEST_F(Gameboy, AbsolutePathIsKeptInFailure)
{
    const std::string path = (dir / "x.gb").string();
    expectPanic(load({path}), "open " + path + ": no such file or directory", "check");
}

TEST_F(Gameboy, UnreadableFileFailsAtOpen)
{
    const fs::path rom = make("locked.gb", 10);
    fs::permissions(rom, fs::perms::none);
    RunOptions options;
    fs::path program = gameboy;
    if (::geteuid() == 0) {
        // Root reads any file: run as an unprivileged user, from a copy it may execute.
        const passwd* nobody = ::getpwnam("nobody");
        options.user = nobody != nullptr ? nobody->pw_uid : 65534;
        program = dir / "gameboy";
        fs::copy_file(gameboy, program);
    }
    options.cwd = dir;
    expectPanic(start(program, {"locked.gb"}, options), "open locked.gb: permission denied",
                "check");
}

// The trace is the program's own text: neither stripping the program nor hiding its file from
// it changes it.
TEST_F(Gameboy, StrippedProgramTracesTheSame)
{
    // The strip of the program's own toolchain.
    fs::path strip = setting("GAMEBOY_TEST_STRIP", STRIP_PATH);
    if (strip.empty())
        GTEST_SKIP() << "the build found no strip";
    if (!strip.has_parent_path())
        strip = findProgram(strip.string()).value_or(strip);
    const fs::path stripped = dir / "gameboy";
    ASSERT_EQ(run(strip, {"-o", stripped, gameboy}).status, 0);
    ASSERT_FALSE(bytesOf(stripped).contains(".symtab"));
    expectPanic(start(stripped, {"x.gb"}, {.cwd = dir}), "open x.gb: no such file or directory",
                "check");
    expectPanic(start(stripped, {"x.GB"}, {.cwd = dir}), invalidName, "checkExtension");
}

TEST_F(Gameboy, UnreadableProgramTracesTheSame)
{
    if (emulated)
        GTEST_SKIP() << "the emulator must read the program to run it";
    // A copy that its user may run but not read: root reads any file, so it runs as an
    // unprivileged user.
    const fs::path program = dir / "gameboy";
    fs::copy_file(gameboy, program);
    fs::permissions(program,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    RunOptions options{.cwd = dir};
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        options.user = nobody != nullptr ? nobody->pw_uid : 65534;
    }
    expectPanic(run(program, {"x.gb"}, options), "open x.gb: no such file or directory", "check");
}

// The trace is the same whatever the working directory holds, even files named as the modules of
// the process, such as the vDSO, whose name names no file and differs between architectures.
struct HostileCase {
    std::string name;
    std::function<void(const fs::path&)> make; // makes the hostile file at the path
};

constexpr std::array vdsoNames = {"linux-vdso.so.1", "linux-gate.so.1", "linux-vdso32.so.1",
                                  "linux-vdso64.so.1"};

class HostileDirectory : public Gameboy,
                         public testing::WithParamInterface<std::tuple<HostileCase, std::string>> {
};

TEST_P(HostileDirectory, LeavesTheTraceAsElsewhere)
{
    const auto& [c, rom] = GetParam();
    for (const char* name : vdsoNames)
        c.make(dir / name);
    const RunResult result = load({rom});
    if (rom.ends_with(".gb"))
        expectPanic(result, "open " + rom + ": no such file or directory", "check");
    else
        expectPanic(result, invalidName, "checkExtension");
    fs::create_directory(dir / "empty");
    EXPECT_EQ(result.err, start(gameboy, {rom}, {.cwd = dir / "empty"}).err);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HostileDirectory,
    testing::Combine(
        testing::Values(
            HostileCase{"EmptyFile", [](const fs::path& file) { std::ofstream{file}; }},
            HostileCase{"Fifo",
                        [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
            HostileCase{"TruncatedProgram",
                        [](const fs::path& file) {
                            const std::string program = bytesOf(gameboy);
                            std::ofstream(file, std::ios::binary)
                                .write(program.data(),
                                       static_cast<std::streamsize>(program.size() / 2));
                        }},
            HostileCase{"RandomBytes",
                        [](const fs::path& file) {
                            const std::string bytes = randomBytes(65536);
                            std::ofstream(file, std::ios::binary)
                                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                        }},
            HostileCase{"Directory", [](const fs::path& file) { fs::create_directory(file); }},
            HostileCase{"LinkToDevZero",
                        [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }}),
        testing::Values("rom.GB", "missing.gb")),
    [](const auto& test) {
        return std::get<HostileCase>(test.param).name +
               (std::get<std::string>(test.param).ends_with(".gb") ? "_MissingFile"
                                                                   : "_RejectedName");
    });

// Without /proc, as in a bare root, the trace is the same.
TEST_F(Gameboy, TraceWithoutProc)
{
    if (sanitized)
        GTEST_SKIP() << "the sanitizers need /proc to run";
    if (!findProgram("unshare"))
        GTEST_SKIP() << "unshare is not installed (util-linux)";
    if (!findProgram("mount"))
        GTEST_SKIP() << "mount is not installed (package mount)";
    const std::vector<std::string> wrapper = {
        "/bin/sh", "-c",
        "unshare --user --map-root-user --mount sh -c 'mount -t tmpfs none /proc && exec \"$0\" "
        "\"$@\"' \"$0\" \"$@\""};
    if (run("/bin/sh", {"-c", wrapper[2], "/bin/true"}).status != 0)
        GTEST_SKIP() << "no user and mount namespace here to run without /proc";
    const RunOptions options{.cwd = dir, .wrapper = wrapper};
    expectPanic(start(gameboy, {"x.gb"}, options), "open x.gb: no such file or directory", "check");
    expectPanic(start(gameboy, {"x.GB"}, options), invalidName, "checkExtension");
}

// The failure stop opens and reads no file: after the failure's first line, the run only writes
// on stderr and exits; the sanitizers' runtime may map memory on its way out.
class FailureStop : public Gameboy, public testing::WithParamInterface<std::string> {};

TEST_P(FailureStop, TouchesNoFile)
{
    if (!strace)
        GTEST_SKIP() << "strace is not installed";
    const auto [result, calls] = traced({"-e", "trace=%file,%desc"}, {GetParam()});
    EXPECT_EQ(result.status, 2) << result.err;
    const auto panicked = std::ranges::find_if(
        calls, [](const std::string& call) { return call.starts_with("write(2, \"panic: "); });
    ASSERT_NE(panicked, calls.end()) << result.err;
    for (const std::string& call : std::vector(panicked + 1, calls.end()))
        EXPECT_THAT(call, MatchesRegex(R"((write\(2, .*|exit_group\(2\) += \?|\+\+\+ .*|)"
                                       R"(mmap\(.*MAP_ANONYMOUS, -1, 0\) += .*))"));
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureStop, testing::Values("x.gb", "x.GB"),
                         [](const auto& test) {
                             return test.param.ends_with(".gb") ? "MissingFile" : "RejectedName";
                         });

// Failures of the platform that no fixture can cause, injected by strace into the calls on
// the ROM file.
struct InjectedCase {
    std::string name;
    std::size_t size;
    std::vector<std::string> inject;
    std::optional<std::string> reason; // the failure's reason, or none for a load
    std::size_t capacity = 0;          // the capacity reported by a load
    std::string operation = "read";    // the operation that the failure names
};

class Injected : public Gameboy,
                 public testing::WithParamInterface<std::tuple<InjectedCase, Layout>> {};

TEST_P(Injected, Syscall)
{
    if (!strace)
        GTEST_SKIP() << "strace is not installed";
    const auto& [c, layout] = GetParam();
    const std::string rom = make("x.gb", c.size).string();
    std::vector<std::string> options = {"-P", rom};
    for (const std::string& inject : c.inject)
        options.insert(options.end(), {"-e", "inject=" + inject});
    const Load result = loadImage({rom}, {.wrapper = straced(options), .layout = layout});
    if (c.reason)
        expectPanic(result.result, c.operation + " " + rom + ": " + *c.reason, "check");
    else
        expectLoad(result, bytesOf(rom), c.capacity);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Injected,
    testing::Combine(
        testing::Values(
            InjectedCase{"ReadFails", 100, {"read:error=EIO"}, "input/output error"},
            InjectedCase{
                "ReadFailsAtEndOfFile", 100, {"read:error=EIO:when=2"}, "input/output error"},
            InjectedCase{
                "ReadWouldBlock", 100, {"read:error=EAGAIN"}, "resource temporarily unavailable"},
            InjectedCase{"ErrnoWithoutDescription", 100, {"read:error=200"}, "errno 200"},
            InjectedCase{"KnownRangeErrnoWithoutDescription",
                         100,
                         {"read:error=" + std::to_string(undescribedErrno)},
                         "errno " + std::to_string(undescribedErrno)},
            InjectedCase{"ReasonLowerCasedAtItsFirstLetterOnly",
                         100,
                         {"read:error=EREMOTEIO"},
                         "remote I/O error"},
            InjectedCase{"ReasonLowerCasedFromCapitalA",
                         100,
                         {"read:error=E2BIG"},
                         "argument list too long"},
            InjectedCase{.name = "InterruptedOpenIsAFailure",
                         .size = 100,
                         .inject = {"openat:error=EINTR:when=1"},
                         .reason = "interrupted system call",
                         .operation = "open"},
            InjectedCase{"FailedCloseIsIgnored", 100, {"close:error=EIO"}, std::nullopt, 512},
            InjectedCase{"FailedReadThenFailedClose",
                         100,
                         {"read:error=EIO", "close:error=EBADF"},
                         "input/output error"},
            InjectedCase{
                "InterruptedReadIsRetried", 100, {"read:error=EINTR:when=1"}, std::nullopt, 512},
            InjectedCase{"InterruptedReadsAreRetried",
                         1000,
                         {"read:error=EINTR:when=1+2"},
                         std::nullopt,
                         1001},
            InjectedCase{"FailedSizeQueryReserves512",
                         100,
                         {"fstat,newfstatat,statx:error=EIO"},
                         std::nullopt,
                         512},
            InjectedCase{"FailedSizeQueryGrows",
                         1000,
                         {"fstat,newfstatat,statx:error=EIO"},
                         std::nullopt,
                         1024}),
        layouts),
    [](const auto& test) {
        return std::get<InjectedCase>(test.param).name + "_" +
               layoutName(std::get<Layout>(test.param));
    });

// The file is opened read-only once, and closed whichever way the read ends.
class OpenedOnce : public Gameboy, public testing::WithParamInterface<std::string> {};

TEST_P(OpenedOnce, AndClosed)
{
    if (!strace)
        GTEST_SKIP() << "strace is not installed";
    const std::string rom = (dir / "x.gb").string();
    std::vector<std::string> options = {"-P", rom, "-e", "trace=openat,open,close,read"};
    RunOptions limits;
    if (GetParam() == "Directory") {
        fs::create_directory(rom);
    } else if (GetParam() == "OutOfMemory") {
        if (const auto why = limitMemory(limits))
            GTEST_SKIP() << *why;
        makeSparse("x.gb");
    } else {
        make("x.gb", 100);
    }
    if (GetParam() == "FailedRead")
        options.insert(options.end(), {"-e", "inject=read:error=EIO"});
    const auto [result, calls] = traced(options, {rom}, limits);
    EXPECT_EQ(result.status, GetParam() == "Load" ? 0 : 2) << result.err;
    ASSERT_FALSE(calls.empty());
    // A 32-bit program's open is also O_LARGEFILE, by its 64-bit file offsets.
    const std::regex opened(R"(openat\(AT_FDCWD, ")" + rom +
                            R"(", O_RDONLY(\|O_LARGEFILE)?\|O_CLOEXEC\) = (\d+))");
    std::smatch fd;
    ASSERT_TRUE(std::regex_match(calls.front(), fd, opened)) << calls.front();
    EXPECT_TRUE(std::regex_match(calls.back(), std::regex("close\\(" + fd[2].str() + "\\) += 0")))
        << calls.back();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("open"); }),
              1);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenedOnce,
                         testing::Values("Load", "Directory", "FailedRead", "OutOfMemory"),
                         [](const auto& test) { return test.param; });

// Running out of memory ends the run through the failure stop, not with an abort or a signal.
class OutOfMemory : public Gameboy, public testing::WithParamInterface<std::string> {};

TEST_P(OutOfMemory, IsAReadFailure)
{
    RunOptions limits;
    if (const auto why = limitMemory(limits))
        GTEST_SKIP() << *why;
    if (GetParam() == "SparseFile") {
        makeSparse("big.gb");
    } else {
        fs::create_symlink("/dev/zero", dir / "big.gb");
    }
    expectPanic(load({"big.gb"}, limits), "read big.gb: cannot allocate memory", "check");
}

INSTANTIATE_TEST_SUITE_P(Memory, OutOfMemory, testing::Values("SparseFile", "EndlessDevice"),
                         [](const auto& test) { return test.param; });

// A file that the program can never hold ends the run at once, before any read: on 32 bits,
// from 2 GiB on no mapping can hold it, and at 4 GiB - 1 its size plus one wraps; on 64 bits,
// none can hold the largest size that a file may have. The size of a file on tmpfs may be that.
struct TooLargeCase {
    std::uintmax_t size;
    bool narrowOnly; // a 64-bit program can hold it
};

class TooLargeToHold : public Gameboy, public testing::WithParamInterface<TooLargeCase> {};

TEST_P(TooLargeToHold, FailsBeforeReading)
{
    if (GetParam().narrowOnly && !narrow)
        GTEST_SKIP() << "a 64-bit program can hold it";
    if (!strace)
        GTEST_SKIP() << "strace is not installed";
    const fs::path rom = dir / "big.gb";
    fs::path watched = rom; // the file itself, which strace is told of
    const std::uintmax_t size = GetParam().size;
    if (size > (1ULL << 40)) {
        // Made on tmpfs, which takes the largest size; the test's directory may be elsewhere.
        const fs::path shm = "/dev/shm";
        struct statfs fsys {};
        if (::statfs(shm.c_str(), &fsys) != 0 || fsys.f_type != TMPFS_MAGIC)
            GTEST_SKIP() << "no tmpfs at /dev/shm to make a file of " << size << " bytes on";
        const fs::path big = shm / ("gameboy-test-" + std::to_string(::getpid()) + ".gb");
        std::ofstream(big).flush();
        fs::resize_file(big, size);
        fs::create_symlink(big, rom);
        bigFile = watched = big;
    } else {
        makeSparse("big.gb", size);
    }
    const auto [result, calls] = traced({"-P", watched, "-e", "trace=read"}, {"big.gb"});
    expectPanic(result, "read big.gb: cannot allocate memory", "check");
    EXPECT_THAT(calls, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Memory, TooLargeToHold,
                         testing::Values(TooLargeCase{2ULL << 30, true},
                                         TooLargeCase{(4ULL << 30) - 1, true},
                                         TooLargeCase{4ULL << 30, true},
                                         TooLargeCase{5ULL << 30, true},
                                         TooLargeCase{(1ULL << 63) - 1, false}),
                         [](const auto& test) { return std::to_string(test.param.size); });

} // namespace
