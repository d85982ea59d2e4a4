// sndtool: looks inside sound banks and makes them from sound files.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os_file.h"
#include "tools/sndtool/sndtool.h"

int main(int argc, char** argv) {
    // A file-size limit then shows as a write error, not a killed process.
    zl::os::os_report_size_limit_as_error();
    int status = sndtool_main(argc, argv, stdout, stderr);
    // A report that did not reach its reader (a full disk, a closed pipe) is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "sndtool: cannot write the standard output: %s\n", std::strerror(errno));
        if (status == 0) status = 1;
    }
    return status;
}
