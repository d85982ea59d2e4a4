// grptool's commands: each reads group files with the library's own
// operations and writes every output through a temporary file, so a failed
// run leaves nothing half-written under a requested name.
#include "tools/grptool/grptool.h"
#include "tools/grptool/format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/grp/grp.h"
#include "media/pcx/pcx.h"
#include "platform/display.h"
#include "tools/common/args.h"
#include "tools/common/commands.h"
#include "tools/common/container.h"
#include "tools/common/output.h"
#include "tools/common/png_io.h"
#include "platform/os_file.h"

namespace {

using namespace zl::tools;
namespace fs = std::filesystem;

// Heads every message printed by fail, and is also the name group_files carries.
constexpr const char* tool = "grptool";
// Both picture readers get this as their limit. With its 4-byte head such a picture makes a block
// of 64,004 bytes, below the 65,535 an image can hold, so pack needs no second size check.
constexpr uint32_t largest_picture = 64000;  // pixels of a 320 x 200 page
// The PCX writer is handed coordinates as int16_t, whose largest value this is.
constexpr uint32_t largest_pcx_side = 32767;

void fail(FILE* err, const std::string& text) { report(err, tool, text); }

// Prints the message and hands back the status, so a caller can refuse with a single return
// statement.
int refuse(FILE* err, const std::string& text) {
    fail(err, text);
    return status_refused;
}

std::string size_text(uint32_t w, uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// ---- Reading a group file -----------------------------------------------------

uint16_t head_width(const ContainerItem& item) { return image_block_width(item.head); }
// Width and height are read from the head that take_image stores with each item, so they are known
// even when a scan keeps no pixels.
uint16_t head_height(const ContainerItem& item) { return image_block_height(item.head); }

// Why an image the walk came to cannot be read whole.
std::string image_fault(const GrpItem& item, long file_size) {
    const GrpImageSpan& span = item.span;
    const std::string where = "image " + std::to_string(item.index) + " at offset " + std::to_string(span.offset);
    switch (item.status) {
    case GRP_HEAD_CUT_SHORT:
        return where + " is cut short: the file ends at offset " + std::to_string(file_size) +
               ", inside its 4-byte head";
    // The product is taken in 64 bits, as 65,535 x 65,535 does not fit a 32-bit int. An image of
    // 300 x 300 is reported as 90,004 bytes: 90,000 pixels and the head.
    case GRP_IMAGE_TOO_LARGE:
        return where + " is " + size_text(span.width, span.height) + ", " +
               grouped(uint64_t{span.width} * span.height + IMAGE_BLOCK_HEAD) +
               " bytes as a block: more than an image holds (65,535)";
    // What remains is an image whose head is whole but whose pixels run past the end of the file,
    // so its size can be named.
    default:
        return where + " (" + size_text(span.width, span.height) + ") is cut short: the file ends at offset " +
               std::to_string(file_size);
    }
}

// What take_image needs besides the image itself, passed through grp_each_image as its user
// pointer. The scan belongs to the caller of walk_images and is filled in place.
struct ScanWalk {
    ContainerScan& scan;
    unsigned upto;
    bool keep, keep_going;
};

// Called for each image the walk comes to: 1 asks for the next one, 0 ends the walk. A whole image
// becomes an item; anything else becomes the scan's fault or, when passed over, an entry in its
// dropped list.
int take_image(void* user, const GrpItem* item) {
    auto& walk = *static_cast<ScanWalk*>(user);
    ContainerScan& s = walk.scan;
    if (item->status == GRP_OK) {
        const uint16_t w = item->span.width, h = item->span.height;
        // The head is put together again as the file has it, low byte first: 320 x 200 gives 40 01
        // C8 00 in hex.
        const uint8_t head[IMAGE_BLOCK_HEAD] = {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8),
                                                static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8)};
        // Without `keep` there is no decoded block to hand on, so the item gets a null one.
        // size_t{w} keeps the product out of int arithmetic; 320 x 200 comes to 64,004 bytes.
        add_item(s, item->index, item->span.offset, item->span.end, head, sizeof head,
                 walk.keep ? item->block : nullptr, IMAGE_BLOCK_HEAD + size_t{w} * h);
        return 1;
    }
    s.fault = image_fault(*item, s.file_size);
    s.fault_index = item->index;
    // Only an image that is too large can be passed over, since its head still tells where the
    // next one starts. After one that is cut short there is nothing left to read.
    if (item->status != GRP_IMAGE_TOO_LARGE || !walk.keep_going) return 0;
    // Passed over: the images after it stay reachable.
    s.dropped.push_back(s.fault);
    // The text now stands in `dropped`; left in `fault` as well, it would count as the reason the
    // walk stopped.
    s.fault.clear();
    s.end = item->span.end;
    // Say image 3 of 5 is too large and also runs past the end of the file. Image 4 then cannot
    // exist, so it is reported as the fault, at the file's size as its offset because image 3's
    // own end lies beyond that. If image 3 were the last one wanted, there would be nothing to
    // add.
    if (!item->span.whole && item->index < walk.upto) {
        // The file ends inside it: the next image has not even a head.
        GrpItem next{};
        next.index = item->index + 1;
        next.span.offset = s.file_size;
        next.status = GRP_HEAD_CUT_SHORT;
        s.fault = image_fault(next, s.file_size);
        s.fault_index = next.index;
    }
    return 1;
}

