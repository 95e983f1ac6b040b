// Members of image_unified that resize, crop and copy along a scaled grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <QRect>

#include <kv/core/exception.h>
#include <kv/core/profiling_timer.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/toolkit_assert.h>
#include <kv/image/transform/transform_access.h>
#include <kv/image/transform/transform_scale_rows.h>

namespace kv {

namespace {

// A computed offset as an int; values that are not numbers or lie beyond the int range are never converted
// (with such a scale every sample lies outside the source anyway).
int offset_to_int(float v) {
    // The negated comparison also catches NaN, which fails every ordering test and becomes 0.
    // Converting such values directly would be undefined behaviour.
    if (!(v > -2147483648.0f)) return std::isnan(v) ? 0 : INT32_MIN;
    // The bound is 2 to the 31st, since INT32_MAX itself has no exact float. The largest float
    // below it, 2147483520, still converts.
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return int(v);
}

// Rows [first, last) that a block of the pixel-range form covers; blocks are whole rows, padding included.
template <class Impl>
void block_rows(const unified_pixel_iterator<Impl>& begin, const unified_pixel_iterator<Impl>& end,
                std::ptrdiff_t stride, int& first, int& last) {
    // Byte distances from row0 divided by the stride give row numbers: with a stride of 64, a
    // block from byte 128 to byte 320 is rows [2, 5). A null row0 or a stride of zero or less
    // gives the empty range [0, 0), so the callers' loops do nothing.
    const auto* b = reinterpret_cast<const unsigned char*>(begin.ptr);
    const auto* e = reinterpret_cast<const unsigned char*>(end.ptr);
    first = begin.row0 && stride > 0 ? int((b - begin.row0) / stride) : 0;
    last = begin.row0 && stride > 0 ? int((e - begin.row0) / stride) : 0;
}

// Blends between neighbouring source pixels, one target row at a time. Both images need readable
// pixels and sizes of at least 1, which scaled_bilinear checks first. The axis tables are built
// before the workers start and are only read by them; the lambdas hold them by reference, so the
// tables must outlive all the blocks.
template <class Impl>
void enlarge(const image_unified<Impl>& source, image_unified<Impl>& result, int bpp) {
    using access = transform_access<Impl>;
    const int sw = source.width(), sh = source.height();
    const int w = result.width(), h = result.height();
    // Captured as a pointer, so that the lambdas do not copy the image object.
    const image_unified<Impl>* src = &source;
    // One-byte pixels use the fixed-point axis and other depths the float-ratio axis. The two
    // place their samples differently, so the same picture in both depths does not blend
    // identically.
    if (bpp == 1) {
        const enlarge_axis columns = make_enlarge_axis_fixed1024(sw, w);
        const enlarge_axis rows = make_enlarge_axis_fixed1024(sh, h);
        const std::ptrdiff_t stride = access::stride(result);
        image_threaded_process<Impl, 0>(
            result, [src, &columns, &rows, stride](image_unified<Impl>& out, unified_pixel_iterator<Impl> begin,
                                                   unified_pixel_iterator<Impl> end, unsigned int) {
                int first = 0, last = 0;
                block_rows(begin, end, stride, first, last);
                // The row tables have one entry per target row, so the height check keeps a block
                // end beyond the last row from indexing past them.
                for (int y = first; y < last && y < out.height(); ++y) {
                    enlarge_row(access::row(*src, rows.first[y]), access::row(*src, rows.second[y]), rows.weight[y],
                                columns, 1, access::row(out, y));
                }
            });
        return;
    }
    const enlarge_axis columns = make_enlarge_axis_ratio(sw, w);
    const enlarge_axis rows = make_enlarge_axis_ratio(sh, h);
    // A QRect built from two points includes both corners, hence w - 1 and h - 1 here and the <=
    // in the row loop.
    image_threaded_process<Impl, 0>(result, QRect(QPoint(0, 0), QPoint(w - 1, h - 1)),
                                    [src, &columns, &rows](image_unified<Impl>& out, QRect stripe) {
                                        for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
                                            enlarge_row(access::row(*src, rows.first[y]),
                                                        access::row(*src, rows.second[y]), rows.weight[y], columns, 4,
                                                        access::row(out, y));
                                        }
                                    });
}

// Averages the source area under each target pixel in two passes. Neither side may grow, because
// the area schedule needs a target no larger than its source; scaled_bilinear sends only such
// sizes here. The first pass already rounds to bytes, so each result is rounded twice.
template <class Impl>
void reduce(const image_unified<Impl>& source, image_unified<Impl>& result, int bpp) {
    using access = transform_access<Impl>;
    const int sw = source.width(), sh = source.height();
    const int w = result.width(), h = result.height();
    // Rows first into an intermediate of the target width and the source height, then its columns.
    image_unified<Impl> middle = access::make(source, w, sh);
    // Without an intermediate neither pass can run, and result keeps the content it was made with.
    if (!access::has_readable_pixels(middle)) return;
    const area_schedule across = make_area_schedule(sw, w);
    const area_schedule down = make_area_schedule(sh, h);
    const image_unified<Impl>* src = &source;
    const QRect area(QPoint(0, 0), QPoint(w - 1, sh - 1));
    // First pass: source row y shrinks to the target width in row y of the intermediate, so each
    // stripe writes only its own rows.
    image_threaded_process<Impl, 0>(middle, area, [src, &across, bpp](image_unified<Impl>& mid, QRect stripe) {
        for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
            area_reduce_row(access::row(*src, y), bpp, across, access::row(mid, y));
        }
    });
    image_unified<Impl>* out = &result;
    // Second pass: the stripes are laid over the intermediate, but the output goes to result. The
    // body uses only a stripe's left edge and width and walks the full height itself, so the
    // stripes have to divide the width; stripes of rows would make several workers write the same
    // columns.
    image_threaded_process<Impl, 0>(
        middle, area,
        [out, &down, bpp](image_unified<Impl>& mid, QRect stripe) {
            // The column pass counts bytes, not pixels: a stripe starting at column 100 with
            // 4-byte pixels begins at byte 400.
            const std::ptrdiff_t first = std::ptrdiff_t(stripe.left()) * bpp;
            area_reduce_columns(access::row(mid, 0) + first, access::stride(mid), (stripe.width()) * bpp, down,
                                access::row(*out, 0) + first, access::stride(*out));
        },
        true);
}

