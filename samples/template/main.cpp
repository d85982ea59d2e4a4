// A game to start from: catch the falling stars with the basket. It is
// written as a DOS game of its time is, as breakout is: its own keyboard
// interrupt handler keeps a table of the keys held, the timer is set to 70
// interrupts a second and paces the loop, sprites come from a group file and
// sounds from a sound bank, both packed at build time, and text is drawn on
// the frame buffer. Rename it, change the sprites and sounds, and grow it.
//
//   catch                                          in a window
//   catch --headless DIR [--keys SCRIPT] [--seconds N]
//
// In a window the best score is kept between runs, in the user's data folder
// ($XDG_DATA_HOME/catch/best, or ~/.local/share/catch/best), written whole
// or not at all (platform/save.h). Headless, the machine runs on the virtual
// clock: the keys of the script come at their machine times, DIR/frames.txt
// gets a hash of the screen every half second, and the best score is neither
// read nor written, so that every run is the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "media/fx/fade.h"
#include "media/fx/fx.h"
#include "media/grp/grp.h"
#include "media/sb/snd_play.h"
#include "media/snd/snd.h"
#include "media/text/font.h"
#include "media/text/text.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "platform/save.h"

#ifndef GAME_DATA
#define GAME_DATA "."
#endif
#ifndef FONT_DIR
#define FONT_DIR "."
#endif

// The back-ends the build links (host_backends.c): SDL2's window and sound.
extern "C" void zl_register_host_backends(void);

