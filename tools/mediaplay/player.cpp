/*
 * Plays a slide show: it reads the command line into Options, loads a group file's images and a
 * sound bank's entries into a Show, and brings the images in one at a time with a sound each. The
 * Show carries all the state between calls, including flags for what has been started, so that
 * closing undoes just that. Control runs from show_start through repeated show_step calls to
 * show_finish, which has to be called even when the start failed, because it reports the error and
 * closes what was opened. Each step draws the image on the page, starts its sound, runs the
 * transition, and then waits. A headless show follows the same path on the virtual clock, but
 * saves pictures and a WAV file where a window would wait for keys.
 */
#include "tools/mediaplay/player.h"


#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/fx/fade.h"
#include "media/fx/fx.h"
#include "media/fx/transition.h"
#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "media/grp/grp.h"
#ifdef ZL_HAVE_MUSIC
#include "media/music/music.h"
#endif
#include "media/sb/sb.h"
#include "media/sb/snd_play.h"
#include "media/snd/snd.h"
#include "media/text/font.h"
#include "media/text/text.h"
#include "media/text/utf8.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/os_file.h"
#include "platform/pc.h"
#include "tools/common/args.h"
#include "tools/common/sample_cli.h"

#ifndef ZL_FONT_DIR
// Used when the build names no font folder; find_fonts tries it last, so "." means the current
// folder.
#define ZL_FONT_DIR "."
#endif

// Registers every back-end of the build's platform/*/ folders that programs
// may choose by name (made by the build: zl_use_host_backends).
extern "C" void zl_register_host_backends(void);

namespace zl::mediaplay {
namespace {

constexpr const char* program = "mediaplay";
// Shared by the usage errors and the help, so a new option has to be added here as well as to
// option_specs and the description.
constexpr const char* usage_text =
    "mediaplay [--headless DIR] [--scale N] [--display NAME[:OPT]] [--audio NAME[:OPT]]\n"
    "                 [--hold MS] [--latency MS] [--caption on|off] [--fonts DIR]\n"
    "                 [--music SONG] [--opl-log FILE.dro] FILE.grp [FILE.snd]";
// The option lines of --display and --audio are made from the back-ends
// registered (backend_names()) and go where the @ is.
constexpr const char* description =
    "Shows the images of a group file one after another, each brought in by a\n"
    "fade or a screen transition with a caption in English and Hangul (file\n"
    "name, index, size), and plays the entries of a sound bank, one an image.\n"
    "\n"
    "On a window: Space or Right shows the next image, C shows or hides the\n"
    "caption, Esc or closing the window quits.\n"
    "\n"
    "  --headless DIR  no window and no sound device: the screen at the end of\n"
    "                  each transition goes to DIR/001.png, 002.png, ..., what\n"
    "                  the sound card played to DIR/sound.wav\n"
    "  --scale N       window pixels per screen pixel, 1-16 (default: the\n"
    "                  largest that fits the desktop, at least 2)\n"
    "@"
    "  --hold MS       on a window, go on to the next image after MS\n"
    "                  milliseconds instead of waiting for a key (a display\n"
    "                  that takes no keys holds each image 1000 ms unless told)\n"
    "  --latency MS    how long after the card plays a sample the sound device\n"
    "                  plays it, 1-1000 (default 20)\n"
    "  --caption on|off  the caption over the bottom 32 rows at the start\n"
    "                  (default on)\n"
    "  --fonts DIR     where english.fnt and hangul.fnt are\n"
    "  --music SONG    plays a song on the FM chip under the show, over and\n"
    "                  over (IMF, DRO, RAD or MIDI file); headless, into\n"
    "                  DIR/sound.wav with the card's sounds\n"
    "  --opl-log FILE  writes every register write of the FM chip, with its\n"
    "                  time, to FILE as a DRO file (which DOSBox and AdPlug play)\n"
    "\n"
    "Exit status: 0 done or quit, 1 failed, 2 wrong command line.\n";

// backend_names moves this name to the front of its list when the build has it, and name_list
// marks it as the default.
constexpr const char* default_backend = "sdl";

// Replaces a hold of 0, which means waiting for a key, when the chosen display cannot deliver
// keys; the show would otherwise stay on its first image.
constexpr uint32_t hold_without_keys_ms = 1000;

// The back-end's name in NAME or NAME:OPTIONS.
std::string name_of(const std::string& given) { return given.substr(0, given.find(':')); }

// Only the part before the colon is compared, so "frames:out" is looked up as "frames" and the
// rest is left for the back-end. "none" passes too, because backend_names adds it to every list.
bool known_backend(const std::string& given, int kind) {
    const std::vector<std::string> all = backend_names(kind);
    return std::find(all.begin(), all.end(), name_of(given)) != all.end();
}

// The kinds the back-end of that name serves (0: none such, or "none").
int backend_kinds(const std::string& name) {
    // The registry has no count: the first null name ends the walk.
    for (int i = 0; const char* n = host_backend_name(i); ++i)
        if (name == n) return host_backend_kinds(i);
    // "none" is accepted on the command line without being found here, so it has no HOST_INPUT bit
    // either.
    return 0;
}

// The back-ends that show nothing to a person: the show's pictures then go
// to the folder of --headless.
bool shows_nothing(const std::string& name) { return name == "none" || name == "record"; }

// "sdl (default), record or none"
std::string name_list(int kind) {
    // The separator is chosen by position: with three names, i = 1 gets a comma and i = 2, the
    // last, gets " or ". With two names only " or " is used.
    const std::vector<std::string> all = backend_names(kind);
    std::string text;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0) text += i + 1 == all.size() ? " or " : ", ";
        text += all[i];
        if (all[i] == default_backend) text += " (default)";
    }
    return text;
}

