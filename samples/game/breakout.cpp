// Breakout, written as a DOS game of its time is: its own keyboard interrupt
// handler keeps a table of the keys held, the timer is reprogrammed to 70
// interrupts a second and paces the game loop (chaining the BIOS's tick at
// its own rate), sprites come from a group file and are drawn as masked
// blocks, effects come from a sound bank and are mixed on the card, the
// speaker beeps at the walls, and the score and messages are in English and
// Hangul. The mouse driver's press counts (interrupt 0x33 function 5) serve
// the ball, so no click is lost between two ticks, and a joystick on the game
// port (the BIOS's interrupt 0x15 function 0x84) moves the paddle. The best
// score is kept in the user's data folder (the page's: the browser's
// storage); headless runs neither read nor write it.
//
//   breakout [--scale N]                            in a window
//   breakout --headless DIR [--keys SCRIPT] [--seconds N]
//
// Headless, the machine runs on the virtual clock: the keys of the script
// come at their machine times and the frames and the WAV written are the
// same on every run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "media/fx/fade.h"
#include "media/fx/fx.h"
#include "media/fx/transition.h"
#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "media/grp/grp.h"
#include "media/sb/snd_play.h"
#ifdef ZL_HAVE_MUSIC
#include "media/music/music.h"
#endif
#include "media/snd/snd.h"
#include "media/text/font.h"
#include "media/text/text.h"
#include "media/text/utf8.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "tools/common/output.h"
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

#include "platform/web/web_host.h"
#endif

#ifndef ZL_GAME_DATA
#define ZL_GAME_DATA "."
#endif
#ifndef ZL_FONT_DIR
#define ZL_FONT_DIR "."
#endif

// Registers the back-ends of the build's platform/*/ folders (made by the
// build: zl_use_host_backends).
extern "C" void zl_register_host_backends(void);

