// The floor of a whole-file load, for the benchmark to time gameboy against: open, fstat, one
// buffer of the file's size and a byte more from malloc, read to the end of the file, one report
// line by stdio. It loads a regular file that keeps its size, and nothing else.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>

int main(int argc, char* argv[])
{
    const std::span args(argv, static_cast<std::size_t>(argc));
    struct stat st {};
    const int fd = args.size() < 2 ? -1 : ::open(args[1], O_RDONLY | O_CLOEXEC);
    if (fd == -1 || ::fstat(fd, &st) == -1)
        return 2;
    const std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    // As a C program allocates: no zeroing, nothing of the C++ runtime. The process's end frees
    // it.
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    void* memory = std::malloc(capacity);
    if (memory == nullptr)
        return 2;
    const std::span data(static_cast<char*>(memory), capacity);
    std::size_t length = 0;
    ssize_t count = 0;
    while ((count = ::read(fd, data.subspan(length).data(), capacity - length)) > 0)
        length += static_cast<std::size_t>(count);
    ::close(fd);
    if (count == -1)
        return 2;
    std::fprintf(stderr, "[%zu/%zu]%p\n", length, capacity, memory);
    return 0;
}