namespace {

using namespace zl::sample;

const SampleCommandLine command_line = {
    "catch", "catch | catch --headless DIR [--keys SCRIPT] [--seconds N]",
    "Catch the falling stars: Left and Right move the basket, Esc quits.\n"
    "\n"
    "  --headless DIR  no window: run on the virtual clock and write a hash of\n"
    "                  the screen every half second into DIR/frames.txt\n"
    "  --keys SCRIPT   keys at machine times for a headless run (\"TIME down KEY\",\n"
    "                  \"TIME up KEY\", \"TIME press KEY\"; TIME in milliseconds)\n"
    "  --seconds N     end a headless run after N seconds of machine time (20)\n"
    "\n" ZL_SAMPLE_EXIT_STATUSES};

// ---- The handlers -----------------------------------------------------------
constexpr uint32_t TICK_HZ = 70;
constexpr uint32_t TIMER_DIVISOR = 1193182 / TICK_HZ;
constexpr uint8_t KEY_ESC = 0x01, KEY_LEFT = 0x4B, KEY_RIGHT = 0x4D;  // scan codes

volatile uint8_t keys_held[128];
volatile uint32_t ticks;
uint32_t bios_share;  // of the BIOS's 65,536-count period, for its own tick
InterruptHandler old_timer, old_keyboard;

void keyboard_handler() {
    const uint8_t code = port_in8(0x60);
    if (code != 0xE0) keys_held[code & 0x7F] = (code & 0x80) ? 0 : 1;  // arrows come after 0xE0
    const uint8_t board = port_in8(0x61);  // acknowledge the key, as the BIOS does
    port_out8(0x61, static_cast<uint8_t>(board | 0x80));
    port_out8(0x61, board);
    port_out8(0x20, 0x20);  // end of interrupt
}

void timer_handler() {
    ticks = ticks + 1;
    bios_share += TIMER_DIVISOR;
    if (bios_share >= 65536) {  // the BIOS's tick keeps the time of day
        bios_share -= 65536;
        old_timer();
    } else {
        port_out8(0x20, 0x20);
    }
}

void set_timer(uint32_t divisor) {
    cpu_disable_interrupts();
    port_out8(0x43, 0x36);  // channel 0, low then high byte, mode 3
    port_out8(0x40, static_cast<uint8_t>(divisor));
    port_out8(0x40, static_cast<uint8_t>(divisor >> 8));
    cpu_enable_interrupts();
}

void install_handlers() {
    old_timer = dos_get_vector(0x08);
    old_keyboard = dos_get_vector(0x09);
    cpu_disable_interrupts();
    dos_set_vector(0x09, keyboard_handler);
    dos_set_vector(0x08, timer_handler);
    cpu_enable_interrupts();
    set_timer(TIMER_DIVISOR);
}

void remove_handlers() {
    set_timer(0);  // 65,536: the BIOS's 18.2 a second
    cpu_disable_interrupts();
    dos_set_vector(0x08, old_timer);
    dos_set_vector(0x09, old_keyboard);
    cpu_enable_interrupts();
}

// ---- The run ------------------------------------------------------------------
std::string headless, keys;
int seconds = 20;
std::string frame_hashes;
int frames_written;

uint64_t fnv1a(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Waits for the next tick; false once the game is to end.
bool next_tick() {
    const uint32_t seen = ticks;
    while (ticks == seen) {
        cpu_halt();
        if (!host_poll()) return false;
    }
    if (!headless.empty()) {
        if (zl::platform::now_ns() >= static_cast<uint64_t>(seconds) * 1'000'000'000u) return false;
        if (ticks % (TICK_HZ / 2) == 0) {  // a screen's hash every half second
            const zl::platform::DacPalette dac = zl::platform::dac_palette();
            const uint64_t hash = fnv1a(fnv1a(0xcbf29ce484222325ull, video_memory(), zl::platform::screen_pixels),
                                        dac.data(), dac.size());
            char line[64];
            std::snprintf(line, sizeof line, "frame-%04d %016llx\n", frames_written++,
                          static_cast<unsigned long long>(hash));
            frame_hashes += line;
        }
    }
    return !keys_held[KEY_ESC];
}

ImageBlock* basket;
ImageBlock* star;
Palette palette;
SoundEntry* sound_catch;
SoundEntry* sound_miss;
bool sound_on;

ImageBlock* read_image(GroupFile* grp) {
    auto* block = static_cast<ImageBlock*>(std::malloc(grp_image_size(grp)));
    if (block && !grp_read_image(grp, block)) {
        std::free(block);
        block = nullptr;
    }
    return block;
}

bool load_sprites(const std::string& path) {
    GroupFile* grp = grp_open(path.c_str(), MODE_READ);
    if (!grp) return false;
    basket = read_image(grp);
    star = read_image(grp);
    std::memcpy(palette, grp->palette, sizeof palette);
    grp_close(grp);
    palette[3 * 32 + 2] = 12;                                       // 32: the night sky
    palette[3 * 33] = palette[3 * 33 + 1] = palette[3 * 33 + 2] = 63;  // 33: white text
    return basket && star;
}

SoundEntry* read_sound(SoundBank* bank) {
    auto* entry = static_cast<SoundEntry*>(std::malloc(snd_entry_size(bank)));
    if (entry && !snd_read_entry(bank, entry)) {
        std::free(entry);
        entry = nullptr;
    }
    return entry;
}

bool load_sounds(const std::string& path) {
    SoundBank* bank = snd_open(path.c_str(), MODE_READ);
    if (!bank) return false;
    sound_catch = read_sound(bank);
    sound_miss = read_sound(bank);
    snd_close(bank);
    return sound_catch && sound_miss;
}

// The best score's file, or "" when the user has no data folder.
std::string best_path() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string folder;
    if (data && *data == '/') folder = data;
    else if (home && *home) folder = std::string(home) + "/.local/share";
    return folder.empty() ? folder : folder + "/catch/best";
}

int read_best(const std::string& path) {
    std::ifstream in(path);
    int best = 0;
    return in >> best && best > 0 ? best : 0;
}

void save_best(const std::string& path, int best) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const std::string text = std::to_string(best) + "\n";
    if (!save_bytes(path.c_str(), text.data(), text.size()))
        std::fprintf(stderr, "catch: the best score is not kept: %s\n", save_error());
}

bool parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        if (a == "--headless") {
            headless = argv[++i];
        } else if (a == "--keys") {
            keys = argv[++i];
        } else if (a == "--seconds") {
            seconds = std::atoi(argv[++i]);
            if (seconds < 1) return false;
        } else {
            return false;
        }
    }
    return keys.empty() || !headless.empty();
}

}  // namespace