// Copies one source pixel per target pixel through the two index tables. The tables must have an
// entry for each target column and row, all inside the source, since nothing is checked here. Both
// branches copy the same pixels and differ only in how the rows are shared out.
template <class Impl>
void pick(const image_unified<Impl>& source, image_unified<Impl>& result, const std::vector<int>& columns,
          const std::vector<int>& rows, int bpp) {
    using access = transform_access<Impl>;
    const image_unified<Impl>* src = &source;
    const int w = result.width();
    // Here last is inclusive, to suit QRect stripes.
    auto pick_rows = [src, &columns, &rows, bpp, w](image_unified<Impl>& out, int first, int last) {
        for (int y = first; y <= last; ++y)
            pick_row(access::row(*src, rows[y]), columns.data(), w, bpp, access::row(out, y));
    };
    if constexpr (std::is_same<Impl, image_freeimage>::value) {
        // The FreeImage store spreads thumbnails over fresh threads, a block of whole rows each.
        const std::ptrdiff_t stride = access::stride(result);
        image_threaded_process<Impl, 0>(
            result, [&pick_rows, stride](image_unified<Impl>& out, unified_pixel_iterator<Impl> begin,
                                         unified_pixel_iterator<Impl> end, unsigned int) {
                int first = 0, last = 0;
                block_rows(begin, end, stride, first, last);
                // Converts the half-open block range to an inclusive one and caps it at the image.
                // An empty block ends before it starts, so the loop in pick_rows does not run.
                pick_rows(out, first, std::min(last, out.height()) - 1);
            });
    } else {
        image_threaded_process<Impl, 0>(result, result.rect(), [&pick_rows](image_unified<Impl>& out, QRect stripe) {
            pick_rows(out, stripe.top(), stripe.bottom());
        });
    }
}

