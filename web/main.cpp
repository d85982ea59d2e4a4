// The web page's program: the toolkit's player (tools/mediaplay) on the files
// the page wrote into the module's file system, on the page's screen and
// speakers through the web back-end.
//   zlweb [--scale N] [--caption on|off] [--latency MS] [--virtual-clock] FILE.grp [FILE.snd]
// --scale goes to the display back-end (the page scales its canvas itself);
// --caption and --latency are the player's;
// --virtual-clock runs the machine on its deterministic clock, as the
// player's headless mode does, for the browser test.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "platform/web/web_host.h"
#include "tools/mediaplay/player.h"

#ifndef ZL_WEB_FONTS
#define ZL_WEB_FONTS "/fonts"
#endif

namespace {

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
        } else if (a == "--latency" && i + 1 < argc) {
            const int ms = std::atoi(argv[++i]);
            if (ms < 1 || ms > 1000) {
                std::fprintf(stderr, "zlweb: --latency takes milliseconds, 1 to 1000\n");
                return zl::mediaplay::EXIT_USAGE;
            }
            o.latency_ms = static_cast<uint32_t>(ms);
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

    // The player's own run, with a note to the page as each image comes in
    // and once it is whole.
    zl::mediaplay::Hooks hooks;
    hooks.showing = [](void*, int index, int count) { zl::platform::web::web_host_showing(index, count); };
    hooks.waiting = [](void*, int index) { zl::platform::web::web_host_waiting(index); };
    return zl::mediaplay::run(o, argv[0], &hooks);
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    zl::platform::web::web_host_finished(status);
    return status;
}
