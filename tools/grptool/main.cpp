// grptool: looks inside group files and makes them from pictures.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media/grp/grp.h"
#include "platform/os_file.h"
#include "tools/grptool/grptool.h"

int main(int argc, char** argv) {
    // A file-size limit then shows as a write error, not a killed process.
    zl::os::os_report_size_limit_as_error();
    // list and check read the file where the system keeps it.
    grp_enable_mapped_walk();
    int status = grptool_main(argc, argv, stdout, stderr);
    // A report that did not reach its reader (a full disk, a closed pipe) is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "grptool: cannot write the standard output: %s\n", std::strerror(errno));
        if (status == 0) status = 1;
    }
    return status;
}
