// gameboy: reads a Game Boy ROM image whole into memory and reports the load.

#include <backtrace.h>
#include <cxxabi.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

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

// The failure result of a platform operation, absent on success.
using Failure = std::optional<std::string>;

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while ((at = text.find(separator)) != std::string_view::npos) {
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    pieces.push_back(text);
    return pieces;
}

std::string reason(int errnum)
{
    const char* description = strerrordesc_np(errnum);
    if (description == nullptr)
        return "errno " + std::to_string(errnum);
    std::string text = description;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string failure(std::string_view operation, std::string_view path, int errnum)
{
    return std::string(operation) + " " + std::string(path) + ": " + reason(errnum);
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
    void* aligned = mapped;
    std::size_t space = pages.size();
    std::align(hugePage, size, aligned, space);
    const std::size_t head = pages.size() - space;
    if (head != 0)
        ::munmap(pages.data(), head);
    ::munmap(pages.subspan(head + size).data(), hugePage - head);
    return aligned;
}

// Gives the image a buffer of the wanted capacity and keeps its bytes without copying them: the
// kernel moves the pages that hold them, and maps the others when they are first written.
// Large buffers are aligned to huge pages and the kernel is asked to back them with such pages:
// the first touch of each then costs one fault per 2 MiB rather than one per 4 KiB. A capacity
// that no mapping can hold is refused, as the kernel refuses one that memory can't back. Gives
// the error number of a refusal, none on success.
std::optional<int> reserve(RomImage& image, std::size_t capacity)
{
    if (capacity > maxCapacity)
        return ENOMEM;
    if (capacity <= image.pages.size()) {
        image.capacity = capacity;
        return std::nullopt;
    }
    const bool huge = capacity >= hugeFrom;
    const std::size_t size = huge ? (capacity + hugePage - 1) / hugePage * hugePage : capacity;
    const std::span old = image.pages;
    void* bytes = MAP_FAILED;
    int err = 0;
    if (huge) {
        bytes = mapHugePages(size);
        err = errno;
        if (bytes != MAP_FAILED && !old.empty() &&
            ::mremap(old.data(), old.size(), size, MREMAP_MAYMOVE | MREMAP_FIXED, bytes) ==
                MAP_FAILED) {
            err = errno;
            ::munmap(bytes, size);
            bytes = MAP_FAILED;
        }
        if (bytes != MAP_FAILED)
            ::madvise(bytes, size, MADV_HUGEPAGE);
    } else {
        bytes =
            old.empty() ? mapPages(size) : ::mremap(old.data(), old.size(), size, MREMAP_MAYMOVE);
        err = errno;
    }
    if (bytes == MAP_FAILED)
        return err;
    // The kernel may have grown the old pages where they lay, or moved them: either way they
    // are now the first of these.
    image.pages = std::span(static_cast<std::byte*>(bytes), size);
    image.capacity = capacity;
    return std::nullopt;
}

// Reads the whole file at path into data.
Failure readFile(const char* path, RomImage& data)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return failure("open", path, errno);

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
            if (const std::optional<int> refused = reserve(data, wanted)) {
                err = failure("read", path, *refused);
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
            err = failure("read", path, errno);
            break;
        }
    }
    ::close(fd);
    return err;
}

// The function's plain name, as debug information gives it. A symbol table gives the mangled
// name, whose demangled form adds the namespace, the parameters and any clone suffix; a part of
// main split off by the compiler is named like main.cold.
std::string functionName(const char* symbol)
{
    int status = 0;
    const std::unique_ptr<char, decltype([](char* p) { std::free(p); })> demangled{
        abi::__cxa_demangle(symbol, nullptr, nullptr, &status)};
    std::string_view name = demangled != nullptr ? demangled.get() : symbol;
    constexpr std::string_view anonymous = "(anonymous namespace)::";
    if (name.starts_with(anonymous))
        name.remove_prefix(anonymous.size());
    return std::string(name.substr(0, name.find_first_of("(.")));
}

// A frame that can't be named still gets its address; there is nothing else to say.
void ignoreError(void* /*unused*/, const char* /*message*/, int /*errnum*/) {}

// The walk over the active calls: libbacktrace's state, what the program's addresses are moved
// by from those of its file, and the frames written so far.
struct Trace {
    backtrace_state* state = nullptr;
    std::uintptr_t base = 0;
    int frames = 0;
};

// main lies in a section of its own, whose bounds the linker gives: a walk that names no frame
// still knows main's, the last of the program's own.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" const std::byte __start_gameboy_main[];
extern "C" const std::byte __stop_gameboy_main[];
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

