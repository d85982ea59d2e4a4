// grptool's commands: each reads group files with the library's own
// operations and writes every output through a temporary file, so a failed
// run leaves nothing half-written under a requested name.
#include "tools/grptool/grptool.h"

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
#include "tools/common/output.h"
#include "tools/common/png_io.h"

namespace {

using namespace zl::tools;
namespace fs = std::filesystem;

constexpr const char* tool = "grptool";
constexpr uint32_t largest_picture = 64000;  // pixels of a 320 x 200 page
constexpr uint32_t largest_pcx_side = 32767;

void fail(FILE* err, const std::string& text) { report(err, tool, text); }

int refuse(FILE* err, const std::string& text) {
    fail(err, text);
    return status_refused;
}

std::string size_text(uint32_t w, uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// ---- Reading a group file -----------------------------------------------------

struct Image {
    unsigned index = 0;
    uint16_t width = 0, height = 0;
    long offset = 0, stored = 0;  // where its code begins, and its length with the head
    std::vector<uint8_t> block;   // the ImageBlock, when asked for
};

struct Scan {
    bool readable = false;  // the header was whole and the library opened the file
    std::string fault;      // the first fault, or empty
    unsigned fault_index = 0;  // the image it lies in
    long file_size = 0;
    unsigned count = 0;
    Palette palette{};
    std::vector<Image> images;          // the whole images, in order
    std::vector<std::string> dropped;   // what repair leaves out
    long end = GRP_HEADER_SIZE;         // just after the last counted image read or passed over
    bool all_read = false;              // every counted image was reached
};

// Why the library would not open the file, from its first bytes; empty when
// the header is whole.
std::string header_fault(const std::string& path, long& file_size) {
    GrpHeaderInfo header;
    const GrpStatus status = grp_check_header(path.c_str(), &header);
    if (status == GRP_NOT_FOUND) return "cannot open: " + system_error();
    file_size = header.file_size;
    switch (status) {
    case GRP_NO_SIGNATURE: return "not a group file: no signature \"" GRP_SIGNATURE "\" at offset 0";
    case GRP_NO_COUNT: return "the header is cut short at offset 15, before the image count";
    case GRP_NO_IMAGES: return "the image count at offset 15 is 0";
    case GRP_PALETTE_CUT_SHORT:
        return "the header is cut short at offset " + std::to_string(header.header_bytes) +
               ", inside the palette (it ends at 784)";
    default: return "";
    }
}

// Opens the file for a scan and fills in its header's part of `s`; null with
// `s.fault` set when the header is not whole or the file will not open.
GroupFile* open_for_scan(const std::string& path, Scan& s) {
    s.fault = header_fault(path, s.file_size);
    if (!s.fault.empty()) return nullptr;
    GroupFile* f = grp_open(path.c_str(), MODE_READ);
    if (!f) {
        s.fault = "cannot open: " + system_error();
        return nullptr;
    }
    s.readable = true;
    s.count = f->count;
    std::memcpy(s.palette, f->palette, PALETTE_SIZE);
    return f;
}

// Reads the header and the counted images up to `last` (all when 0). With
// `keep_going` an image too big to hold is passed over and the scan goes on.
Scan scan_file(const std::string& path, unsigned last, bool keep_blocks, bool keep_going) {
    Scan s;
    GroupFile* f = open_for_scan(path, s);
    if (!f) return s;
    const unsigned upto = last == 0 ? s.count : std::min(last, s.count);
    unsigned i = 1;
    for (; i <= upto; ++i) {
        const long at = std::ftell(f->stream);
        const uint16_t size = grp_image_size(f);
        if (size == 0) {
            if (s.file_size - at < IMAGE_BLOCK_HEAD) {
                s.fault = "image " + std::to_string(i) + " at offset " + std::to_string(at) +
                          " is cut short: the file ends at offset " + std::to_string(s.file_size) +
                          ", inside its 4-byte head";
                s.fault_index = i;
                break;
            }
            uint8_t head[IMAGE_BLOCK_HEAD] = {};
            const size_t got = std::fread(head, 1, sizeof head, f->stream);
            std::fseek(f->stream, at, SEEK_SET);
            const uint32_t w = image_block_width(head), h = image_block_height(head);
            s.fault = "image " + std::to_string(i) + " at offset " + std::to_string(at) + " is " + size_text(w, h) +
                      ", " + grouped(uint64_t{w} * h + IMAGE_BLOCK_HEAD) +
                      " bytes as a block: more than an image holds (65,535)";
            s.fault_index = i;
            if (got != sizeof head || !keep_going) break;
            s.dropped.push_back(s.fault);
            s.fault.clear();
            grp_skip_image(f);
            s.end = std::ftell(f->stream);
            continue;
        }
        Image image;
        image.index = i;
        image.offset = at;
        std::vector<uint8_t> block(size);
        const int whole = grp_read_image(f, block.data());
        image.width = image_block_width(block.data());
        image.height = image_block_height(block.data());
        if (!whole) {
            s.fault = "image " + std::to_string(i) + " at offset " + std::to_string(at) + " (" +
                      size_text(image.width, image.height) + ") is cut short: the file ends at offset " +
                      std::to_string(s.file_size);
            s.fault_index = i;
            break;
        }
        s.end = std::ftell(f->stream);
        image.stored = s.end - at;
        if (keep_blocks) image.block = std::move(block);
        s.images.push_back(std::move(image));
    }
    s.all_read = i > s.count;
    grp_close(f);
    return s;
}

// As scan_file for every counted image, without decoding them: a walk over
// their code, as an append makes, that finds the same faults.
Scan walk_file(const std::string& path) {
    Scan s;
    GroupFile* f = open_for_scan(path, s);
    if (!f) return s;
    GrpImageSpan spans[GRP_MAX_IMAGES];
    const unsigned walked = grp_walk_images(f, spans, s.count);
    grp_close(f);
    for (unsigned n = 0; n < walked; ++n) {
        const GrpImageSpan& span = spans[n];
        const unsigned i = n + 1;
        const std::string where = "image " + std::to_string(i) + " at offset " + std::to_string(span.offset);
        s.fault_index = i;
        const GrpStatus status = grp_span_status(&span);
        if (status == GRP_HEAD_CUT_SHORT) {
            s.fault = where + " is cut short: the file ends at offset " + std::to_string(s.file_size) +
                      ", inside its 4-byte head";
            break;
        }
        if (status == GRP_IMAGE_TOO_LARGE) {
            s.fault = where + " is " + size_text(span.width, span.height) + ", " +
                      grouped(uint64_t{span.width} * span.height + IMAGE_BLOCK_HEAD) +
                      " bytes as a block: more than an image holds (65,535)";
            break;
        }
        if (status == GRP_IMAGE_CUT_SHORT) {
            s.fault = where + " (" + size_text(span.width, span.height) +
                      ") is cut short: the file ends at offset " + std::to_string(s.file_size);
            break;
        }
        s.fault_index = 0;
        Image image;
        image.index = i;
        image.offset = span.offset;
        image.width = span.width;
        image.height = span.height;
        image.stored = span.end - span.offset;
        s.end = span.end;
        s.images.push_back(image);
    }
    s.all_read = s.fault.empty() && walked == s.count;
    return s;
}

std::string trailing_warning(const Scan& s) {
    if (!s.all_read || s.fault.size() || s.file_size <= s.end) return "";
    return grouped(static_cast<uint64_t>(s.file_size - s.end)) + " bytes after the last counted image, from offset " +
           std::to_string(s.end);
}

// ---- Output ---------------------------------------------------------------------

// The image pcx_save_stream_user asks for, row by row.
struct PcxPixels {
    const uint8_t* pixels;
    uint16_t width;
};
uint8_t block_pixel(void* user, int16_t x, int16_t y) {
    const auto* image = static_cast<const PcxPixels*>(user);
    return image->pixels[static_cast<size_t>(y) * image->width + static_cast<size_t>(x)];
}

bool png_of_block(const ImageBlock* block, const uint8_t* palette, std::vector<uint8_t>& png, std::string& error) {
    uint8_t rgb[PALETTE_SIZE];
    for (size_t i = 0; i < PALETTE_SIZE; ++i) rgb[i] = zl::platform::dac_to_8bit(palette[i]);  // as the screen shows it
    return write_indexed_png(image_block_width(block), image_block_height(block), block + IMAGE_BLOCK_HEAD, rgb,
                             png, error);
}

bool write_image(const Image& image, const uint8_t* palette, GrptoolFormat format, const std::string& target,
                 bool force, std::string& error) {
    if (format == GRPTOOL_PNG) {
        std::vector<uint8_t> png;
        if (!png_of_block(image.block.data(), palette, png, error)) return false;
        return write_whole_file(target, png, force, error);
    }
    PendingFile file;
    if (!file.create(target, force, error)) return false;
    std::FILE* stream = file.open_stream(error);
    if (!stream) return false;
    PcxPixels pixels{image.block.data() + IMAGE_BLOCK_HEAD, image.width};
    const int saved = pcx_save_stream_user(stream, 0, 0, static_cast<int16_t>(image.width - 1),
                                           static_cast<int16_t>(image.height - 1), block_pixel, &pixels, palette);
    if (std::fclose(stream) != 0 || !saved) {
        error = "cannot write " + target + ": " + system_error();
        return false;
    }
    return file.commit(error);
}

// ---- Pictures for pack ----------------------------------------------------------

struct Picture {
    std::string path;
    uint32_t width = 0, height = 0;
    bool indexed = true;        // PCX and palette PNG; otherwise the pixels are colours
    std::vector<uint8_t> pixels;  // colour indices, or 8-bit RGBA when not indexed
    Palette palette{};       // 0-63, as the group file holds it
    unsigned colours = 256;  // entries of its palette (a PNG's may have fewer)
    std::vector<uint8_t> alpha;  // indexed PNG: the alpha of its first entries; the rest are opaque
    bool used[256] = {};     // colours its opaque pixels use
};

size_t read_from_file(void* user, uint8_t* buffer, size_t size) {
    return std::fread(buffer, 1, size, static_cast<FILE*>(user));
}

bool load_pcx(Picture& p, std::string& error) {
    FILE* f = std::fopen(p.path.c_str(), "rb");
    if (!f) {
        error = "cannot open: " + system_error();
        return false;
    }
    PcxReader reader{read_from_file, f};
    PcxInfo info{};
    p.pixels.assign(largest_picture, 0);
    const PcxStatus status = pcx_decode(&reader, &info, p.palette, p.pixels.data(), p.pixels.size());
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
        error = read_error ? "cannot read: " + system_error()
                           : "the PCX file is cut short (its pixels or its 769-byte palette tail are missing)";
        return false;
    }
    p.width = static_cast<uint32_t>(info.width);
    p.height = static_cast<uint32_t>(info.height);
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    return true;
}

bool load_png(Picture& p, std::string& error) {
    PngPicture png;
    std::string detail;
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
    p.colours = static_cast<unsigned>(png.palette.size() / 3);
    p.alpha = std::move(png.alpha);
    // 8-bit components to the display's 6 bits, as PCX palettes are read.
    for (size_t i = 0; i < png.palette.size() && i < PALETTE_SIZE; ++i)
        p.palette[i] = static_cast<uint8_t>(png.palette[i] >> 2);
    return true;
}

bool load_picture(Picture& p, std::string& error) {
    FILE* f = std::fopen(p.path.c_str(), "rb");
    if (!f) {
        error = "cannot open: " + system_error();
        return false;
    }
    std::vector<uint8_t> head(SIGNATURE_SIZE, 0);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    bool ok;
    if (head.size() == SIGNATURE_SIZE && std::memcmp(head.data(), GRP_SIGNATURE, SIGNATURE_SIZE) == 0) {
        error = "a group file, not a picture ('grptool extract' gives its images as pictures)";
        return false;
    }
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
    if (ok && p.indexed)
        for (uint8_t v : p.pixels) p.used[v] = true;
    return ok;
}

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
    uint32_t best_distance = UINT32_MAX;
    for (unsigned i = 0; i < 256; ++i) {
        if (static_cast<int>(i) == skip) continue;
        const uint32_t d = colour_distance(palette + i * 3, colour);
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

void colour_of_rgba(const uint8_t* rgba, uint8_t* c) {
    for (int i = 0; i < 3; ++i) c[i] = static_cast<uint8_t>(rgba[i] >> 2);
}

// A group file holds opaque pixels and, in the colour key's index, fully
// transparent ones; nothing in between.
bool check_alpha(const Picture& p, int key, std::string& error) {
    size_t partly = 0, clear = 0;
    for (size_t i = 3; i < p.pixels.size(); i += 4) {
        if (p.pixels[i] == 0)
            ++clear;
        else if (p.pixels[i] != 255)
            ++partly;
    }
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
    size_t beyond = 0, partly = 0, clear = 0, on_key = 0;
    for (uint8_t v : p.pixels) {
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
    if (partly > 0 || (clear > 0 && key < 0)) {
        std::vector<uint8_t> rgba;  // the same counts and words as a picture of colours
        for (uint8_t v : p.pixels) rgba.insert(rgba.end(), {0, 0, 0, v < p.alpha.size() ? p.alpha[v] : uint8_t{255}});
        Picture colours;
        colours.pixels = std::move(rgba);
        return check_alpha(colours, key, error);
    }
    if (clear > 0 && on_key > 0) {
        error = counted(on_key, "opaque pixel uses", "opaque pixels use") + " colour index " + std::to_string(key) +
                ", which --key gives the fully transparent ones";
        return false;
    }
    std::fill(std::begin(p.used), std::end(p.used), false);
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
    std::vector<int16_t> index_of(1u << 18, -1);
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
            int16_t& slot = index_of[colour_code(c)];
            if (slot != -1) continue;
            if (++colours > room) {
                slot = -2;  // counted, has no index
                if (first_over.empty()) first_over = p.path;
                continue;
            }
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
    for (Picture& p : pictures) {
        const size_t n = static_cast<size_t>(p.width) * p.height;
        std::vector<uint8_t> indices(n);
        for (size_t i = 0; i < n; ++i) {
            uint8_t c[3];
            indices[i] = pixel_colour(p, i, c) ? static_cast<uint8_t>(index_of[colour_code(c)])
                                               : static_cast<uint8_t>(key);
        }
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
    unsigned moved = 0;
    if (p.indexed) {
        int differs = -1;
        for (unsigned c = 0; c < 256 && differs < 0; ++c)
            if (p.used[c] && std::memcmp(p.palette + c * 3, palette + c * 3, 3) != 0) differs = static_cast<int>(c);
        if (differs < 0) return true;
        if (!remap) {
            error = p.path + ": its palette differs from the first picture's (colour " + std::to_string(differs) +
                    " is " + rgb_text(p.palette + differs * 3) + " here, " + rgb_text(palette + differs * 3) +
                    " there, 0-63 each); --remap maps its pixels to the nearest colours of the first palette";
            return false;
        }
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
    PendingFile file;
    if (!file.create(target, force, error)) return false;
    std::FILE* stream = file.open_stream(error);
    if (!stream) return false;
    GroupFile* g = grp_open_stream(stream, MODE_CREATE);
    if (!g) {
        error = "cannot write " + target + ": " + system_error();
        return false;
    }
    std::memcpy(g->palette, palette, PALETTE_SIZE);
    for (const auto& block : blocks) {
        if (!grp_write_image(g, block.data())) {
            error = "cannot write " + target + ": " + system_error();
            grp_close(g);
            return false;
        }
        g->count = static_cast<uint8_t>(g->count + 1);
    }
    if (!grp_close(g)) {
        error = "cannot write " + target + ": " + system_error();
        return false;
    }
    return file.commit(error);
}

std::vector<uint8_t> block_of(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> block(IMAGE_BLOCK_HEAD + pixels.size());
    block[0] = static_cast<uint8_t>(width & 0xFF);
    block[1] = static_cast<uint8_t>(width >> 8);
    block[2] = static_cast<uint8_t>(height & 0xFF);
    block[3] = static_cast<uint8_t>(height >> 8);
    std::copy(pixels.begin(), pixels.end(), block.begin() + IMAGE_BLOCK_HEAD);
    return block;
}

std::string index_name(unsigned index, GrptoolFormat format) {
    char name[16];
    std::snprintf(name, sizeof name, "%03u.%s", index, format == GRPTOOL_PNG ? "png" : "pcx");
    return name;
}

}  // namespace

extern "C" {

int grptool_list(const char* path, FILE* out, FILE* err) {
    const Scan s = walk_file(path);
    if (!s.readable)
        return refuse(err, std::string(path) + ": " + s.fault);
    std::fprintf(out, "%s\n", counted(s.count, "image", "images").c_str());
    std::fprintf(out, "index  width  height    bytes     offset\n");
    for (const Image& i : s.images)
        std::fprintf(out, "%5u  %5u  %6u  %7ld  %9ld\n", i.index, i.width, i.height, i.stored, i.offset);
    if (!s.fault.empty())
        return refuse(err, std::string(path) + ": " + s.fault);
    return status_ok;
}

int grptool_check(const char* path, FILE* out, FILE* err) {
    const Scan s = walk_file(path);
    if (!s.fault.empty())
        return refuse(err, std::string(path) + ": " + s.fault);
    // The DAC keeps six bits: a larger component shows as its low six bits.
    for (size_t i = 0; i < PALETTE_SIZE; ++i)
        if (s.palette[i] > 63) {
            fail(err, std::string(path) + ": warning: colour " + std::to_string(i / 3) + " at offset " +
                          std::to_string(SIGNATURE_SIZE + 1 + i) + " has a component of " +
                          std::to_string(s.palette[i]) + ", above 63; it shows as " +
                          std::to_string(s.palette[i] & 0x3F));
            break;
        }
    const std::string warning = trailing_warning(s);
    if (!warning.empty()) fail(err, std::string(path) + ": warning: " + warning);
    std::fprintf(out, "%s: %s, all whole\n", path, counted(s.count, "image", "images").c_str());
    return status_ok;
}

int grptool_extract(const char* path, const unsigned* indices, size_t count, const char* dir,
                    GrptoolFormat format, int force, FILE* out, FILE* err) {
    std::vector<unsigned> wanted = distinct_indices(indices, count);
    const unsigned last = wanted.empty() ? 0 : wanted.back();

    if (format == GRPTOOL_PNG && !png_supported())
        return refuse(err, "this program was built without libpng: use --format pcx");
    const Scan s = scan_file(path, last, true, false);
    if (!s.readable)
        return refuse(err, std::string(path) + ": " + s.fault);
    if (last > s.count)
        return refuse(err, std::string(path) + ": there is no image " + std::to_string(last) + ": the file holds " +
                      std::to_string(s.count));
    if (!s.fault.empty())
        return refuse(err, std::string(path) + ": " + s.fault +
                      "; nothing extracted ('grptool repair' keeps the whole images)");
    if (wanted.empty())
        for (unsigned i = 1; i <= s.count; ++i) wanted.push_back(i);

    // Every image and every name is checked before the first file is written.
    const fs::path folder = dir && *dir ? fs::path(dir) : fs::path(".");
    for (unsigned index : wanted) {
        const Image& image = s.images[index - 1];
        if (image.width == 0 || image.height == 0)
            return refuse(err, std::string(path) + ": image " + std::to_string(index) + " is " +
                          size_text(image.width, image.height) + ": a picture without pixels cannot be written");
        if (format == GRPTOOL_PCX && (image.width > largest_pcx_side || image.height > largest_pcx_side))
            return refuse(err, std::string(path) + ": image " + std::to_string(index) + " is " +
                          size_text(image.width, image.height) +
                          ": a PCX picture is at most 32,767 pixels wide and high");
        const fs::path target = folder / index_name(index, format);
        const std::string fault = output_name_fault(target.string(), force != 0);
        if (!fault.empty()) return refuse(err, fault);
        if (same_file(target.string(), path))
            return refuse(err, target.string() + ": is the group file being extracted; nothing written (give another "
                          "folder with -o)");
    }
    const std::string folder_fault = make_folder(folder.string());
    if (!folder_fault.empty()) return refuse(err, folder_fault);
    for (unsigned index : wanted) {
        const std::string target = (folder / index_name(index, format)).string();
        std::string error;
        if (!write_image(s.images[index - 1], s.palette, format, target, force != 0, error))
            return refuse(err, error);
        std::fprintf(out, "%s\n", target.c_str());
    }
    return status_ok;
}

int grptool_pack(const char* out_path, const char* const* inputs, size_t count, int remap, int key, int force,
                 FILE* out, FILE* err) {
    if (count > GRP_MAX_IMAGES)
        return refuse(err, std::to_string(count) + " pictures: a group file holds at most 255");
    std::string fault = output_name_fault(out_path, force != 0);
    if (fault.empty() && force) fault = other_container_fault(out_path, true);
    if (!fault.empty()) return refuse(err, fault);
    if (key > 255) key = -1;
    std::vector<Picture> pictures(count);
    for (size_t n = 0; n < count; ++n) {
        Picture& p = pictures[n];
        p.path = inputs[n];
        std::string error;
        if (same_file(p.path, out_path))
            return refuse(err, p.path + ": is also the output; write the group file under another name");
        if (!load_picture(p, error) || (!p.indexed && !check_alpha(p, key, error)) ||
            (p.indexed && !check_indexed(p, key, error)))
            return refuse(err, p.path + ": " + error);
    }
    Palette palette{};
    std::string error;
    if (count > 0 && !pictures[0].indexed) {
        if (!palette_of_colours(pictures, key, palette, error)) return refuse(err, error);
    } else {
        if (count > 0) std::memcpy(palette, pictures[0].palette, PALETTE_SIZE);
        for (Picture& p : pictures)
            if (!onto_palette(p, palette, remap != 0, key, out, error)) return refuse(err, error);
    }
    std::vector<std::vector<uint8_t>> blocks;
    for (const Picture& p : pictures) blocks.push_back(block_of(p.width, p.height, p.pixels));
    if (!write_group(out_path, palette, blocks, force != 0, error))
        return refuse(err, error);
    std::fprintf(out, "%s: %s\n", out_path, counted(blocks.size(), "image", "images").c_str());
    return status_ok;
}

int grptool_repair(const char* path, const char* out_path, int force, FILE* out, FILE* err) {
    if (same_file(path, out_path))
        return refuse(err, std::string(out_path) + ": is the file being repaired; write the copy under another name");
    std::string fault = output_name_fault(out_path, force != 0);
    if (fault.empty() && force) fault = other_container_fault(out_path, true);
    if (!fault.empty()) return refuse(err, fault);
    Scan s = scan_file(path, 0, true, true);
    if (!s.readable)
        return refuse(err, std::string(path) + ": " + s.fault + "; nothing to keep");
    for (const std::string& d : s.dropped) std::fprintf(out, "dropped: %s\n", d.c_str());
    if (!s.fault.empty()) {
        std::fprintf(out, "dropped: %s\n", s.fault.c_str());
        report_dropped_after(out, s.fault_index, s.count, "image", "images");
    }
    const std::string warning = trailing_warning(s);
    if (!warning.empty()) std::fprintf(out, "dropped: %s\n", warning.c_str());
    if (s.images.empty())
        return refuse(err, std::string(path) + ": no whole image to keep; nothing written");
    std::vector<std::vector<uint8_t>> blocks;
    for (Image& i : s.images) blocks.push_back(std::move(i.block));
    std::string error;
    if (!write_group(out_path, s.palette, blocks, force != 0, error))
        return refuse(err, error);
    std::fprintf(out, "%s: kept %zu of %s\n", out_path, blocks.size(), counted(s.count, "image", "images").c_str());
    return status_ok;
}

int grptool_image_png(const ImageBlock* block, const uint8_t* palette, uint8_t** data, size_t* size) {
    std::vector<uint8_t> png;
    std::string error;
    if (!block || !palette || !data || !size || !png_of_block(block, palette, png, error)) return 0;
    return copy_to_malloc(png, data, size) ? 1 : 0;
}

void grptool_free(void* data) { std::free(data); }

}  // extern "C"
