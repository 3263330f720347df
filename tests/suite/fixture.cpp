// The suite's fixture and its expectations (fixture.hpp).
#include "fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include <gmock/gmock.h>

namespace {

constexpr std::string_view noEmulatedAddressSpaceLimit =
    "the emulator needs more address space than the limit leaves";
constexpr std::string_view noAddressSpaceLimit =
    "AddressSanitizer needs more address space than the limit leaves";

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

std::string missingPath(std::size_t size)
{
    std::string path;
    for (int number = 1; path.size() + 3 < size; ++number)
        path += std::to_string(number) + "/";
    path.resize(size - 3);
    return path + ".gb";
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

void expectEnded(const RunResult& result, int status)
{
    ASSERT_FALSE(result.timedOut) << gameboy()
                                  << " was killed at the deadline, still running; stderr: "
                                  << result.err;
    EXPECT_EQ(result.status, status) << "stderr: " << result.err;
}

void expectReport(const RunResult& result, std::size_t length, std::size_t capacity)
{
    ASSERT_NO_FATAL_FAILURE(expectEnded(result, 0));
    EXPECT_EQ(result.out, "");
    const std::string numbers =
        "\\[" + std::to_string(length) + "/" + std::to_string(capacity) + "\\]";
    EXPECT_THAT(result.err, testing::MatchesRegex(numbers + "0x[1-9a-f][0-9a-f]*\n"));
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
    ASSERT_NO_FATAL_FAILURE(expectEnded(result, 2));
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