bool inMain(std::uintptr_t pc)
{
    return pc >= std::bit_cast<std::uintptr_t>(&__start_gameboy_main[0]) &&
           pc < std::bit_cast<std::uintptr_t>(&__stop_gameboy_main[0]);
}

// Writes a frame that can't be named by its address in the program's file, which addr2line -e
// takes, and stops at main. The C runtime's first frame returns to address 0: the walk ends
// before it.
int printAddress(void* walk, std::uintptr_t pc)
{
    if (pc == std::numeric_limits<std::uintptr_t>::max())
        return 1;
    std::fprintf(stderr, "0x%" PRIxPTR "\n", pc - static_cast<const Trace*>(walk)->base);
    return inMain(pc) ? 1 : 0;
}

void nameSymbol(void* name, std::uintptr_t /*pc*/, const char* symbol, std::uintptr_t /*value*/,
                std::uintptr_t /*size*/)
{
    *static_cast<const char**>(name) = symbol;
}

// Writes one line for a frame and counts it; the frames below main are the C runtime's.
int printFrame(void* walk, std::uintptr_t pc, const char* filename, int line, const char* function)
{
    Trace& trace = *static_cast<Trace*>(walk);
    ++trace.frames;
    // Once any library in the process has debug information, a frame of a program without its
    // own comes unnamed: its symbol table may still name it.
    if (function == nullptr)
        backtrace_syminfo(trace.state, pc, nameSymbol, ignoreError, &function);
    if (function == nullptr)
        return printAddress(walk, pc);
    const std::string name = functionName(function);
    if (filename != nullptr) {
        // The build records the source tree as ".", which a compiler may also put before the
        // file's own name: drop it, so that files read as in the tree.
        std::string_view file = filename;
        while (file.starts_with("./"))
            file.remove_prefix(2);
        std::fprintf(stderr, "%s at %.*s:%d\n", name.c_str(), static_cast<int>(file.size()),
                     file.data(), line);
    } else {
        std::fprintf(stderr, "%s\n", name.c_str());
    }
    return name == "main" ? 1 : 0;
}

// The build ID among the notes, or none: each note is a header, then its name and its
// descriptor, each padded to 4 bytes.
std::span<const std::byte> buildId(std::span<const std::byte> notes)
{
    while (notes.size() >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) note{};
        std::memcpy(&note, notes.data(), sizeof note);
        notes = notes.subspan(sizeof note);
        const std::uint64_t name = (std::uint64_t{note.n_namesz} + 3) / 4 * 4;
        const std::uint64_t descriptor = (std::uint64_t{note.n_descsz} + 3) / 4 * 4;
        if (name + descriptor > notes.size())
            break;
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
            std::memcmp(notes.data(), "GNU", 4) == 0)
            return notes.subspan(name, note.n_descsz);
        notes = notes.subspan(name + descriptor);
    }
    return {};
}

// The running program, as dl_iterate_phdr lists it first: what its addresses are moved by, and
// its build ID.
struct Program {
    std::uintptr_t base = 0;
    std::span<const std::byte> id;
};

Program runningProgram()
{
    Program program;
    ::dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t /*size*/, void* found) {
            Program& first = *static_cast<Program*>(found);
            first.base = module->dlpi_addr;
            for (const ElfW(Phdr) & segment : std::span(module->dlpi_phdr, module->dlpi_phnum)) {
                if (segment.p_type == PT_NOTE && first.id.empty())
                    first.id = buildId(std::span(
                        std::bit_cast<const std::byte*>(module->dlpi_addr + segment.p_vaddr),
                        segment.p_memsz));
            }
            return 1;
        },
        &program);
    return program;
}

bool readAt(int fd, std::span<std::byte> into, std::uint64_t offset)
{
    return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(into.size());
}

// Whether the file at path is the running program: a regular file, opened without blocking,
// whose notes hold the program's build ID. A program's notes are small: larger ones are not
// read.
bool isProgram(const char* path, std::span<const std::byte> id)
{
    constexpr std::uint64_t largestNotes = 4096;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return false;
    bool same = false;
    struct stat st {};
    ElfW(Ehdr) file{};
    if (!id.empty() && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        readAt(fd, std::as_writable_bytes(std::span(&file, 1)), 0) &&
        std::memcmp(std::data(file.e_ident), ELFMAG, SELFMAG) == 0 &&
        file.e_phentsize == sizeof(ElfW(Phdr))) {
        for (std::uint64_t i = 0; i < file.e_phnum && !same; ++i) {
            ElfW(Phdr) segment{};
            if (!readAt(fd, std::as_writable_bytes(std::span(&segment, 1)),
                        file.e_phoff + i * sizeof segment))
                break;
            if (segment.p_type != PT_NOTE || segment.p_filesz > largestNotes)
                continue;
            std::vector<std::byte> notes(segment.p_filesz);
            same = readAt(fd, notes, segment.p_offset) && std::ranges::equal(buildId(notes), id);
        }
    }
    ::close(fd);
    return same;
}

