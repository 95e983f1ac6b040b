/*
 * Judges the size of an image held in memory, decodes it, and works out the figures for weighing
 * the decoded picture against memory. The size check is meant to run before the decode, because
 * `decode_bitmap` applies the pixel limit to fax G3 pages only. The functions share no state:
 * sizes and bitmaps pass through return values and reference parameters.
 */
#include "kv/image/io/freeimage_decode.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <kv/image/io/image_fax_reader.h>
#include <kv/image/io/image_header_size.h>

namespace kv {

int freeimage_load_flags(FREE_IMAGE_FORMAT fif) { return fif == FIF_JPEG ? JPEG_ACCURATE : fif == FIF_RAW ? 0x140 : 0; }

image_size_check check_image_size(FREE_IMAGE_FORMAT fif, FIMEMORY* stream, const unsigned char* data, std::size_t size,
                                  std::uint64_t limit, std::uint64_t& width, std::uint64_t& height, FIBITMAP** header) {
    width = height = 0;
    if (header) *header = nullptr;
    if (FreeImage_FIFSupportsNoPixels(fif)) {
        FIBITMAP* h = FreeImage_LoadFromMemory(fif, stream, freeimage_load_flags(fif) | FIF_LOAD_NOPIXELS);
        if (!h) return image_size_check::failed;
        width = FreeImage_GetWidth(h);
        height = FreeImage_GetHeight(h);
        if (header)
            *header = h;
        else
            FreeImage_Unload(h);
        // The pixel-less load has moved the stream, and a decode from the same stream must begin
        // at its first byte. The failed return above does not rewind.
        FreeImage_SeekMemory(stream, 0, SEEK_SET);
    } else if (fif == FIF_PICT || fif == FIF_XBM || fif == FIF_MNG || fif == FIF_FAXG3) {
        // Width and height are still 0 here, so the caller must not take them for a size.
        return image_size_check::unknown;
    } else if (!header_image_size(fif, data, size, width, height)) {
        return image_size_check::unreadable;
    }
    // The product can wrap only when a side exceeds 32 bits, which the side tests catch: 2^32 ×
    // 2^32 wraps to 0 and passes the first test, but not the second.
    if (width * height > limit || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) {
        // The caller receives a header bitmap to unload only with `fits`.
        if (header && *header) {
            FreeImage_Unload(*header);
            *header = nullptr;
        }
        return image_size_check::too_large;
    }
    return image_size_check::fits;
}

FIBITMAP* decode_bitmap(FREE_IMAGE_FORMAT fif, FIMEMORY* stream, const unsigned char* data, std::size_t size, int flags,
                        std::uint64_t limit, std::uint64_t& width, std::uint64_t& height) {
    width = height = 0;
    if (fif != FIF_FAXG3) return FreeImage_LoadFromMemory(fif, stream, flags);
    fax_image page = read_fax_g3(data, size, limit);
    if (page.too_large) {
        width = page.width;
        height = page.height;
    } else if (!page.error.empty()) {
        // The text goes through "%s" so that a percent sign in it is not read as a format
        // directive.
        FreeImage_OutputMessageProc(FIF_FAXG3, "%s", page.error.c_str());
    }
    return page.bitmap;
}

unsigned loaded_bytes_per_pixel(FREE_IMAGE_TYPE type) {
    switch (type) {
        case FIT_RGB16:
        case FIT_RGBA16:
        case FIT_RGBF:
        case FIT_RGBAF:
            return 8;
        default:
            return 4;
    }
}

picture_weighing decoded_picture(FREE_IMAGE_TYPE type, unsigned bpp, std::uint64_t width, std::uint64_t height) {
    picture_weighing picture;
    picture.width = width;
    picture.height = height;
    picture.decoded_bits = bpp > 0 ? bpp : 32;
    picture.loaded_bytes = loaded_bytes_per_pixel(type);
    const bool grey_above_8_bits = type == FIT_UINT16 || type == FIT_INT16 || type == FIT_UINT32 || type == FIT_INT32 ||
                                   type == FIT_FLOAT || type == FIT_DOUBLE;
    // One byte a pixel, so 4000 × 3000 adds 12,000,000 bytes. A product beyond 64 bits becomes
    // UINT64_MAX instead of wrapping to a small figure.
    if (grey_above_8_bits)
        picture.decoder_bytes = width > 0 && height > UINT64_MAX / width ? UINT64_MAX : width * height;
    return picture;
}

// The search is case-sensitive and matches anywhere in the message, hence both spellings of "out
// of memory".
bool allocation_failure_message(const std::string& message) {
    // FreeImage's own words, libjpeg's and libpng's ("Insufficient memory"), libtiff's, OpenEXR's and LibRaw's.
    for (const char* words : {"allocation failed", "lack of memory", "Insufficient memory", "Not enough memory",
                              "Out of memory", "out of memory", "bad_alloc"})
        if (message.find(words) != std::string::npos) return true;
    return false;
}

}  // namespace kv