// The images decoded when `keep` asks for their blocks, otherwise passed
// over undecoded. With `keep_going` an image too big to hold is passed over
// and the walk goes on.
int walk_images(const std::string& path, ContainerScan& s, unsigned last, bool keep, bool keep_going) {
    // -1 says the file could not be opened or its header not read, which keeps it apart from the
    // result of the walk returned at the end.
    GroupFile* f = grp_open(path.c_str(), MODE_READ);
    if (!f) return -1;
    s.count = f->count;
    // The palette is copied because f is closed before this function returns. Count and palette
    // are in place before scan_upto is given the scan.
    s.header.assign(f->palette, f->palette + PALETTE_SIZE);
    ScanWalk walk{s, scan_upto(s, last), keep, keep_going};
    // One buffer serves every image in turn and ends with this function, so the bytes of an image
    // have to be copied into the scan before take_image returns. Without `keep` it stays empty and
    // the walk gets a null pointer.
    std::vector<uint8_t> room(keep ? GRP_MAX_BLOCK_SIZE : 0);
    const int whole = grp_each_image(f, walk.upto, keep ? room.data() : nullptr, take_image, &walk);
    grp_close(f);
    return whole;
}

// The column widths match the heading in group_files; change the two together.
void list_row(FILE* out, const ContainerItem& i) {
    std::fprintf(out, "%5u  %5u  %6u  %7ld  %9ld\n", i.index, head_width(i), head_height(i), i.stored, i.offset);
}

// The DAC keeps six bits: a larger component shows as its low six bits.
void palette_warning(const ContainerScan& s, const std::string& path, FILE* err) {
    // The palette follows the signature and the count byte, so component i lies at SIGNATURE_SIZE
    // + 1 + i. With a header of 784 bytes and a palette of 768 it starts at 16: i = 10 is colour
    // 3's green, at offset 26. A value of 70 there shows as 6.
    for (size_t i = 0; i < s.header.size(); ++i)
        if (s.header[i] > 63) {
            fail(err, path + ": warning: colour " + std::to_string(i / 3) + " at offset " +
                          std::to_string(SIGNATURE_SIZE + 1 + i) + " has a component of " +
                          std::to_string(s.header[i]) + ", above 63; it shows as " + std::to_string(s.header[i] & 0x3F));
            // The first one is enough: a palette that is wrong throughout gives one warning, not
            // hundreds.
            break;
        }
}

// ---- Output ---------------------------------------------------------------------

// The image pcx_save_stream_user asks for, row by row.
struct PcxPixels {
    // Points at the first pixel, past the block's head, and borrows the bytes from the item being
    // written.
    const uint8_t* pixels;
    uint16_t width;
};
// The coordinates become size_t before they are multiplied. In a picture 320 wide, x = 5 and y = 2
// give pixel 645.
uint8_t block_pixel(void* user, int16_t x, int16_t y) {
    const auto* image = static_cast<const PcxPixels*>(user);
    return image->pixels[static_cast<size_t>(y) * image->width + static_cast<size_t>(x)];
}

// Serves both write_image and grptool_image_png. The block must hold its head and all the pixels
// the head promises, as no length comes with it.
bool png_of_block(const ImageBlock* block, const uint8_t* palette, std::vector<uint8_t>& png, std::string& error) {
    uint8_t rgb[PALETTE_SIZE];
    for (size_t i = 0; i < PALETTE_SIZE; ++i) rgb[i] = zl::platform::dac_to_8bit(palette[i]);  // as the screen shows it
    return write_indexed_png(image_block_width(block), image_block_height(block), block + IMAGE_BLOCK_HEAD, rgb,
                             png, error);
}

