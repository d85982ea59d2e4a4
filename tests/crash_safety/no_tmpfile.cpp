// no_tmpfile PROGRAM [ARG...]: runs PROGRAM on a system that, as far as the
// program can tell, has no unnamed files: every open asking for O_TMPFILE
// fails with EOPNOTSUPP, as on a file system without them. The writers then
// take their other way, a hidden name made with O_EXCL|O_NOFOLLOW, which
// the safety tests check through this. Linux on x86-64 only (a seccomp
// filter), which is all the filter's numbers are for.
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: no_tmpfile PROGRAM [ARG...]\n");
        return 2;
    }
#if defined(__x86_64__) && defined(O_TMPFILE)
    // O_TMPFILE includes O_DIRECTORY; the bit of its own is what marks it.
    constexpr unsigned tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // its flags, low half
        BPF_STMT(BPF_JMP | BPF_JA, 2),                                        // to the test
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),  // its flags
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, tmpfile_bit),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, tmpfile_bit, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "no_tmpfile: cannot install the filter: %s\n", std::strerror(errno));
        return 1;
    }
#else
    std::fprintf(stderr, "no_tmpfile: only for Linux on x86-64\n");
    return 1;
#endif
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "no_tmpfile: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
