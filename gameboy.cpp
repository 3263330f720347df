// gameboy: reads a Game Boy ROM image whole into memory and reports the load.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

constexpr std::string_view invalidName =
    "Invalid ROM file. Please make sure you input a valid .gb file. Exiting...";
constexpr std::size_t minimumCapacity = 512;
// The transparent huge page of x86-64, and of arm64 and riscv64 with 4 KiB pages.
constexpr std::size_t hugePage = std::size_t{2} << 20;
// From half a huge page on, zeroing one huge page costs less than faulting in the small ones.
constexpr std::size_t hugeFrom = hugePage / 2;
// The largest capacity that can be reserved: a mapping holds at most PTRDIFF_MAX bytes, and a
// huge-page buffer is rounded up and mapped with a huge page to spare for its alignment.
// Neither that rounding nor a doubling up to this can wrap, whatever the width of size_t.
constexpr std::size_t maxCapacity =
    static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) - 2 * hugePage;

// The image: the pages mapped for it alone, all of them, which the end of the process unmaps;
// the bytes read from the file, from the first of those pages on; and the bytes reserved for
// them.
struct RomImage {
    std::span<std::byte> pages;
    std::size_t length = 0;
    std::size_t capacity = 0;
};

// A step that failed: the operation, the path exactly as given, and the error number.
struct Error {
    std::string_view operation;
    const char* path;
    int number;
};

// The failure result of a platform operation, absent on success.
using Failure = std::optional<Error>;

// The place of a call: as a defaulted parameter, it is the caller's function, file and line.
struct Call {
    const char* function = __builtin_FUNCTION();
    const char* file = __builtin_FILE();
    int line = __builtin_LINE();
};

// Writes all of text, finishing a write that the kernel cut short. A write that fails gives up
// the rest, as the program has nowhere left to report it.
void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

// A number's digits, in decimal or in hexadecimal, as a piece of a line.
class Digits {
  public:
    template <std::integral Number>
    explicit Digits(Number number, int base = 10)
    {
        const char* end = std::to_chars(text.begin(), text.end(), number, base).ptr;
        size = static_cast<std::size_t>(end - text.begin());
    }
    operator std::string_view() const
    {
        return {text.data(), size};
    }

  private:
    std::array<char, std::numeric_limits<std::uintmax_t>::digits + 1> text{};
    std::size_t size = 0;
};

// Writes a line of standard error, given in pieces, by one write(2) where it fits the buffer,
// whichever C library the program has: musl's stdio writes a line in more than one call. The
// buffer holds a line with any path that open(2) takes, twice over; a pipe keeps a write of up
// to PIPE_BUF bytes whole among other writers' lines, and a longer one may be split between
// them. A line longer than the buffer, with a path that open(2) refused, goes out in writes of
// the buffer's size. The buffer is static, as a small stack limit may not hold it; nothing in
// it is used after the call.
void writeLine(std::initializer_list<std::string_view> pieces)
{
    static std::array<char, std::size_t{2} * PATH_MAX> buffer{};
    std::size_t used = 0;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            if (used == buffer.size()) {
                writeAll(STDERR_FILENO, {buffer.data(), used});
                used = 0;
            }
            const std::size_t count = std::min(piece.size(), buffer.size() - used);
            std::copy_n(piece.begin(), count, buffer.begin() + used);
            used += count;
            piece.remove_prefix(count);
        }
    }
    writeAll(STDERR_FILENO, {buffer.data(), used});
}

// The C library's description of an error number, or none where it has none. Here alone does
// the program depend on which C library it has: glibc tells of a number without a description
// by strerrordesc_np, musl by the one text that its strerror gives every such number.
const char* describe(int number)
{
#ifdef __GLIBC__
    return strerrordesc_np(number);
#else
    const char* description = std::strerror(number);
    return std::string_view(description) == "No error information" ? nullptr : description;
#endif
}

// The failure stop's first line and the blank line after it, in one write: a text of the
// program's own.
void writeText(std::string_view message)
{
    writeLine({"panic: ", message, "\n\n"});
}

// The same for a failed step: the operation, the path and the reason, which is the description
// of the error number with a lower-case first letter, or "errno N" for a number without one.
void writeText(const Error& error)
{
    const Digits number(error.number);
    std::string_view first = "errno ";
    std::string_view rest = number;
    char lower = '\0';
    if (const char* description = describe(error.number); description != nullptr) {
        rest = description;
        first = {};
        if (!rest.empty()) {
            lower = rest.front() >= 'A' && rest.front() <= 'Z'
                        ? static_cast<char>(rest.front() - 'A' + 'a')
                        : rest.front();
            first = {&lower, 1};
            rest.remove_prefix(1);
        }
    }
    writeLine({"panic: ", error.operation, " ", error.path, ": ", first, rest, "\n\n"});
}

// Ends the run on a failure: its text, a blank line, then the active calls, one a line,
// innermost first: this one, by __func__, which names a template without its arguments, the
// call of it, and the call of its caller (outer), in main.
template <typename Text>
[[noreturn]] void panic(const Text& text, const Call& outer, const Call& call = {})
{
    writeText(text);
    for (const Call& frame : {Call{.function = std::data(__func__)}, call, outer})
        writeLine({frame.function, " at ", frame.file, ":", Digits(frame.line), "\n"});
    std::exit(2);
}

