// The SDL2 display back-end: one window, the screen drawn through the DAC at a
// whole scale into the window's own surface (no renderer, so no filtering:
// every screen pixel is a square of scale x scale identical window pixels),
// centred with black bars when the window's shape is not the screen's.
//
// The window keeps three keys for itself, which the stand-in machine then
// never sees: F11 and Alt+Enter switch between the window and the whole
// screen, F12 saves the screen as a PNG file in the current folder. It also
// reads SDL's game controllers and hands the first one to the game port.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/sdl/host_sdl.h"
#include "platform/sdl/sdl_internal.h"

namespace zl::platform::sdl {
namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr int pixels = width * height;

struct Window {
    SDL_Window* window = nullptr;
    int scale = 2;       // asked for at the start
    int shown_scale = 2; // what the window's size allows now
    int left = 0, top = 0;  // where the screen starts in the window
    bool quit = false;
    std::deque<int> keys;
    bool have_frame = false;
    uint8_t mode = 0;
    std::vector<uint8_t> screen = std::vector<uint8_t>(pixels);
    std::vector<uint8_t> dac = std::vector<uint8_t>(768);
    std::vector<uint32_t> scaled;  // ARGB8888, the screen at shown_scale
    uint8_t buttons = 0;           // the mouse's, as its events said
    std::set<SDL_Scancode> kept;   // keys the window took: their release is its too
    SDL_GameController* pad = nullptr;
    SDL_JoystickID pad_id = -1;
    bool controller_subsystem = false;
};

Window* current = nullptr;

int largest_scale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
    int scale = std::min(usable.w / width, usable.h / height);
    return std::clamp(scale, 2, 16);
}

// The whole scale that fits the window's surface (at least 1) and the bars.
void fit(Window& w, const SDL_Surface* surface) {
    w.shown_scale = std::max(1, std::min(surface->w / width, surface->h / height));
    w.left = std::max(0, (surface->w - width * w.shown_scale) / 2);
    w.top = std::max(0, (surface->h - height * w.shown_scale) / 2);
}

void draw(Window& w) {
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) return;
    fit(w, surface);
    const int scale = w.shown_scale;
    const int sw = width * scale;
    const int sh = height * scale;
    w.scaled.resize(static_cast<size_t>(sw) * static_cast<size_t>(sh));
    if (!w.have_frame || w.mode != 0x13) {
        // Text mode and the time before the first retrace: a black screen.
        std::fill(w.scaled.begin(), w.scaled.end(), 0xFF000000u);
    } else {
        uint32_t colour[256];
        for (int i = 0; i < 256; ++i) {
            const auto c = [&](int k) { return static_cast<uint32_t>(dac_to_8bit(w.dac[static_cast<size_t>(i * 3 + k)])); };
            colour[i] = 0xFF000000u | (c(0) << 16) | (c(1) << 8) | c(2);
        }
        for (int y = 0; y < height; ++y) {
            uint32_t* row = &w.scaled[static_cast<size_t>(y * scale) * static_cast<size_t>(sw)];
            const uint8_t* src = &w.screen[static_cast<size_t>(y * width)];
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < scale; ++k) row[x * scale + k] = colour[src[x]];
            for (int k = 1; k < scale; ++k)
                std::memcpy(row + static_cast<size_t>(k) * static_cast<size_t>(sw), row, static_cast<size_t>(sw) * 4);
        }
    }
    // Black bars around the screen, the screen in the middle (cut to the
    // surface when the window is smaller than one screen).
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const int cw = std::min(sw, surface->w);
    const int ch = std::min(sh, surface->h);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* target = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(w.top) * surface->pitch +
                   static_cast<ptrdiff_t>(w.left) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_ARGB8888, w.scaled.data(), sw * 4, surface->format->format, target,
                      surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(w.window);
}

void toggle_fullscreen(Window& w) {
    const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    draw(w);
}

