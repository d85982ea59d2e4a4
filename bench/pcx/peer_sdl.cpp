#include <SDL.h>
#include <SDL_image.h>

#include "bench/pcx/peers.h"

bool sdl_start() {
    IMG_Init(0);  // PCX is built in: no optional loader to start
    return true;
}

bool sdl_load(const char* path) {
    SDL_Surface* surface = IMG_Load(path);
    if (!surface) return false;
    SDL_FreeSurface(surface);
    return true;
}