// Only the first @ of the description is replaced, so no other may come before it. If it were
// missing, find would return npos and replace would throw.
std::string help_text() {
    std::string text = description;
    text.replace(text.find('@'), 1,
                 "  --display NAME  " + name_list(HOST_DISPLAY) + "\n" +
                 "                  (none and record go with --headless DIR)\n" +
                 "  --audio NAME    " + name_list(HOST_AUDIO) + "\n" +
                 "                  NAME:OPT hands OPT to the back-end (frames:DIR)\n");
    return text;
}

// First row of the caption's band. Images up to this height are centred above it, and both caption
// lines are placed relative to it.
constexpr int caption_top = 164;
// Bounds the headless wait for one image's sound, at 6000 steps of 10 ms, so that a sound that
// does not end cannot hold up the run for good.
constexpr uint32_t longest_sound_wait_ms = 60'000;

// Returns the exit status, so that parse_command_line can report a fault and leave in one
// statement.
int usage(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nusage: %s\nTry '%s --help' for more.\n", program, message.c_str(), usage_text,
                 program);
    return EXIT_USAGE;
}

// Gives "b.grp" for "a/b.grp", and the whole path when it has no slash.
std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tests by opening both files, since a file may exist and still be unreadable. Their contents are
// not looked at here; show_open finds out when it loads them.
bool has_fonts(const std::string& dir) {
    auto readable = [](const std::string& path) {
        const int fd = zl::os::os_open(path.c_str(), zl::os::OPEN_READ);
        return fd >= 0 && zl::os::os_close(fd);
    };
    return readable(dir + "/english.fnt") && readable(dir + "/hangul.fnt");
}

// Text in the library's bytes: ASCII as it is, Hangul syllables as Johab;
// anything else (a file name in another script) shows as '?'.
std::string johab(const std::string& utf8) {
    // Works through the text one UTF-8 character at a time, so that a character the library lacks
    // costs one '?' and not one for each of its bytes.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte's high bits: 110 gives 2, 1110 gives 3 and 11110
        // gives 4. A Hangul syllable starting with 0xEA has 0xEA >> 4 = 14 and so takes 3 bytes. A
        // stray continuation byte counts as 1, which keeps the loop moving.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A character cut off by the end of the string, as snprintf may leave one in draw_caption,
        // is taken byte by byte so that i does not run past the end.
        if (i + len > utf8.size()) len = 1;
        const std::string one = utf8.substr(i, len);
        char converted[8];
        // Bytes below 0x20 are turned into '?' before any conversion, so a newline or tab in a
        // file name does not reach the text drawing.
        if (c >= 0x20 && text_from_utf8(one.c_str(), converted, sizeof converted, nullptr) && converted[0] != '\0')
            out += converted;
        else
            out += '?';
        i += len;
    }
    return out;
}

// The weights add up to 100, so the result is a hundred times the brightness in the palette's own
// units. It serves only to compare entries of the same palette.
uint32_t luminance(const uint8_t* palette, int i) {
    return 30u * palette[i * 3] + 59u * palette[i * 3 + 1] + 11u * palette[i * 3 + 2];
}

