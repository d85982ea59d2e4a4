// The web page's program: the toolkit's player (tools/mediaplay) on the files
// the page wrote into the module's file system, on the page's screen and
// speakers through the web back-end.
//   zlweb [--scale N] [--caption on|off] [--virtual-clock] FILE.grp [FILE.snd]
// --scale goes to the display back-end (the page scales its canvas itself);
// --caption is the player's;
// --virtual-clock runs the machine on its deterministic clock, as the
// player's headless mode does, for the browser test.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/gfx/gfx.h"
#include "media/sb/sb.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/web/web_host.h"
#include "tools/mediaplay/player.h"

#ifndef ZL_WEB_FONTS
#define ZL_WEB_FONTS "/fonts"
#endif

namespace {

constexpr const char* program = "mediaplay";

int run(int argc, char** argv) {
    zl::mediaplay::Options o;
    o.fonts_dir = ZL_WEB_FONTS;
    o.display = "web";
    o.audio = "web";
    std::string files[2];
    int nfiles = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scale" && i + 1 < argc) {
            o.scale = std::atoi(argv[++i]);
        } else if (a == "--caption" && i + 1 < argc) {
            o.caption = std::string(argv[++i]) != "off";
        } else if (a == "--virtual-clock") {
            zl::platform::use_virtual_clock();
        } else if (!a.empty() && a[0] != '-' && nfiles < 2) {
            files[nfiles++] = a;
        } else {
            std::fprintf(stderr, "zlweb: unknown argument %s\n", a.c_str());
            return zl::mediaplay::EXIT_USAGE;
        }
    }
    if (nfiles == 0) {
        std::fprintf(stderr, "zlweb: no group file\n");
        return zl::mediaplay::EXIT_USAGE;
    }
    o.group_path = files[0];
    o.sound_path = files[1];
    if (o.scale < 1 || o.scale > 16) o.scale = 0;
    zl::platform::web::web_host_register();

    // As the player's own run, with a note to the page once each image is in.
    zl::mediaplay::Show show;
    show.options = o;
    std::string error, warning;
    bool ok = zl::mediaplay::show_open(show, argv[0], error, warning);
    // gfx_init seeds the transitions' random numbers from the time of day;
    // on the virtual clock every run is to be the same.
    if (ok && zl::platform::clock_is_virtual()) gfx_srand(1);
    if (ok && !warning.empty()) std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
    bool quit = false;
    while (ok && !quit && !zl::mediaplay::show_finished(show)) {
        zl::platform::web::web_host_showing(static_cast<int>(show.shown + 1), static_cast<int>(show.images.size()));
        ok = zl::mediaplay::show_next(show, error);
        if (!ok) break;
        zl::platform::web::web_host_waiting(static_cast<int>(show.shown));
        quit = zl::mediaplay::show_wait(show) == zl::mediaplay::Next::quit;
    }
    // The last sound plays to its end, unless the user quit.
    while (ok && !quit && show.sound_on && sb_is_playing() && host_wait_ms(10)) {
    }
    if (ok) ok = zl::mediaplay::show_end(show, error);
    zl::mediaplay::show_close(show);
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return zl::mediaplay::EXIT_FAILED;
    }
    return zl::mediaplay::EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    zl::platform::web::web_host_finished(status);
    return status;
}
