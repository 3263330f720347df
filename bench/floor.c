/* The floor of a whole-file load, for the benchmark to time gameboy against: open, fstat, one
 * buffer of the file's size and a byte more, read to the end of the file, one report line. It
 * loads a regular file that keeps its size, and nothing else. */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    struct stat st;
    int fd = argc < 2 ? -1 : open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd == -1 || fstat(fd, &st) == -1)
        return 2;
    size_t capacity = (size_t)st.st_size + 1;
    char* data = malloc(capacity);
    if (data == NULL)
        return 2;
    size_t length = 0;
    ssize_t count;
    while ((count = read(fd, data + length, capacity - length)) > 0)
        length += (size_t)count;
    close(fd);
    if (count == -1)
        return 2;
    fprintf(stderr, "[%zu/%zu]%p\n", length, capacity, (void*)data);
    return 0;
}