// A colour the page does not use, as the transitions' key, so that every
// pixel of the new image is drawn; -1 when all 256 are used.
int unused_colour() {
    // Scans the page itself and not the image, because the caption and the background use colours
    // too. It therefore has to run after draw_page.
    bool used[256] = {};
    for (uint32_t i = 0; i < GFX_PAGE_SIZE; ++i) used[frame_buffer[i]] = true;
    for (int c = 255; c >= 0; --c)
        if (!used[c]) return c;
    return -1;
}

// Both searches start at entry 0 and use strict comparisons, so the lowest index wins a tie. A
// palette of one single colour gives 0 for both, and the caption's text then has the colour of its
// background.
void page_colours(const Show& show, int& dark, int& bright) {
    const uint8_t* p = show.palette;
    dark = 0;
    bright = 0;
    for (int i = 1; i < 256; ++i) {
        if (luminance(p, i) < luminance(p, dark)) dark = i;
        if (luminance(p, i) > luminance(p, bright)) bright = i;
    }
}

// The image, centred above the caption's rows (or from the top of the screen
// when taller than they leave).
void draw_image(const Show& show, size_t index, int dark) {
    const std::vector<uint8_t>& block = show.images[index];
    const int w = image_block_width(block.data());
    const int h = image_block_height(block.data());
    // An image 64 rows high gets the area of 164 and starts at row (164 - 64) / 2 = 50. One of 165
    // rows or more is centred on the full page height and reaches into the caption's rows.
    const int area = h <= caption_top ? caption_top : GFX_PAGE_HEIGHT;
    // Clears the caption's rows before the image is put down. show_toggle_caption relies on this
    // to remove a caption without clearing the page, and a tall image then gets back the rows the
    // caption had covered.
    fill_box(0, caption_top, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1, static_cast<uint8_t>(dark));
    put_block(static_cast<int16_t>((GFX_PAGE_WIDTH - w) / 2), static_cast<int16_t>((area - h) / 2), block.data());
}

void draw_caption(const Show& show, size_t index, int dark, int bright) {
    const std::vector<uint8_t>& block = show.images[index];
    const int w = image_block_width(block.data());
    const int h = image_block_height(block.data());
    // The band is filled first because a tall image may have pixels in these rows, which would
    // show between the letters.
    fill_box(0, caption_top, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1, static_cast<uint8_t>(dark));
    set_text_style(0);
    char line[TEXT_BUFFER_SIZE];
    const auto count = static_cast<unsigned>(show.images.size());
    const auto number = static_cast<unsigned>(index + 1);
    // snprintf cuts a long file name to the buffer, so the numbers after it may be lost from the
    // line but the buffer is not overrun.
    std::snprintf(line, sizeof line, "%s  %u/%u  %dx%d", base_name(show.options.group_path).c_str(), number, count,
                  w, h);
    // The text goes through "%s" because a file name may contain a percent sign, which would be
    // read as a format if passed directly.
    gprintf(4, caption_top + 2, bright, "%s", johab(line).c_str());
    // This literal has to be UTF-8 in the compiled program, since johab decodes it as such.
    std::snprintf(line, sizeof line, "그림 %u / %u, 크기 %d x %d 화소", number, count, w, h);
    gprintf(4, caption_top + 18, bright, "%s", johab(line).c_str());
}

// Composes the page in memory only; transition brings it to the screen. The clear has to come
// first, because an image smaller than the page would leave parts of the one before it around its
// edges.
void draw_page(Show& show, size_t index) {
    int dark = 0, bright = 0;
    page_colours(show, dark, bright);
    clear_page(static_cast<uint8_t>(dark));
    draw_image(show, index, dark);
    // options.caption is what the user wants, while caption_shown is what the page really has. The
    // toggle key works from the second.
    show.caption_shown = show.options.caption;
    if (show.caption_shown) draw_caption(show, index, dark, bright);
}

// The palette goes black before the page is shown, so the image is on the screen but invisible
// until the fade raises its colours. In the other order it would flash up at full brightness
// first.
void fade_in_from_black(const Show& show) {
    Palette black{};
    set_palette(black);
    show_page(0, 1);
    fade_from_black(show.palette, 0, 255);
}

// Each image after the first comes in its own way, in turn: row n of the
// library's table of transitions, modulo its length, or the fade of row 0
// when that row cannot run.
void transition(Show& show, size_t index) {
    // The first image has no picture before it to change from, so it fades in whatever the table
    // holds. Row 0 is therefore first reached in turn when index equals fx_transition_count.
    if (index == 0) {
        fade_in_from_black(show);
        return;
    }
    // The same palette is given twice because all the images share the group file's one palette.
    // The key is a signed 16-bit value, so that both 255 and the -1 for no free colour fit.
    const FxScene scene{show.palette, show.palette, static_cast<int16_t>(unused_colour())};
    if (!fx_transitions[index % fx_transition_count].run(&scene)) fx_transitions[0].run(&scene);
}

