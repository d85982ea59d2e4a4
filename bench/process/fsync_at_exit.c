/* Preloaded into a peer (LD_PRELOAD) whose output goes to standard output:
 * at its exit, its buffered output written and then fsync of standard output,
 * so that the peer waits for the device in its own process, as the converters
 * do, instead of a second process (`sync FILE`) doing it for it. The library's
 * destructors run before the C library's own flush at exit, hence the fflush. */
#include <stdio.h>
#include <unistd.h>

__attribute__((destructor)) static void sync_standard_output(void) {
    fflush(NULL);
    fsync(STDOUT_FILENO);
}
