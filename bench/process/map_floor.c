/* The floor of the append's mapped walk: a static program that maps a file
 * read-only as the walk does (the whole file, read front to back), reads one
 * byte of each page and nothing else, and unmaps it. Against `cat` of the
 * same file it gives the least that reading a file through a mapping costs
 * here, page by page, whatever the walk does with the bytes.
 *
 *   map_floor FILE      exit status 0, or 1 when the file cannot be mapped */
#include <fcntl.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    const int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return 1;
    const size_t size = (size_t)st.st_size;
    const volatile uint8_t* map = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return 1;
    madvise((void*)map, size, MADV_SEQUENTIAL);
    const long page = sysconf(_SC_PAGESIZE);
    for (size_t at = 0; at < size; at += (size_t)page) (void)map[at];  /* volatile: each read is made */
    munmap((void*)map, size);
    close(fd);
    return 0;
}
