// The web page's program: the player on the files the page wrote into the
// module's file system, shown and heard through the web back-end.
//   zlweb [--scale N] [--virtual-clock] [--grp-name NAME] [--snd-name NAME] FILE.grp [FILE.snd]
// --scale is the page's business (the canvas is scaled by the browser) and
// is accepted for the command line's sake; --virtual-clock runs the machine
// on its deterministic clock (as ZL_CLOCK=virtual does natively).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/web/web_host.h"
#include "web/player.h"

#ifndef ZL_WEB_FONTS
#define ZL_WEB_FONTS "/fonts"
#endif

namespace {

int next_key(void*) {
    switch (host_next_key()) {
    case HOST_KEY_SPACE: return zl::web::key_next;
    case HOST_KEY_RIGHT: return zl::web::key_right;
    case HOST_KEY_ESCAPE: return zl::web::key_escape;
    default: return zl::web::key_none;
    }
}
int quit_requested(void*) { return host_quit_requested(); }
void waiting(void*, int index, bool sounds_done) { zl::platform::web::web_host_waiting(index, sounds_done); }

int run(int argc, char** argv) {
    zl::web::PlayerOptions o;
    o.font_dir = ZL_WEB_FONTS;
    std::string files[2];
    int nfiles = 0;
    int scale = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--scale" || a == "--grp-name" || a == "--snd-name") && i + 1 < argc) {
            if (a == "--scale") scale = std::atoi(argv[i + 1]);
            if (a == "--grp-name") o.grp_name = argv[i + 1];
            if (a == "--snd-name") o.snd_name = argv[i + 1];
            ++i;
        } else if (a == "--virtual-clock") {
            zl::platform::use_virtual_clock();
        } else if (!a.empty() && a[0] != '-' && nfiles < 2) {
            files[nfiles++] = a;
        } else {
            std::fprintf(stderr, "zlweb: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (nfiles == 0) {
        std::fprintf(stderr, "zlweb: no group file\n");
        return 2;
    }
    o.grp_path = files[0];
    if (o.grp_name.empty()) o.grp_name = o.grp_path;
    o.snd_path = files[1];
    if (o.snd_name.empty()) o.snd_name = o.snd_path;
    zl::platform::web::web_host_register();
    if (!host_use_display("web", scale < 1 || scale > 16 ? 0 : scale) || !host_use_audio("web")) {
        std::fprintf(stderr, "zlweb: the page's screen and sound cannot be started\n");
        return 1;
    }
    return zl::web::play(o, {next_key, quit_requested, waiting, nullptr});
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    zl::platform::web::web_host_finished(status);
    return status;
}
