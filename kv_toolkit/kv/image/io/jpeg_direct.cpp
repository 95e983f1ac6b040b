#include "kv/image/io/jpeg_direct.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kv {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the decode.
// Warnings are only counted; a decode whose image data raised one (corrupt or cut data the library works
// around) is thrown away so that FreeImage's loader treats the file as it always did.
struct error_state {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

void on_error(j_common_ptr cinfo) {
    auto* state = reinterpret_cast<error_state*>(cinfo->err);
    std::longjmp(state->back, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
}

void take_header_extras(FIBITMAP* bitmap, FIBITMAP* header) {
    FreeImage_CloneMetadata(bitmap, header);
    FreeImage_SetDotsPerMeterX(bitmap, FreeImage_GetDotsPerMeterX(header));
    FreeImage_SetDotsPerMeterY(bitmap, FreeImage_GetDotsPerMeterY(header));
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(header);
    if (profile && profile->data && profile->size > 0) {
        FIICCPROFILE* copy = FreeImage_CreateICCProfile(bitmap, profile->data, long(profile->size));
        if (copy) copy->flags = profile->flags;
    }
}

// Kept apart from the caller so that nothing with a destructor lives between setjmp and longjmp.
FIBITMAP* decode(const unsigned char* data, std::size_t size) {
    error_state errors;
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    FIBITMAP* volatile bitmap = nullptr;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        if (bitmap) FreeImage_Unload(bitmap);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.num_components != 3 ||
        (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Warnings about the markers (a thumbnail segment out of the norm) leave the pixels alone; FreeImage's
    // header load has reported them already.
    errors.base.num_warnings = 0;
    // FreeImage's accurate load: the library's defaults, the slow integer transform and smooth upsampling.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    bitmap = FreeImage_Allocate(int(cinfo.output_width), int(cinfo.output_height), 32, FI_RGBA_RED_MASK,
                                FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (!bitmap || cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        if (bitmap) FreeImage_Unload(bitmap);
        return nullptr;
    }
    // The rows in file order: the loader's convention for bitmaps it need not turn.
    constexpr int batch = 16;
    JSAMPROW rows[batch];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(batch, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = FreeImage_GetScanLine(bitmap, int(first + i));
        if (jpeg_read_scanlines(&cinfo, rows, count) == 0) break;
    }
    const bool clean = cinfo.output_scanline == cinfo.output_height && errors.base.num_warnings == 0;
    if (clean) jpeg_finish_decompress(&cinfo);
    const bool still_clean = clean && errors.base.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    if (!still_clean) {
        FreeImage_Unload(bitmap);
        return nullptr;
    }
    return bitmap;
}

}  // namespace

FIBITMAP* decode_jpeg_32(const unsigned char* data, std::size_t size, FIBITMAP* header) {
    if (!data || size == 0 || !header) return nullptr;
    FIBITMAP* bitmap = decode(data, size);
    if (bitmap) take_header_extras(bitmap, header);
    return bitmap;
}

}  // namespace kv