int game_main(int argc, char** argv) {
    start_sample(argc, argv, command_line);
    if (!parse(argc, argv)) usage_error(command_line);
    if (headless.empty()) {
        zl::platform::use_real_clock();
        zl_register_host_backends();
        host_set_title("catch");
        if (!host_use_display("sdl", 0)) {
            std::fprintf(stderr, "catch: cannot open a window; try --headless DIR\n");
            return EXIT_FAILED;
        }
        host_use_audio("sdl");
    } else {
        zl::platform::use_virtual_clock();
        std::ifstream in(keys);
        std::stringstream script;
        script << in.rdbuf();
        std::string error;
        if (!keys.empty() && (!in || !zl::platform::load_input_script(script.str(), &error))) {
            std::fprintf(stderr, "catch: cannot read the keys of %s %s\n", keys.c_str(), error.c_str());
            return EXIT_FAILED;
        }
    }
    if (!load_sprites(GAME_DATA "/catch.grp") || !load_sounds(GAME_DATA "/catch.snd")) {
        std::fprintf(stderr, "catch: cannot read catch.grp and catch.snd in %s\n", GAME_DATA);
        return EXIT_FAILED;
    }
    load_english_font(FONT_DIR "/english.fnt");  // without it the game shows no text
    if (!gfx_init()) {
        std::fprintf(stderr, "catch: not enough memory\n");
        return EXIT_FAILED;
    }
    gfx_srand(1994);  // the same stars on every run
    sound_on = snd_start(0x220, 7, 1) == 1;
    install_handlers();
    set_palette(palette);

    const std::string best_file = headless.empty() ? best_path() : std::string();
    const int best = best_file.empty() ? 0 : read_best(best_file);
    int x = 152, star_x = 150, star_y = 0, score = 0, missed = 0;
    while (missed < 3 && next_tick()) {
        if (keys_held[KEY_LEFT] && x > 0) x -= 3;
        if (keys_held[KEY_RIGHT] && x < GFX_PAGE_WIDTH - 16) x += 3;
        star_y += 2;
        if (star_y >= 184 && star_y < 190 && star_x + 8 > x && star_x < x + 16) {
            ++score;
            if (sound_on) snd_play(sound_catch);
            star_y = 202;  // a new star, not a miss
        }
        if (star_y >= 200) {
            if (star_y < 202) {
                ++missed;
                if (sound_on) snd_play(sound_miss);
            }
            star_y = 0;
            star_x = gfx_rand() % (GFX_PAGE_WIDTH - 8);
        }
        clear_page(32);
        put_block_masked(static_cast<int16_t>(star_x), static_cast<int16_t>(star_y), 0, star);
        put_block_masked(static_cast<int16_t>(x), 190, 0, basket);
        gprintf(4, 2, 33, "Score %d  Missed %d  Best %d", score, missed, score > best ? score : best);
        show_page(0, 1);  // the frame buffer (page 0) onto the screen (1)
    }
    fade_to_black(palette, 0, 255);
    remove_handlers();
    if (sound_on) snd_stop();
    gfx_shutdown();
    host_shutdown();

    if (!best_file.empty() && score > best) save_best(best_file, score);
    int status = EXIT_DONE;
    if (!headless.empty()) {
        if (!save_bytes((headless + "/frames.txt").c_str(), frame_hashes.data(), frame_hashes.size())) {
            std::fprintf(stderr, "catch: %s\n", save_error());
            status = EXIT_FAILED;
        }
    }
    std::printf("score %d, missed %d\n", score, missed);
    std::free(basket);
    std::free(star);
    std::free(sound_catch);
    std::free(sound_miss);
    return status;
}

int main(int argc, char** argv) { return run_main("catch", game_main, argc, argv); }
