#pragma once

#include <cstddef>

#include <FreeImage.h>

namespace kv {

/// Decodes a colour JPEG held in memory straight into the layout every photo is keyed in: a 32-bit
/// FreeImage bitmap whose row 0 is the file's top row, blue, green, red and an opaque alpha per pixel. The
/// pixels are the ones FreeImage's accurate JPEG loader gives (the same library with its accurate
/// inverse transform and smooth chroma upsampling), without its 24-bit bitmap and the pass that widens
/// it; metadata, profile and resolution are taken from `header`, FreeImage's pixel-less load of the same
/// file. Only YCbCr and RGB files whose decode raises no warning take this way: nullptr for every other
/// file (grey, CMYK, damaged or cut data), which the caller then hands to FreeImage as before, so that
/// such files keep their exact result and messages. The bitmap is the caller's. cut_short, when given, tells
/// whether the data ended before the last row of a file this way decodes (then nullptr comes back).
FIBITMAP* decode_jpeg_32(const unsigned char* data, std::size_t size, FIBITMAP* header, bool* cut_short = nullptr);

/// True when the JPEG's data end before its last row was decoded: a file cut short, whose missing rows a decoder
/// would fill with grey. A file that lacks only its end marker, or whose damage the decoder works around, has every
/// row and is not cut short. Decodes the whole file, one row at a time; any colour space.
bool jpeg_data_end_early(const unsigned char* data, std::size_t size);

}  // namespace kv