// Fills target pixel (x, y) from source pixel (x * s + ox, y * s + oy), so s is the source step
// per target pixel: with s = 2 and ox = 10, target column 3 reads source column 16. Target pixels
// whose position falls outside the source are not written, so any background has to be in place
// before the call.
template <class Impl>
void translate_copy(const image_unified<Impl>& source, image_unified<Impl>& target, int ox, int oy, float s) {
    using access = transform_access<Impl>;
    if (!access::has_readable_pixels(source) || !access::has_readable_pixels(target)) return;
    const image_unified<Impl>* src = &source;
    // The source's pixel size is used for both images, so the target must have the same depth; the
    // callers make it from the source.
    const int bpp = access::bytes_per_pixel(source);
    image_threaded_process<Impl, 0>(
        target, target.rect(), [src, ox, oy, s, bpp](image_unified<Impl>& out, QRect stripe) {
            const int sw = src->width(), sh = src->height();
            for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
                const int sy = translated_index(y, s, oy, sh);
                // The whole target row lies outside the source and keeps its content.
                if (sy < 0) continue;
                translated_row(access::row(*src, sy), sw, bpp, s, ox, access::row(out, y), out.width());
            }
        });
}

}  // namespace

// Chooses between blending and area averaging. If either side grows, both axes are blended:
// 100x100 to 200x50 goes through enlarge. Otherwise, including at equal size, reduce does the
// work.
template <class Impl>
image_unified<Impl> image_unified<Impl>::scaled_bilinear(int width, int height) const {
    using access = transform_access<Impl>;
    if constexpr (access::runtime_bytes_per_pixel) {
        const int bpp = access::bytes_per_pixel(*this);
        // The expression text is part of the assertion message: keep it as written.
        // clang-format off
        KV_TOOLKIT_ASSERT(bpp==1||bpp==4);
        // clang-format on
    }
    const int w = width < 1 ? 10 : width, h = height < 1 ? 10 : height;
    image_unified result = access::make(*this, w, h);
    // The axis builders divide by the source size, so an empty source must not reach them. The
    // result then has the requested size and the content it was made with.
    if (this->width() < 1 || this->height() < 1 || !access::has_readable_pixels(*this) ||
        !access::has_readable_pixels(result)) {
        return result;
    }
    const int bpp = access::bytes_per_pixel(*this);
    // Sizes below 1 have become 10 here, so the path and the passes agree on the size they produce.
    if (w > this->width() || h > this->height()) {
        // Each factor is widened before multiplying: 40000 x 30000 x 4 is 4.8 billion, more than
        // 32 bits hold.
        profiling_timer timer("upscaling", true, std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(bpp));
        enlarge(*this, result, bpp);
    } else {
        reduce(*this, result, bpp);
    }
    return result;
}

// Nearest-pixel scaling with rules that depend on the store and the depth. Callers can't take the
// requested size for granted, because small sources come back as they are.
template <class Impl>
image_unified<Impl> image_unified<Impl>::scaled_fast(int width, int height) const {
    using access = transform_access<Impl>;
    const int sw = this->width(), sh = this->height();
    // A source below the store's limit on either side is copied at its own size, whatever width
    // and height ask for.
    if (sw < access::fast_copy_below || sh < access::fast_copy_below || !access::has_readable_pixels(*this)) {
        return access::copy(*this);
    }
    const int bpp = access::bytes_per_pixel(*this);
    if constexpr (access::fast_rule == fast_mapping::by_pixel_size) {
        // Only 1- and 4-byte pixels have a mapping; refused here rather than inside the workers.
        // The expression text is part of the assertion message: keep it as written.
        // clang-format off
        KV_TOOLKIT_ASSERT(bpp==1||bpp==4);
        // clang-format on
    }
    const int w = width < 1 ? access::fast_small_size : width;
    const int h = height < 1 ? access::fast_small_size : height;
    image_unified result = access::make(*this, w, h);
    if (!access::has_readable_pixels(result)) return result;
    std::vector<int> columns, rows;
    // The three rules pick different pixels. For 100 to 50, target index 10 reads source index 20
    // under the truncating and rounding rules but 21 under the 1536 rule, as (10 * 2048 + 1536) >>
    // 10 is 21.
    if constexpr (access::fast_rule == fast_mapping::truncating) {
        columns = fast_axis_truncating(sw, w);
        rows = fast_axis_truncating(sh, h);
    } else if (bpp == 1) {
        columns = fast_axis_rounding(sw, w);
        rows = fast_axis_rounding(sh, h);
    } else {
        columns = fast_axis_fixed1536(sw, w);
        rows = fast_axis_fixed1536(sh, h);
    }
    // The workers hold the tables by reference, so both vectors have to be complete here and live
    // until pick returns.
    pick(*this, result, columns, rows, bpp);
    return result;
}

