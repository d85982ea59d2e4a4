// IMGPACK: stores a 256-colour PCX picture as the next image of a group file.
//
//   IMGPACK <Option> <GRP file> <PCX file>     option C creates, A appends
//
// The picture is decoded into the frame buffer, captured with get_block and
// appended to the group file, whose palette becomes the picture's. A picture
// of up to 64,000 pixels that is wider or taller than the page is decoded
// straight into the block instead, so that none of it is lost. The PCX file is checked whole before the group file is opened,
// so a refused picture leaves an existing group file as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/gfx/gfx.h"
#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "platform/console.h"
#include "platform/hw.h"

namespace {

constexpr uint32_t picture_buffer_size = GFX_PAGE_SIZE + IMAGE_BLOCK_HEAD;  // a full page as an ImageBlock
constexpr int32_t largest_picture = GFX_PAGE_SIZE;                        // pixels the buffer holds

[[noreturn]] void fatal_error(const char* message) {
    // Text mode first, so the message is all the screen shows. An open group
    // file is left to the end of the program: its header keeps the count and
    // palette it had when it was opened.
    gfx_shutdown();
    console_set_attribute(7);
    console_printf("\r\n%s\r\n", message);
    std::exit(1);
}

[[noreturn]] void usage() {
    console_set_attribute(15);
    console_write("\r\nIMGPACK                             ");
    console_set_attribute(9);
    console_write("- zorlam -\r\n\r\n");
    console_set_attribute(7);
    console_write("USAGE : IMGPACK <Option> <GRP file> <PCX file>\r\n");
    console_set_attribute(7);
    console_write("                 C : Create\r\n");
    console_set_attribute(7);
    console_write("                 A : Append\r\n");
    std::exit(1);
}

// The whole argument must be the one letter, in either case.
bool is_option(const char* argument, char letter) {
    return argument[0] != '\0' && argument[1] == '\0' &&
           (argument[0] == letter || argument[0] == letter - 'A' + 'a');
}

// Ends the run unless the file is a whole 256-colour picture that fits the
// picture buffer. A picture too large is named as such even when its data
// is also cut short.
void check_picture(const char* path) {
    PcxInfo info{};
    const PcxStatus status = pcx_check(path, &info);
    switch (status) {
    case PCX_NOT_FOUND: fatal_error("PCX file not found.");
    case PCX_NOT_256_COLOURS: fatal_error("PCX file is not 256 colours.");
    case PCX_BAD_SIZE: fatal_error("PCX picture size error.");
    case PCX_OK:
    case PCX_TOO_LARGE:
    case PCX_CUT_SHORT: break;
    }
    if (int32_t{info.width} * info.height > largest_picture) fatal_error("PCX picture is too large.");
    if (status == PCX_CUT_SHORT) fatal_error("PCX file reading error.");
}

// The block that put_block_row fills: the picture at its own size.
ImageBlock* block_rows = nullptr;
int32_t block_width = 0, block_height = 0;

void start_block(ImageBlock* block, int16_t width, int16_t height) {
    block_rows = block;
    block_width = width;
    block_height = height;
    std::memset(block, 255, static_cast<size_t>(block_width * block_height + IMAGE_BLOCK_HEAD));
    block[0] = static_cast<uint8_t>(width & 0xFF);
    block[1] = static_cast<uint8_t>(width >> 8);
    block[2] = static_cast<uint8_t>(height & 0xFF);
    block[3] = static_cast<uint8_t>(height >> 8);
}

// A row sink that stores the picture's pixels (x, y), 0 <= x < width and
// 0 <= y < height, at their places in the block; anything else is dropped.
void put_block_row(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count) {
    if (y < 0 || y >= block_height) return;
    const int32_t first = std::max<int32_t>(x, 0);
    const int32_t last = std::min<int32_t>(int32_t{x} + count - 1, block_width - 1);
    if (first > last) return;
    std::memcpy(block_rows + IMAGE_BLOCK_HEAD + y * block_width + first, pixels + (first - x),
                static_cast<size_t>(last - first + 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) usage();
    const char* grp_path = argv[2];
    const char* pcx_path = argv[3];

    auto* picture = static_cast<ImageBlock*>(far_malloc(picture_buffer_size));
    if (!picture) fatal_error("Out of the memory.");
    if (!gfx_init()) fatal_error("Out of the memory.");

    OpenMode mode;
    if (is_option(argv[1], 'C'))
        mode = MODE_CREATE;
    else if (is_option(argv[1], 'A'))
        mode = MODE_APPEND;
    else
        fatal_error("GRP file open error.");

    check_picture(pcx_path);
    GroupFile* group = grp_open(grp_path, mode);
    if (!group) fatal_error("GRP file open error.");
    if (group->count >= GRP_MAX_IMAGES) fatal_error("GRP file is full.");

    if (!pcx_read_palette(pcx_path, group->palette)) fatal_error("PCX file reading error.");
    int16_t width = 0, height = 0;
    if (!pcx_read_size(pcx_path, &width, &height)) fatal_error("PCX file reading error.");
    // The file was checked above; a file changed since then must not
    // overrun the buffer either.
    if (width <= 0 || height <= 0 || int32_t{width} * height > largest_picture)
        fatal_error("PCX file reading error.");

    if (width <= GFX_PAGE_WIDTH && height <= GFX_PAGE_HEIGHT) {
        // Row by row into the frame buffer: the same pixels, to the same
        // places, as pcx_load with put_pixel, without a call per pixel.
        if (!pcx_load_rows(pcx_path, 0, 0, put_pixel_row)) fatal_error("PCX file reading error.");
        get_block(0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1), picture);
    } else {
        // Wider or taller than the page, yet within the buffer: the frame
        // buffer would lose what lies beyond it, so the rows go straight
        // into the block.
        start_block(picture, width, height);
        if (!pcx_load_rows(pcx_path, 0, 0, put_block_row)) fatal_error("PCX file reading error.");
    }

    if (!grp_write_image(group, picture)) fatal_error("GRP file writting error.");
    group->count = static_cast<uint8_t>(group->count + 1);
    far_free(picture);
    if (!grp_close(group)) fatal_error("GRP file writting error.");
    gfx_shutdown();

    console_set_attribute(7);
    console_write("Converting completed.\r\n");
    return 0;
}
