#pragma once

#include <QRect>

#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace kv {

/// Which pixels a stain search grows regions of. A hole search grows regions of pixels that are not
/// opaque (corrected value below 255); a dust search regions of pixels that are not transparent
/// (corrected value above 0). The corrected value is mask + offset(brush), offset 0 for 127, else
/// 2 × brush - 255, not clamped.
enum class stain_kind { hole, dust };

/// The two sizes of the stain removal, as the "Dust remover:" and "Hole remover:" fields give them.
struct stain_sizes {
    int dust = 0;                 ///< dust regions of fewer pixels become transparent
    int hole = 0;                 ///< hole regions of fewer pixels become opaque
    bool hole_is_number = false;  ///< the hole field holds an integer; otherwise no stain is removed
};

/// One stain search over the whole image `result` of width × height bytes, seeded from the pixels of
/// `rect` (inclusive, inside the image) row by row. Every region of candidates (four-connected, grown
/// by runs) that holds fewer than `size` pixels gets 255 (hole) or 0 (dust) in `result`; everything
/// else gets 127, also the pixels no region from `rect` reached. `mask` and `brush` are read with the
/// same width. Throws std::bad_alloc when its queue cannot grow (result is then undefined). Any thread;
/// it writes only `result`.
void search_stains(stain_kind kind, unsigned char* result, const unsigned char* mask, const unsigned char* brush,
                   int width, int height, QRect rect, int size);

/// Computes the stain correction image from the mask (polygons already merged) and the brush image:
/// 127 no change, 255 a small hole made opaque, 0 a dust speck made transparent, 128 both. `stain` is
/// first re-created at `photo_size` (filled with 127) when its size differs. It is reset to 127, with
/// no search, when the hole field is no number, both sizes are below 1, the brush image holds no pixels,
/// or mask, brush and stain differ in size. `region` (inclusive) seeds the searches; an empty one means
/// the whole image. The hole and dust searches run on two threads of their own; the dust result lives
/// in a process-wide scratch image kept between calls. Prints the "remove_stains" timer report. GUI
/// thread only. Throws std::bad_alloc (and what thread creation throws) after resetting `stain` to 127.
void compute_stain_mask(image_unified<image_simple<1, unsigned char>>& stain,
                        const image_unified<image_simple<1, unsigned char>>& mask,
                        const image_unified<image_simple<1, unsigned char>>& brush, QSize photo_size, QRect region,
                        const stain_sizes& sizes);

/// Applies the stain image to the mask over region (inclusive; limited to the image): m = clamp(m +
/// offset(s), 0, 255). Nothing happens unless both hold pixels, the mask is wider and higher than 2
/// pixels and both have one size. Striped over the image pool; prints its timer report. GUI thread.
void merge_stain_mask(QRect region, const image_unified<image_simple<1, unsigned char>>& stain,
                      image_unified<image_simple<1, unsigned char>>& mask);

/// Row kernel of the correction rule: mask[i] = clamp(mask[i] + offset(correction[i]), 0, 255) for
/// count pixels, 16 at a time with saturating arithmetic. Any thread.
void merge_correction_row(unsigned char* mask, const unsigned char* correction, int count);

}  // namespace kv
