// The library's own pixel sink and its row form (internal, C++ only). The
// frame buffer's module names them here when a program links it, from a
// static initialiser in the file that defines put_pixel: a program that
// passes put_pixel as a sink has that file linked, so the decoders can hand
// it whole row pieces instead of a call per pixel. No weak symbols: not
// every linker (the PE one among them) takes an undefined weak reference.
#pragma once

#include <cstdint>

#include "media/common/types.h"

namespace zl::media {

using PixelRowSink = void (*)(int16_t x, int16_t y, const uint8_t* pixels, uint16_t count);

struct LibraryRowSink {
    PixelSink pixel = nullptr;  // put_pixel
    PixelRowSink row = nullptr;  // put_pixel_row: stores each pixel exactly as `pixel` would
};

inline LibraryRowSink library_row_sink;

}  // namespace zl::media
