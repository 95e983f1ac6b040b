#pragma once

// The separable filter frame shared by every worker, the per-store pixel access it needs, and the typed entries.
// Included by the files that instantiate the workers and entries of one store family.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <QRect>

#include <kv/core/exception.h>
#include <kv/core/profiling_timer.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/filter/filter.h>
#include <kv/image/filter/filter_simd.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/toolkit_assert.h>

namespace kv {
namespace detail {

using filter_timer = profiling_timer;

/// Byte counts of the timers are ints; huge images saturate instead of overflowing.
inline int timer_bytes(long long bytes) { return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes); }

inline int capped_radius(int radius) { return radius > filter_radius_limit ? filter_radius_limit : radius; }

/// The artificial shadow's sizes in whole pixels for a view of w x h: each a share of the longer side, truncated.
/// The whole shadow and the shadow over a rectangle take them from here, so that both blur by the same radii.
struct shadow_sizes {
    int radius, mask_radius, shift, row_radius;
    shadow_sizes(int w, int h, float shadow_blur, float mask_blur, float mask_shift, float mask_row_blur) {
        const float d = static_cast<float>(w > h ? w : h);
        radius = static_cast<int>(d * shadow_blur);
        mask_radius = static_cast<int>(d * mask_blur);
        shift = static_cast<int>(d * mask_shift);
        row_radius = static_cast<int>(d * mask_row_blur);
    }
};

inline const filter_kernel_set& kernels_of(bool avx2) { return avx2 ? avx2::filter_kernels() : sse2::filter_kernels(); }

/// How the filter kernels reach a store's rows; specialised per store.
///  - width, height: the image's size in pixels;
///  - base, pitch: row 0 and the byte distance of rows (prepare has run on the calling thread before);
///  - prepare: makes the pixels writable without copy-on-write on worker threads;
///  - make_temp: the temporary of the frame (throws std::bad_alloc when it cannot be made);
///  - swap_pixels: hands the pixels of two images of one size over to each other, keeping each image's tags,
///    flags and (where a store has them) colour profile where they are.
template <class Impl>
struct filter_access;

template <int N>
struct filter_access<image_simple<N, unsigned char>> {
    using image = image_unified<image_simple<N, unsigned char>>;
    static int width(const image& img) { return img.width(); }
    static int height(const image& img) { return img.height(); }
    static std::uint8_t* base(image& img) { return reinterpret_cast<std::uint8_t*>(img.bits()); }
    static std::ptrdiff_t pitch(const image& img) { return static_cast<std::ptrdiff_t>(img.width()) * N; }
    static void prepare(image&) {}
    static image make_temp(int w, int h) { return image(w, h); }
    static bool usable(const image&, long long) { return true; }
    static void swap_pixels(image& a, image& b) {
        std::swap(static_cast<image_simple<N, unsigned char>&>(a), static_cast<image_simple<N, unsigned char>&>(b));
    }
};

/// What tells the members of one filter family apart inside the frame.
struct frame_spec {
    const char* timer_name;
    int bytes_per_pixel;
    bool box_bpp1;  ///< the 8-bit box blur counts two bytes per pixel and gives its steps byte counts
    bool box;       ///< the box blur wraps each pass in a silent timer of its own and honours the pass flags
};

template <class Impl>
void run_pass(image_unified<Impl>& tmp, const int* radius, image_unified<Impl>* src, image_unified<Impl>* dst,
              filter_kernel_set::rows_fn rows, filter_kernel_set::columns_fn columns, bool here = false) {
    using access = filter_access<Impl>;
    std::function<void(image_unified<Impl>&, QRect)> callback;
    if (rows) {
        callback = [radius, src, dst, rows](image_unified<Impl>&, QRect stripe) {
            rows(access::base(*src), access::pitch(*src), access::base(*dst), access::pitch(*dst), access::width(*src),
                 stripe.top(), stripe.bottom(), *radius);
        };
    } else {
        callback = [radius, src, dst, columns](image_unified<Impl>&, QRect stripe) {
            columns(access::base(*src), access::pitch(*src), access::base(*dst), access::pitch(*dst),
                    access::height(*src), stripe.left(), stripe.right(), stripe.top(), stripe.bottom(), *radius);
        };
    }
    if (here)
        image_stripes_here<Impl, 0>(tmp, tmp.rect(), callback, columns != nullptr);
    else
        image_threaded_process<Impl, 0>(tmp, tmp.rect(), callback, columns != nullptr);
}

/// The frame of every worker: a temporary of the image's size, a row pass from the image into it and a column
/// pass back, each striped over the store's pool (or, here, the same stripes on the calling thread). Only the box
/// blur may skip a pass.
template <class Impl>
void separable_frame(image_unified<Impl>& img, int radius, const frame_spec& spec, filter_kernel_set::rows_fn rows,
                     filter_kernel_set::columns_fn columns, bool do_rows = true, bool do_columns = true,
                     bool here = false) {
    using access = filter_access<Impl>;
    if (!do_rows && !do_columns) return;
    const long long w = access::width(img), h = access::height(img);
    const long long pixels = w * h;
    filter_timer timer(spec.timer_name, false,
                       static_cast<std::uint64_t>(spec.box_bpp1 ? 2 * pixels : spec.bytes_per_pixel * pixels));
    access::prepare(img);
    image_unified<Impl> tmp = access::make_temp(static_cast<int>(w), static_cast<int>(h));
    if (!access::usable(tmp, pixels)) return;
    timer.step("init", spec.box_bpp1 ? timer_bytes(pixels) : 0);
    const int pass_bytes = timer_bytes((spec.bytes_per_pixel == 1 ? 2 : 8) * pixels);
    const int step_bytes = spec.box_bpp1 ? timer_bytes(2 * pixels) : 0;

    if (do_rows) {
        if (spec.box) {
            filter_timer pass("rows", false, static_cast<std::uint64_t>(pass_bytes));
            run_pass<Impl>(tmp, &radius, &img, &tmp, rows, nullptr, here);
        } else {
            run_pass<Impl>(tmp, &radius, &img, &tmp, rows, nullptr, here);
        }
    } else {
        // The column pass alone: it reads the untouched input from the temporary and writes the image.
        access::swap_pixels(img, tmp);
    }
    timer.step("rows", step_bytes);

    if (do_columns) {
        if (spec.box) {
            filter_timer pass("columns", false, static_cast<std::uint64_t>(pass_bytes));
            run_pass<Impl>(tmp, &radius, &tmp, &img, nullptr, columns, here);
        } else {
            run_pass<Impl>(tmp, &radius, &tmp, &img, nullptr, columns, here);
        }
    } else {
        access::swap_pixels(img, tmp);
    }
    timer.step("columns", step_bytes);
}

constexpr frame_spec box1_spec{"blur_box_bpp1 total blur", 1, true, true};
constexpr frame_spec box4_spec{"blur_box_bpp4 total blur", 4, false, true};
constexpr frame_spec transparent1_spec{"blur_transparent_adjacent_bpp1 total blur", 1, false, false};
constexpr frame_spec transparent4_spec{"blur_transparent_adjacent_bpp4 total blur", 4, false, false};
constexpr frame_spec shrink1_spec{"shrink_from_transparent_bpp1 total shrink", 1, false, false};
constexpr frame_spec shrink4_spec{"shrink_from_transparent_bpp4 total shrink", 4, false, false};

/// The workers of one store, chosen by build; specialised per store next to its workers.
template <class Impl>
struct filter_workers;

template <>
struct filter_workers<image_simple<1, unsigned char>> {
    static void blur_box_bpp1(bool avx2, image_8& img, int r, bool rows, bool columns) {
        (avx2 ? blur_box_bpp1_avx2 : blur_box_bpp1_sse2)(img, r, rows, columns);
    }
    static void blur_transparent_adjacent_bpp1(bool avx2, image_8& img, int r) {
        (avx2 ? blur_transparent_adjacent_bpp1_avx2_simple1 : blur_transparent_adjacent_bpp1_sse2_simple1)(img, r);
    }
    static void shrink_from_transparent_bpp1(bool avx2, image_8& img, int r) {
        (avx2 ? shrink_from_transparent_bpp1_avx2_simple1 : shrink_from_transparent_bpp1_sse2_simple1)(img, r);
    }
};

template <>
struct filter_workers<image_simple<4, unsigned char>> {
    static void blur_box_bpp4(bool avx2, image_32& img, int r, bool rows, bool columns) {
        (avx2 ? blur_box_bpp4_avx2_simple4 : blur_box_bpp4_sse2_simple4)(img, r, rows, columns);
    }
    static void blur_transparent_adjacent_bpp4(bool avx2, image_32& img, int r) {
        (avx2 ? blur_transparent_adjacent_bpp4_avx2_simple4 : blur_transparent_adjacent_bpp4_sse2_simple4)(img, r);
    }
    static void shrink_from_transparent_bpp4(bool avx2, image_32& img, int r) {
        (avx2 ? shrink_from_transparent_bpp4_avx2_simple4 : shrink_from_transparent_bpp4_sse2_simple4)(img, r);
    }
};

inline bool use_avx2() { return cpu_features::instance().avx2; }

/// What the image members do per store once the radius and the pixel size have passed; specialised per store.
template <class Impl>
struct filter_members;

template <>
struct filter_members<image_simple<1, unsigned char>> {
    static void blur_box(image_8& img, int r, bool rows, bool columns) { kv::blur_box_bpp1(img, r, rows, columns); }
    static void blur_transparent_adjacent(image_8& img, int r) {
        filter_workers<image_simple<1, unsigned char>>::blur_transparent_adjacent_bpp1(use_avx2(), img, r);
    }
    static void shrink_from_transparent(image_8& img, int r) {
        filter_workers<image_simple<1, unsigned char>>::shrink_from_transparent_bpp1(use_avx2(), img, r);
    }
    // Never reached: the 8-bit store fails the shadow's pixel-size assertion first.
    static image_access<pixel_argb> argb_view(image_8&) { return {}; }
};

template <>
struct filter_members<image_simple<4, unsigned char>> {
    static void blur_box(image_32& img, int r, bool rows, bool columns) {
        filter_workers<image_simple<4, unsigned char>>::blur_box_bpp4(use_avx2(), img, r, rows, columns);
    }
    static void blur_transparent_adjacent(image_32& img, int r) {
        filter_workers<image_simple<4, unsigned char>>::blur_transparent_adjacent_bpp4(use_avx2(), img, r);
    }
    // Never reached: the 4-byte store fails the shrink's pixel-size test first.
    static void shrink_from_transparent(image_32&, int) {}
    static image_access<pixel_argb> argb_view(image_32& img) { return img.to_image_access_argb32(); }
};

}  // namespace detail

