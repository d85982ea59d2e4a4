"""The system calls of one run as strace -o listed them, as the words of
syscall_floor.c, with the run's output file replaced by the floor's own.

    floor_words.py TRACE OUTPUT FLOOR_OUTPUT

The start of a static program (the C library's own calls and the memory it
maps) is left out: the floor, a static program too, makes its own. Exit
status 1 for a call the floor does not make."""
import re
import sys

trace, out, floor_out = sys.argv[1:]
start = {"execve", "brk", "arch_prctl", "set_tid_address", "set_robust_list", "rseq", "prlimit64", "readlink",
         "getrandom", "mprotect", "mmap", "munmap", "exit_group"}
whence = {"SEEK_SET": 0, "SEEK_CUR": 1, "SEEK_END": 2}
signals = {"SIGXFSZ": 25, "SIGPIPE": 13, "SIGBUS": 7, "SIGSEGV": 11}
words = []
for line in open(trace):
    m = re.match(r"(\w+)\((.*)\)\s+=\s+(-?\d+)", line)
    if not m:
        continue
    call, args, result = m.groups()
    if call in start:
        continue
    named = re.search(r'"([^"]*)"', args)
    path = named.group(1) if named else ""
    if path == out:
        path = floor_out
    last = args.rsplit(",", 1)[-1].strip()
    if call == "openat":
        words.append(("c:" if "O_CREAT" in args else "o:") + path)
    elif call == "newfstatat":
        words.append("f" if "AT_EMPTY_PATH" in args else "s:" + path)
    elif call == "fstatfs":
        words.append("q")
    elif call == "fcntl":
        words.append("g" if "F_GETFL" in args else "L" if "F_OFD_SETLKW" in args else "l")
    elif call in ("read", "write"):
        words.append(f"{call[0]}:{last}")
    elif call == "pwrite64":
        words.append(f"p:{args.rsplit(',', 2)[-2].strip()}:{last}")
    elif call == "lseek":
        words.append(f"k:{args.split(',')[1].strip()}:{whence[last]}")
    elif call == "ftruncate":
        words.append(f"t:{last}")
    elif call in ("fdatasync", "fsync", "close"):
        words.append({"fdatasync": "d", "fsync": "y", "close": "x"}[call])
    elif call == "ioctl":
        words.append("i")
    elif call == "writev":
        words.append(f"v:{result}")
    elif call == "rt_sigaction":
        number = signals[args.split(",")[0]]
        given = args.split(",", 1)[1].strip()
        words.append(f"n:{number}" if given.startswith("NULL") else f"z:{number}" if "SIG_IGN" in given
                     else f"h:{number}")
    else:
        sys.exit(f"floor_words.py: the floor does not make {call} ({line.strip()})")
print(" ".join(words))