// The window's name as a file name: letters, digits, '-', '_' and '.' kept.
std::string file_stem(const char* title) {
    std::string stem;
    for (const char* p = title; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        stem += (std::isalnum(c) && c < 0x80) || c == '-' || c == '_' || c == '.' ? static_cast<char>(c) : '_';
    }
    return stem.empty() ? std::string("screen") : stem;
}

// F12: the screen the window shows, as NAME-NNNN.png in the current folder,
// under the first number no file has yet (an existing file is never
// written over), said on stderr.
void save_screenshot(const Window& w) {
    const std::string stem = file_stem(host_title());
    std::vector<uint8_t> rgb(static_cast<size_t>(pixels) * 3, 0);
    if (w.have_frame && w.mode == 0x13)
        for (size_t i = 0; i < static_cast<size_t>(pixels); ++i)
            for (size_t k = 0; k < 3; ++k) rgb[i * 3 + k] = dac_to_8bit(w.dac[w.screen[i] * 3u + k]);
    for (int n = 1; n <= 9999; ++n) {
        char name[300];
        std::snprintf(name, sizeof name, "%s-%04d.png", stem.c_str(), n);
        std::FILE* f = std::fopen(name, "wbx");  // only a new file
        if (!f) {
            if (errno == EEXIST) continue;
            std::fprintf(stderr, "%s: cannot save the screen as %s: %s\n", stem.c_str(), name, std::strerror(errno));
            return;
        }
        const bool ok = write_rgb_png(f, rgb, width, height) == 1;
        if (std::fclose(f) != 0 || !ok) {
            std::remove(name);
            std::fprintf(stderr, "%s: cannot save the screen as %s\n", stem.c_str(), name);
            return;
        }
        std::fprintf(stderr, "%s: screen saved as %s\n", stem.c_str(), name);
        return;
    }
    std::fprintf(stderr, "%s: cannot save the screen: %s-0001.png to -9999.png all exist\n", stem.c_str(),
                 stem.c_str());
}

void present(void* user, uint8_t mode, const uint8_t* screen, const uint8_t* dac) {
    auto& w = *static_cast<Window*>(user);
    // Most retraces show what the one before showed; drawing only changes
    // keeps an idle window cheap.
    if (w.have_frame && w.mode == mode && std::memcmp(w.screen.data(), screen, pixels) == 0 &&
        std::memcmp(w.dac.data(), dac, 768) == 0)
        return;
    w.have_frame = true;
    w.mode = mode;
    std::memcpy(w.screen.data(), screen, pixels);
    std::memcpy(w.dac.data(), dac, 768);
    draw(w);
}

int key_code(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE: return HOST_KEY_ESCAPE;
    case SDLK_SPACE: return HOST_KEY_SPACE;
    case SDLK_RETURN: case SDLK_KP_ENTER: return HOST_KEY_ENTER;
    case SDLK_RIGHT: return HOST_KEY_RIGHT;
    case SDLK_LEFT: return HOST_KEY_LEFT;
    case SDLK_UP: return HOST_KEY_UP;
    case SDLK_DOWN: return HOST_KEY_DOWN;
    default: break;
    }
    if ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9)) return static_cast<int>(key);
    return HOST_KEY_NONE;
}

// The stand-in keyboard's scan code set 1 code of a key (0xE0 in the high
// byte for the extended ones), or 0.
uint16_t scan_code_of(SDL_Scancode key) {
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return letters[key - SDL_SCANCODE_A];
    }
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) return static_cast<uint16_t>(0x02 + (key - SDL_SCANCODE_1));
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) return static_cast<uint16_t>(0x3B + (key - SDL_SCANCODE_F1));
    switch (key) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_KP_ENTER: return 0xE01C;
    case SDL_SCANCODE_RCTRL: return 0xE01D;
    case SDL_SCANCODE_KP_DIVIDE: return 0xE035;
    case SDL_SCANCODE_RALT: return 0xE038;
    case SDL_SCANCODE_HOME: return 0xE047;
    case SDL_SCANCODE_UP: return 0xE048;
    case SDL_SCANCODE_PAGEUP: return 0xE049;
    case SDL_SCANCODE_LEFT: return 0xE04B;
    case SDL_SCANCODE_RIGHT: return 0xE04D;
    case SDL_SCANCODE_END: return 0xE04F;
    case SDL_SCANCODE_DOWN: return 0xE050;
    case SDL_SCANCODE_PAGEDOWN: return 0xE051;
    case SDL_SCANCODE_INSERT: return 0xE052;
    case SDL_SCANCODE_DELETE: return 0xE053;
    default: return 0;
    }
}

