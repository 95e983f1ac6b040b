#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <FreeImage.h>

namespace kv {

/// What the TIFF reader hands back: a FreeImage bitmap whose row 0 (`FreeImage_GetScanLine` 0) is the
/// first row stored in the file, the bytes of the file's ICC profile, and an error text when the file
/// could not be read.
struct tiff_image {
    FIBITMAP* bitmap = nullptr;
    std::vector<unsigned char> icc_profile;
    std::string error;
    /// True when the image was refused for its pixel count before any pixel was allocated.
    bool too_large = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Why the image was refused for the memory it needs, before any pixel was allocated (the weigher's words).
    std::string short_of_memory;
    /// An allocation for the pixels failed.
    bool out_of_memory = false;
};

/// Weighs the bitmap the reader is about to allocate (its type, bits a pixel and size): why it cannot fit, or empty.
using tiff_weigher =
    std::function<std::string(FREE_IMAGE_TYPE type, unsigned bpp, std::uint32_t width, std::uint32_t height)>;

/// Decodes the first image of a TIFF held in memory through libtiff, into the bitmap layouts FreeImage's
/// own TIFF reader produces: 8-bit grey or palette (`FIT_BITMAP`, 8 bits with a palette), 8-bit RGB (24
/// bits) and RGBA (32 bits), `FIT_UINT16`, `FIT_INT16`, `FIT_UINT32`, `FIT_INT32`, `FIT_FLOAT`,
/// `FIT_DOUBLE`, `FIT_RGB16`, `FIT_RGBA16`, `FIT_RGBF`, `FIT_RGBAF`; bilevel and 2- or 4-bit images come
/// back as a 1- or 4-bit bitmap of the right size whose pixels are not decoded (the loader refuses
/// those depths); other colour models (CMYK, YCbCr, CIE Lab, LogLuv) through libtiff's RGBA interface
/// as 32 bits. The profile is copied out of libtiff's own directory, never taken from other metadata.
/// An image of more than max_pixels pixels is refused from its header, and one that weigh (when given) refuses before
/// its bitmap is allocated. The bitmap is the caller's.
tiff_image read_tiff(const unsigned char* data, std::size_t size, std::uint64_t max_pixels,
                     const tiff_weigher& weigh = tiff_weigher());

}  // namespace kv
