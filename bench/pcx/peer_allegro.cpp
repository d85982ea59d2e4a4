/*
 * Loads a PCX file through Allegro and frees it, after allegro_start has set 8-bit colour with
 * conversion off.
 */
#include <allegro.h>

#include "bench/pcx/peers.h"

bool allegro_start() {
    if (install_allegro(SYSTEM_NONE, &errno, nullptr) != 0) return false;
    set_color_depth(8);
    set_color_conversion(COLORCONV_NONE);
    return true;
}

bool allegro_load_pcx(const char* path) {
    PALETTE palette;
    BITMAP* bitmap = load_pcx(path, palette);
    if (!bitmap) return false;
    destroy_bitmap(bitmap);
    return true;
}
