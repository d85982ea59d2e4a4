/*
 * Loads the fonts and every sound entry into memory first, then reads the images in file order,
 * one for each round of the main loop. Each round draws the image and its caption on a hidden
 * page, has a transition carry that page to the screen, and polls for a key or a quit request. The
 * palette's darkest entry ties these steps together: it is the page background, the caption
 * background and the key colour of the transitions, so all three must come from the same palette.
 * Sounds advance only when the loop calls the queue's service step.
 */
#include "web/player.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "media/common/types.h"
#include "media/fx/fade.h"
#include "media/fx/fx.h"
#include "media/fx/transition.h"
#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "media/grp/grp.h"
#include "media/sb/sb.h"
#include "media/sb/snd_play.h"
#include "media/snd/snd.h"
#include "media/text/font.h"
#include "media/text/text.h"
#include "media/text/utf8.h"
#include "platform/host.h"

namespace zl::web {
namespace {

constexpr int16_t caption_top = 166;

struct Sounds {
    std::vector<std::vector<uint8_t>> entries;
    size_t next = 0;
    bool card = false;

    // Starts the next entry once the one before has ended.
    void service() {
        // The index moves on when an entry starts, not when it ends, so done() must also ask
        // whether the last one is still playing.
        if (card && next < entries.size() && !sb_is_playing()) snd_play(entries[next++].data());
    }
    bool done() const { return !card || (next == entries.size() && !sb_is_playing()); }
};

uint8_t luminance(const Palette p, int i) {
    // The weights add up to 100, so the result stays within the range of the components: pure
    // green at 63 gives 63 * 59 / 100 = 37.
    return static_cast<uint8_t>((p[i * 3] * 30 + p[i * 3 + 1] * 59 + p[i * 3 + 2] * 11) / 100);
}

// The palette's brightest and darkest entries, for the caption.
void caption_colours(const Palette p, uint8_t& light, uint8_t& dark) {
    light = dark = 0;
    // Both searches start from entry 0 and compare strictly, so the lowest index wins a tie.
    for (int i = 1; i < 256; ++i) {
        if (luminance(p, i) > luminance(p, light)) light = static_cast<uint8_t>(i);
        if (luminance(p, i) < luminance(p, dark)) dark = static_cast<uint8_t>(i);
    }
}

std::string johab(const std::string& utf8) {
    char out[256];
    return text_from_utf8(utf8.c_str(), out, sizeof out, nullptr) ? out : "";
}

void draw_caption(const PlayerOptions& o, int index, int count, uint16_t w, uint16_t h, const Palette p) {
    uint8_t light, dark;
    caption_colours(p, light, dark);
    fill_box(0, caption_top, 319, 199, dark);
    char line[160];
    // The name is cut to 24 bytes. The finished line is later passed as an argument to "%s", so a
    // percent sign in the name is not taken as a format.
    std::snprintf(line, sizeof line, "%.24s  %d/%d  %ux%u", o.grp_name.c_str(), index, count, w, h);
    gprintf(4, caption_top + 1, light, "%s", line);
    std::snprintf(line, sizeof line, "그림 %d / %d  크기 %u x %u", index, count, w, h);
    const std::string hangul = johab(line);
    gprintf(4, caption_top + 17, light, "%s", hangul.empty() ? line : hangul.c_str());
}

// Brings the page onto the screen: fade from black, dissolve, drop wipe, or
// a fade from white, in turn. The dissolve and the wipe skip pixels of the
// key colour (the caption's background), which the closing show_page adds.
void bring_in(int index, const Palette p, uint8_t key) {
    // The index counts from 1, so image 5 gives 4 % 4 = 0 and starts again with the fade from
    // black.
    switch ((index - 1) % 4) {
    case 0: {
        Palette black{};
        // Blacking the palette before the copy keeps the new page invisible until the fade starts.
        set_palette(black);
        show_page(0, 1);  // page to screen
        fade_from_black(p, 0, 255);
        break;
    }
    case 1:
        set_palette(p);
        random_dissolve(0, 0, 0, 0, 319, 199, key);
        show_page(0, 1);  // page to screen
        break;
    case 2:
        set_palette(p);
        drop_wipe(0, 0, 0, 0, 319, 199, key);  // without memory for it: no wipe
        show_page(0, 1);  // page to screen
        break;
    default: {
        Palette white;
        std::memset(white, 63, sizeof white);
        set_palette(white);
        show_page(0, 1);  // page to screen
        fade_from_white(p, 0, 255);
        break;
    }
    }
}

int error(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
    return 1;
}

}  // namespace

int play(const PlayerOptions& o, const PlayerHooks& hooks) {
    if (!load_english_font((o.font_dir + "/english.fnt").c_str()) ||
        !load_hangul_font((o.font_dir + "/hangul.fnt").c_str()))
        return error(o.font_dir, "the font files cannot be read");

    // The deleter closes the file on every return path.
    std::unique_ptr<GroupFile, int (*)(GroupFile*)> grp(grp_open(o.grp_path.c_str(), MODE_READ), grp_close);
    if (!grp) return error(o.grp_name, "not a group file, or cut short in its header");

    Sounds sounds;
    if (!o.snd_path.empty()) {
        std::unique_ptr<SoundBank, int (*)(SoundBank*)> bank(snd_open(o.snd_path.c_str(), MODE_READ), snd_close);
        if (!bank) return error(o.snd_name, "not a sound bank, or cut short in its header");
        for (int i = 1; i <= bank->count; ++i) {
            const uint32_t size = snd_entry_size(bank.get());
            // The loop passes no index, so each read relies on the one before having moved the
            // bank on to the next entry.
            std::vector<uint8_t> entry(size ? size : 1);
            if (size == 0 || !snd_read_entry(bank.get(), entry.data()))
                return error(o.snd_name, "sound " + std::to_string(i) + " is cut short");
            sounds.entries.push_back(std::move(entry));
        }
        // A missing card is not an error: done() is then true at once and the images are shown in
        // silence.
        sounds.card = snd_start(0x220, 7, 1) == 1;
        if (!sounds.card) std::fprintf(stderr, "%s: no sound card answered; the sounds are not played\n", o.snd_name.c_str());
    }

    if (!gfx_init()) return error(o.grp_name, "no memory for the frame buffer");
    gfx_srand(1);
    // From here on a failure is kept in status rather than returned, so the closing steps below
    // still run.
    int status = 0;
    const int count = grp->count;
    std::vector<uint8_t> block(GRP_MAX_BLOCK_SIZE);
    for (int i = 1; i <= count && status == 0; ++i) {
        const uint16_t size = grp_image_size(grp.get());
        if (size == 0 || !grp_read_image(grp.get(), block.data())) {
            status = error(o.grp_name, "image " + std::to_string(i) + " of " + std::to_string(count) +
                                              " is cut short or too large");
            break;
        }
        // Width and height lead the block, low byte first: bytes 64 and 1 give 64 + 256 = 320.
        const uint16_t w = static_cast<uint16_t>(block[0] | (block[1] << 8));
        const uint16_t h = static_cast<uint16_t>(block[2] | (block[3] << 8));
        uint8_t light, dark;
        caption_colours(grp->palette, light, dark);
        clear_page(dark);
        // Centres the image above the caption: 200 x 100 lands at x 60, y 33. Larger sizes start
        // at 0, and the caption is drawn afterwards, over whatever reaches its rows.
        put_block(static_cast<int16_t>(w < 320 ? (320 - w) / 2 : 0),
                  static_cast<int16_t>(h < caption_top ? (caption_top - h) / 2 : 0), block.data());
        draw_caption(o, i, count, w, h, grp->palette);
        sounds.service();
        bring_in(i, grp->palette, dark);

        // Wait for a key, keeping the sounds going.
        bool told = false, told_done = false;
        for (;;) {
            sounds.service();
            // Hands on what the card played so far and takes the host's events.
            host_poll();
            if (hooks.quit_requested(hooks.user)) {
                // Setting i to count ends the outer loop as well, with status still 0.
                i = count;
                break;
            }
            // Reports once on the first pass, and a second time only if the sounds end later
            // during the same wait.
            if (!told || (!told_done && sounds.done())) {
                told = true;
                told_done = sounds.done();
                hooks.waiting(hooks.user, i, told_done);
            }
            const int key = hooks.next_key(hooks.user);
            if (key == key_escape) {
                i = count;
                break;
            }
            if (key == key_next || key == key_right) break;
            wait_retrace();
        }
    }
    if (sounds.card) {
        // Needed only when the card was started; it cuts off an entry still playing after an early
        // exit.
        sb_halt(1);
        snd_stop();
    }
    gfx_shutdown();
    return status;
}

}  // namespace zl::web
