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
        case SDL_KEYDOWN: {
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
