// The suite's fixture and what its tests share (fixture.hpp).
#include "fixture.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <tuple>

namespace {

// What the build says, unless the environment says otherwise: the presets of the other
// architectures and the checks of the build aim the suite at another program, with its
// emulator and its strip.
std::string setting(const char* name, std::string_view built)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : std::string(built);
}

// The command that runs a gameboy built for another architecture, as words; none for this
// machine's own.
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

constexpr std::string_view noEmulatedAddressSpaceLimit =
    "the emulator needs more address space than the limit leaves";
constexpr std::string_view noAddressSpaceLimit =
    "AddressSanitizer needs more address space than the limit leaves";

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

// Copies out the bytes that a run holds at the address it reports; empty where the build had
// no libseccomp to make it. Under emulation, the emulator lays the program's memory out this
// far up from where the program sees it.
std::string_view imageHelper()
{
    return IMAGE_PATH;
}
constexpr std::string_view guestBase = "0x10000000000";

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

// The trace after the failure stop's first line and blank line for a stop in function, as
// tests/lib/trace.sh, which the checks share, works it out from gameboy.cpp.
std::string traceOf(std::string_view function)
{
    static const fs::path bash = findProgram("bash").value_or("/bin/bash");
    const RunResult trace = run(bash, {TRACE_SCRIPT, GAMEBOY_SOURCE, std::string(function)});
    EXPECT_EQ(trace.status, 0) << trace.err;
    return trace.out;
}

// Notes why the test was skipped, in a file of the directory that the environment names,
// where CTest lists the notes after its summary.
void noteSkip()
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
    // A skip within a SCOPED_TRACE has the trace after its reason.
    reason.erase(std::min(reason.find("\nGoogle Test trace:"), reason.size()));
    reason.erase(reason.find_last_not_of('\n') + 1);
    std::string file = name;
    std::ranges::replace(file, '/', '_');
    fs::create_directories(notes);
    std::ofstream(fs::path(notes) / file) << name << ": " << reason << '\n';
}

} // namespace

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

void expectReport(const RunResult& result, std::size_t length, std::size_t capacity)
{
    ASSERT_FALSE(result.timedOut) << gameboy()
                                  << " was killed at the deadline, still running; stderr: "
                                  << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string numbers =
        "\\[" + std::to_string(length) + "/" + std::to_string(capacity) + "\\]";
    EXPECT_TRUE(std::regex_match(result.err, std::regex(numbers + "0x[1-9a-f][0-9a-f]*\n")))
        << "stderr: " << result.err;
}

void expectLoad(const Load& load, std::string_view bytes, std::size_t capacity)
{
    expectReport(load.result, bytes.size(), capacity);
    if (imageHelper().empty())
        GTEST_SKIP() << noSeccomp << ": the image is not compared with the file";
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

void expectPanic(const RunResult& result, std::string_view text, std::string_view function)
{
    ASSERT_FALSE(result.timedOut) << gameboy()
                                  << " was killed at the deadline, still running; stderr: "
                                  << result.err;
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "panic: " + std::string(text) + "\n\n" + traceOf(function));
}

namespace {

// Why the program can't run, where it can't: it must be built, and its emulator installed.
std::optional<std::string> unrunnable()
{
    if (!fs::exists(gameboy()))
        return gameboy().string() + " is not built: build it first";
    if (emulated() && !emulator()[0].contains('/'))
        return emulator()[0] + ", the emulator of " + gameboy().string() +
               ", is not installed: install qemu-user (on Debian 12, qemu-user-static)";
    return std::nullopt;
}

} // namespace

// Run by ctest before every other test, which it runs only where this one passes: a program
// that can't run is said once.
TEST(Program, Runs)
{
    const std::optional<std::string> why = unrunnable();
    ASSERT_FALSE(why.has_value()) << why.value_or("");
}

void Gameboy::SetUp()
{
    // Every test runs the program, which must be there, as must its emulator.
    const std::optional<std::string> why = unrunnable();
    ASSERT_FALSE(why.has_value()) << why.value_or("");
    std::string name = (fs::temp_directory_path() / "gameboy-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir = name;
    // Open to every user, so that the program can also run as an unprivileged one.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

void Gameboy::TearDown()
{
    fs::remove_all(dir);
    if (!bigFile.empty())
        fs::remove(bigFile);
    noteSkip();
}

fs::path Gameboy::make(const fs::path& name, std::size_t size)
{
    fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    const std::string bytes = randomBytes(size);
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::jthread Gameboy::feed(const fs::path& name, std::string bytes)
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

void Gameboy::makeSparse(const fs::path& name, std::uintmax_t size)
{
    make(name, 0);
    fs::resize_file(dir / name, size);
}

std::optional<std::string_view> Gameboy::limitMemory(RunOptions& options)
{
    if (narrow())
        return std::nullopt;
    if (sanitized)
        return noAddressSpaceLimit;
    if (emulated())
        return noEmulatedAddressSpaceLimit;
    options.addressSpace = addressSpaceLimit;
    return std::nullopt;
}

RunResult Gameboy::start(const fs::path& program, const std::vector<std::string>& args,
                         RunOptions options)
{
    options.wrapper.insert(options.wrapper.end(), emulator().begin(), emulator().end());
    return run(program, args, options);
}

RunResult Gameboy::load(const std::vector<std::string>& args, RunOptions options)
{
    options.cwd = dir;
    return start(gameboy(), args, options);
}

Load Gameboy::loadImage(const std::vector<std::string>& args, RunOptions options)
{
    if (imageHelper().empty())
        return Load{.result = load(args, options)};
    const fs::path copy = dir / "image.copy";
    std::vector<std::string> helper = {std::string(imageHelper())};
    if (emulated())
        helper.insert(helper.end(), {"-b", std::string(guestBase)});
    helper.push_back(copy);
    options.wrapper.insert(options.wrapper.begin(), helper.begin(), helper.end());
    Load result{.result = load(args, options)};
    if (fs::exists(copy))
        result.image = bytesOf(copy);
    return result;
}

std::vector<std::string> Gameboy::straced(const std::vector<std::string>& straceOptions)
{
    std::vector<std::string> wrapper = {*strace(), "-qq", "-o", dir / "strace.log"};
    wrapper.insert(wrapper.end(), straceOptions.begin(), straceOptions.end());
    // LeakSanitizer can't run under ptrace.
    wrapper.insert(wrapper.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
    return wrapper;
}

std::pair<RunResult, std::vector<std::string>>
Gameboy::traced(const std::vector<std::string>& straceOptions, const std::vector<std::string>& args,
                RunOptions options)
{
    options.wrapper = straced(straceOptions);
    RunResult result = load(args, options);
    return std::pair{result, lines(bytesOf(dir / "strace.log"))};
}