// The walks' calls that keep each whole item, in the order of the file.
int keep_image(void* user, const GrpItem* item) {
    // Returning 0 ends the walk at the first bad image, so the number of images kept also tells
    // which one failed.
    if (item->status != GRP_OK) return 0;
    // The width is widened to size_t before the multiplication, so the product is not computed in
    // a narrower type. There is one byte per pixel after the head: a 320 x 200 image takes 64000
    // bytes plus IMAGE_BLOCK_HEAD.
    const size_t size = IMAGE_BLOCK_HEAD + size_t{item->span.width} * item->span.height;
    // The bytes are copied, because the walk's buffer belongs to read_group and is gone when that
    // returns.
    static_cast<std::vector<std::vector<uint8_t>>*>(user)->emplace_back(item->block, item->block + size);
    return 1;
}
// Same contract as keep_image, except that the entry tells its own size.
int keep_entry(void* user, const SndItem* item) {
    if (item->status != SND_OK) return 0;
    static_cast<std::vector<std::vector<uint8_t>>*>(user)->emplace_back(item->entry,
                                                                        item->entry + sound_entry_size(item->entry));
    return 1;
}

// What is wrong, if anything, once a container's file was opened (`opened`)
// and its `count` items walked (`whole`), `read` of them whole.
bool read_whole(bool opened, bool whole, const std::string& path, const char* kind, const char* item, size_t read,
                unsigned count, std::string& error) {
    if (!opened)
        error = "cannot read " + path + ": missing, unreadable or not a " + kind;
    else if (!whole)
        error = path + ": " + item + " " + std::to_string(read + 1) + " of " + std::to_string(count) + " is cut short" +
                (std::string(item) == "image" ? " or damaged" : "");
    return opened && whole;
}

bool read_group(Show& show, std::string& error) {
    const std::string& path = show.options.group_path;
    GroupFile* file = grp_open(path.c_str(), MODE_READ);
    const bool opened = file != nullptr;
    bool whole = false;
    unsigned count = 0;
    if (file) {
        // The palette is copied while the file is open, since it is read through the handle that
        // grp_close gives up.
        std::memcpy(show.palette, file->palette, sizeof show.palette);
        std::vector<uint8_t> room(GRP_MAX_BLOCK_SIZE);
        count = file->count;
        whole = grp_each_image(file, count, room.data(), keep_image, &show.images) != 0;
        grp_close(file);
    }
    // The images kept so far locate the fault: with 3 kept out of 5 the message names image 4 of
    // 5.
    return read_whole(opened, whole, path, "group file", "image", show.images.size(), count, error);
}

bool read_bank(Show& show, std::string& error) {
    const std::string& path = show.options.sound_path;
    SoundBank* bank = snd_open(path.c_str(), MODE_READ);
    const bool opened = bank != nullptr;
    // The buffer is made only for a bank that opened; the walk below is skipped for a null bank,
    // so the empty vector is not used.
    std::vector<uint8_t> room(opened ? SND_MAX_ENTRY_SIZE : 0);
    const unsigned count = bank ? bank->count : 0;
    const bool whole = bank && snd_each_entry(bank, count, room.data(), keep_entry, &show.sounds) != 0;
    if (bank) snd_close(bank);
    return read_whole(opened, whole, path, "sound bank", "entry", show.sounds.size(), count, error);
}

// The writer is a plain function pointer, so the lambdas passed here cannot capture anything and
// have to get their data from global state.
bool write_whole(const std::string& path, bool (*writer)(std::FILE*), std::string& error) {
    if (zl::sample::replace_file(path, writer)) return true;
    error = "cannot write " + path;
    return false;
}

// The files a headless show writes: one picture per image, and the sound.
std::vector<std::string> headless_outputs(const Show& show) {
    // Has to build the same names as show_next and show_end, because show_open compares this list
    // with the inputs before anything is written. The images and sounds must already be loaded,
    // since their numbers decide the list.
    std::vector<std::string> names;
    for (size_t i = 1; i <= show.images.size(); ++i) {
        // Sixteen bytes are just enough for the largest 32-bit number: a slash, 10 digits, ".png"
        // and the closing zero.
        char name[16];
        std::snprintf(name, sizeof name, "/%03u.png", static_cast<unsigned>(i));
        names.push_back(show.options.headless_dir + name);
    }
    if (!show.sounds.empty() || !show.options.music_path.empty())
        names.push_back(show.options.headless_dir + "/sound.wav");
    return names;
}

}  // namespace

