// mediaplay: a group file's images with transitions and captions, a sound
// bank's entries on the stand-in card; on a window and the speakers, or
// headless into PNG and WAV files. See player.h.
#include "tools/common/sample_cli.h"
#include "tools/mediaplay/player.h"

namespace {

int play(int argc, char** argv) {
    zl::mediaplay::Options options;
    const int status = zl::mediaplay::parse_command_line(argc, argv, options);
    if (status >= 0) return status;
    zl::sample::report_file_size_limit_as_write_error();
    return zl::mediaplay::run(options, argv[0]);
}

}  // namespace

int main(int argc, char** argv) { return zl::sample::run_main("mediaplay", play, argc, argv); }