// The program's own file, which libbacktrace reads for the names of the frames. It opens
// /proc/self/exe, which a root without /proc lacks; the kernel also hands the program the path
// that it was started by, which may name another file by now. Where it does not name this
// program, the path given names no file, and the frames go by address.
const char* programFile(const Program& program)
{
    if (::access("/proc/self/exe", F_OK) == 0)
        return nullptr; // libbacktrace's own choice
    const auto* started = std::bit_cast<const char*>(::getauxval(AT_EXECFN));
    return started != nullptr && isProgram(started, program.id) ? started : "";
}

// Ends the run on a failure: its text, a blank line, the active calls, and status 2. This and
// the functions that call it stay out of line, so that a trace from the symbol table alone, with
// no debug information, still names each of them.
[[noreturn, gnu::noinline]] void panic(std::string_view text)
{
    std::fprintf(stderr, "panic: %.*s\n\n", static_cast<int>(text.size()), text.data());
    const Program program = runningProgram();
    Trace trace{.state = backtrace_create_state(programFile(program), 0, ignoreError, nullptr),
                .base = program.base};
    if (trace.state != nullptr) {
        backtrace_full(trace.state, 0, printFrame, ignoreError, &trace);
        // Without symbols (a stripped binary) no frame is named: give their addresses instead.
        if (trace.frames == 0)
            backtrace_simple(trace.state, 0, printAddress, ignoreError, &trace);
    }
    std::exit(2);
}

[[gnu::noinline]] void checkExtension(std::string_view file)
{
    const std::vector<std::string_view> splits = split(file, '.');
    if (splits.back() != "gb")
        panic("Invalid ROM file. Please make sure you input a valid .gb file. Exiting...");
}

[[gnu::noinline]] void check(const Failure& e)
{
    if (e)
        panic(*e);
}

} // namespace

// libbacktrace reads the frames' names from each module that dl_iterate_phdr lists, opening the
// module by its name. The vDSO's name (linux-vdso.so.1; linux-gate.so.1 on i386) names no file:
// opened as it stands, it is looked up in the working directory, where anyone may have put a
// file of that name. The link hands libbacktrace's calls to this (--wrap), which lists only the
// program, which has no name, and the modules named by an absolute path.
using ModuleCallback = int (*)(dl_phdr_info*, std::size_t, void*);
// The names are the linker's.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" int __real_dl_iterate_phdr(ModuleCallback callback, void* data);
extern "C" int __wrap_dl_iterate_phdr(ModuleCallback callback, void* data);

extern "C" int __wrap_dl_iterate_phdr(ModuleCallback callback, void* data)
{
    struct Walk {
        ModuleCallback callback;
        void* data;
    } walk{callback, data};
    return __real_dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t size, void* pass) {
            const Walk& outer = *static_cast<Walk*>(pass);
            const std::string_view name = module->dlpi_name != nullptr ? module->dlpi_name : "";
            return name.empty() || name.starts_with('/') ? outer.callback(module, size, outer.data)
                                                         : 0;
        },
        &walk);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

[[gnu::section("gameboy_main")]] int main(int argc, char* argv[])
{
    // Writes that fail are ignored, so neither a closed pipe nor a file at its size limit may
    // end the run with a signal.
    std::ignore = std::signal(SIGPIPE, SIG_IGN);
    std::ignore = std::signal(SIGXFSZ, SIG_IGN);

    const std::span args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 2) {
        constexpr std::string_view usage = "Missing rom, please provide a rom\n";
        std::ignore = ::write(STDOUT_FILENO, usage.data(), usage.size());
        return 0;
    }

    const char* file = args[1];
    checkExtension(file);

    RomImage data;
    const Failure err = readFile(file, data);
    check(err);

    std::fprintf(stderr, "[%zu/%zu]0x%" PRIxPTR "\n", data.length, data.capacity,
                 std::bit_cast<std::uintptr_t>(data.pages.data()));
    return 0;
}