// Registers the back-ends on each call, so a caller need not have done it before, and registration
// has to bear being repeated.
std::vector<std::string> backend_names(int kind) {
    zl_register_host_backends();
    std::vector<std::string> all;
    for (int i = 0; const char* name = host_backend_name(i); ++i)
        if (host_backend_kinds(i) & kind) all.emplace_back(name);
    // The stable partition moves the default to the front and leaves the others in the order of
    // their registration.
    std::stable_partition(all.begin(), all.end(), [](const std::string& n) { return n == default_backend; });
    all.emplace_back("none");
    return all;
}

namespace {

// The player's words for the kit's faults: "unknown option --x", "--scale
// given twice" (said before its value is looked for).
std::string option_text(zl::tools::OptionFault fault, const std::string& name, const std::string&) {
    using zl::tools::OptionFault;
    // The last case breaks out to the return below, so the function returns a text whatever value
    // comes in.
    switch (fault) {
    case OptionFault::unknown: return "unknown option " + name;
    case OptionFault::needs_value: return name + " needs a value";
    case OptionFault::takes_no_value: return name + " takes no value";
    case OptionFault::given_twice: break;
    }
    return name + " given twice";
}
const zl::tools::OptionWords option_words{option_text, true};

// An option added here needs its own branch in parse_command_line as well: the last else there
// takes whatever is left as --fonts.
const std::vector<zl::tools::OptionSpec> option_specs = {
    {"--headless", true}, {"--scale", true},   {"--display", true}, {"--audio", true}, {"--hold", true},
    {"--latency", true},  {"--caption", true}, {"--fonts", true},   {"--music", true}, {"--opl-log", true},
};

}  // namespace

// Returns -1 when the show may go on, and otherwise the exit status for the program to end with.
// Checks that involve two options wait until the whole line is read, so the options may come in
// either order.
int parse_command_line(int argc, char** argv, Options& options) {
    zl::sample::handle_help_and_version(argc, argv, program, usage_text, help_text().c_str());
    bool display_given = false;
    // Each option's value is checked as it is read, so that the first fault
    // on the line is the one reported.
    const auto take = [&](const std::string& arg, const std::string& value) -> std::string {
        unsigned long n = 0;
        if (arg == "--headless") {
            // An empty folder is refused because an empty headless_dir is how the rest of the
            // player recognises a show on a window.
            if (value.empty()) return "--headless needs a folder";
            options.headless_dir = value;
        } else if (arg == "--scale") {
            if (!zl::tools::parse_number(value, 1, 16, n)) return "--scale takes a whole number from 1 to 16";
            options.scale = static_cast<int>(n);
        } else if (arg == "--display") {
            if (!known_backend(value, HOST_DISPLAY)) return "--display takes " + name_list(HOST_DISPLAY);
            options.display = value;
            // Remembers that the user chose the display, so that --headless alone does not clash
            // with the default one.
            display_given = true;
        } else if (arg == "--audio") {
            if (!known_backend(value, HOST_AUDIO)) return "--audio takes " + name_list(HOST_AUDIO);
            options.audio = value;
        } else if (arg == "--hold") {
            if (!zl::tools::parse_number(value, 0, 3'600'000, n)) return "--hold takes milliseconds, 0 to 3600000";
            options.hold_ms = static_cast<uint32_t>(n);
        } else if (arg == "--latency") {
            if (!zl::tools::parse_number(value, 1, 1000, n)) return "--latency takes milliseconds, 1 to 1000";
            options.latency_ms = static_cast<uint32_t>(n);
        } else if (arg == "--caption") {
            if (value != "on" && value != "off") return "--caption takes on or off";
            options.caption = value == "on";
        } else if (arg == "--music") {
            if (value.empty()) return "--music needs a song file";
            options.music_path = value;
        } else if (arg == "--opl-log") {
            if (value.empty()) return "--opl-log needs a file";
            options.opl_log_path = value;
        } else {
            // Only --fonts remains here, as parse_args hands on no option outside option_specs.
            if (value.empty()) return "--fonts needs a folder";
            options.fonts_dir = value;
        }
        return "";
    };
    zl::tools::ParsedArgs parsed;
    std::string error;
    if (!zl::tools::parse_args(std::vector<std::string>(argv, argv + argc), 1, option_specs, parsed, error,
                               option_words, take))
        return usage(error);
    const std::vector<std::string>& operands = parsed.operands;
    if (operands.empty()) return usage("no group file given");
    if (operands.size() > 2) return usage("too many files: one group file and at most one sound bank");
    options.group_path = operands[0];
    if (operands.size() == 2) options.sound_path = operands[1];
    // Headless, both back-ends become "none" whatever was given for the sound, while a display
    // that would open a window is refused instead of silently ignored.
    if (!options.headless_dir.empty()) {
        if (display_given && !shows_nothing(options.display))
            return usage("--headless shows no window: --display none or record only");
        // The recorder keeps the headless show's sound, with no back-end in use.
        options.display = "none";
        options.audio = "none";
    } else if (shows_nothing(options.display)) {
        // Without a folder the pictures of such a display would have nowhere to go.
        return usage("--display " + options.display + " needs --headless DIR for the pictures");
    } else if (options.hold_ms == 0 && !(backend_kinds(name_of(options.display)) & HOST_INPUT)) {
        options.hold_ms = hold_without_keys_ms;  // no key will come to go on
    }
    // Cannot be mistaken for an exit status, since the caller stops at any value from 0 up.
    return -1;
}

