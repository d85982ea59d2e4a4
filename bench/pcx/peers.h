// The peers' loaders, each behind a plain function so their headers stay
// out of the benchmark's own file.
#pragma once

// Allegro 4: load_pcx into an 8-bit bitmap and free it; false on failure.
bool allegro_start();
bool allegro_load_pcx(const char* path);

// SDL2_image: IMG_Load into a surface and free it; false on failure.
bool sdl_start();
bool sdl_load(const char* path);
