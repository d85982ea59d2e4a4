// sndtool: looks inside sound banks and makes them from sound files.
#include <csignal>
#include <cstdio>

#include "tools/sndtool/sndtool.h"

int main(int argc, char** argv) {
    // A file-size limit then shows as a write error, not a killed process.
    std::signal(SIGXFSZ, SIG_IGN);
    return sndtool_main(argc, argv, stdout, stderr);
}
