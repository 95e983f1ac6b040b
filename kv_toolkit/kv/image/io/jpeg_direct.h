#pragma once

#include <cstddef>
#include <cstdint>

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

/// What a JPEG's header tells, read without starting its decoder (which, for a file of several scans, takes the whole
/// image's coefficients at once, also to tell the size alone).
struct jpeg_header_facts {
    bool read = false;  ///< false: the header cannot be read, and nothing else is set
    std::uint64_t width = 0, height = 0;
    int components = 0;
    /// The memory libjpeg takes to decode the file beside the rows it hands out: when the file has several scans
    /// (progressive files, mostly), the whole image's coefficients, 64 of two bytes per block of each component; 0
    /// for a file of one scan, whose decoder keeps a few rows.
    std::uint64_t working_bytes = 0;
};
jpeg_header_facts read_jpeg_header(const unsigned char* data, std::size_t size);

}  // namespace kv
