// The rows of fx_transitions: each adapts one transition to the scene.
//
// A new transition is a function here taking const FxScene*, a row in the
// table below and a case in tests/fx/transition_table_test.cpp; programs that
// cycle through the table pick it up from there.
#include "media/fx/fade.h"
#include "media/fx/fx.h"
#include "media/fx/transition.h"
#include "media/gfx/gfx.h"

namespace {

// Out to black under the old palette, then in under the new one. Needs no
// key and no buffer, which makes it the row to fall back on.
int fade_through_black(const FxScene* scene) {
    fade_to_black(scene->old_palette, 0, 255);
    Palette black{};
    set_palette(black);
    show_page(0, 1);
    fade_from_black(scene->palette, 0, 255);
    return 1;
}

int dissolve_screen(const FxScene* scene) {
    if (scene->key < 0 || !frame_buffer) return 0;
    random_dissolve(0, 0, 0, 0, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1, static_cast<uint8_t>(scene->key));
    return 1;
}

int wipe_screen(const FxScene* scene) {
    if (scene->key < 0) return 0;
    return drop_wipe(0, 0, 0, 0, GFX_PAGE_WIDTH - 1, GFX_PAGE_HEIGHT - 1, static_cast<uint8_t>(scene->key));
}

}  // namespace

extern "C" {

const FxTransition fx_transitions[] = {
    {"fade", fade_through_black},
    {"dissolve", dissolve_screen},
    {"wipe", wipe_screen},
};

const unsigned fx_transition_count = sizeof fx_transitions / sizeof fx_transitions[0];

}  // extern "C"