// Both branches leave the sampling to translate_copy and differ in their handling of small sizes,
// of centre and of the background.
template <class Impl>
image_unified<Impl> image_unified<Impl>::scaled_and_translated_fast(int ox, int oy, int width, int height, float s,
                                                                    bool centre) const {
    using access = transform_access<Impl>;
    if constexpr (std::is_same<Impl, image_freeimage>::value) {
        const int sw = this->width(), sh = this->height(), bpp = this->bytes_per_pixel();
        // The volume takes the larger of source and target on each axis. Negative sizes are raised
        // to 0 first, since as unsigned 64-bit numbers they would become huge.
        const std::uint64_t volume = std::uint64_t(std::max(sw, std::max(width, 0))) *
                                     std::uint64_t(std::max(sh, std::max(height, 0))) * std::uint64_t(bpp);
        profiling_timer timer(
            std::string(__PRETTY_FUNCTION__) + " " + std::to_string(width) + "x" + std::to_string(height), true,
            volume);
        const int w = width < 1 ? 10 : width, h = height < 1 ? 10 : height;
        // Sources of at most 2 pixels on a side are not sampled; the caller gets an opaque black
        // image of the target size. This comes before the depth check, so such a source never
        // throws.
        if (sw <= 2 || sh <= 2) {
            image_unified black(w, h);
            if (access::has_readable_pixels(black)) {
                const std::uint32_t opaque_black = 0xFF000000u;
                for (int y = 0; y < h; ++y) {
                    // Pixels are written as 4 bytes each, so this relies on the size-only
                    // constructor making a 32-bit image.
                    unsigned char* row = access::row(black, y);
                    for (int x = 0; x < w; ++x) std::memcpy(row + 4 * std::ptrdiff_t(x), &opaque_black, 4);
                }
            }
            return black;
        }
        // Checked in the calling thread, before the target is made or any worker starts.
        if (bpp != 1 && bpp != 4) throw exception("ERROR: only 1 and 4 BPP supported");
        if (centre) {
            ox = offset_to_int((float(-(sw / 2)) * s) + float(w / 2));
            oy = offset_to_int((float(-(sh / 2)) * s) + float(h / 2));
        }
        image_unified target = access::make(*this, w, h);
        translate_copy(*this, target, ox, oy, s);
        return target;
    } else {
        (void)centre;
        // In this branch centre has no effect and the offsets are used as given. Sizes of zero or
        // less become 2, not 10 as in the other branch.
        const int w = width <= 0 ? 2 : width, h = height <= 0 ? 2 : height;
        image_unified target = access::make(*this, w, h);
        // translate_copy skips positions outside the source, so the target is cleared first and
        // those pixels end up zero.
        if (access::has_readable_pixels(target)) {
            typename Impl::pixel_type zero;
            // Clearing the bytes works for a plain number as well as for a struct, neither of
            // which is sure to be zero when declared without an initialiser.
            std::memset(static_cast<void*>(&zero), 0, sizeof zero);
            target.fill(zero);
        }
        translate_copy(*this, target, ox, oy, s);
        return target;
    }
}

template <class Impl>
image_unified<Impl> image_unified<Impl>::scaled(int width, int height) const {
    // The condition depends on Impl, so it fires only if scaled is instantiated for another store.
    static_assert(std::is_same<Impl, image_crossbreed>::value, "only the QImage store has scaled");
    // An equal size returns a plain copy and so bypasses the depth assertion in scaled_bilinear.
    if (width == this->width() && height == this->height()) return transform_access<Impl>::copy(*this);
    return scaled_bilinear(width, height);
}