// Returns an empty string when no folder has both fonts. A folder given by the user is the only
// one tried, so a mistyped --fonts is reported and not hidden by the fonts found elsewhere.
std::string find_fonts(const std::string& given, const char* argv0) {
    if (!given.empty()) return has_fonts(given) ? given : std::string();
    // The system's own answer comes first, because argv[0] may be a bare name found through the
    // search path. Such a name has no slash, and the current folder is then used as the program's.
    std::string self = zl::os::os_program_path();
    if (self.empty()) self = argv0 ? argv0 : "";
    const size_t slash = self.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    if (has_fonts(dir + "/../share/zorlam/fonts")) return dir + "/../share/zorlam/fonts";
    if (has_fonts(ZL_FONT_DIR)) return ZL_FONT_DIR;
    return {};
}

// The files are loaded before any window or device is opened, so bad input fails without a window
// flashing up. A false return leaves the reason in error and may leave things started, which
// show_close undoes by the flags. Missing sound is only a warning, and the show goes on.
bool show_open(Show& show, const char* argv0, std::string& error, std::string& warning) {
    const Options& o = show.options;
    if (!read_group(show, error)) return false;
    if (!o.sound_path.empty() && !read_bank(show, error)) return false;
    const std::string fonts = find_fonts(o.fonts_dir, argv0);
    if (fonts.empty() || !load_english_font((fonts + "/english.fnt").c_str()) ||
        !load_hangul_font((fonts + "/hangul.fnt").c_str())) {
        error = o.fonts_dir.empty() ? std::string("cannot find english.fnt and hangul.fnt (give --fonts DIR)")
                                    : "cannot read english.fnt and hangul.fnt in " + o.fonts_dir;
        return false;
    }

    if (!o.headless_dir.empty()) {
        if (zl::os::os_kind(o.headless_dir.c_str(), true) == zl::os::KIND_MISSING &&
            !zl::os::os_make_folder(o.headless_dir.c_str())) {
            error = "cannot make the folder " + o.headless_dir;
            return false;
        }
        // Asked again after the attempt to make it, which also catches a path that exists but is a
        // plain file.
        if (zl::os::os_kind(o.headless_dir.c_str(), true) != zl::os::KIND_FOLDER) {
            error = o.headless_dir + " is not a folder";
            return false;
        }
        // No output may be one of the show's own files, through any name.
        const std::vector<std::string> inputs = {show.options.group_path, show.options.sound_path,
                                                 show.options.music_path, fonts + "/english.fnt",
                                                 fonts + "/hangul.fnt"};
        for (const std::string& output : headless_outputs(show)) {
            const std::string input = zl::tools::input_named_by(output, inputs);
            if (!input.empty()) {
                error = output + " is also the input " + input + "; nothing written (give another folder)";
                return false;
            }
        }
        // Headless the show runs on the machine's own clock: at once, and the
        // same on every run.
        zl::platform::use_virtual_clock();
    } else {
        backend_names(HOST_DISPLAY);  // registers the build's back-ends
        host_set_title("mediaplay");  // the window is named after the program
        // The display is chosen before gfx_init starts the graphics.
        if (!host_use_display(o.display.c_str(), o.scale)) {
            const std::string why = host_backend_error();
            error = "cannot open a window through \"" + o.display + "\" (" +
                    (why.empty() ? "no window system, or built without it" : why) + "); use --headless DIR";
            return false;
        }
        host_set_audio_latency(o.latency_ms);
        // One try: a missing device is not looked for again during the show.
        if (!host_use_audio(o.audio.c_str())) {
            const std::string why = host_backend_error();
            warning = "no sound device (" + (why.empty() ? "\"" + o.audio + "\" does not start" : why) +
                      "): the show is silent";
        }
    }

    if (!gfx_init()) {
        error = "not enough memory for the page";
        return false;
    }
    // Set straight after gfx_init succeeds, so that a later failure in this function still leads
    // to gfx_shutdown.
    show.graphics_on = true;
    // gfx_init seeds the dissolve's random numbers from the time of day; on
    // the virtual clock every run is to be the same.
    if (zl::platform::clock_is_virtual()) gfx_srand(1);
    // sound_on is set only when there is at least one entry; show_next relies on this when it
    // divides by the number of sounds.
    if (!show.sounds.empty()) {
        show.sound_on = snd_start(0, 0, 0) != 0;  // detect the card
        if (!show.sound_on) {
            if (!warning.empty()) warning += "; ";
            warning += "no sound card found: the show is silent";
        }
    }
    if (!o.opl_log_path.empty()) {
        const std::vector<std::string> inputs = {o.group_path, o.sound_path, o.music_path};
        // Compared before opl_log_start, since starting the log writes to the file and would
        // destroy an input of the same name.
        const std::string input = zl::tools::input_named_by(o.opl_log_path, inputs);
        if (!input.empty()) {
            error = o.opl_log_path + " is also the input " + input + "; nothing written";
            return false;
        }
        if (!zl::platform::opl_log_start(o.opl_log_path)) {
            error = "cannot write " + o.opl_log_path;
            return false;
        }
        // The log is running before the music below begins, so that it includes the song's first
        // register writes.
        show.opl_logging = true;
    }
    if (!o.music_path.empty()) {
#ifdef ZL_HAVE_MUSIC
        show.music_on = music_open(o.music_path.c_str()) && music_play(1);
        if (!show.music_on) {
            error = "cannot play " + o.music_path + " (no FM chip, or not an IMF, DRO, RAD or MIDI file)";
            return false;
        }
#else
        // The command line accepts --music in every build, so a build without the module refuses
        // it here, with a reason.
        error = "built without the music module (libadplug): cannot play " + o.music_path;
        return false;
#endif
    }
    return true;
}

