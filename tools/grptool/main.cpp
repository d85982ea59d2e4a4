// grptool: looks inside group files and makes them from pictures.
#include <csignal>
#include <cstdio>

#include "tools/grptool/grptool.h"

int main(int argc, char** argv) {
    // A file-size limit then shows as a write error, not a killed process.
    std::signal(SIGXFSZ, SIG_IGN);
    return grptool_main(argc, argv, stdout, stderr);
}