// A PNG is made in memory first, so a picture that cannot be encoded never touches the disk. A PCX
// is streamed into a pending file, which takes the target's name only at commit. Either way the
// item needs its bytes, so the scan must have been made with `keep`.
bool write_image(const ContainerScan& scan, const ContainerItem& image, int form, const std::string& target,
                 bool force, std::string& error) {
    const uint8_t* palette = scan.header.data();
    if (form == GRPTOOL_PNG) {
        std::vector<uint8_t> png;
        if (!png_of_block(image.bytes.data(), palette, png, error)) return false;
        return write_whole_file(target, png, force, error);
    }
    PendingFile file;
    if (!file.create(target, force, error)) return false;
    std::FILE* stream = file.open_stream(error);
    if (!stream) return false;
    const uint16_t width = head_width(image), height = head_height(image);
    PcxPixels pixels{image.bytes.data() + IMAGE_BLOCK_HEAD, width};
    // The corners are inclusive: 320 x 200 is written from 0,0 to 319,199. The casts hold because
    // extract_fault refuses a side of 0, which would give -1 here, and one above 32,767.
    const int saved = pcx_save_stream_user(stream, 0, 0, static_cast<int16_t>(width - 1),
                                           static_cast<int16_t>(height - 1), block_pixel, &pixels, palette);
    // fclose comes first in the condition so that the stream is closed even when saving failed. It
    // also flushes what is still buffered, so a full disk may show up only here, and this has to
    // be known before commit.
    if (std::fclose(stream) != 0 || !saved) {
        error = "cannot write " + target + ": " + system_error();
        return false;
    }
    return file.commit(error);
}

// Depends on the format alone, not on any image: only PNG can be ruled out, when libpng was not
// built in.
std::string cannot_extract(int form) {
    if (form == GRPTOOL_PNG && !png_supported()) return "this program was built without libpng: use --format pcx";
    return "";
}

// Looks at one image's size for the chosen format. write_image relies on these limits and does not
// check them again.
std::string extract_fault(const ContainerItem& image, int form) {
    const uint16_t width = head_width(image), height = head_height(image);
    const std::string what = "image " + std::to_string(image.index) + " is " + size_text(width, height);
    if (width == 0 || height == 0) return what + ": a picture without pixels cannot be written";
    // An image of 40,000 x 1 fits a block but not the PCX writer's coordinates, so it is refused
    // as PCX and accepted as PNG.
    if (form == GRPTOOL_PCX && (width > largest_pcx_side || height > largest_pcx_side))
        return what + ": a PCX picture is at most 32,767 pixels wide and high";
    return "";
}

// Image 7 becomes 007.png; numbers above 999 would simply take more digits. The longest name an
// unsigned can give, 4294967295.png, is 14 characters and fits with its terminator.
std::string index_name(unsigned index, int form) {
    char name[16];
    std::snprintf(name, sizeof name, "%03u.%s", index, form == GRPTOOL_PNG ? "png" : "pcx");
    return name;
}

// Declared early because write_copy, which group_files refers to, needs it; the definition is
// further down with the rest of the writing code.
bool write_group(const std::string& target, const Palette palette, const std::vector<std::vector<uint8_t>>& blocks,
                 bool force, std::string& error);

// The copy holds just the scan's items, so dropped images are left out, and write_group counts the
// images afresh. The palette is handed on as read, components above 63 included. The scan must
// have kept the blocks.
bool write_copy(const ContainerScan& scan, const std::string& target, bool force, std::string& error) {
    std::vector<std::vector<uint8_t>> blocks;
    for (const ContainerItem& i : scan.items) blocks.push_back(i.bytes);
    return write_group(target, scan.header.data(), blocks, force, error);
}

}  // namespace

// The values are matched to ContainerFormat's fields by position, so their order matters. This
// stands outside the unnamed namespace because format.h declares it for the other files, while the
// functions it names can stay private to this one.
const ContainerFormat zl::tools::group_files{tool,
                                  "group file",
                                  "image",
                                  "images",
                                  "file",
                                  GRP_SIGNATURE,
                                  "the palette (it ends at 784)",
                                  GRP_HEADER_SIZE,
                                  library_header_check<GrpHeaderInfo, GrpStatus, grp_check_header>,
                                  walk_images,
                                  "index  width  height    bytes     offset",
                                  list_row,
                                  palette_warning,
                                  cannot_extract,
                                  extract_fault,
                                  index_name,
                                  write_image,
                                  write_copy,
                                  true};