// The pointer in screen pixels, for the stand-in's mouse.
void pointer(const Window& w, int x, int y) {
    const int s = w.shown_scale;
    host_pointer_event(std::clamp((x - w.left) / s, 0, width - 1), std::clamp((y - w.top) / s, 0, height - 1),
                       w.buttons);
}

uint8_t button_bit(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
    }
}

// The first controller as the game port's stick: the left stick (or the
// d-pad, which wins while held) is stick A, the right stick is stick B, A, B,
// X and Y are buttons 1-4.
void send_pad(const Window& w) {
    SDL_GameController* p = w.pad;
    if (!p) {
        host_gamepad_event(0, 0, 0, 0, 0, 0);
        return;
    }
    const auto axis = [&](SDL_GameControllerAxis a) { return static_cast<int>(SDL_GameControllerGetAxis(p, a)); };
    const auto held = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(p, b) != 0; };
    int x = axis(SDL_CONTROLLER_AXIS_LEFTX), y = axis(SDL_CONTROLLER_AXIS_LEFTY);
    if (held(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) x = -32768;
    if (held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) x = 32767;
    if (held(SDL_CONTROLLER_BUTTON_DPAD_UP)) y = -32768;
    if (held(SDL_CONTROLLER_BUTTON_DPAD_DOWN)) y = 32767;
    const int buttons = (held(SDL_CONTROLLER_BUTTON_A) ? 1 : 0) | (held(SDL_CONTROLLER_BUTTON_B) ? 2 : 0) |
                        (held(SDL_CONTROLLER_BUTTON_X) ? 4 : 0) | (held(SDL_CONTROLLER_BUTTON_Y) ? 8 : 0);
    host_gamepad_event(1, x, y, axis(SDL_CONTROLLER_AXIS_RIGHTX), axis(SDL_CONTROLLER_AXIS_RIGHTY), buttons);
}

void controller_added(Window& w, int index) {
    if (w.pad || !SDL_IsGameController(index)) return;
    w.pad = SDL_GameControllerOpen(index);
    if (!w.pad) return;
    w.pad_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(w.pad));
    send_pad(w);
}

void controller_removed(Window& w, SDL_JoystickID id) {
    if (!w.pad || id != w.pad_id) return;
    SDL_GameControllerClose(w.pad);
    w.pad = nullptr;
    w.pad_id = -1;
    // Another one still plugged in takes its place.
    for (int i = 0; i < SDL_NumJoysticks() && !w.pad; ++i) controller_added(w, i);
    if (!w.pad) send_pad(w);
}