// clang-format on

// The image members. Order of checks: radius, then pixel size (its message), then the store's worker.

template <class Impl>
void image_unified<Impl>::blur_box(int radius, bool rows, bool columns) {
    if (radius <= 0) return;
    const int bpp = this->bytes_per_pixel();
    if (bpp != 1 && bpp != 4) throw kv::exception("ERROR: box blur currently only available for a bpp of 1 or 4.");
    detail::filter_members<Impl>::blur_box(*this, detail::capped_radius(radius), rows, columns);
}

template <class Impl>
void image_unified<Impl>::blur_transparent_adjacent(int radius) {
    if (radius <= 0) return;
    const int bpp = this->bytes_per_pixel();
    if (bpp != 1 && bpp != 4)
        throw kv::exception("ERROR: blur_transparent_adjacent currently only available for a bpp of 4.");
    detail::filter_members<Impl>::blur_transparent_adjacent(*this, detail::capped_radius(radius));
}

template <class Impl>
void image_unified<Impl>::shrink_from_transparent(int radius) {
    if (radius <= 0) return;
    if (this->bytes_per_pixel() != 1)
        throw kv::exception("ERROR: shrink_from_transparent currently only available for a bpp of 1.");
    detail::filter_members<Impl>::shrink_from_transparent(*this, detail::capped_radius(radius));
}