namespace {

using namespace zl::sample;

const SampleCommandLine command_line = {
    "breakout", "breakout [--scale N] | breakout --headless DIR [--keys SCRIPT] [--seconds N]",
    "Plays breakout in a window: Left and Right (or the keypad's 4 and 6, the\n"
    "mouse, or a gamepad's stick or d-pad) move the paddle, Space (or a click,\n"
    "or the gamepad's A) serves the ball, Space (or A) starts a game, M turns\n"
    "the music off and on, Esc quits.\n"
    "The best score is kept in the user's data folder and shown on the title.\n"
    "\n"
    "  --scale N       draw each screen pixel N x N (default: the largest that fits)\n"
    "  --headless DIR  no window: run on the virtual clock and write a PNG of the\n"
    "                  screen every half second (frame-0000.png ...), a hash of\n"
    "                  each of those screens (frames.txt) and the sound as\n"
    "                  sound.wav into DIR, made if missing\n"
    "  --keys SCRIPT   keys at machine times for a headless run, one a line:\n"
    "                  \"TIME down KEY\", \"TIME up KEY\" or \"TIME press KEY\", TIME\n"
    "                  in decimal milliseconds (digits, an optional fraction),\n"
    "                  KEY a name such as left, right, space, esc;\n"
    "                  \"TIME pointer X Y BUTTONS\" for the mouse; \"TIME gamepad X Y\n"
    "                  BUTTONS\" (X, Y -100 to 100) or \"TIME gamepad off\" for a\n"
    "                  joystick; a file of at most 1,048,576 bytes\n"
    "  --seconds N     end a headless run after N seconds of machine time (120)\n"
    "  --data DIR      the folder of breakout.grp and breakout.snd\n"
    "  --fonts DIR     the folder of english.fnt and hangul.fnt\n"
    "\n"
    "At the end it prints the score, the scan codes its keyboard handler took,\n"
    "where the paddle was, the ticks and how often the ball was served.\n"
    "\n" ZL_SAMPLE_EXIT_STATUSES};

// ---- The machine, as the game programs it ------------------------------------
constexpr uint32_t TICK_HZ = 70;
constexpr uint32_t TIMER_DIVISOR = 1193182 / TICK_HZ;  // 17,045
constexpr uint8_t VECTOR_TIMER = 0x08, VECTOR_KEYBOARD = 0x09;

// Scan codes; the extended ones (after 0xE0) at 0x80 + code in the key table.
enum : uint8_t {
    KEY_ESC = 0x01, KEY_ENTER = 0x1C, KEY_M = 0x32, KEY_SPACE = 0x39, KEY_PAD4 = 0x4B, KEY_PAD6 = 0x4D,
    KEY_LEFT = 0x80 | 0x4B, KEY_RIGHT = 0x80 | 0x4D,
};

volatile uint8_t keys_held[256];
volatile uint8_t typed[16];  // make codes in order, for keys pressed (not held)
volatile uint8_t typed_head, typed_tail;
volatile uint8_t extended;
volatile uint32_t scan_codes;
volatile uint32_t ticks;
uint32_t bios_share;  // of the BIOS's 65,536-count period, for its tick
InterruptHandler old_timer, old_keyboard;

void keyboard_handler() {
    const uint8_t code = port_in8(0x60);
    scan_codes = scan_codes + 1;
    if (code == 0xE0) {
        extended = 1;
    } else {
        const auto key = static_cast<uint8_t>((code & 0x7F) | (extended ? 0x80 : 0));
        extended = 0;
        if (code & 0x80) {
            keys_held[key] = 0;
        } else {
            if (!keys_held[key] && static_cast<uint8_t>((typed_tail + 1) & 15) != typed_head) {
                typed[typed_tail] = key;
                typed_tail = static_cast<uint8_t>((typed_tail + 1) & 15);
            }
            keys_held[key] = 1;
        }
    }
    const uint8_t board = port_in8(0x61);  // acknowledge, as the BIOS does
    port_out8(0x61, static_cast<uint8_t>(board | 0x80));
    port_out8(0x61, board);
    port_out8(0x20, 0x20);
}

void timer_handler() {
    ticks = ticks + 1;
#ifdef ZL_HAVE_MUSIC
    music_tick();  // the song's ticks, counted from ours
#endif
    bios_share += TIMER_DIVISOR;
    if (bios_share >= 65536) {  // the BIOS's own tick, 18.2 times a second
        bios_share -= 65536;
        old_timer();            // which ends the interrupt itself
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
    old_timer = dos_get_vector(VECTOR_TIMER);
    old_keyboard = dos_get_vector(VECTOR_KEYBOARD);
    cpu_disable_interrupts();
    dos_set_vector(VECTOR_KEYBOARD, keyboard_handler);
    dos_set_vector(VECTOR_TIMER, timer_handler);
    cpu_enable_interrupts();
    set_timer(TIMER_DIVISOR);
}

void remove_handlers() {
    set_timer(0);  // 65,536: the BIOS's 18.2 Hz
    cpu_disable_interrupts();
    dos_set_vector(VECTOR_TIMER, old_timer);
    dos_set_vector(VECTOR_KEYBOARD, old_keyboard);
    cpu_enable_interrupts();
}

int next_typed() {
    if (typed_head == typed_tail) return -1;
    const int key = typed[typed_head];
    typed_head = static_cast<uint8_t>((typed_head + 1) & 15);
    return key;
}

// The speaker through timer channel 2, off again after `length` ticks.
int beep_left;
void beep(uint32_t hz, int length) {
    const uint32_t divisor = 1193182 / hz;
    port_out8(0x43, 0xB6);  // channel 2, low then high byte, mode 3
    port_out8(0x42, static_cast<uint8_t>(divisor));
    port_out8(0x42, static_cast<uint8_t>(divisor >> 8));
    port_out8(0x61, static_cast<uint8_t>(port_in8(0x61) | 0x03));
    beep_left = length;
}
void beep_tick() {
    if (beep_left > 0 && --beep_left == 0) port_out8(0x61, static_cast<uint8_t>(port_in8(0x61) & ~0x03));
}

// The joystick through the BIOS (interrupt 0x15, function 0x84): its axes are
// the one-shots' times, about 575 in the middle; an axis that never falls
// (0) means no stick, looked for again once a second.
constexpr uint16_t STICK_LEFT = 300, STICK_RIGHT = 850;
constexpr uint8_t STICK_BUTTON_1 = 0x10;  // 0 while held
struct Stick {
    bool on, left, right, fire_held;
    bool fired;  // button 1 went down at this tick
    uint32_t look_at;
} stick;

void poll_stick() {
    if (!stick.on && ticks < stick.look_at) return;
    uint16_t x = 0;
    bios_joystick_positions(&x, nullptr, nullptr, nullptr);
    uint8_t switches = 0xF0;
    bios_joystick_switches(&switches);
    stick.on = x != 0;
    if (!stick.on) {
        stick = {};
        stick.look_at = ticks + TICK_HZ;
        return;
    }
    stick.left = x < STICK_LEFT;
    stick.right = x > STICK_RIGHT;
    const bool fire = (switches & STICK_BUTTON_1) == 0;
    stick.fired = fire && !stick.fire_held;
    stick.fire_held = fire;
}

// ---- Run ---------------------------------------------------------------------------
struct Options {
    std::string headless;  // empty: a window
    std::string keys;
    std::string data = ZL_GAME_DATA;
    std::string fonts = ZL_FONT_DIR;
    int scale = 0;
    int seconds = 120;
};
Options options;
bool quit_requested;
int frames_written;
bool write_failed;
std::string frame_hashes;  // frames.txt: "frame-0000 <hash of the pixels and the DAC>" a line

// FNV-1a, 64 bits: the same screen gives the same line in every build.
uint64_t fnv1a(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Waits for the next timer tick; false once the game is to end.
bool next_tick() {
    const uint32_t seen = ticks;
    while (ticks == seen) {
        cpu_halt();
        if (!host_poll()) quit_requested = true;
        if (quit_requested) return false;
    }
    if (!options.headless.empty()) {
        if (zl::platform::now_ns() >= static_cast<uint64_t>(options.seconds) * 1'000'000'000u) quit_requested = true;
        if (ticks % (TICK_HZ / 2) == 0) {  // a picture every half second
            char name[32];
            std::snprintf(name, sizeof name, "frame-%04d", frames_written++);
            const zl::platform::DacPalette dac = zl::platform::dac_palette();
            const uint64_t hash = fnv1a(fnv1a(0xcbf29ce484222325ull, video_memory(), zl::platform::screen_pixels),
                                        dac.data(), dac.size());
            char line[64];
            std::snprintf(line, sizeof line, "%s %016llx\n", name, static_cast<unsigned long long>(hash));
            frame_hashes += line;
            // Where the build has libpng (not the web page's).
            const std::string path = options.headless + "/" + name + ".png";
            std::string error;
            if (zl::platform::png_supported() &&
                !replace_file(path, [](std::FILE* f) { return zl::platform::write_screen_png(f) == 1; }, &error)) {
                std::fprintf(stderr, "breakout: %s\n", error.c_str());
                write_failed = quit_requested = true;
            }
        }
    }
    beep_tick();
    poll_stick();
    return !quit_requested;
}

// ---- Pictures, sounds and text ------------------------------------------------------
enum Sprite { BRICK_RED, BRICK_ORANGE, BRICK_YELLOW, BRICK_GREEN, BRICK_CYAN, PADDLE, BALL, HEART, SPRITES };
std::vector<ImageBlock*> sprite(SPRITES);
Palette palette;
// The game's own colours, above the sprites'.
enum : uint8_t {
    BACKGROUND = 32, WALL, WALL_LIGHT, TEXT_WHITE, TEXT_YELLOW, TEXT_CYAN, BAR, TITLE_BANDS = 40,  // 40-71
    KEY_NONE = 255,  // drawn nowhere: the transitions' key colour
};
constexpr int BANDS = 32;
std::vector<SoundEntry*> sounds;
enum Sound { SOUND_TONE, SOUND_CHIRP, SOUND_BLIP, SOUND_POP, SOUND_LOSE };
bool sound_on;
bool mouse_on;
int16_t mouse_x;  // where the mouse was at the last tick
int serves;       // balls served, for the result line

void set_entry(unsigned i, int r, int g, int b) {
    palette[3 * i] = static_cast<uint8_t>(r);
    palette[3 * i + 1] = static_cast<uint8_t>(g);
    palette[3 * i + 2] = static_cast<uint8_t>(b);
}

bool load_sprites(const std::string& path) {
    GroupFile* grp = grp_open(path.c_str(), MODE_READ);
    if (!grp) return false;
    std::vector<uint8_t> room(GRP_MAX_BLOCK_SIZE);
    const auto keep = [](void*, const GrpItem* item) {
        const size_t size = IMAGE_BLOCK_HEAD + size_t{item->span.width} * item->span.height;
        auto*& block = sprite[item->index - 1];
        block = item->status == GRP_OK ? static_cast<ImageBlock*>(std::malloc(size)) : nullptr;
        if (block) std::memcpy(block, item->block, size);
        return block ? 1 : 0;
    };
    const bool ok = grp->count >= SPRITES && grp_each_image(grp, SPRITES, room.data(), keep, nullptr);
    std::memcpy(palette, grp->palette, sizeof palette);
    grp_close(grp);
    set_entry(BACKGROUND, 2, 3, 10);
    set_entry(WALL, 26, 28, 36);
    set_entry(WALL_LIGHT, 44, 46, 54);
    set_entry(TEXT_WHITE, 63, 63, 63);
    set_entry(TEXT_YELLOW, 63, 56, 16);
    set_entry(TEXT_CYAN, 24, 56, 63);
    set_entry(BAR, 8, 8, 22);
    for (int i = 0; i < BANDS; ++i) {  // a blue to violet ramp and back, for colour cycling
        const int k = i < BANDS / 2 ? i : BANDS - 1 - i;
        set_entry(static_cast<unsigned>(TITLE_BANDS + i), 4 + k, 4 + k / 2, 16 + 2 * k);
    }
    return ok;
}

bool load_sounds(const std::string& path) {
    SoundBank* bank = snd_open(path.c_str(), MODE_READ);
    if (!bank) return false;
    std::vector<uint8_t> room(SND_MAX_ENTRY_SIZE);
    const auto keep = [](void*, const SndItem* item) {
        const uint32_t size = item->status == SND_OK ? sound_entry_size(item->entry) : 0;
        auto* entry = size ? static_cast<SoundEntry*>(std::malloc(size)) : nullptr;
        if (entry) std::memcpy(entry, item->entry, size);
        sounds.push_back(entry);
        return entry ? 1 : 0;
    };
    const bool ok = snd_each_entry(bank, bank->count, room.data(), keep, nullptr) != 0;
    snd_close(bank);
    return ok && sounds.size() > SOUND_LOSE;
}

void play(Sound s) {
    if (sound_on) snd_play(sounds[s]);
}

// ---- Music: a tune on the title screen, a loop while playing; M turns it off and on.
enum Song { SONG_TITLE, SONG_GAME };
#ifdef ZL_HAVE_MUSIC
bool music_wanted = true;
int song_now = -1;  // the song the screen asks for
void music_for(Song song) {
    if (song_now == song && music_is_playing()) return;
    song_now = song;
    if (!music_wanted) return;
    const std::string path = options.data + (song == SONG_TITLE ? "/title.imf" : "/loop.imf");
    if (music_open(path.c_str())) music_play(1);
}
void toggle_music() {
    music_wanted = !music_wanted;
    if (!music_wanted) {
        music_close();
    } else if (song_now >= 0) {
        const int s = song_now;
        song_now = -1;
        music_for(static_cast<Song>(s));
    }
}
#else
void music_for(Song) {}  // built without the music module
void toggle_music() {}
#endif

// Johab text from UTF-8 source text.
std::string johab(const char* utf8) {
    char out[256];
    return text_from_utf8(utf8, out, sizeof out, nullptr) ? std::string(out) : std::string();
}

struct Texts {
    std::string title, start, again, ready, over, won, score, lives, best;
} text;

void centred(int16_t y, int colour, const std::string& s) {
    // 8 pixels a byte: a Hangul syllable's two bytes are its 16.
    gprintf(static_cast<int16_t>((GFX_PAGE_WIDTH - 8 * static_cast<int>(s.size())) / 2), y, colour, "%s", s.c_str());
}

// ---- The game ----------------------------------------------------------------------
constexpr int COLUMNS = 18, ROWS = 5;
constexpr int FIELD_LEFT = 8, FIELD_RIGHT = 311, FIELD_TOP = 20;
constexpr int BRICK_W = 16, BRICK_H = 8, BRICKS_X = 16, BRICKS_Y = 36;
constexpr int PADDLE_W = 32, PADDLE_Y = 184, BALL_SIZE = 6;
constexpr int FIX = 256;  // ball positions and speeds in 1/256 pixel

struct Game {
    uint8_t bricks[ROWS][COLUMNS];
    int left;        // bricks left
    int score;
    int lives;
    int paddle_x;
    bool served;
    int bx, by, vx, vy;  // ball, fixed point
} game;

void new_ball() { game.served = false; }

void new_game() {
    std::memset(game.bricks, 1, sizeof game.bricks);
    game.left = ROWS * COLUMNS;
    game.score = 0;
    game.lives = 3;
    game.paddle_x = (FIELD_LEFT + FIELD_RIGHT - PADDLE_W) / 2;
    new_ball();
}

// The ball is drawn while one is in play or waits on the paddle; not once
// the last one is lost.
void draw_field(bool ball = true) {
    clear_page(BACKGROUND);
    fill_box(0, 0, 319, 17, BAR);
    fill_box(0, 18, FIELD_LEFT - 1, 199, WALL);
    fill_box(FIELD_RIGHT + 1, 18, 319, 199, WALL);
    fill_box(0, 18, 319, FIELD_TOP - 1, WALL_LIGHT);
    gprintf(4, 1, TEXT_YELLOW, "SCORE %05d", game.score);
    gprintf(120, 1, TEXT_CYAN, "%s %d", text.score.c_str(), game.score);
    gprintf(212, 1, TEXT_WHITE, "%s", text.lives.c_str());
    for (int i = 0; i < game.lives; ++i) put_block_masked(static_cast<int16_t>(250 + 10 * i), 6, 0, sprite[HEART]);
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c)
            if (game.bricks[r][c])
                put_block(static_cast<int16_t>(BRICKS_X + c * BRICK_W), static_cast<int16_t>(BRICKS_Y + r * BRICK_H),
                          sprite[static_cast<size_t>(r)]);
    put_block_masked(static_cast<int16_t>(game.paddle_x), PADDLE_Y, 0, sprite[PADDLE]);
    if (!ball) return;
    const int bx = game.served ? game.bx / FIX : game.paddle_x + (PADDLE_W - BALL_SIZE) / 2;
    const int by = game.served ? game.by / FIX : PADDLE_Y - BALL_SIZE;
    put_block_masked(static_cast<int16_t>(bx), static_cast<int16_t>(by), 0, sprite[BALL]);
    if (!game.served) {
        centred(120, TEXT_WHITE, "GET READY  SPACE");
        centred(140, TEXT_YELLOW, text.ready);
    }
}

void serve() {
    game.served = true;
    game.bx = (game.paddle_x + (PADDLE_W - BALL_SIZE) / 2) * FIX;
    game.by = (PADDLE_Y - BALL_SIZE) * FIX;
    game.vx = (gfx_rand() % 2 ? 1 : -1) * (FIX + static_cast<int>(gfx_rand() % (FIX / 2)));
    game.vy = -FIX * 3 / 2;
    ++serves;
    play(SOUND_TONE);
}

// Moves the ball one tick; returns false when it fell past the paddle.
bool move_ball() {
    game.bx += game.vx;
    game.by += game.vy;
    int x = game.bx / FIX, y = game.by / FIX;
    if (x < FIELD_LEFT) {
        game.bx = FIELD_LEFT * FIX;
        game.vx = -game.vx;
        beep(880, 3);
    } else if (x + BALL_SIZE > FIELD_RIGHT + 1) {
        game.bx = (FIELD_RIGHT + 1 - BALL_SIZE) * FIX;
        game.vx = -game.vx;
        beep(880, 3);
    }
    if (y < FIELD_TOP) {
        game.by = FIELD_TOP * FIX;
        game.vy = -game.vy;
        beep(660, 3);
    }
    x = game.bx / FIX;
    y = game.by / FIX;
    // The paddle: the farther from its middle, the steeper the bounce.
    if (game.vy > 0 && y + BALL_SIZE >= PADDLE_Y && y + BALL_SIZE <= PADDLE_Y + 4 && x + BALL_SIZE > game.paddle_x &&
        x < game.paddle_x + PADDLE_W) {
        const int offset = (x + BALL_SIZE / 2) - (game.paddle_x + PADDLE_W / 2);  // -19 .. 19
        game.vx = offset * FIX / 8;
        game.vy = -(FIX * 3 / 2 + (ROWS * COLUMNS - game.left) * FIX / 120);
        game.by = (PADDLE_Y - BALL_SIZE) * FIX;
        play(SOUND_BLIP);
    }
    // A brick under the ball's middle goes; the ball turns back the way it came in.
    const int cx = x + BALL_SIZE / 2, cy = y + BALL_SIZE / 2;
    const int c = (cx - BRICKS_X) / BRICK_W, r = (cy - BRICKS_Y) / BRICK_H;
    if (cx >= BRICKS_X && cy >= BRICKS_Y && c < COLUMNS && r < ROWS && game.bricks[r][c]) {
        game.bricks[r][c] = 0;
        --game.left;
        game.score += 10 * (ROWS - r);
        const int px = (cx - game.vx / FIX - BRICKS_X) / BRICK_W;
        if (px != c) game.vx = -game.vx;
        else game.vy = -game.vy;
        play(SOUND_POP);
    }
    return y < GFX_PAGE_HEIGHT;
}

// ---- The best score ------------------------------------------------------------------
// Kept between runs of the window (never headless): on the page in the
// browser's storage, elsewhere as "best N" in the user's data folder,
// written through the toolkit's one writer so that a failed write keeps the
// score before.
int best_score;
bool keep_best;

#ifdef __EMSCRIPTEN__
EM_JS(int, zl_game_load_best, (), {
    try { return Number(localStorage.getItem('zorlam.breakout.best')) | 0; } catch (e) { return 0; }
});
EM_JS(void, zl_game_save_best, (int score), {
    try { localStorage.setItem('zorlam.breakout.best', String(score)); } catch (e) {}
});
#else
// $XDG_DATA_HOME/zorlam, else %APPDATA%\zorlam where the system sets it
// (Windows), else ~/.local/share/zorlam.
std::string best_path() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string dir;
    if (data && data[0] == '/') dir = data;
    else if (const char* app = std::getenv("APPDATA"); app && app[0]) dir = app;
    else if (const char* home = std::getenv("HOME"); home && home[0]) dir = std::string(home) + "/.local/share";
    return dir.empty() ? std::string() : dir + "/zorlam/breakout-best.txt";
}
#endif

int load_best() {
#ifdef __EMSCRIPTEN__
    return std::max(0, zl_game_load_best());
#else
    const std::string path = best_path();
    std::ifstream in(path);
    std::string word;
    long score = 0;
    if (!path.empty() && in >> word >> score && word == "best" && score > 0 && score < 1'000'000)
        return static_cast<int>(score);
    return 0;
#endif
}

void save_best(int score) {
#ifdef __EMSCRIPTEN__
    zl_game_save_best(score);
#else
    const std::string path = best_path();
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const std::string line = "best " + std::to_string(score) + "\n";
    std::string error;
    if (!replace_file(path, [&](std::FILE* f) { return std::fwrite(line.data(), 1, line.size(), f) == line.size(); },
                      &error))
        std::fprintf(stderr, "breakout: the best score is not kept: %s\n", error.c_str());
#endif
}

void note_score() {
    if (!keep_best || game.score <= best_score) return;
    best_score = game.score;
    save_best(best_score);
}

// ---- Screens -----------------------------------------------------------------------
void draw_title() {
    for (int y = 0; y < GFX_PAGE_HEIGHT; ++y)
        fill_box(0, static_cast<int16_t>(y), 319, static_cast<int16_t>(y), static_cast<uint8_t>(TITLE_BANDS + (y / 4) % BANDS));
    set_text_style(STYLE_SHADOW);
    centred(40, TEXT_YELLOW, "B R E A K O U T");
    centred(64, TEXT_CYAN, text.title);
    set_text_style(0);
    centred(120, TEXT_WHITE, "SPACE: START   ESC: QUIT");
    centred(140, TEXT_WHITE, text.start);
    if (best_score > 0) {  // headless runs have none: their screens stay the same
        char best[64];
        std::snprintf(best, sizeof best, "BEST %05d  %s %d", best_score, text.best.c_str(), best_score);
        centred(8, TEXT_YELLOW, best);
    }
    for (int i = 0; i < ROWS; ++i)
        put_block_masked(static_cast<int16_t>(112 + i * 20), 92, 0, sprite[static_cast<size_t>(i)]);
    put_block_masked(154, 172, 0, sprite[BALL]);
    put_block_masked(144, 180, 0, sprite[PADDLE]);
}

// The title bands turn, through the DAC ports, as a game of the time did it.
void cycle_bands(int phase) {
    port_out8(0x3C8, TITLE_BANDS);
    for (int i = 0; i < BANDS; ++i) {
        const uint8_t* c = palette + 3 * (TITLE_BANDS + (i + phase) % BANDS);
        for (int k = 0; k < 3; ++k) port_out8(0x3C9, c[k]);
    }
}

// Returns false to quit.
bool title_screen(bool first) {
    music_for(SONG_TITLE);
    draw_title();
    if (first) {
        Palette black = {};
        set_palette(black);
        show_page(0, 1);
        fade_from_black(palette, 0, 255);
    } else {
        drop_wipe(0, 0, 0, 0, 319, 199, KEY_NONE);
        set_palette(palette);
    }
    for (int phase = 0;; ++phase) {
        if (!next_tick()) return false;
        if (phase % 4 == 0) cycle_bands(phase / 4);
        if (stick.fired) {
            set_palette(palette);
            return true;
        }
        for (int key; (key = next_typed()) >= 0;) {
            if (key == KEY_ESC) return false;
            if (key == KEY_M) toggle_music();
            if (key == KEY_SPACE || key == KEY_ENTER) {
                set_palette(palette);
                return true;
            }
        }
    }
}

// Returns false to quit; true when the game ended (won or lost).
bool play_game() {
    music_for(SONG_GAME);
    new_game();
    draw_field();
    // Clicks on the title are not for the serve; one during the dissolve is.
    if (mouse_on) mouse_get_press(0, nullptr, nullptr, nullptr, nullptr);
    random_dissolve(0, 0, 0, 0, 319, 199, KEY_NONE);
    while (next_tick()) {
        for (int key; (key = next_typed()) >= 0;) {
            if (key == KEY_ESC) return false;
            if (key == KEY_M) toggle_music();
            if (key == KEY_SPACE && !game.served) serve();
        }
        // The mouse, when there is one: the paddle follows it, a click serves.
        // The driver counts presses, so a click that went down and up again
        // since the last tick still serves.
        if (mouse_on) {
            int16_t mx = 0, my = 0;
            uint16_t presses = 0;
            mouse_get_state(&mx, &my, nullptr);
            if (mx != mouse_x) game.paddle_x = std::clamp(mx / 2 - PADDLE_W / 2, FIELD_LEFT, FIELD_RIGHT + 1 - PADDLE_W);
            mouse_x = mx;
            mouse_get_press(0, nullptr, &presses, nullptr, nullptr);
            if (presses > 0 && !game.served) serve();
        }
        if (stick.fired && !game.served) serve();
        const bool left = keys_held[KEY_LEFT] || keys_held[KEY_PAD4] || stick.left;
        const bool right = keys_held[KEY_RIGHT] || keys_held[KEY_PAD6] || stick.right;
        if (left && !right) game.paddle_x = std::max(FIELD_LEFT, game.paddle_x - 4);
        if (right && !left) game.paddle_x = std::min(FIELD_RIGHT + 1 - PADDLE_W, game.paddle_x + 4);
        if (game.served && !move_ball()) {
            play(SOUND_LOSE);
            beep(220, 20);
            if (--game.lives == 0) {
                // The status bar with no heart left, and no ball.
                game.served = false;
                draw_field(false);
                note_score();
                return true;
            }
            new_ball();
        }
        if (game.left == 0) {
            draw_field(false);
            note_score();
            return true;
        }
        draw_field();
        show_page(0, 1);
    }
    return false;
}

// Returns false to quit.
bool end_screen() {
    const bool won = game.left == 0;
    play(won ? SOUND_CHIRP : SOUND_LOSE);
    fill_box(60, 96, 259, 163, BAR);
    draw_rect(60, 96, 259, 163, TEXT_YELLOW);
    set_text_style(STYLE_BOLD);
    centred(100, TEXT_YELLOW, won ? "YOU WIN!" : "GAME OVER");
    set_text_style(0);
    centred(120, TEXT_CYAN, won ? text.won : text.over);
    centred(142, TEXT_WHITE, "SPACE: AGAIN  ESC: QUIT");
    show_page(0, 1);
    for (uint32_t waited = 0;; ++waited) {
        if (!next_tick()) return false;
        if (stick.fired && waited > TICK_HZ / 2) return true;
        for (int key; (key = next_typed()) >= 0;) {
            if (key == KEY_ESC) return false;
            if (key == KEY_SPACE && waited > TICK_HZ / 2) return true;
        }
    }
}

// The largest key script read: some 50,000 lines, far more than a run of
// the longest --seconds needs.
constexpr size_t largest_key_script = 1u << 20;

bool parse(int argc, char** argv) {
    std::set<std::string> given;  // each option once
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (!given.insert(a).second) {
            std::fprintf(stderr, "breakout: %s given twice\n", a.c_str());
            return false;
        }
        if (a == "--headless" && has_value) options.headless = argv[++i];
        else if (a == "--keys" && has_value) options.keys = argv[++i];
        else if (a == "--data" && has_value) options.data = argv[++i];
        else if (a == "--fonts" && has_value) options.fonts = argv[++i];
        else if ((a == "--scale" || a == "--seconds") && has_value) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 1 || v > (a == "--scale" ? 16 : 3600)) return false;
            (a == "--scale" ? options.scale : options.seconds) = static_cast<int>(v);
        } else {
            return false;
        }
    }
    return options.keys.empty() || !options.headless.empty();
}

}  // namespace

