// The "frames" display back-end: every retrace frame that looks unlike the
// one written before goes to DIR/000001.png, 000002.png, ... (.ppm where the library has
// no PNG writer), DIR given as its option. Frames in a mode other than 0x13
// are left out: they are no 320 x 200 picture.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/display.h"
#include "platform/host_backend.h"

namespace {

namespace fs = std::filesystem;
using zl::platform::screen_height;
using zl::platform::screen_width;

struct Frames {
    fs::path dir;
    unsigned written = 0;
    std::vector<uint8_t> last;  // the frame written last, as RGB
    bool failed = false;
};

bool write_ppm(std::FILE* f, const std::vector<uint8_t>& rgb) {
    return std::fprintf(f, "P6\n%u %u\n255\n", screen_width, screen_height) > 0 &&
           std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size() && std::fflush(f) == 0;
}

// Written under a hidden name and then renamed, so that a failed write
// leaves no half picture and whatever the folder held under that name.
bool write_frame(const fs::path& path, const std::vector<uint8_t>& rgb) {
    const fs::path part = path.parent_path() / ("." + path.filename().string() + ".part");
    std::FILE* f = std::fopen(part.string().c_str(), "wb");
    if (!f) return false;
    const bool ok = zl::platform::png_supported() ? zl::platform::write_rgb_png(f, rgb, screen_width, screen_height) != 0
                                                  : write_ppm(f, rgb);
    std::error_code e;
    if (std::fclose(f) != 0 || !ok) {
        fs::remove(part, e);
        return false;
    }
    fs::rename(part, path, e);
    if (e) fs::remove(part, e);
    return !e;
}

void present(void* user, uint8_t mode, const uint8_t* pixels, const uint8_t* dac) {
    auto& s = *static_cast<Frames*>(user);
    if (s.failed || mode != 0x13) return;
    zl::platform::DacPalette palette;
    std::memcpy(palette.data(), dac, palette.size());
    std::vector<uint8_t> now = zl::platform::to_rgb(pixels, palette);
    if (now == s.last) return;  // a DAC write the picture does not show
    char name[32];
    std::snprintf(name, sizeof name, "%06u.%s", s.written + 1, zl::platform::png_supported() ? "png" : "ppm");
    if (!write_frame(s.dir / name, now)) {
        // The show cannot go on unseen: it ends, saying why.
        s.failed = true;
        host_backend_failed(("cannot write " + (s.dir / name).string()).c_str());
        return;
    }
    ++s.written;
    s.last = std::move(now);
}

int open_frames(int kind, int, HostBackend* backend) {
    if (kind != HOST_DISPLAY) return 0;
    const std::string dir = host_backend_options();
    if (dir.empty()) {
        host_backend_failed("frames needs a folder: frames:DIR");
        return 0;
    }
    std::error_code e;
    fs::create_directories(dir, e);
    if (!fs::is_directory(dir, e)) {
        host_backend_failed(("cannot make the folder " + dir).c_str());
        return 0;
    }
    auto* frames = new Frames();
    frames->dir = dir;
    *backend = HostBackend{};
    backend->user = frames;
    backend->present = present;
    backend->close = [](void* user) { delete static_cast<Frames*>(user); };
    return 1;
}

}  // namespace

extern "C" int host_frames_register(void) { return host_register_kinds("frames", HOST_DISPLAY, open_frames); }