namespace {

// ---- Pictures for pack ----------------------------------------------------------

struct Picture {
    std::string path;
    // Pack refuses a picture that still has a 0 here after loading, so width * height is at least
    // 1 in all later steps.
    uint32_t width = 0, height = 0;
    bool indexed = true;        // PCX and palette PNG; otherwise the pixels are colours
    std::vector<uint8_t> pixels;  // colour indices, or 8-bit RGBA when not indexed
    Palette palette{};       // 0-63, as the group file holds it
    unsigned colours = 256;  // entries of its palette (a PNG's may have fewer)
    std::vector<uint8_t> alpha;  // indexed PNG: the alpha of its first entries; the rest are opaque
    // For indexed pictures only. load_picture marks every index that occurs, then check_indexed
    // rebuilds the marks without the transparent ones; pixel_colour and onto_palette rely on that
    // second state.
    bool used[256] = {};     // colours its opaque pixels use
};

// Lets the PCX decoder read from a stdio stream. A short count may mean the end of the file or a
// failed read; load_pcx asks ferror which it was.
size_t read_from_file(void* user, uint8_t* buffer, size_t size) {
    return std::fread(buffer, 1, size, static_cast<FILE*>(user));
}

bool load_pcx(Picture& p, std::string& error) {
    FILE* f = zl::os::os_fopen(p.path.c_str(), "rb");
    if (!f) {
        error = "cannot open: " + system_error();
        return false;
    }
    PcxReader reader{read_from_file, f};
    PcxInfo info{};
    // The size is not known before decoding, so the buffer starts at the limit and its length goes
    // to the decoder as the capacity.
    p.pixels.assign(largest_picture, 0);
    const PcxStatus status = pcx_decode(&reader, &info, p.palette, p.pixels.data(), p.pixels.size());
    // Must be asked before fclose, after which the stream can no longer be used.
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    switch (status) {
    case PCX_OK: break;
    case PCX_NOT_FOUND: error = "cannot open"; return false;
    case PCX_NOT_256_COLOURS:
        error = "not a 256-colour PCX picture (8 bits per pixel, one plane, run-length coded)";
        return false;
    case PCX_BAD_SIZE:
        error = "the PCX picture's size is wrong: " + std::to_string(info.width) + " x " +
                std::to_string(info.height) + ", " + std::to_string(info.bytes_per_line) + " bytes per row";
        return false;
    case PCX_TOO_LARGE:
        error = "the picture is " + size_text(static_cast<uint16_t>(info.width), static_cast<uint16_t>(info.height)) +
                ": more than the 64,000 pixels an image holds";
        return false;
    case PCX_CUT_SHORT:
        // A failed read and a file that ends early both reach the decoder as too few bytes; the
        // flag taken above tells them apart.
        error = read_error ? "cannot read: " + system_error()
                           : "the PCX file is cut short (its pixels or its 769-byte palette tail are missing)";
        return false;
    }
    p.width = static_cast<uint32_t>(info.width);
    p.height = static_cast<uint32_t>(info.height);
    // Cuts the buffer down to the picture: 320 x 100 keeps 32,000 of the 64,000 bytes. block_of
    // takes its length from this vector, so no spare bytes may remain.
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    return true;
}

bool load_png(Picture& p, std::string& error) {
    PngPicture png;
    std::string detail;
    // The limit goes along, so a picture with too many pixels comes back as too_large; each
    // outcome but ok ends here with its own message.
    switch (read_png(p.path, largest_picture, png, detail)) {
    case PngRead::ok: break;
    case PngRead::cannot_open: error = "cannot open: " + detail; return false;
    case PngRead::not_png: error = "not a PNG file"; return false;
    case PngRead::unsupported: error = "cannot read PNG pictures: " + detail; return false;
    case PngRead::damaged: error = "the PNG file is damaged: " + detail; return false;
    case PngRead::too_large:
        error = "the picture is " + detail + ": more than the 64,000 pixels an image holds";
        return false;
    }
    p.width = png.width;
    p.height = png.height;
    p.indexed = png.indexed;
    p.pixels = std::move(png.pixels);
    // Three bytes an entry: a PNG with 16 colours has 48 bytes and gives 16. check_indexed refuses
    // pixels at or above this number, and the palette entries beyond it stay 0.
    p.colours = static_cast<unsigned>(png.palette.size() / 3);
    p.alpha = std::move(png.alpha);
    // 8-bit components to the display's 6 bits, as PCX palettes are read.
    for (size_t i = 0; i < png.palette.size() && i < PALETTE_SIZE; ++i)
        p.palette[i] = static_cast<uint8_t>(png.palette[i] >> 2);
    return true;
}

// The kind of picture is told from the first bytes, never from the file's name. The file is closed
// again after that look, and the chosen loader opens it anew by its path.
bool load_picture(Picture& p, std::string& error) {
    FILE* f = zl::os::os_fopen(p.path.c_str(), "rb");
    if (!f) {
        error = "cannot open: " + system_error();
        return false;
    }
    std::vector<uint8_t> head(SIGNATURE_SIZE, 0);
    // Shrinks the head to the bytes really read, so a short or empty file is seen as such by the
    // tests below.
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    bool ok;
    // The length is tested first, as memcmp would otherwise read past a short head. Group files
    // get their own message because they are easily given by mistake.
    if (head.size() == SIGNATURE_SIZE && std::memcmp(head.data(), GRP_SIGNATURE, SIGNATURE_SIZE) == 0) {
        error = "a group file, not a picture ('grptool extract' gives its images as pictures)";
        return false;
    }
    // PNG is tried first, then PCX by its leading byte 0x0A; the head must not be empty before
    // that byte is looked at.
    if (looks_like_png(head))
        ok = load_png(p, error);
    else if (!head.empty() && head[0] == 0x0A)
        ok = load_pcx(p, error);
    else {
        error = "neither a PCX nor a PNG picture";
        return false;
    }
    if (ok && (p.width == 0 || p.height == 0)) {
        error = "the picture holds no pixels";
        return false;
    }
    // A first marking that counts transparent entries too; check_indexed corrects it once the key
    // is known.
    if (ok && p.indexed)
        for (uint8_t v : p.pixels) p.used[v] = true;
    return ok;
}

// Colours 10,20,30 and 12,20,27 are 4 + 0 + 9 = 13 apart. At 6 bits a component the largest
// distance is 3 x 63 x 63 = 11,907, far from overflowing.
uint32_t colour_distance(const uint8_t* a, const uint8_t* b) {
    uint32_t d = 0;
    for (int c = 0; c < 3; ++c) {
        const int e = int{a[c]} - int{b[c]};
        d += static_cast<uint32_t>(e * e);
    }
    return d;
}

// The nearest colour of `palette` by squared distance of the 6-bit
// components; on a tie the lowest index. Index `skip` (the colour key) is
// never chosen.
uint8_t nearest_colour(const Palette palette, const uint8_t* colour, int skip = -1) {
    unsigned best = 0;
    // Larger than any distance, so the first entry that is not skipped is always taken.
    uint32_t best_distance = UINT32_MAX;
    for (unsigned i = 0; i < 256; ++i) {
        // With the default of -1 no index matches and all 256 entries are candidates.
        if (static_cast<int>(i) == skip) continue;
        const uint32_t d = colour_distance(palette + i * 3, colour);
        // Strictly less, so on a tie the lower index found earlier stays.
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return static_cast<uint8_t>(best);
}

std::string rgb_text(const uint8_t* c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// ---- Pictures of colours (PNG that is not indexed) -----------------------------

const char* const quantise_hint =
    "a quantising tool makes one, e.g. 'convert IN.png -colors 256 PNG8:OUT.png' (ImageMagick) or "
    "'pngquant 256 IN.png'";

// Red, green and blue at 6 bits each as one number below 2^18.
uint32_t colour_code(const uint8_t* c) { return uint32_t{c[0]} << 12 | uint32_t{c[1]} << 6 | c[2]; }

// Drops the low two bits: 255 becomes 63, and 128 to 131 all become 32. Colours that differ only
// in those bits therefore count as one.
void colour_of_rgba(const uint8_t* rgba, uint8_t* c) {
    for (int i = 0; i < 3; ++i) c[i] = static_cast<uint8_t>(rgba[i] >> 2);
}

// A group file holds opaque pixels and, in the colour key's index, fully
// transparent ones; nothing in between.
bool check_alpha(const Picture& p, int key, std::string& error) {
    size_t partly = 0, clear = 0;
    // Starts at 3 and goes by 4 to visit the alpha byte of each RGBA pixel.
    for (size_t i = 3; i < p.pixels.size(); i += 4) {
        if (p.pixels[i] == 0)
            ++clear;
        else if (p.pixels[i] != 255)
            ++partly;
    }
    // Reported ahead of fully transparent pixels, because no --key can help with these.
    if (partly > 0) {
        error = counted(partly, "pixel is", "pixels are") +
                " partly transparent (alpha neither 0 nor 255); an image holds opaque pixels and, with "
                "--key INDEX, fully transparent ones: 'convert IN.png -channel A -threshold 50% OUT.png' "
                "(ImageMagick) makes every pixel one or the other";
        return false;
    }
    if (clear > 0 && key < 0) {
        error = counted(clear, "pixel is", "pixels are") +
                " fully transparent; --key INDEX names the colour index they take";
        return false;
    }
    return true;
}

// An indexed picture as the group file can hold it: every index within its
// palette, and transparency as in a picture of colours (check_alpha): the
// pixels of fully transparent entries take the key's index, which no opaque
// pixel may then use; partly transparent ones are refused. Marks the colours
// its opaque pixels use.
bool check_indexed(Picture& p, int key, std::string& error) {
    // Each pixel adds to at most one count. The index is tested first, so one beyond the palette
    // is not also taken for an opaque pixel on the key.
    size_t beyond = 0, partly = 0, clear = 0, on_key = 0;
    for (uint8_t v : p.pixels) {
        // The alpha list may be shorter than the palette; entries past its end are opaque.
        const uint8_t a = v < p.alpha.size() ? p.alpha[v] : 255;
        if (v >= p.colours)
            ++beyond;
        else if (a == 0)
            ++clear;
        else if (a != 255)
            ++partly;
        else if (v == key)
            ++on_key;
    }
    if (beyond > 0) {
        error = counted(beyond, "pixel uses a colour index", "pixels use colour indices") + " beyond the " +
                counted(p.colours, "colour", "colours") + " of its palette";
        return false;
    }
    // This is exactly what check_alpha refuses, so the call below always returns false and is made
    // for its message. The pixels it gets are black with the right alpha, as only alpha is looked
    // at.
    if (partly > 0 || (clear > 0 && key < 0)) {
        std::vector<uint8_t> rgba;  // the same counts and words as a picture of colours
        for (uint8_t v : p.pixels) rgba.insert(rgba.end(), {0, 0, 0, v < p.alpha.size() ? p.alpha[v] : uint8_t{255}});
        Picture colours;
        colours.pixels = std::move(rgba);
        return check_alpha(colours, key, error);
    }
    // With --key 5, opaque pixels of colour 5 would become indistinguishable from the transparent
    // ones in the file. When nothing is transparent there is no clash, and colour 5 may be used.
    if (clear > 0 && on_key > 0) {
        error = counted(on_key, "opaque pixel uses", "opaque pixels use") + " colour index " + std::to_string(key) +
                ", which --key gives the fully transparent ones";
        return false;
    }
    // The marks from load_picture include transparent entries, so they are dropped and made again
    // from the opaque pixels.
    std::fill(std::begin(p.used), std::end(p.used), false);
    // Transparent pixels move to the key's index, which stays unmarked because the check above
    // found no opaque pixel on it. That is how pixel_colour recognises them later.
    for (uint8_t& v : p.pixels) {
        if (v < p.alpha.size() && p.alpha[v] == 0)
            v = static_cast<uint8_t>(key);
        else
            p.used[v] = true;
    }
    return true;
}

// The colour of pixel `i` of a picture at 6 bits, or false for a transparent one.
bool pixel_colour(const Picture& p, size_t i, uint8_t* c) {
    if (p.indexed) {
        if (!p.used[p.pixels[i]]) return false;  // a transparent entry's pixel, given the key's index
        std::memcpy(c, p.palette + p.pixels[i] * 3, 3);
        return true;
    }
    // Alpha is 0 or 255 by now, as check_alpha has refused the rest, so anything but 0 is opaque.
    // The colour under a transparent pixel is ignored.
    if (p.pixels[i * 4 + 3] == 0) return false;
    colour_of_rgba(&p.pixels[i * 4], c);
    return true;
}

// The one palette of the pictures' own colours, exactly: each colour not
// seen before, in the order the pictures are given and their pixels row by
// row, takes the next free index from 0 (the key's index left out); entries
// left over are black. Then every pixel becomes its colour's index, a
// transparent one the key's. Refused, with the count of colours, when they
// do not fit.
bool palette_of_colours(std::vector<Picture>& pictures, int key, Palette palette, std::string& error) {
    // One slot for each of the 262,144 possible 6-bit colours: -1 not seen yet, -2 seen but
    // without room, 0 or more its index.
    std::vector<int16_t> index_of(1u << 18, -1);
    // A key takes one of the 256 indices for itself.
    const unsigned room = key >= 0 ? 255 : 256;
    unsigned next = 0;
    size_t colours = 0;
    std::string first_over;
    std::memset(palette, 0, PALETTE_SIZE);
    for (const Picture& p : pictures) {
        const size_t n = static_cast<size_t>(p.width) * p.height;
        for (size_t i = 0; i < n; ++i) {
            uint8_t c[3];
            if (!pixel_colour(p, i, c)) continue;
            // A reference, so the assignments below mark the colour in the table. Colour 1,2,3 has
            // the code 4096 + 128 + 3 = 4227.
            int16_t& slot = index_of[colour_code(c)];
            if (slot != -1) continue;
            // Counting goes on past the limit so that the message can give the full number;
            // first_over names the picture in which the limit was passed.
            if (++colours > room) {
                slot = -2;  // counted, has no index
                if (first_over.empty()) first_over = p.path;
                continue;
            }
            // Steps over the key: with --key 3 the colours take 0, 1, 2, 4 and so on. With 255
            // colours at most, the last index is still no higher than 255.
            if (static_cast<int>(next) == key) ++next;
            slot = static_cast<int16_t>(next);
            std::memcpy(palette + next * 3, c, 3);
            ++next;
        }
    }
    if (colours > room) {
        error = first_over + ": the pictures use " + grouped(colours) +
                " colours (6 bits a component, as the palette holds them), more than the " + std::to_string(room) +
                " of a group file's one palette" + (key >= 0 ? " beside the --key index" : "") + "; " +
                quantise_hint;
        return false;
    }
    // A second pass, made only once all colours have fitted, so every opaque pixel finds an index
    // from 0 to 255 in the table. Transparent pixels occur only with a key, as the earlier checks
    // refuse them without one.
    for (Picture& p : pictures) {
        const size_t n = static_cast<size_t>(p.width) * p.height;
        std::vector<uint8_t> indices(n);
        for (size_t i = 0; i < n; ++i) {
            uint8_t c[3];
            indices[i] = pixel_colour(p, i, c) ? static_cast<uint8_t>(index_of[colour_code(c)])
                                               : static_cast<uint8_t>(key);
        }
        // Replaced after the whole picture has been read, because pixel_colour still needs the old
        // pixels. From here on they refer to the shared palette, not to p.palette.
        p.pixels = std::move(indices);
        p.indexed = true;
    }
    return true;
}

// A picture onto the palette the first picture gave. Indexed: only the
// colours its pixels use need to agree. Colours: each takes the lowest index
// of that colour (never the key's; transparent pixels take the key). Either
// way --remap sends a colour the palette lacks to its nearest one.
bool onto_palette(Picture& p, const Palette palette, bool remap, int key, FILE* out, std::string& error) {
    // Counts colours, not pixels, in both branches.
    unsigned moved = 0;
    if (p.indexed) {
        int differs = -1;
        for (unsigned c = 0; c < 256 && differs < 0; ++c)
            if (p.used[c] && std::memcmp(p.palette + c * 3, palette + c * 3, 3) != 0) differs = static_cast<int>(c);
        // Every colour in use has the same value in both palettes, so the pixels can stay as they
        // are. The first picture always leaves here, being compared with its own palette.
        if (differs < 0) return true;
        if (!remap) {
            error = p.path + ": its palette differs from the first picture's (colour " + std::to_string(differs) +
                    " is " + rgb_text(p.palette + differs * 3) + " here, " + rgb_text(palette + differs * 3) +
                    " there, 0-63 each); --remap maps its pixels to the nearest colours of the first palette";
            return false;
        }
        // Starts with each index mapped to itself; only colours that are used and differ get
        // another. Transparent pixels keep the key's index, since it is not marked as used.
        uint8_t map[256];
        for (unsigned c = 0; c < 256; ++c) {
            map[c] = static_cast<uint8_t>(c);
            if (!p.used[c] || std::memcmp(p.palette + c * 3, palette + c * 3, 3) == 0) continue;
            map[c] = nearest_colour(palette, p.palette + c * 3);
            ++moved;
        }
        for (uint8_t& v : p.pixels) v = map[v];
    } else {
        std::vector<int16_t> index_of(1u << 18, -1);
        // Walks down from 255 so that, of equal colours, the lowest index is written last and
        // stays: black at 200 and at 0 gives 0. The key's entry is left out, so no opaque pixel
        // can match it.
        for (int i = 255; i >= 0; --i)
            if (i != key) index_of[colour_code(palette + i * 3)] = static_cast<int16_t>(i);
        const size_t n = static_cast<size_t>(p.width) * p.height;
        std::vector<uint8_t> indices(n);
        std::string missing;
        for (size_t i = 0; i < n; ++i) {
            uint8_t c[3];
            if (!pixel_colour(p, i, c)) {
                indices[i] = static_cast<uint8_t>(key);
                continue;
            }
            int16_t& slot = index_of[colour_code(c)];
            // The answer is stored in the table, so each missing colour is counted and searched
            // for only once. Without --remap the 0 merely marks it as counted; the indices are
            // thrown away by the refusal below.
            if (slot < 0) {
                if (missing.empty()) missing = rgb_text(c);
                ++moved;
                slot = remap ? nearest_colour(palette, c, key) : 0;
            }
            indices[i] = static_cast<uint8_t>(slot);
        }
        if (moved > 0 && !remap) {
            error = p.path + ": " + counted(moved, "colour", "colours") + " of it " + (moved == 1 ? "is" : "are") +
                    " not in the first picture's palette (the first is " + missing +
                    ", 0-63 each); --remap maps them to its nearest colours";
            return false;
        }
        // Comes after the refusal, so a picture that is turned down keeps its own pixels.
        p.pixels = std::move(indices);
        p.indexed = true;
    }
    if (moved > 0)
        std::fprintf(out, "%s: %u colour%s mapped to the nearest of the palette\n", p.path.c_str(), moved,
                     moved == 1 ? "" : "s");
    return true;
}

// ---- Writing a group file ---------------------------------------------------

// The images as a new group file at `target`.
bool write_group(const std::string& target, const Palette palette, const std::vector<std::vector<uint8_t>>& blocks,
                 bool force, std::string& error) {
    // The function passed in fills the stream write_container opens for it; false tells it that
    // writing failed, with errno holding the reason.
    return write_container(target, force, error, [&](std::FILE* stream) {
        GroupFile* g = grp_open_stream(stream, MODE_CREATE);
        if (!g) return false;
        std::memcpy(g->palette, palette, PALETTE_SIZE);
        // No length is passed with a block: its head gives the size, so head and pixels must
        // agree, as block_of makes them.
        for (const auto& block : blocks) {
            if (!grp_write_image(g, block.data())) {
                const int why = errno;  // the reason, not the close's
                grp_close(g);
                errno = why;
                return false;
            }
            // Raised only once the image is written. One byte is enough, because pack refuses more
            // than 255 pictures and a repaired copy has no more images than its source counted.
            g->count = static_cast<uint8_t>(g->count + 1);
        }
        // A failed close means the file may not be whole, so its result decides whether the
        // writing succeeded.
        return grp_close(g) != 0;
    });
}

// Expects one byte a pixel. Both sides fit 16 bits, because a picture of at most 64,000 pixels and
// no empty side is at most 64,000 wide or high. 320 is stored as 40 01 in hex.
std::vector<uint8_t> block_of(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> block(IMAGE_BLOCK_HEAD + pixels.size());
    block[0] = static_cast<uint8_t>(width & 0xFF);
    block[1] = static_cast<uint8_t>(width >> 8);
    block[2] = static_cast<uint8_t>(height & 0xFF);
    block[3] = static_cast<uint8_t>(height >> 8);
    std::copy(pixels.begin(), pixels.end(), block.begin() + IMAGE_BLOCK_HEAD);
    return block;
}

}  // namespace

extern "C" {

int grptool_list(const char* path, FILE* out, FILE* err) { return container_list(group_files, path, out, err); }

int grptool_check(const char* path, FILE* out, FILE* err) { return container_check(group_files, path, out, err); }

// Passes everything on to the kit, which comes back to this file through group_files for the
// names, the size checks and the writing.
int grptool_extract(const char* path, const unsigned* indices, size_t count, const char* dir,
                    GrptoolFormat format, int force, FILE* out, FILE* err) {
    return container_extract(group_files, path, indices, count, dir, format, force != 0, out, err);
}

// Works in three stages: load and check every picture, bring all of them onto one palette, then
// write. Each refusal before the last stage leaves the output untouched.
int grptool_pack(const char* out_path, const char* const* inputs, size_t count, int remap, int key, int force,
                 FILE* out, FILE* err) {
    if (count > GRP_MAX_IMAGES)
        return refuse(err, std::to_string(count) + " pictures: a group file holds at most 255");
    // Asked before any picture is loaded, so an output that cannot be written is refused at once.
    const std::string fault = container_output_fault(group_files, out_path, force != 0);
    if (!fault.empty()) return refuse(err, fault);
    // The command line passes -1 to 255, but other callers may pass more; such a key counts as
    // none, as a negative one does.
    if (key > 255) key = -1;
    std::vector<Picture> pictures(count);
    for (size_t n = 0; n < count; ++n) {
        Picture& p = pictures[n];
        p.path = inputs[n];
        std::string error;
        // Without this test --force could replace one of the pictures being packed.
        if (same_file(p.path, out_path))
            return refuse(err, p.path + ": is also the output; write the group file under another name");
        // Each kind has its own check. check_indexed also rewrites the pixels and marks, so it has
        // to run before the palette steps below.
        if (!load_picture(p, error) || (!p.indexed && !check_alpha(p, key, error)) ||
            (p.indexed && !check_indexed(p, key, error)))
            return refuse(err, p.path + ": " + error);
    }
    Palette palette{};
    std::string error;
    // The first picture alone decides: if it is a picture of colours, the palette is built from
    // all of them; if it is indexed, its palette stands and the others have to fit it. The count
    // is tested first, as an empty list has no pictures[0].
    if (count > 0 && !pictures[0].indexed) {
        if (!palette_of_colours(pictures, key, palette, error)) return refuse(err, error);
    } else {
        if (count > 0) std::memcpy(palette, pictures[0].palette, PALETTE_SIZE);
        for (Picture& p : pictures)
            if (!onto_palette(p, palette, remap != 0, key, out, error)) return refuse(err, error);
    }
    // Must wait until here, when every picture holds indices; RGBA pixels would give blocks four
    // times too long.
    std::vector<std::vector<uint8_t>> blocks;
    for (const Picture& p : pictures) blocks.push_back(block_of(p.width, p.height, p.pixels));
    if (!write_group(out_path, palette, blocks, force != 0, error))
        return refuse(err, error);
    std::fprintf(out, "%s: %s\n", out_path, counted(blocks.size(), "image", "images").c_str());
    return status_ok;
}

int grptool_repair(const char* path, const char* out_path, int force, FILE* out, FILE* err) {
    return container_repair(group_files, path, out_path, force != 0, out, err);
}

// For C callers that want the PNG in memory: 1 with a malloc'ed buffer they release with
// grptool_free, or 0. When an argument is null or encoding fails, data and size are not written.
int grptool_image_png(const ImageBlock* block, const uint8_t* palette, uint8_t** data, size_t* size) {
    std::vector<uint8_t> png;
    std::string error;
    // The null tests come first, so png_of_block always gets a block and a palette.
    if (!block || !palette || !data || !size || !png_of_block(block, palette, png, error)) return 0;
    return copy_to_malloc(png, data, size) ? 1 : 0;
}

// Frees the buffer with the same C library that allocated it; null is allowed, as free accepts it.
void grptool_free(void* data) { std::free(data); }

}  // extern "C"