// The keys the window keeps: F11, Alt+Enter (fullscreen) and F12 (screenshot).
bool window_key(Window& w, const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    const bool alt_enter = (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && (key.keysym.mod & KMOD_ALT);
    if (code != SDL_SCANCODE_F11 && code != SDL_SCANCODE_F12 && !alt_enter) return false;
    w.kept.insert(code);
    if (key.repeat) return true;
    if (code == SDL_SCANCODE_F12) save_screenshot(w);
    else toggle_fullscreen(w);
    return true;
}

void pump(void* user) {
    auto& w = *static_cast<Window*>(user);
    SDL_Event e;
    // Audio events are of no interest; SDL_QUIT, window, key, mouse and
    // controller events are. Every mouse button event goes to the machine on
    // its own, so a press and its release in one batch are both seen.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: w.quit = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) w.quit = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) draw(w);
            break;
        case SDL_KEYUP:
            if (w.kept.erase(e.key.keysym.scancode)) break;
            if (const uint16_t scan = scan_code_of(e.key.keysym.scancode)) host_key_event(scan, 0);
            break;
        case SDL_MOUSEMOTION:
            pointer(w, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
            w.buttons = static_cast<uint8_t>(w.buttons | button_bit(e.button.button));
            pointer(w, e.button.x, e.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            w.buttons = static_cast<uint8_t>(w.buttons & ~button_bit(e.button.button));
            pointer(w, e.button.x, e.button.y);
            break;
        case SDL_CONTROLLERDEVICEADDED: controller_added(w, e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: controller_removed(w, e.cdevice.which); break;
        case SDL_CONTROLLERAXISMOTION:
            if (w.pad && e.caxis.which == w.pad_id) send_pad(w);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (w.pad && e.cbutton.which == w.pad_id) send_pad(w);
            break;
        case SDL_KEYDOWN: {
            if (window_key(w, e.key)) break;
            // The stand-in keyboard repeats held keys itself.
            if (!e.key.repeat)
                if (const uint16_t scan = scan_code_of(e.key.keysym.scancode)) host_key_event(scan, 1);
            const int key = key_code(e.key.keysym.sym);
            if (key == HOST_KEY_ESCAPE) w.quit = true;
            if (key != HOST_KEY_NONE && w.keys.size() < 64) w.keys.push_back(key);
            break;
        }
        default: break;
        }
    }
}

int next_key(void* user) {
    auto& w = *static_cast<Window*>(user);
    if (w.keys.empty()) return HOST_KEY_NONE;
    const int key = w.keys.front();
    w.keys.pop_front();
    return key;
}

int quit_requested(void* user) { return static_cast<Window*>(user)->quit ? 1 : 0; }

void set_title(void* user, const char* title) { SDL_SetWindowTitle(static_cast<Window*>(user)->window, title); }

void close(void* user) {
    auto* w = static_cast<Window*>(user);
    if (w->pad) {
        SDL_GameControllerClose(w->pad);
        host_gamepad_event(0, 0, 0, 0, 0, 0);
    }
    if (w->controller_subsystem) quit_subsystem(SDL_INIT_GAMECONTROLLER);
    if (w->window) SDL_DestroyWindow(w->window);
    if (current == w) current = nullptr;
    delete w;
    quit_subsystem(SDL_INIT_VIDEO);
}

}  // namespace

int open_display(int scale, HostBackend* backend) {
    // The window's own surface straight to the window system: no OpenGL
    // in between (SDL_FRAMEBUFFER_ACCELERATION in the environment wins).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    if (stand_in_driver(SDL_GetCurrentVideoDriver(), "SDL_VIDEODRIVER")) {
        quit_subsystem(SDL_INIT_VIDEO);
        return 0;
    }
    auto* w = new Window();
    w->scale = scale == 0 ? largest_scale() : std::clamp(scale, 1, 16);
    w->shown_scale = w->scale;
    w->window = SDL_CreateWindow(host_title(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * w->scale,
                                 height * w->scale, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!w->window) {
        delete w;
        quit_subsystem(SDL_INIT_VIDEO);
        return 0;
    }
    SDL_SetWindowMinimumSize(w->window, width, height);
    // Controllers are a bonus: a window without them is still a window. Those
    // plugged in already come as SDL_CONTROLLERDEVICEADDED events.
    w->controller_subsystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    draw(*w);  // black until the first retrace
    current = w;
    *backend = HostBackend{};
    backend->user = w;
    backend->present = present;
    backend->pump = pump;
    backend->next_key = next_key;
    backend->quit_requested = quit_requested;
    backend->close = close;
    backend->set_title = set_title;
    return 1;
}

int display_scale() { return current ? current->shown_scale : 0; }

}  // namespace zl::platform::sdl
