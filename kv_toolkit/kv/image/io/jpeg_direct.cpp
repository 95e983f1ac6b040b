#include "kv/image/io/jpeg_direct.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace kv {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the decode.
// Warnings are only counted; a decode whose image data raised one (corrupt or cut data the library works
// around) is thrown away so that FreeImage's loader treats the file as it always did.
struct error_state {
    jpeg_error_mgr base;
    std::jmp_buf back;
    // The data ran out (libjpeg then reads an end marker of its own)...
    bool end_of_data;
    // ...and the entropy decoder still needed data for the rows: they come out grey. A file missing only its end
    // marker runs out too, but only while the decoder reads ahead; its rows are all there.
    bool cut_short;
};

void on_error(j_common_ptr cinfo) {
    auto* state = reinterpret_cast<error_state*>(cinfo->err);
    std::longjmp(state->back, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    ++cinfo->err->num_warnings;
    auto* state = reinterpret_cast<error_state*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) state->end_of_data = true;
    if (cinfo->err->msg_code == JWRN_HIT_MARKER && state->end_of_data) state->cut_short = true;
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

// The error manager that reports into errors: a fatal error jumps back to errors.back, and the warnings tell
// whether the data ended early.
jpeg_error_mgr* route_errors(error_state& errors) {
    errors.end_of_data = false;
    errors.cut_short = false;
    jpeg_error_mgr* manager = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    return manager;
}

// Kept apart from the caller so that nothing with a destructor lives between setjmp and longjmp.
FIBITMAP* decode(const unsigned char* data, std::size_t size, bool& cut_short) {
    error_state errors;
    jpeg_decompress_struct cinfo;
    cinfo.err = route_errors(errors);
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
    cut_short = errors.cut_short;
    jpeg_destroy_decompress(&cinfo);
    if (!still_clean) {
        FreeImage_Unload(bitmap);
        return nullptr;
    }
    return bitmap;
}

// Decodes every row of any JPEG into one scratch row, only to learn whether its data end before the last row.
bool rows_cut_short(const unsigned char* data, std::size_t size) {
    error_state errors;
    jpeg_decompress_struct cinfo;
    cinfo.err = route_errors(errors);
    JSAMPARRAY volatile row = nullptr;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        return errors.cut_short;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return errors.cut_short;
    }
    jpeg_start_decompress(&cinfo);
    // The row lives in the decoder's own pool, freed with it.
    row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                     cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height && !errors.cut_short)
        if (jpeg_read_scanlines(&cinfo, row, 1) == 0) break;
    const bool cut = errors.cut_short || cinfo.output_scanline < cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    return cut;
}

// The header's facts; kept apart so that nothing with a destructor lives between setjmp and longjmp.
void header_facts(const unsigned char* data, std::size_t size, jpeg_header_facts& facts) {
    error_state errors;
    jpeg_decompress_struct cinfo;
    cinfo.err = route_errors(errors);
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        facts = jpeg_header_facts();
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
        facts.read = true;
        facts.width = cinfo.image_width;
        facts.height = cinfo.image_height;
        facts.components = cinfo.num_components;
        // As the coefficient controller allocates them: whole blocks, rounded up to the component's sampling.
        const auto round_up = [](std::uint64_t n, std::uint64_t m) { return m ? (n + m - 1) / m * m : n; };
        if (jpeg_has_multiple_scans(&cinfo))
            for (int c = 0; c < cinfo.num_components; ++c) {
                const jpeg_component_info& component = cinfo.comp_info[c];
                facts.working_bytes += round_up(component.width_in_blocks, std::uint64_t(component.h_samp_factor)) *
                                       round_up(component.height_in_blocks, std::uint64_t(component.v_samp_factor)) *
                                       sizeof(JBLOCK);
            }
    }
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace

jpeg_header_facts read_jpeg_header(const unsigned char* data, std::size_t size) {
    jpeg_header_facts facts;
    if (data && size > 0) header_facts(data, size, facts);
    return facts;
}

FIBITMAP* decode_jpeg_32(const unsigned char* data, std::size_t size, FIBITMAP* header, bool* cut_short) {
    if (cut_short) *cut_short = false;
    if (!data || size == 0 || !header) return nullptr;
    bool cut = false;
    FIBITMAP* bitmap = decode(data, size, cut);
    if (bitmap) take_header_extras(bitmap, header);
    if (cut_short) *cut_short = cut;
    return bitmap;
}

bool jpeg_data_end_early(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return false;
    return rows_cut_short(data, size);
}

}  // namespace kv
