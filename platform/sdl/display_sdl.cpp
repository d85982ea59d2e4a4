// The SDL2 display back-end: one window, the screen drawn through the DAC at a
// whole scale into the window's own surface (no renderer, so no filtering:
// every screen pixel is a square of scale x scale identical window pixels).
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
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
    int scale = 2;
    bool quit = false;
    std::deque<int> keys;
    bool have_frame = false;
    uint8_t mode = 0;
    std::vector<uint8_t> screen = std::vector<uint8_t>(pixels);
    std::vector<uint8_t> dac = std::vector<uint8_t>(768);
    std::vector<uint32_t> scaled;  // ARGB8888, the window's size
};

Window* current = nullptr;

int largest_scale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
    int scale = std::min(usable.w / width, usable.h / height);
    return std::clamp(scale, 2, 16);
}

void draw(Window& w) {
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) return;
    const int sw = width * w.scale;
    const int sh = height * w.scale;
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
            uint32_t* row = &w.scaled[static_cast<size_t>(y * w.scale) * static_cast<size_t>(sw)];
            const uint8_t* src = &w.screen[static_cast<size_t>(y * width)];
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < w.scale; ++k) row[x * w.scale + k] = colour[src[x]];
            for (int k = 1; k < w.scale; ++k)
                std::memcpy(row + static_cast<size_t>(k) * static_cast<size_t>(sw), row, static_cast<size_t>(sw) * 4);
        }
    }
    // Only the part of the surface the screen covers (a bigger surface, after
    // the window manager resized the window, keeps its black border).
    const int cw = std::min(sw, surface->w);
    const int ch = std::min(sh, surface->h);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_ARGB8888, w.scaled.data(), sw * 4, surface->format->format,
                      surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(w.window);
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
void pointer(const Window& w, int x, int y, uint32_t state) {
    const int buttons = ((state & SDL_BUTTON_LMASK) ? 1 : 0) | ((state & SDL_BUTTON_RMASK) ? 2 : 0) |
                        ((state & SDL_BUTTON_MMASK) ? 4 : 0);
    host_pointer_event(std::clamp(x / w.scale, 0, width - 1), std::clamp(y / w.scale, 0, height - 1), buttons);
}

void pump(void* user) {
    auto& w = *static_cast<Window*>(user);
    SDL_Event e;
    // Audio events are of no interest; SDL_QUIT and key events are.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: w.quit = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) w.quit = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) draw(w);
            break;
        case SDL_KEYUP:
            if (const uint16_t scan = scan_code_of(e.key.keysym.scancode)) host_key_event(scan, 0);
            break;
        case SDL_MOUSEMOTION:
            pointer(w, e.motion.x, e.motion.y, e.motion.state);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int x = 0, y = 0;
            pointer(w, e.button.x, e.button.y, SDL_GetMouseState(&x, &y));
            break;
        }
        case SDL_KEYDOWN: {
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

void close(void* user) {
    auto* w = static_cast<Window*>(user);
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
    w->window = SDL_CreateWindow("zorlam", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * w->scale,
                                 height * w->scale, SDL_WINDOW_SHOWN);
    if (!w->window) {
        delete w;
        quit_subsystem(SDL_INIT_VIDEO);
        return 0;
    }
    draw(*w);  // black until the first retrace
    current = w;
    *backend = HostBackend{};
    backend->user = w;
    backend->present = present;
    backend->pump = pump;
    backend->next_key = next_key;
    backend->quit_requested = quit_requested;
    backend->close = close;
    return 1;
}

int display_scale() { return current ? current->scale : 0; }

}  // namespace zl::platform::sdl