template <class Impl>
void image_unified<Impl>::shadow_artificial(float strength, float shadow_blur, float mask_blur, float mask_shift,
                                            float mask_row_blur) {
    toolkit_assert(this->bytes_per_pixel() == 4, __FILE__, __LINE__, __PRETTY_FUNCTION__, "bytes_per_pixel()==4");
    if (strength <= 0) return;
    const image_access<pixel_argb> view = detail::filter_members<Impl>::argb_view(*this);
    if (detail::use_avx2())
        shadow_artificial_avx2(view, strength, shadow_blur, mask_blur, mask_shift, mask_row_blur);
    else
        shadow_artificial_sse2(view, strength, shadow_blur, mask_blur, mask_shift, mask_row_blur);
}

// The typed entries. The assertion texts are the expressions exactly as written (no blanks), so keep them so.
// clang-format off

template <class Impl>
void blur_box_bpp1(image_unified<Impl>& img, int radius, bool rows, bool columns) {
    KV_TOOLKIT_ASSERT(img.bytes_per_pixel()==1||img.bytes_per_pixel()==4);
    if (radius <= 0) return;
    detail::filter_workers<Impl>::blur_box_bpp1(detail::use_avx2(), img, detail::capped_radius(radius), rows,
                                                columns);
}

template <class Impl>
void blur_box_bpp4(image_unified<Impl>& img, int radius, bool rows, bool columns) {
    KV_TOOLKIT_ASSERT(img.bytes_per_pixel()==4);
    if (radius <= 0) return;
    detail::filter_workers<Impl>::blur_box_bpp4(detail::use_avx2(), img, detail::capped_radius(radius), rows,
                                                columns);
}

template <class Impl>
void blur_transparent_adjacent_bpp1(image_unified<Impl>& img, int radius) {
    KV_TOOLKIT_ASSERT(img.bytes_per_pixel()==1);
    if (radius <= 0) return;
    detail::filter_workers<Impl>::blur_transparent_adjacent_bpp1(detail::use_avx2(), img,
                                                                 detail::capped_radius(radius));
}

template <class Impl>
void blur_transparent_adjacent_bpp4(image_unified<Impl>& img, int radius) {
    KV_TOOLKIT_ASSERT(img.bytes_per_pixel()==4);
    if (radius <= 0) return;
    detail::filter_workers<Impl>::blur_transparent_adjacent_bpp4(detail::use_avx2(), img,
                                                                 detail::capped_radius(radius));
}

template <class Impl>
void shrink_from_transparent_bpp1(image_unified<Impl>& img, int radius) {
    KV_TOOLKIT_ASSERT(img.bytes_per_pixel()==1);
    if (radius <= 0) return;
    detail::filter_workers<Impl>::shrink_from_transparent_bpp1(detail::use_avx2(), img,
                                                               detail::capped_radius(radius));
}

template <class Impl>
void shrink_from_transparent_bpp4(image_unified<Impl>& img, int radius) {
    KV_TOOLKIT_ASSERT(img.bytes_per_pixel()==4);
    if (radius <= 0) return;
    detail::filter_workers<Impl>::shrink_from_transparent_bpp4(detail::use_avx2(), img,
                                                               detail::capped_radius(radius));
}

}  // namespace kv
