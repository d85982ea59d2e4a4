// IMGPACK: stores a 256-colour PCX picture as the next image of a group file.
//
//   IMGPACK <Option> <GRP file> <PCX file>     option C creates, A appends
//
// The picture file is opened and read once: one pass checks it whole and
// decodes it straight into the picture buffer, at its own size, before the
// group file is opened, so a refused picture leaves an existing group file as
// it was. The buffer then holds what decoding into the frame buffer and
// get_block would give for a picture within the page, and every pixel of a
// picture of up to 64,000 pixels that is wider or taller than the page.
#include <cstdint>
#include <cstring>

#include "media/gfx/gfx.h"
#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "platform/console.h"
#include "platform/hw.h"
#include "tools/common/converter.h"

namespace {

using namespace zl::converter;

const ConverterTexts texts{
    "imgpack",
    "\r\nIMGPACK                             ",
    "USAGE : IMGPACK <Option> <GRP file> <PCX file>\r\n",
    "                 C : Create\r\n",
    "                 A : Append\r\n",
    "\r\nStores a 256-colour PCX picture of up to 64,000 pixels as the next\r\n"
    "image of a group file. Exit status 0 on success, 1 on any error.\r\n\r\n"
    "       IMGPACK --help      this text\r\n"
    "       IMGPACK --version   the version\r\n",
};

constexpr uint32_t picture_buffer_size = GFX_PAGE_SIZE + IMAGE_BLOCK_HEAD;  // a full page as an ImageBlock
constexpr size_t largest_picture = GFX_PAGE_SIZE;                          // pixels the buffer holds

[[noreturn]] void fatal_error(const char* message) {
    // Text mode first, so the message is all the screen shows. An open group
    // file is left to the end of the program: its header keeps the count and
    // palette it had when it was opened.
    gfx_shutdown();
    converter_fatal(message);
}

size_t read_descriptor(void* user, uint8_t* buffer, size_t size) {
    const int fd = *static_cast<const int*>(user);
    const long n = zl::os::os_read(fd, buffer, size);
    return n >= 0 ? static_cast<size_t>(n) : 0;  // an error counts as the end: the picture is then cut short
}

// Reads the picture once, checking it whole and decoding it into `picture`
// with its ImageBlock head, and its palette into `palette`; every way in
// which the file cannot give a whole picture that fits the buffer ends the
// run here, as does a group file that is the picture file itself. A picture
// too large is named as such even when its data is also cut short.
void read_picture(const char* pcx_path, const char* grp_path, ImageBlock* picture, uint8_t* palette) {
    int fd = zl::os::os_open(pcx_path, zl::os::OPEN_READ);
    if (fd < 0) fatal_error("PCX file not found.");
    zl::os::FileId id;
    if (zl::os::os_identity(fd, id) && converter_same_file(grp_path, id)) fatal_error("PCX file and GRP file are the same file.");

    const PcxReader reader{read_descriptor, &fd};
    PcxInfo info{};
    const PcxStatus status = pcx_decode(&reader, &info, palette, picture + IMAGE_BLOCK_HEAD, largest_picture);
    zl::os::os_close(fd);
    switch (status) {
    case PCX_OK: break;
    case PCX_NOT_FOUND: fatal_error("PCX file not found.");
    case PCX_NOT_256_COLOURS: fatal_error("PCX file is not 256 colours.");
    case PCX_BAD_SIZE: fatal_error("PCX picture size error.");
    case PCX_TOO_LARGE: fatal_error("PCX picture is too large.");
    case PCX_CUT_SHORT: fatal_error("PCX file reading error.");
    }
    picture[0] = static_cast<uint8_t>(info.width & 0xFF);
    picture[1] = static_cast<uint8_t>(info.width >> 8);
    picture[2] = static_cast<uint8_t>(info.height & 0xFF);
    picture[3] = static_cast<uint8_t>(info.height >> 8);
}

}  // namespace

int main(int argc, char** argv) {
    converter_start(argc, argv, texts);
    const char* grp_path = argv[2];
    const char* pcx_path = argv[3];

    auto* picture = static_cast<ImageBlock*>(far_malloc(picture_buffer_size));
    if (!picture) fatal_error("Out of the memory.");
    if (!gfx_init()) fatal_error("Out of the memory.");

    OpenMode mode;
    if (converter_is_option(argv[1], 'C'))
        mode = MODE_CREATE;
    else if (converter_is_option(argv[1], 'A')) {
        mode = MODE_APPEND;
        grp_enable_mapped_walk();  // the pass to the end reads the file where the system keeps it
    } else
        fatal_error("GRP file open error.");

    Palette palette;
    read_picture(pcx_path, grp_path, picture, palette);

    GroupFile* group = grp_open(grp_path, mode);
    if (!group) fatal_error("GRP file open error.");
    if (group->count >= GRP_MAX_IMAGES) fatal_error("GRP file is full.");
    std::memcpy(group->palette, palette, PALETTE_SIZE);

    if (!grp_write_image(group, picture)) fatal_error("GRP file writting error.");
    group->count = static_cast<uint8_t>(group->count + 1);
    far_free(picture);
    if (!grp_close(group)) fatal_error("GRP file writting error.");
    gfx_shutdown();

    console_set_attribute(7);
    console_write("Converting completed.\r\n");
    return 0;
}