// Also true from the start for a group file without images, in which case no step is taken.
bool show_finished(const Show& show) { return show.shown >= show.images.size(); }

// Shows the next image, and in a headless show saves the screen once the transition has ended. A
// false return means that the picture could not be written; a call past the last image does
// nothing and succeeds.
bool show_next(Show& show, std::string& error) {
    if (show_finished(show)) return true;
    // The counter goes up before the drawing, so from here on it is the number, from 1, of the
    // image on the screen; show_toggle_caption takes 1 off to find it again.
    const size_t index = show.shown++;
    draw_page(show, index);
    // Started before the transition so that the sound plays during it. The entries repeat when
    // there are more images than sounds: with 3 sounds the fifth image, index 4, gets entry 1.
    if (show.sound_on) snd_play(show.sounds[index % show.sounds.size()].data());
    transition(show, index);
    host_poll();
    if (!show.options.headless_dir.empty()) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03u.png", static_cast<unsigned>(index + 1));
        const std::string path = show.options.headless_dir + name;
        if (!write_whole(path, [](std::FILE* f) { return zl::platform::write_screen_png(f) != 0; }, error))
            return false;
        show.written.push_back(path);
    }
    return true;
}

Next show_wait(Show& show) {
    if (!show.options.headless_dir.empty()) {
        // Lets the sound end before the next image starts another, so that the recording holds it
        // whole up to the limit. With no sound on, the loop ends at once.
        for (uint32_t waited = 0; show.sound_on && sb_is_playing() && waited < longest_sound_wait_ms; waited += 10)
            host_wait_ms(10);
        return Next::image;
    }
    // The time is counted in nominal steps of 10 ms and starts again for each image. With a hold
    // of 25 ms the checks at 0, 10 and 20 fail and the one at 30 goes on.
    for (uint32_t waited = 0;; waited += 10) {
        if (!host_poll()) return Next::quit;
        // Takes all the waiting keys before the next pause, but returns at the first that ends the
        // wait.
        for (int key = host_next_key(); key != HOST_KEY_NONE; key = host_next_key()) {
            if (key == HOST_KEY_ESCAPE) return Next::quit;
            if (key == HOST_KEY_SPACE || key == HOST_KEY_RIGHT) return Next::image;
            if (key == 'c') show_toggle_caption(show);
        }
        // A hold of 0 leaves only the keys or a quit to end the wait. Switching the caption does
        // not restart the count.
        if (show.options.hold_ms != 0 && waited >= show.options.hold_ms) return Next::image;
        if (!host_wait_ms(10)) return Next::quit;
    }
}

