// Draws a page with every primitive around the first picture of a group file
// (made smaller when it is larger than its place there), shows the picture on
// the whole page for the fades, runs each transition between the two, and
// saves PNG snapshots of chosen frames as the stand-in display showed them.
//
//   gfx_showcase <GRP file> <output folder>
//
// Run with ZL_CLOCK=virtual to take no wall time and make the same pictures on
// every run (on the real clock the frames a transition shows depend on timing).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/fx/fade.h"
#include "media/fx/fx.h"
#include "media/fx/transition.h"
#include "media/gfx/draw.h"
#include "media/gfx/gfx.h"
#include "media/grp/grp.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "tools/common/sample_cli.h"

namespace {

using zl::platform::Frame;
using namespace zl::sample;

const SampleCommandLine command_line = {
    "gfx_showcase", "gfx_showcase <GRP file> <output folder>",
    "Draws the first picture of the group file with every drawing primitive on a\n"
    "page of its own, shows it on the whole page through each palette fade, runs\n"
    "each screen transition between the two pages and a 16-colour cross fade, and\n"
    "writes PNG snapshots of chosen frames into the output folder (which must\n"
    "exist): primitives.png, rotate.png, fade_to_grey.png, fade_to_black.png,\n"
    "fade_to_white.png (step 32 of each 64-step fade), dissolve.png,\n"
    "drop_wipe.png, wave.png, cross_fade_from.png, cross_fade.png,\n"
    "cross_fade_to.png.\n"
    "\n"
    ZL_SAMPLE_EXIT_STATUSES
    "Run with ZL_CLOCK=virtual to take no wall time and make the same pictures\n"
    "on every run.\n"};

// The picture's place on the page of primitives.
constexpr uint16_t PLACE_WIDTH = 96, PLACE_HEIGHT = 64;
// The fade step each fade's snapshot shows, of FADE_STEPS.
constexpr int SNAPSHOT_STEP = 32;

// Drawing colours, placed above the picture's own (which start at 0).
enum : uint8_t {
    BACKGROUND = 240, WHITE, YELLOW, RED, GREEN, BLUE, CYAN, MAGENTA, GREY, ORANGE, DARK, SKY,
    BAND = 224,  // 224-239: a rainbow band for colour cycling
};

std::string out_dir;
std::string group_path;  // the input, never written over
int failures = 0;

void set_entry(Palette p, unsigned i, int r, int g, int b) {
    p[3 * i] = static_cast<uint8_t>(r);
    p[3 * i + 1] = static_cast<uint8_t>(g);
    p[3 * i + 2] = static_cast<uint8_t>(b);
}

void drawing_colours(Palette p) {
    set_entry(p, BACKGROUND, 4, 6, 16);
    set_entry(p, WHITE, 63, 63, 63);
    set_entry(p, YELLOW, 63, 58, 10);
    set_entry(p, RED, 58, 12, 10);
    set_entry(p, GREEN, 12, 52, 18);
    set_entry(p, BLUE, 14, 24, 60);
    set_entry(p, CYAN, 10, 54, 58);
    set_entry(p, MAGENTA, 52, 16, 54);
    set_entry(p, GREY, 36, 36, 40);
    set_entry(p, ORANGE, 63, 36, 6);
    set_entry(p, DARK, 12, 12, 20);
    set_entry(p, SKY, 30, 44, 63);
    const int rainbow[16][3] = {{63, 0, 0},  {63, 24, 0}, {63, 48, 0}, {52, 63, 0}, {24, 63, 0},  {0, 63, 8},
                                {0, 63, 36}, {0, 60, 63}, {0, 36, 63}, {0, 12, 63}, {16, 0, 63},  {40, 0, 63},
                                {60, 0, 60}, {63, 0, 40}, {63, 0, 20}, {63, 8, 8}};
    for (unsigned k = 0; k < 16; ++k) set_entry(p, BAND + k, rainbow[k][0], rainbow[k][1], rainbow[k][2]);
}

// Writes one picture, never over the group file the run read.
template <typename Writer>
void save(const char* name, Writer write) {
    const std::string path = out_dir + "/" + name;
    if (zl::tools::same_file(path, group_path)) {
        std::fprintf(stderr, "gfx_showcase: %s is the group file read; not written over\n", path.c_str());
        ++failures;
    } else if (!replace_file(path, write)) {
        std::fprintf(stderr, "gfx_showcase: cannot write %s\n", path.c_str());
        ++failures;
    }
}

void save_screen(const char* name) {
    save(name, [](std::FILE* stream) { return zl::platform::write_screen_png(stream) == 1; });
}

void save_frame(const char* name, const Frame& frame) {
    save(name, [&](std::FILE* stream) { return zl::platform::write_frame_png(stream, frame) == 1; });
}

// The recorded frame at `fraction` of the way through the recording.
void save_recorded(const char* name, double fraction) {
    const auto& frames = zl::platform::recorded_frames();
    if (frames.empty()) {
        std::fprintf(stderr, "gfx_showcase: no frame recorded for %s\n", name);
        ++failures;
        return;
    }
    save_frame(name, frames[static_cast<size_t>(fraction * static_cast<double>(frames.size() - 1))]);
}

// The first recorded frame that shows the palette `step`, which is what a
// fade sets at one of its steps.
void save_recorded_step(const char* name, const Palette step) {
    for (const Frame& frame : zl::platform::recorded_frames())
        if (std::memcmp(frame.dac.data(), step, PALETTE_SIZE) == 0) {
            save_frame(name, frame);
            return;
        }
    std::fprintf(stderr, "gfx_showcase: no frame of %s shows step %d\n", name, SNAPSHOT_STEP);
    ++failures;
}

// The palette a fade sets at step SNAPSHOT_STEP (counted from 1): every
// component SNAPSHOT_STEP units nearer its end value.
void fade_step_palette(Palette out, const Palette from, const Palette to) {
    for (unsigned i = 0; i < PALETTE_SIZE; ++i) {
        const int a = from[i], b = to[i];
        const int moved = a < b ? std::min(a + SNAPSHOT_STEP, b) : std::max(a - SNAPSHOT_STEP, b);
        out[i] = static_cast<uint8_t>(moved);
    }
}

void start_recording() {
    zl::platform::clear_display_recording();
    zl::platform::record_display(true);
}

void stop_recording() {
    // A last retrace so the final picture is among the frames.
    wait_retrace();
    zl::platform::record_display(false);
}

// The most common colour of a block: the masked copy leaves it out, so that
// whatever the picture, a good part of the checked box shows through.
uint8_t most_common_colour(const ImageBlock* block) {
    std::array<uint32_t, 256> counts{};
    const size_t n = static_cast<size_t>(image_block_width(block)) * image_block_height(block);
    for (size_t k = 0; k < n; ++k) ++counts[block[IMAGE_BLOCK_HEAD + k]];
    return static_cast<uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// The picture as the page of primitives shows it: as it is when it fits its
// place there, otherwise scaled down to fit, keeping its proportions.
std::vector<uint8_t> fit_to_place(const ImageBlock* picture) {
    const uint32_t pw = image_block_width(picture), ph = image_block_height(picture);
    uint32_t w = pw, h = ph;
    if (pw > PLACE_WIDTH || ph > PLACE_HEIGHT) {
        if (pw * PLACE_HEIGHT >= ph * PLACE_WIDTH) {
            w = PLACE_WIDTH;
            h = std::max<uint32_t>(1, ph * PLACE_WIDTH / pw);
        } else {
            h = PLACE_HEIGHT;
            w = std::max<uint32_t>(1, pw * PLACE_HEIGHT / ph);
        }
    }
    std::vector<uint8_t> fitted(w * h + IMAGE_BLOCK_HEAD);
    scale_block(fitted.data(), picture, static_cast<int16_t>(w), static_cast<int16_t>(h));
    return fitted;
}

// The page of primitives and blocks around the picture, drawn for a picture
// of up to PLACE_WIDTH x PLACE_HEIGHT on a plain background.
void draw_primitives_page(const ImageBlock* picture) {
    const uint16_t pw = image_block_width(picture), ph = image_block_height(picture);
    clear_page(BACKGROUND);

    // The picture as it is, and masked over a checked box.
    put_block(6, 6, picture);
    for (int16_t y = 0; y < 8; ++y)
        for (int16_t x = 0; x < 12; ++x)
            fill_box(static_cast<int16_t>(6 + x * 8), static_cast<int16_t>(78 + y * 8), static_cast<int16_t>(13 + x * 8),
                     static_cast<int16_t>(85 + y * 8), ((x + y) & 1) ? GREY : DARK);
    put_block_masked(6, 78, most_common_colour(picture), picture);

    // Scaled: up by 3/2 and down by 1/2, and stretched into a strip.
    std::vector<uint8_t> big(static_cast<size_t>(pw * 3 / 2) * (ph * 3 / 2) + IMAGE_BLOCK_HEAD);
    scale_block(big.data(), picture, static_cast<int16_t>(pw * 3 / 2), static_cast<int16_t>(ph * 3 / 2));
    put_block(110, 6, big.data());
    std::vector<uint8_t> small(static_cast<size_t>(pw / 2) * (ph / 2) + IMAGE_BLOCK_HEAD);
    scale_block(small.data(), picture, static_cast<int16_t>(pw / 2), static_cast<int16_t>(ph / 2));
    put_block(6, 150, small.data());
    std::vector<uint8_t> strip(static_cast<size_t>(pw) * 12 + IMAGE_BLOCK_HEAD);
    scale_block(strip.data(), picture, static_cast<int16_t>(pw), 12);
    put_block(6, 184, strip.data());

    // A block hanging over the page's right edge is cut off there.
    put_block(296, 76, small.data());

    // Boxes and outlines.
    fill_box(262, 6, 314, 40, BLUE);
    draw_rect(262, 6, 314, 40, WHITE);
    draw_rect(310, 44, 266, 70, YELLOW);  // corners in either order
    fill_box(270, 48, 306, 66, ORANGE);
    draw_rect(288, 44, 288, 70, WHITE);   // one column

    // Lines clipped to a window.
    set_clip(110, 110, 250, 140);
    fill_box(0, 0, 319, 199, DARK);  // clamped to the window
    for (int16_t k = 0; k < 10; ++k)
        draw_line(static_cast<int16_t>(90 + k * 20), 100, static_cast<int16_t>(150 + k * 14), 160, CYAN);
    set_clip(0, 0, 319, 199);
    draw_rect(109, 109, 251, 141, GREY);

    // A fan of lines closed at the top, two of its wedges flood-filled.
    for (int16_t k = 0; k <= 12; ++k)
        draw_line(110, 196, static_cast<int16_t>(110 + k * 7), 150, static_cast<uint8_t>(BAND + k));
    draw_line(110, 150, 194, 150, WHITE);
    flood_fill(112, 160, SKY);
    flood_fill(153, 152, YELLOW);

    // Circles: concentric outlines, a filled pair, and one cut by a window.
    for (int16_t r = 6; r <= 24; r += 6) draw_circle(226, 172, r, static_cast<uint8_t>(BAND + r / 2));
    draw_circle(282, 140, 26, WHITE);
    flood_fill(282, 140, GREEN);
    draw_circle(282, 140, 12, YELLOW);
    flood_fill(282, 140, RED);
    draw_rect(261, 171, 315, 197, GREY);
    set_clip(262, 172, 314, 196);
    draw_circle(288, 186, 20, MAGENTA);
    draw_circle(288, 186, 12, CYAN);
    set_clip(0, 0, 319, 199);
}

// Two 16-colour pictures for the cross fade.
void draw_rings_page() {
    clear_page(0);
    for (int16_t r = 90; r >= 6; r -= 6) {
        draw_circle(160, 100, r, 15);
        flood_fill(160, 100, static_cast<uint8_t>((r / 6) % 16));
    }
}

void draw_tiles_page() {
    for (int16_t y = 0; y < 10; ++y)
        for (int16_t x = 0; x < 16; ++x)
            fill_box(static_cast<int16_t>(x * 20), static_cast<int16_t>(y * 20), static_cast<int16_t>(x * 20 + 19),
                     static_cast<int16_t>(y * 20 + 19), static_cast<uint8_t>((x + 3 * y) % 15 + 1));
}

}  // namespace

namespace {

int sample_main(int argc, char** argv) {
    start_sample(argc, argv, command_line);
    if (argc != 3) usage_error(command_line);
    out_dir = argv[2];
    group_path = argv[1];
    if (const std::string fault = zl::tools::make_folder(out_dir); !fault.empty()) {
        std::fprintf(stderr, "gfx_showcase: %s\n", fault.c_str());
        return EXIT_FAILED;
    }

    GroupFile* grp = grp_open(argv[1], MODE_READ);
    if (!grp) {
        std::fprintf(stderr, "gfx_showcase: cannot read the group file %s\n", argv[1]);
        return EXIT_FAILED;
    }
    const uint16_t size = grp_image_size(grp);
    std::vector<uint8_t> picture(size ? size : 1);
    if (!size || !grp_read_image(grp, picture.data())) {
        std::fprintf(stderr, "gfx_showcase: cannot read the first picture of %s\n", argv[1]);
        grp_close(grp);
        return EXIT_FAILED;
    }
    Palette palette;
    std::memcpy(palette, grp->palette, PALETTE_SIZE);
    grp_close(grp);
    drawing_colours(palette);

    if (!gfx_init()) {
        gfx_shutdown();
        std::fprintf(stderr, "gfx_showcase: no memory for the frame buffer\n");
        return EXIT_FAILED;
    }
    gfx_srand(1);  // the same dissolve on every run
    set_frame_rate(70);

    // 1. Every primitive and block, on a page of their own.
    draw_primitives_page(fit_to_place(picture.data()).data());
    set_palette(palette);
    show_page(0, 1);
    save_screen("primitives.png");

    // 2. Colour cycling of the fan's rainbow.
    Palette cycling;
    std::memcpy(cycling, palette, PALETTE_SIZE);
    for (int k = 0; k < 5; ++k) {
        palette_rotate(cycling, BAND, BAND + 15, 1);
        set_palette(cycling);
    }
    save_screen("rotate.png");
    set_palette(palette);

    // 3. The fades, of the whole palette, over the picture scaled to the full
    // page; each recorded, and the screen at step SNAPSHOT_STEP of some kept.
    std::vector<uint8_t> full(block_size(0, 0, 319, 199));
    std::vector<uint8_t> page_copy(block_size(0, 0, 319, 199));
    get_block(0, 0, 319, 199, page_copy.data());
    scale_block(full.data(), picture.data(), 320, 200);
    put_block(0, 0, full.data());
    show_page(0, 1);

    Palette black, white, grey;
    std::memset(black, 0, sizeof black);
    std::memset(white, 63, sizeof white);
    for (unsigned i = 0; i < PALETTE_SIZE; i += 3)
        grey[i] = grey[i + 1] = grey[i + 2] = palette_grey_level(palette[i], palette[i + 1], palette[i + 2]);
    struct FadeRun {
        void (*fade)(const Palette, uint8_t, uint8_t);
        const uint8_t* end;  // the palette it fades to, for its snapshot
        const char* snapshot;
    };
    const FadeRun fades[] = {
        {fade_to_grey, grey, "fade_to_grey.png"},   {fade_from_grey, nullptr, nullptr},
        {fade_to_black, black, "fade_to_black.png"}, {fade_from_black, nullptr, nullptr},
        {fade_to_white, white, "fade_to_white.png"}, {fade_from_white, nullptr, nullptr},
    };
    for (const FadeRun& f : fades) {
        start_recording();
        f.fade(palette, 0, 255);
        stop_recording();
        if (f.snapshot) {
            Palette step;
            fade_step_palette(step, palette, f.end);
            save_recorded_step(f.snapshot, step);
        }
    }

    // 4. Transitions between the two pages: the picture dissolves in over
    // the primitives, the primitives drop back in over the picture, and the
    // picture waves.
    put_block(0, 0, page_copy.data());
    show_page(0, 1);
    put_block(0, 0, full.data());
    start_recording();
    random_dissolve(40, 25, 0, 0, 239, 149, 255);
    stop_recording();
    save_recorded("dissolve.png", 0.5);

    put_block(0, 0, full.data());
    show_page(0, 1);
    put_block(0, 0, page_copy.data());
    start_recording();
    const int wiped = drop_wipe(0, 0, 0, 0, 319, 199, 255);
    stop_recording();
    if (wiped) {
        save_recorded("drop_wipe.png", 0.4);
    } else {
        std::fprintf(stderr, "gfx_showcase: no memory for the drop wipe\n");
        ++failures;
    }

    put_block(0, 0, full.data());
    wave_page(20);
    save_screen("wave.png");

    // 5. The cross fade of two 16-colour pictures.
    Palette warm, cool;
    std::memset(warm, 0, sizeof warm);
    std::memset(cool, 0, sizeof cool);
    for (unsigned k = 0; k < 16; ++k) {
        set_entry(warm, k, 63, static_cast<int>(k * 4), static_cast<int>(k));
        set_entry(cool, k, static_cast<int>(k * 2), static_cast<int>(k * 3), 63 - static_cast<int>(k));
    }
    draw_rings_page();
    set_palette(warm);
    show_page(0, 1);
    save_screen("cross_fade_from.png");
    draw_tiles_page();
    start_recording();
    const int faded = cross_fade16(warm, cool);
    stop_recording();
    if (faded) {
        save_recorded("cross_fade.png", 0.5);
        save_screen("cross_fade_to.png");
    } else {
        std::fprintf(stderr, "gfx_showcase: no memory for the cross fade\n");
        ++failures;
    }

    gfx_shutdown();
    return failures ? EXIT_FAILED : EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) { return zl::sample::run_main("gfx_showcase", sample_main, argc, argv); }
