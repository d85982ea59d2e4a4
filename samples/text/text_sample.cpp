// Draws English and Hangul text in every style, with colour steps and
// wrapping, and saves the screen as a PNG picture.
//
//   text_sample <picture.png> [font folder]
//
// The font folder holds english.fnt and hangul.fnt (built from GNU Unifont).
// Texts are written here in UTF-8 and converted to the library's Johab bytes.
#include <cstdio>
#include <string>

#include "media/fx/fx.h"
#include "media/gfx/gfx.h"
#include "media/text/font.h"
#include "media/text/text.h"
#include "media/text/utf8.h"
#include "platform/display.h"
#include "tools/common/sample_cli.h"

#ifndef ZL_FONT_DIR
#define ZL_FONT_DIR "."
#endif

namespace {

using namespace zl::sample;

const SampleCommandLine command_line = {
    "text_sample", "text_sample <picture.png> [font folder]",
    "Draws English and Hangul text in every style (plain, bold, inverse,\n"
    "underline, outline, shade, shadow), with colour steps and wrapping, and\n"
    "saves the screen as a 320 x 200 PNG picture. The font folder holds\n"
    "english.fnt and hangul.fnt; it defaults to the build's fonts folder.\n"
    "\n"
    ZL_SAMPLE_EXIT_STATUSES};

// Text in the library's bytes; the sample's own strings always convert.
std::string johab(const char* utf8) {
    char out[TEXT_BUFFER_SIZE];
    std::size_t at = 0;
    if (!text_from_utf8(utf8, out, sizeof out, &at)) {
        std::fprintf(stderr, "text_sample: cannot convert \"%s\" at byte %zu\n", utf8, at);
        return "?";
    }
    return out;
}

void make_palette(Palette p) {
    auto set = [&](int i, int r, int g, int b) {
        p[3 * i] = static_cast<uint8_t>(r);
        p[3 * i + 1] = static_cast<uint8_t>(g);
        p[3 * i + 2] = static_cast<uint8_t>(b);
    };
    for (int i = 0; i < 256; ++i) set(i, 0, 0, 0);
    set(0, 2, 4, 12);     // background
    set(1, 63, 63, 63);   // white
    set(2, 63, 52, 20);   // amber
    set(3, 30, 50, 63);   // sky
    set(4, 40, 63, 40);   // green
    set(5, 63, 30, 40);   // rose
    set(6, 50, 50, 56);   // light grey
    set(7, 20, 24, 40);   // slate
    set(8, 20, 22, 44);   // shadow
    set(9, 50, 12, 26);   // crimson
    for (int k = 0; k < 16; ++k) {
        set(32 + k, 63, 4 * k, 0);                   // red to yellow
        set(48 + k, 4 * k, 4 * k + 3 > 63 ? 63 : 4 * k + 3, 63);  // blue to white
    }
}

// A line of text in one style. Outline, shade and shadow draw only what they
// add around or behind the letters, so the plain letters go over them in a
// second colour (0: none), as such text is used.
struct Line {
    int style;
    int colour;
    const char* label;
    int letters = 0;
};

}  // namespace

namespace {

int sample_main(int argc, char** argv) {
    start_sample(argc, argv, command_line);
    if (argc < 2 || argc > 3 || argv[1][0] == '-') usage_error(command_line);
    const std::string fonts = argc == 3 ? argv[2] : ZL_FONT_DIR;
    refuse_own_input(command_line.name, argv[1], {fonts + "/english.fnt", fonts + "/hangul.fnt"});
    if (!load_english_font((fonts + "/english.fnt").c_str()) || !load_hangul_font((fonts + "/hangul.fnt").c_str())) {
        std::fprintf(stderr, "text_sample: cannot open the font files in %s\n", fonts.c_str());
        return 1;
    }
    if (!gfx_init()) {
        gfx_shutdown();
        std::fprintf(stderr, "text_sample: not enough memory for the page\n");
        return 1;
    }
    Palette palette;
    make_palette(palette);
    set_palette(palette);
    clear_page(0);

    const Line lines[] = {
        {0, 1, "Plain 보통 글씨"},
        {STYLE_BOLD, 2, "Bold 굵은 글씨"},
        {STYLE_INVERSE, 3, "Inverse 반전"},
        {STYLE_UNDERLINE, 4, "Underline 밑줄"},
        {STYLE_OUTLINE, 9, "Outline 윤곽선", 1},
        {STYLE_SHADE, 7, "Shade 음영", 1},
        {STYLE_SHADOW, 8, "Shadow 그림자", 3},
        {STYLE_BOLD | STYLE_UNDERLINE, 2, "Bold+Underline 굵게 밑줄"},
    };
    int16_t y = 0;
    for (const Line& l : lines) {
        set_text_style(l.style);
        gprintf(4, y, l.colour, "%s", johab(l.label).c_str());
        if (l.letters) {
            set_text_style(0);
            gprintf(4, y, l.letters, "%s", johab(l.label).c_str());
        }
        y = static_cast<int16_t>(y + 16);
    }

    // Colour steps: each glyph row one palette entry further, red at the top
    // to yellow at the bottom; and back, yellow to red.
    set_text_style(0);
    set_colour_step(1);
    gprintf(4, y, 32, "%s", johab("Colour steps 색 단계").c_str());
    set_colour_step(-1);
    gprintf(200, y, 47, "%s", johab("거꾸로 back").c_str());
    set_colour_step(0);
    y = static_cast<int16_t>(y + 20);

    // Wrapping inside a window in the lower part of the page.
    set_clip(4, y, 315, 199);
    set_wrap(1, nullptr);
    gprintf(4, y, 4, "%s",
            johab("Wrapping: 긴 글은 창의 오른쪽 끝에서 다음 줄로 넘어갑니다. "
                  "The quick brown fox jumps over the lazy dog.").c_str());
    set_wrap(0, nullptr);
    set_clip(0, 0, 319, 199);

    show_page(0, 1);
    const bool saved =
        replace_file(argv[1], [](std::FILE* stream) { return zl::platform::write_screen_png(stream) == 1; });
    gfx_shutdown();
    if (!saved) {
        std::fprintf(stderr, "text_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return zl::sample::run_main("text_sample", sample_main, argc, argv); }