int game_main(int argc, char** argv) {
    start_sample(argc, argv, command_line);
    if (!parse(argc, argv)) usage_error(command_line);

    if (options.headless.empty()) {
        zl::platform::use_real_clock();
#ifdef __EMSCRIPTEN__
        const char* host = "web";  // the page's canvas and Web Audio
        zl::platform::web::web_host_register();
#else
        const char* host = "sdl";
#endif
        zl_register_host_backends();
        host_set_title("breakout");
        if (!host_use_display(host, options.scale)) {
            std::fprintf(stderr, "breakout: cannot open a window (or built without SDL2); try --headless DIR\n");
            return EXIT_FAILED;
        }
        host_use_audio(host);
    } else {
        zl::platform::use_virtual_clock();
        if (!options.keys.empty()) {
            std::string script, error;
            if (!zl::tools::read_bounded_file(options.keys, largest_key_script, script, error)) {
                std::fprintf(stderr, "breakout: %s\n", error.c_str());
                return EXIT_FAILED;
            }
            if (!zl::platform::load_input_script(script, &error)) {
                std::fprintf(stderr, "breakout: %s: %s\n", options.keys.c_str(), error.c_str());
                return EXIT_FAILED;
            }
        }
        // Made once the script is known good.
        const std::string folder_fault = zl::tools::make_folder(options.headless);
        if (!folder_fault.empty()) {
            std::fprintf(stderr, "breakout: %s\n", folder_fault.c_str());
            return EXIT_FAILED;
        }
    }

    if (!load_sprites(options.data + "/breakout.grp") || !load_sounds(options.data + "/breakout.snd")) {
        std::fprintf(stderr, "breakout: cannot read breakout.grp and breakout.snd in %s\n", options.data.c_str());
        return EXIT_FAILED;
    }
    if (!load_english_font((options.fonts + "/english.fnt").c_str()) ||
        !load_hangul_font((options.fonts + "/hangul.fnt").c_str()))
        std::fprintf(stderr, "breakout: no font files in %s: the game shows no text\n", options.fonts.c_str());
    text = {johab("벽돌 깨기"), johab("스페이스: 시작"), johab("다시 할까요?"), johab("준비하세요!"),
            johab("게임 끝"), johab("모두 깼어요!"), johab("점수"), johab("목숨"), johab("최고")};
    keep_best = options.headless.empty();
    if (keep_best) best_score = load_best();

    if (!gfx_init()) {
        std::fprintf(stderr, "breakout: not enough memory\n");
        return EXIT_FAILED;
    }
    gfx_srand(1994);
    set_frame_rate(250);  // the transitions' pace: under a second each
    sound_on = snd_start(0x220, 7, 1) == 1;
    mouse_on = mouse_reset(nullptr) == 0xFFFF;
    if (mouse_on) mouse_get_state(&mouse_x, nullptr, nullptr);
#ifdef ZL_HAVE_MUSIC
    music_set_tick_rate(TICK_HZ);  // from the game's own 70 Hz handler
#endif
    install_handlers();

    new_game();  // what the result line shows when no game was played
    bool first = true;
    while (title_screen(first)) {
        first = false;
        if (!play_game() || !end_screen()) break;
    }
    note_score();  // a game left with Esc counts too
    fade_to_black(palette, 0, 255);
    beep_left = 1;
    beep_tick();
    remove_handlers();
#ifdef ZL_HAVE_MUSIC
    music_close();
#endif
    if (sound_on) snd_stop();
    gfx_shutdown();
    host_shutdown();

    if (!options.headless.empty()) {
        const std::string wav = options.headless + "/sound.wav";
        std::string error;
        if (!replace_file(wav, [](std::FILE* f) { return zl::platform::audio_sink_write_wav(f); }, &error)) {
            std::fprintf(stderr, "breakout: %s\n", error.c_str());
            write_failed = true;
        }
        const std::string hashes = options.headless + "/frames.txt";
        const auto write_hashes = [](std::FILE* f) {
            return std::fwrite(frame_hashes.data(), 1, frame_hashes.size(), f) == frame_hashes.size();
        };
        if (!replace_file(hashes, write_hashes, &error)) {
            std::fprintf(stderr, "breakout: %s\n", error.c_str());
            write_failed = true;
        }
    }
    std::printf("score %d, bricks left %d, lives %d, scan codes %u, paddle at %d, %u ticks, %d serves\n", game.score,
                game.left, game.lives, static_cast<unsigned>(scan_codes), game.paddle_x, static_cast<unsigned>(ticks),
                serves);
    for (ImageBlock* b : sprite) std::free(b);
    for (SoundEntry* s : sounds) std::free(s);
    const int status = write_failed || std::fflush(stdout) != 0 ? EXIT_FAILED : EXIT_DONE;
#ifdef __EMSCRIPTEN__
    zl::platform::web::web_host_finished(status);
#endif
    return status;
}

int main(int argc, char** argv) { return zl::sample::run_main("breakout", game_main, argc, argv); }
