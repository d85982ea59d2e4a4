/* A C99 program on the installed library: draws a page and saves it as a
 * PCX picture. consumer_cxx/page.cpp draws the same page. */
#include <stdint.h>
#include <stdio.h>

#include "media/common/types.h"
#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "media/pcx/pcx.h"

int main(int argc, char** argv) {
    Palette palette = {0};
    int saved;

    if (argc != 2) {
        fprintf(stderr, "usage: page_c <out.pcx>\n");
        return 2;
    }
    palette[1 * 3 + 2] = 42;                         /* 1: blue */
    palette[2 * 3 + 0] = 63;                         /* 2: red */
    palette[3 * 3 + 1] = 63;                         /* 3: green */
    palette[4 * 3 + 0] = palette[4 * 3 + 1] = 63;    /* 4: yellow */

    if (!gfx_init()) {
        fprintf(stderr, "page_c: gfx_init failed\n");
        return 1;
    }
    clear_page(1);
    fill_box(10, 20, 109, 69, 2);
    draw_rect(249, 129, 200, 100, 3);
    flood_fill(225, 115, 4);
    saved = pcx_save(argv[1], 0, 0, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1, get_pixel, palette);
    gfx_shutdown();
    if (!saved) {
        fprintf(stderr, "page_c: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
