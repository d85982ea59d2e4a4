/* The floor of a run: a static program that makes the system calls a run of
 * the converter made (as strace listed them, run.sh turns them into these
 * words) and nothing else, with whatever bytes its buffer holds. Each word is one
 * call on the file opened last (fd), in order:
 *
 *   o:PATH  openat PATH read-only      c:PATH  openat PATH read-write, created
 *   f       fstat fd                   s:PATH  stat PATH
 *   q       fstatfs fd                 g       fcntl F_GETFL
 *   l       fcntl F_SETLKW, write lock of the whole file (L: F_OFD_SETLKW)
 *   r:N     read N bytes               w:N     write N bytes
 *   p:N:AT  pwrite N bytes at AT       k:AT:WHENCE  lseek
 *   t:LEN   ftruncate                  d       fdatasync      y  fsync
 *   x       close                      i       ioctl TCGETS of fd 1
 *   v:N     writev N bytes to fd 1     z:SIG   sigaction SIG_IGN
 *   h:SIG   sigaction, a handler       n:SIG   sigaction, the one set read
 *
 * Exit status 1 at the first word it does not know. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

static char buffer[1 << 20];

static void handler(int signal, siginfo_t* info, void* context) {
    (void)signal;
    (void)info;
    (void)context;
}

static long number(const char* s, int field) {
    for (; field > 0 && s; --field) {
        s = strchr(s, ':');
        if (s) ++s;
    }
    return s ? strtol(s, NULL, 10) : 0;
}

static size_t size(const char* word) {
    const long n = number(word, 1);
    return n < 0 || (size_t)n > sizeof buffer ? sizeof buffer : (size_t)n;
}

int main(int argc, char** argv) {
    int fd = -1;
    struct stat st;
    struct statfs sf;
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        const char* path = w[1] == ':' ? w + 2 : "";
        switch (w[0]) {
        case 'o': fd = open(path, O_RDONLY | O_CLOEXEC); break;
        case 'c': fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666); break;
        case 'f': fstat(fd, &st); break;
        case 's': stat(path, &st); break;
        case 'q': fstatfs(fd, &sf); break;
        case 'g': fcntl(fd, F_GETFL); break;
        case 'l':
        case 'L': {
            struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
            fcntl(fd, w[0] == 'L' ? F_OFD_SETLKW : F_SETLKW, &lock);
            break;
        }
        case 'r': if (read(fd, buffer, size(w)) < 0) return 1; break;
        case 'w': if (write(fd, buffer, size(w)) < 0) return 1; break;
        case 'p': if (pwrite(fd, buffer, size(w), number(w, 2)) < 0) return 1; break;
        case 'k': lseek(fd, number(w, 1), (int)number(w, 2)); break;
        case 't': if (ftruncate(fd, number(w, 1)) != 0) return 1; break;
        case 'd': fdatasync(fd); break;
        case 'y': fsync(fd); break;
        case 'x': close(fd); break;
        case 'i': {
            struct termios t;
            ioctl(1, TCGETS, &t);
            break;
        }
        case 'v': {
            struct iovec v = {buffer, size(w)};
            if (writev(1, &v, 1) < 0) return 1;
            break;
        }
        case 'z':
        case 'h': {
            struct sigaction a;
            memset(&a, 0, sizeof a);
            if (w[0] == 'z') {
                a.sa_handler = SIG_IGN;
            } else {
                a.sa_sigaction = handler;
                a.sa_flags = SA_SIGINFO;
            }
            sigaction((int)number(w, 1), &a, NULL);
            break;
        }
        case 'n': {
            struct sigaction a;
            sigaction((int)number(w, 1), NULL, &a);
            break;
        }
        default: return 1;
        }
    }
    return 0;
}