// Judges the name by the last of the pieces between its dots, which is the whole name where it
// has none: it must be exactly gb.
void checkExtension(std::string_view file, const Call& call = {})
{
    std::string_view extension = file;
    if (const std::size_t dot = file.rfind('.'); dot != std::string_view::npos)
        extension.remove_prefix(dot + 1);
    if (extension != "gb")
        panic(invalidName, call);
}

void* mapPages(std::size_t size)
{
    return ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// Maps size bytes, a whole number of huge pages, at an address aligned to a huge page: maps
// one huge page more and gives back the ends.
void* mapHugePages(std::size_t size)
{
    void* mapped = mapPages(size + hugePage);
    if (mapped == MAP_FAILED)
        return MAP_FAILED;
    const std::span pages(static_cast<std::byte*>(mapped), size + hugePage);
    const std::size_t head = -std::bit_cast<std::uintptr_t>(mapped) & (hugePage - 1);
    if (head != 0)
        ::munmap(pages.data(), head);
    ::munmap(pages.subspan(head + size).data(), hugePage - head);
    return pages.subspan(head).data();
}

// Gives the image a buffer of the wanted capacity and keeps its bytes without copying them: the
// kernel moves the pages that hold them, and maps the others when they are first written.
// Large buffers are aligned to huge pages and the kernel is asked to back them with such pages:
// the first touch of each then costs one fault per 2 MiB rather than one per 4 KiB. A capacity
// that no mapping can hold is refused, as the kernel refuses one that memory can't back. Like
// the calls that it makes, it says a refusal by returning false, with the reason in errno.
bool reserve(RomImage& image, std::size_t capacity)
{
    if (capacity > maxCapacity) {
        errno = ENOMEM;
        return false;
    }
    if (capacity <= image.pages.size()) {
        image.capacity = capacity;
        return true;
    }
    const bool huge = capacity >= hugeFrom;
    const std::size_t size = huge ? (capacity + hugePage - 1) / hugePage * hugePage : capacity;
    const std::span old = image.pages;
    void* bytes = MAP_FAILED;
    if (huge) {
        bytes = mapHugePages(size);
        if (bytes != MAP_FAILED && !old.empty() &&
            ::mremap(old.data(), old.size(), size, MREMAP_MAYMOVE | MREMAP_FIXED, bytes) ==
                MAP_FAILED) {
            const int err = errno;
            ::munmap(bytes, size);
            errno = err;
            return false;
        }
        if (bytes != MAP_FAILED)
            ::madvise(bytes, size, MADV_HUGEPAGE);
    } else {
        bytes =
            old.empty() ? mapPages(size) : ::mremap(old.data(), old.size(), size, MREMAP_MAYMOVE);
    }
    if (bytes == MAP_FAILED)
        return false;
    // The kernel may have grown the old pages where they lay, or moved them: either way they
    // are now the first of these.
    image.pages = std::span(static_cast<std::byte*>(bytes), size);
    image.capacity = capacity;
    return true;
}

// Reads the whole file at path into data.
Failure readFile(const char* path, RomImage& data)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return Error{"open", path, errno};

    // A size that no reservation can hold asks for one byte more than can be reserved, which
    // fails before the first read.
    struct stat st {};
    const off_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? st.st_size : 0;
    std::size_t wanted = std::cmp_less(size, maxCapacity)
                             ? std::max(static_cast<std::size_t>(size) + 1, minimumCapacity)
                             : maxCapacity + 1;

    Failure err;
    for (;;) {
        if (data.length == data.capacity) {
            if (!reserve(data, wanted)) {
                err = Error{"read", path, errno};
                break;
            }
            // A file may hold more than it said (a pipe, a device, a file that grows): the
            // next reservation doubles this one, or asks for too much.
            wanted = data.capacity <= maxCapacity / 2 ? data.capacity * 2 : maxCapacity + 1;
        }
        const std::span room = data.pages.subspan(data.length, data.capacity - data.length);
        const ssize_t count = ::read(fd, room.data(), room.size());
        if (count > 0) {
            data.length += static_cast<std::size_t>(count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            err = Error{"read", path, errno};
            break;
        }
    }
    ::close(fd);
    return err;
}

void check(const Failure& e, const Call& call = {})
{
    if (e)
        panic(*e, call);
}

} // namespace

int main(int argc, char* argv[])
{
    // Writes that fail are ignored, so neither a closed pipe nor a file at its size limit may
    // end the run with a signal.
    std::ignore = std::signal(SIGPIPE, SIG_IGN);
    std::ignore = std::signal(SIGXFSZ, SIG_IGN);

    const std::span args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 2) {
        constexpr std::string_view usage = "Missing rom, please provide a rom\n";
        writeAll(STDOUT_FILENO, usage);
        return 0;
    }

    const char* file = args[1];
    checkExtension(file);

    RomImage data;
    const Failure err = readFile(file, data);
    check(err);

    writeLine({"[", Digits(data.length), "/", Digits(data.capacity), "]0x",
               Digits(std::bit_cast<std::uintptr_t>(data.pages.data()), 16), "\n"});
    return 0;
}
