// What the page lists and offers for download: the list of a group file or
// a sound bank as grptool and sndtool print it, an image through the file's
// palette as RGBA pixels, a sound bank entry as a WAV file, all read with the
// library's own container operations. Called from app.js between the
// player's waits; each call opens, reads and closes its file on its own.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/common/types.h"
#include "media/grp/grp.h"
#include "media/snd/snd.h"
#include "tools/grptool/format.h"
#include "tools/grptool/grptool.h"
#include "tools/sndtool/format.h"
#include "tools/sndtool/sndtool.h"
#include "platform/display.h"
#include "platform/pc.h"

namespace {

struct Result {
    int status = 0;  // 0 everything read, 1 a fault (see error)
    int count = 0;   // items that can be offered (whole ones)
    std::string text;
    std::string error;
};
Result last;

std::vector<uint8_t> rgba;
uint32_t rgba_width = 0, rgba_height = 0;

void fail(const std::string& message) {
    last.status = 1;
    if (last.error.empty()) last.error = message;
}

bool read_file(const char* path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), std::fclose);
    if (!f) return false;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    return std::ferror(f.get()) == 0;
}

bool has_signature(const std::vector<uint8_t>& bytes, const char* signature) {
    return bytes.size() >= SIGNATURE_SIZE && std::memcmp(bytes.data(), signature, SIGNATURE_SIZE) == 0;
}

// How many of the counted items read back whole with the library, as the
// tools' scan finds them.
int whole_items(const char* path, bool is_snd) {
    const zl::tools::ContainerFormat& format = is_snd ? zl::tools::sound_banks : zl::tools::group_files;
    return static_cast<int>(zl::tools::container_scan(format, path, 0, false, false).items.size());
}

// The walk's call that passes over every image it can: it ends by itself
// inside one the file ends in.
int pass_over(void*, const GrpItem*) { return 1; }

// Image `index` of the walk as RGBA pixels through the palette.
int to_rgba(void* user, const GrpItem* item) {
    if (item->status != GRP_OK) return 0;
    const uint8_t* palette = static_cast<const GroupFile*>(user)->palette;
    rgba_width = item->span.width;
    rgba_height = item->span.height;
    const size_t pixels = static_cast<size_t>(rgba_width) * rgba_height;
    rgba.resize(pixels * 4);
    for (size_t p = 0; p < pixels; ++p) {
        const uint8_t c = item->block[IMAGE_BLOCK_HEAD + p];
        for (size_t k = 0; k < 3; ++k) rgba[p * 4 + k] = zl::platform::dac_to_8bit(palette[c * 3u + k]);
        rgba[p * 4 + 3] = 255;
    }
    return 1;
}

std::string take(char* data, size_t size) {
    std::string s = data ? std::string(data, size) : std::string();
    std::free(data);
    return s;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int zl_web_status(void) { return last.status; }
EMSCRIPTEN_KEEPALIVE int zl_web_count(void) { return last.count; }
EMSCRIPTEN_KEEPALIVE const char* zl_web_error(void) { return last.error.c_str(); }

// The list of a sound bank (by its signature) or else a group file, as
// sndtool list and grptool list print it. zl_web_status tells whether the
// tool found a fault (zl_web_error: its message), zl_web_count how many
// whole items can be offered for download.
EMSCRIPTEN_KEEPALIVE const char* zl_web_list(const char* path) {
    last = Result{};
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) {
        fail("cannot be read");
        return last.text.c_str();
    }
    const bool is_snd = has_signature(bytes, SND_SIGNATURE);
    char *out_data = nullptr, *err_data = nullptr;
    size_t out_size = 0, err_size = 0;
    FILE* out = open_memstream(&out_data, &out_size);
    FILE* err = open_memstream(&err_data, &err_size);
    int status = 1;
    if (out && err) status = is_snd ? sndtool_list(path, out, err) : grptool_list(path, out, err);
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    last.text = take(out_data, out_size);
    std::string error = take(err_data, err_size);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    if (status != 0) fail(error.empty() ? "cannot be listed" : error);
    if (is_snd || has_signature(bytes, GRP_SIGNATURE)) last.count = whole_items(path, is_snd);
    return last.text.c_str();
}

// Image `index` (from 1) of a group file as width x height RGBA pixels, seen
// through the file's palette as the display shows it; null when it cannot be
// read (zl_web_error says why).
EMSCRIPTEN_KEEPALIVE const uint8_t* zl_web_image(const char* path, int index) {
    last = Result{};
    GroupFile* grp = grp_open(path, MODE_READ);
    if (!grp) {
        fail("the library cannot open it as a group file");
        return nullptr;
    }
    const uint8_t* result = nullptr;
    if (index < 1 || index > grp->count) {
        fail("there is no image " + std::to_string(index));
    } else {
        std::vector<uint8_t> room(GRP_MAX_BLOCK_SIZE);
        const auto before = static_cast<unsigned>(index - 1);
        if (!grp_each_image(grp, before, nullptr, pass_over, nullptr) ||
            !grp_each_image(grp, 1, room.data(), to_rgba, grp))
            fail("image " + std::to_string(index) + " cannot be read whole");
        else
            result = rgba.data();
    }
    grp_close(grp);
    return result;
}
EMSCRIPTEN_KEEPALIVE uint32_t zl_web_image_width(void) { return rgba_width; }
EMSCRIPTEN_KEEPALIVE uint32_t zl_web_image_height(void) { return rgba_height; }

// Entry `index` (from 1) of a sound bank as an 8-bit unsigned mono WAV file at
// the entry's rate (1,000,000 / (256 - time constant), rounded). 1 or 0.
EMSCRIPTEN_KEEPALIVE int zl_web_sound_wav(const char* path, int index, const char* out_path) {
    last = Result{};
    SoundBank* bank = snd_open(path, MODE_READ);
    if (!bank) {
        fail("the library cannot open it as a sound bank");
        return 0;
    }
    struct Wanted {
        unsigned index;
        std::vector<uint8_t> entry;
    } wanted{static_cast<unsigned>(index), {}};
    const auto keep_wanted = [](void* user, const SndItem* item) {
        auto& w = *static_cast<Wanted*>(user);
        if (item->status == SND_OK && item->index == w.index)
            w.entry.assign(item->entry, item->entry + sound_entry_size(item->entry));
        return item->status == SND_OK ? 1 : 0;
    };
    const bool ok = index >= 1 && index <= bank->count &&
                    snd_each_entry(bank, wanted.index, std::vector<uint8_t>(SND_MAX_ENTRY_SIZE).data(), keep_wanted,
                                   &wanted) &&
                    !wanted.entry.empty();
    snd_close(bank);
    if (!ok) {
        fail("sound " + std::to_string(index) + " cannot be read whole");
        return 0;
    }
    uint8_t* wav = nullptr;
    size_t size = 0;
    if (!sndtool_entry_wav(wanted.entry.data(), &wav, &size)) {
        fail("the WAV file cannot be written");
        return 0;
    }
    const std::vector<uint8_t> out(wav, wav + size);
    sndtool_free(wav);
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(out_path, "wb"), std::fclose);
    if (!f || std::fwrite(out.data(), 1, out.size(), f.get()) != out.size() || std::fclose(f.release()) != 0) {
        fail("the WAV file cannot be written");
        return 0;
    }
    return 1;
}

}  // extern "C"
