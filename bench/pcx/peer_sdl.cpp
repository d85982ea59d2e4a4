#include <SDL.h>
#include <SDL_image.h>

#include "bench/pcx/peers.h"

bool sdl_start() { return IMG_Init(0) == 0 || true; }  // PCX needs no optional loader

bool sdl_load(const char* path) {
    SDL_Surface* surface = IMG_Load(path);
    if (!surface) return false;
    SDL_FreeSurface(surface);
    return true;
}
