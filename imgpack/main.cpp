// IMGPACK: stores a 256-colour PCX picture as the next image of a group file.
//
//   IMGPACK <Option> <GRP file> <PCX file>     option C creates, A appends
//
// The picture is decoded into the frame buffer, clipped to the page, captured
// with get_block and appended to the group file, whose palette becomes the
// picture's. The PCX file is checked whole before the group file is opened,
// so a refused picture leaves an existing group file as it was.
#include <cstdint>
#include <cstdlib>

#include "media/gfx/gfx.h"
#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "platform/console.h"
#include "platform/hw.h"

namespace {

constexpr uint32_t picture_buffer_size = PAGE_SIZE + IMAGE_BLOCK_HEAD;  // a full page as an ImageBlock
constexpr int32_t largest_picture = PAGE_SIZE;                        // pixels the buffer holds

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
    case PCX_CUT_SHORT: break;
    }
    if (int32_t{info.width} * info.height > largest_picture) fatal_error("PCX picture is too large.");
    if (status == PCX_CUT_SHORT) fatal_error("PCX file reading error.");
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
    // Row by row: the same pixels, to the same places, as pcx_load with
    // put_pixel, without a call per pixel.
    if (!pcx_load_rows(pcx_path, 0, 0, put_pixel_row)) fatal_error("PCX file reading error.");
    int16_t width = 0, height = 0;
    if (!pcx_read_size(pcx_path, &width, &height)) fatal_error("PCX file reading error.");
    // The file was checked above; a file changed since then must not
    // overrun the buffer either.
    if (width <= 0 || height <= 0 || int32_t{width} * height > largest_picture)
        fatal_error("PCX file reading error.");
    get_block(0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1), picture);

    if (!grp_write_image(group, picture)) fatal_error("GRP file writting error.");
    group->count = static_cast<uint8_t>(group->count + 1);
    far_free(picture);
    if (!grp_close(group)) fatal_error("GRP file writting error.");
    gfx_shutdown();

    console_set_attribute(7);
    console_write("Converting completed.\r\n");
    return 0;
}