void show_toggle_caption(Show& show) {
    // Stored in the options and not just on the page, so that the images after this one follow the
    // user's choice.
    show.options.caption = !show.caption_shown;
    // With no image on the screen yet there is nothing to redraw; the new choice takes effect when
    // draw_page runs.
    if (show.shown == 0 || !show.graphics_on) return;
    const size_t index = show.shown - 1;
    int dark = 0, bright = 0;
    page_colours(show, dark, bright);
    // Drawn on the page as it was shown, then shown: only the caption's rows change.
    if (show.options.caption)
        draw_caption(show, index, dark, bright);
    else
        draw_image(show, index, dark);
    show.caption_shown = show.options.caption;
    show_page(0, 1);
    host_poll();
}

// Uses the same condition as headless_outputs, so the WAV file is written only where it was
// checked against the inputs. It goes by the sounds loaded and not by sound_on, and a show with
// neither sounds nor music succeeds without a file.
bool show_end(Show& show, std::string& error) {
    if (show.options.headless_dir.empty() || (show.sounds.empty() && show.options.music_path.empty())) return true;
    const std::string path = show.options.headless_dir + "/sound.wav";
    if (!write_whole(path, [](std::FILE* f) { return zl::platform::audio_sink_write_wav(f); }, error)) return false;
    show.written.push_back(path);
    return true;
}

// Takes things down in the reverse of the order show_open started them: music, log, sound,
// graphics, host. Each flag is cleared after use, so a show that failed halfway closes only what
// it had reached.
void show_close(Show& show) {
#ifdef ZL_HAVE_MUSIC
    if (show.music_on) music_close();
#endif
    show.music_on = false;
    if (show.opl_logging && !zl::platform::opl_log_stop())
        std::fprintf(stderr, "%s: cannot write %s\n", program, show.options.opl_log_path.c_str());
    show.opl_logging = false;
    if (show.sound_on) snd_stop();
    show.sound_on = false;
    if (show.graphics_on) gfx_shutdown();
    show.graphics_on = false;
    host_shutdown();
}

// Leaves the outcome in show.ok instead of returning it. The warning is printed only for a show
// that goes on; after a failure show_finish prints the error alone.
void show_start(Show& show, const char* argv0) {
    std::string warning;
    show.ok = show_open(show, argv0, show.error, warning);
    if (show.ok && !warning.empty()) std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
}

// Does one image and returns whether there is another to do, so the caller can simply loop. With
// three images the third call shows the last one, waits, and returns false. Both the hooks pointer
// and each callback in it may be null.
bool show_step(Show& show, const Hooks* hooks) {
    if (!show.ok || show.quit || show_finished(show)) return false;
    // The number is given from 1, and both hooks get the same one for an image: shown is still one
    // behind here and has caught up by the second call.
    if (hooks && hooks->showing)
        hooks->showing(hooks->user, static_cast<int>(show.shown + 1), static_cast<int>(show.images.size()));
    show.ok = show_next(show, show.error);
    if (!show.ok) return false;
    if (hooks && hooks->waiting) hooks->waiting(hooks->user, static_cast<int>(show.shown));
    show.quit = show_wait(show) == Next::quit;
    return !show.quit && !show_finished(show);
}

int show_finish(Show& show) {
    // The last sound plays to its end, unless the user quit.
    while (show.ok && !show.quit && show.sound_on && sb_is_playing() && host_wait_ms(10)) {
    }
    if (show.ok && host_quit_requested() == 2) {  // a back-end gave up: no quit of the user's
        show.ok = false;
        show.error = host_backend_error();
    }
    // The sound file is written before show_close shuts the sound down. A quit by the user leaves
    // ok true and so still counts as done.
    if (show.ok) show.ok = show_end(show, show.error);
    // Runs after a failure too, including one in show_start, so whatever had been opened is
    // released before the error is printed.
    show_close(show);
    if (!show.ok) {
        std::fprintf(stderr, "%s: %s\n", program, show.error.c_str());
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

// The options are copied into the Show because the caption key changes them while it runs.
int run(const Options& options, const char* argv0, const Hooks* hooks) {
    Show show;
    show.options = options;
    show_start(show, argv0);
    while (show_step(show, hooks)) {
    }
    return show_finish(show);
}

}  // namespace zl::mediaplay
