#include "kv/image/io/freeimage_decode.h"

#include <cstdio>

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
        FreeImage_SeekMemory(stream, 0, SEEK_SET);
    } else if (fif == FIF_PICT || fif == FIF_XBM || fif == FIF_MNG || fif == FIF_FAXG3) {
        return image_size_check::unknown;
    } else if (!header_image_size(fif, data, size, width, height)) {
        return image_size_check::unreadable;
    }
    if (width * height > limit || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) {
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
        FreeImage_OutputMessageProc(FIF_FAXG3, "%s", page.error.c_str());
    }
    return page.bitmap;
}

}  // namespace kv
