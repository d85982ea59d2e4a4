// mediaplay's show: the images of a group file one after another, each
// brought in by a transition or fade of the library with a caption in English
// and Hangul, and the entries of a sound bank played on the stand-in card.
// The steps are plain functions so that any main loop can drive them: the
// program's own (run, from main.cpp), a web page's (web/main.cpp) and the
// page's native twin in the tests, all through run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl::mediaplay {

enum ExitStatus { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

struct Options {
    std::string group_path;
    std::string sound_path;    // empty: no sounds
    std::string music_path;    // empty: no song on the FM chip
    std::string opl_log_path;  // not empty: the FM chip's writes as a DRO file
    std::string headless_dir;  // not empty: PNG frames and a WAV into this folder
    std::string fonts_dir;     // empty: the installed fonts, then the build's
    std::string display = "sdl";
    std::string audio = "sdl";
    int scale = 0;             // 0: the largest whole factor that fits
    uint32_t hold_ms = 0;      // on a window: time per image, 0 waits for a key
    uint32_t latency_ms = 20;  // from the card playing a sample to the device playing it
    bool caption = true;       // the caption over the bottom rows
};

// The back-ends --display (kind HOST_DISPLAY) or --audio (HOST_AUDIO) takes:
// every name registered with the host seam as serving that kind, after
// registering the build's back-ends (each folder of platform/ that says
// zl_host_backend: SDL2's where it is there), the default (sdl) first and
// "none" last.
std::vector<std::string> backend_names(int kind);

// Reads the command line (argv[0] is the program). Returns -1 to go on, or
// the status to exit with: 0 after --help or --version (printed on standard
// output), 2 after a usage error (reported on standard error).
int parse_command_line(int argc, char** argv, Options& options);

// Where the font files are: the given folder, else <program folder>/../share/
// zorlam/fonts when it holds them, else the build tree's. Empty when none
// holds both files.
std::string find_fonts(const std::string& given, const char* argv0);

struct Show {
    Options options;
    std::vector<std::vector<uint8_t>> images;  // ImageBlocks
    std::vector<std::vector<uint8_t>> sounds;  // SoundEntries
    uint8_t palette[768] = {};
    bool sound_on = false;  // the card runs
    bool music_on = false;  // a song plays on the FM chip
    bool opl_logging = false;
    bool graphics_on = false;
    size_t shown = 0;       // images shown so far
    bool caption_shown = false;  // the caption is on the screen now
    std::vector<std::string> written;  // files written, in order
    // Where a main loop driving the steps below has got to.
    bool ok = true;     // no step failed (error says why one did)
    bool quit = false;  // the user ended the show
    std::string error;
};

// Reads the files and the fonts, starts the graphics (and the card when
// there are sounds) and the back-ends. False with `error` (nothing to undo
// beyond show_close); `warning` tells what was left out (no window, no
// sound) when the show can go on without it.
bool show_open(Show& show, const char* argv0, std::string& error, std::string& warning);

// Shows the next image: page drawn, its sound started, its transition run;
// headless, the screen is written as NNN.png once the transition is over.
// False with `error` when a file could not be written.
bool show_next(Show& show, std::string& error);
bool show_finished(const Show& show);

// What came after an image: the next one, or the end of the show.
enum class Next { image, quit };
// Waits after an image: on a window for Space or Right (or hold_ms), Esc or
// closing the window ends the show, C shows or hides the caption; headless
// until the sound has played.
Next show_wait(Show& show);

// Shows the caption of the image on the screen, or takes it away (C in the
// window), leaving the picture as it is; the images after it follow.
void show_toggle_caption(Show& show);

// Headless: the sound the card played written as sound.wav (when there were
// sounds). False with `error`.
bool show_end(Show& show, std::string& error);

// Stops the card and the graphics and closes the back-ends.
void show_close(Show& show);

// What a main loop hears of the show besides its screen and sound; each
// call is made, when not null, with user.
struct Hooks {
    void* user = nullptr;
    // Image index (from 1) of count starts coming onto the screen.
    void (*showing)(void* user, int index, int count) = nullptr;
    // Image index is on the screen whole, and the show waits after it.
    void (*waiting)(void* user, int index) = nullptr;
};

// The show in three steps for any main loop. show_start opens it (the
// warning of show_open on standard error); show_step shows the next image
// and waits after it, and returns false once nothing is left to step: the
// last image was shown, the user quit, or the step failed; show_finish lets
// the last sound play to its end (unless the user quit), writes the sound
// of a headless show, closes everything and returns the exit status, with
// the reason for a failure on standard error. Call show_finish in any case.
void show_start(Show& show, const char* argv0);
bool show_step(Show& show, const Hooks* hooks = nullptr);
int show_finish(Show& show);

// The whole show as the program runs it: the three steps in a loop.
// Returns the exit status.
int run(const Options& options, const char* argv0, const Hooks* hooks = nullptr);

}  // namespace zl::mediaplay