// Copies the window at (x0, y0), which may lie partly or wholly outside the source; whatever the
// source does not cover gets fill. A width or height below 1 takes the full source size, not the
// rest after x0 or y0: with x0 = 10 and width 0, the last 10 columns are fill.
template <class Impl>
image_unified<Impl>::image_unified(const image_unified& source, int x0, int y0, int width, int height,
                                   const typename crop_fill<Impl>::type& fill)
    : image_unified(transform_access<Impl>::make_crop(width < 1 ? source.width() : width,
                                                      height < 1 ? source.height() : height)) {
    using access = transform_access<Impl>;
    if (!access::has_readable_pixels(*this)) return;
    const int bpp = access::bytes_per_pixel(*this);
    const bool source_pixels = access::has_readable_pixels(source);
    if constexpr (std::is_same<Impl, image_freeimage>::value) {
        // Source pixels are read as 32-bit pixels: a window that reaches into a source of another depth is
        // refused with the pixel accessor's own check (a window wholly outside never reads the source).
        const long long x1 = x0, y1 = y0, x2 = x1 + this->width(), y2 = y1 + this->height();
        // Half-open ranges: a window at x0 = -5 with width 5 ends at x2 = 0 and does not overlap.
        const bool overlaps = x1 < source.width() && x2 > 0 && y1 < source.height() && y2 > 0;
        if (source_pixels && overlaps && source.bytes_per_pixel() != 4) source.get(0, 0);
    }
    const int w = this->width();
    for (int y = 0; y < this->height(); ++y) {
        // Added in 64 bits, because y0 close to the int limit plus y would overflow.
        const long long sy = (long long)y0 + y;
        // A null row tells crop_row to fill the entire target row.
        const unsigned char* src_row =
            source_pixels && sy >= 0 && sy < source.height() ? access::row(source, int(sy)) : nullptr;
        // The first bpp bytes of fill are copied for each uncovered pixel, so the fill type must
        // be at least one pixel large.
        crop_row(src_row, source.width(), x0, bpp, reinterpret_cast<const unsigned char*>(&fill), access::row(*this, y),
                 w);
    }
}

// The member templates are defined in this source file, so other files can link only to the
// combinations instantiated below. A new store type or a newly needed member needs its own line
// here.
template image_unified<simple1> image_unified<simple1>::scaled_bilinear(int, int) const;
template image_unified<simple4> image_unified<simple4>::scaled_bilinear(int, int) const;
template image_unified<simple1> image_unified<simple1>::scaled_fast(int, int) const;
template image_unified<simple4> image_unified<simple4>::scaled_fast(int, int) const;
template image_unified<simple1> image_unified<simple1>::scaled_and_translated_fast(int, int, int, int, float,
                                                                                   bool) const;
template image_unified<simple4> image_unified<simple4>::scaled_and_translated_fast(int, int, int, int, float,
                                                                                   bool) const;
template image_unified<simple1>::image_unified(const image_unified<simple1>&, int, int, int, int,
                                               const crop_fill<simple1>::type&);

using freeimage = image_freeimage;
using crossbreed = image_crossbreed;
template image_unified<freeimage> image_unified<freeimage>::scaled_bilinear(int, int) const;
template image_unified<crossbreed> image_unified<crossbreed>::scaled_bilinear(int, int) const;
template image_unified<freeimage> image_unified<freeimage>::scaled_fast(int, int) const;
template image_unified<crossbreed> image_unified<crossbreed>::scaled_fast(int, int) const;
// Listed for this store alone, as any other would trip the static_assert in scaled.
template image_unified<crossbreed> image_unified<crossbreed>::scaled(int, int) const;
template image_unified<freeimage> image_unified<freeimage>::scaled_and_translated_fast(int, int, int, int, float,
                                                                                       bool) const;
template image_unified<crossbreed> image_unified<crossbreed>::scaled_and_translated_fast(int, int, int, int, float,
                                                                                         bool) const;
template image_unified<freeimage>::image_unified(const image_unified<freeimage>&, int, int, int, int,
                                                 const crop_fill<freeimage>::type&);
template image_unified<crossbreed>::image_unified(const image_unified<crossbreed>&, int, int, int, int,
                                                  const crop_fill<crossbreed>::type&);

}  // namespace kv
