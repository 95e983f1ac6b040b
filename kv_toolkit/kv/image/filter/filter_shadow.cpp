// The artificial shadow in its SSE2 and AVX2 builds.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>

#include <QRect>

#include <kv/image/filter/filter.h>
#include <kv/image/filter/filter_frame.h>
#include <kv/image/filter/filter_jobs.h>
#include <kv/image/filter/filter_simd.h>
#include <kv/image/store/image_threaded_process.h>

namespace kv {
namespace {

using u8 = std::uint8_t;

// The striped processing over an 8-bit image's rows: the stripe as one run of consecutive pixels.
void for_each_run(image_8& img, const std::function<void(std::size_t first, std::size_t count)>& run) {
    const std::size_t w = static_cast<std::size_t>(img.width());
    image_threaded_process<image_simple<1, unsigned char>, 0>(
        img, img.rect(),
        [w, &run](image_8&, QRect stripe) {
            run(static_cast<std::size_t>(stripe.top()) * w, static_cast<std::size_t>(stripe.height()) * w);
        },
        false);
}

// An order-free checksum of the alpha of every pixel of view, striped over the image pool. Each row is read two
// pixels to a word, the colours masked out, into four chains of its own: one chain would wait on each product,
// four keep the multiplier busy and the read runs at the memory's pace.
std::uint64_t alpha_sum(image_access<pixel_argb> view) {
    const u8* const bytes = reinterpret_cast<const u8*>(view.data);
    const std::size_t stride = std::size_t(view.width) + std::size_t(view.reserved);
    const std::size_t w = static_cast<std::size_t>(view.width);
    constexpr std::uint64_t alphas = 0xff000000ff000000ull;
    const auto mix = [](std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * 0x100000001b3ull;
        return h ^ (h >> 29);
    };
    std::atomic<std::uint64_t> sum{0};
    image_threaded_process<0>(QRect(0, 0, 1, view.height), [&](QRect stripe) {
        std::uint64_t part = 0;
        for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
            const u8* row = bytes + 4 * stride * std::size_t(y);
            const std::uint64_t seed = 0xcbf29ce484222325ull ^ std::uint64_t(y);
            std::uint64_t h[4] = {seed, seed + 1, seed + 2, seed + 3};
            std::size_t x = 0;
            for (; x + 8 <= w; x += 8) {
                std::uint64_t words[4];
                std::memcpy(words, row + 4 * x, sizeof words);
                for (int lane = 0; lane < 4; ++lane) h[lane] = mix(h[lane], words[lane] & alphas);
            }
            for (; x < w; ++x) h[0] = mix(h[0], row[4 * x + 3]);
            std::uint64_t r = mix(mix(mix(h[0], h[1]), h[2]), h[3]);
            r ^= r >> 33;
            r *= 0xff51afd7ed558ccdull;
            r ^= r >> 33;
            part += r;
        }
        sum.fetch_add(part);
    });
    return sum.load();
}

/// Asks go_on once, as the blur chains would when they start; true when the caller lets the shadow be laid. What
/// go_on throws passes on.
bool allowed(const std::function<bool()>& go_on) { return !go_on || go_on(); }

template <bool Avx2>
bool shadow_artificial_build(image_access<pixel_argb> view, float strength, float shadow_blur, float mask_blur,
                             float mask_shift, float mask_row_blur, image_8* keep, const std::function<bool()>& go_on,
                             shadow_steps* steps) {
    const filter_kernel_set& kernels = detail::kernels_of(Avx2);

    const int w = view.width, h = view.height;
    const long long pixels = static_cast<long long>(w) * h;
    auto bytes = [pixels](int per_pixel) { return detail::timer_bytes(per_pixel * pixels); };
    u8* const image_bytes = reinterpret_cast<u8*>(view.data);

    detail::filter_timer timer("shadow_artificial", true, static_cast<std::uint64_t>(4 * pixels));
    const detail::shadow_sizes sizes(w, h, shadow_blur, mask_blur, mask_shift, mask_row_blur);
    const int shift = sizes.shift, row_radius = sizes.row_radius, mask_radius = sizes.mask_radius;
    const int radius = sizes.radius;
    // The chains' results of the last shadow serve again while the alpha and the blur sizes are those they were
    // made from, under the same stripes (the box blurs round by them, the AVX2 steps by where they start).
    const int stripes = detail::stripe_count(0);
    std::uint64_t sum = 0;
    bool same_blurs = false;
    if (steps) {
        sum = alpha_sum(view);
        same_blurs = steps->valid && steps->avx2 == Avx2 && steps->stripes == stripes && steps->width == w &&
                     steps->height == h && steps->shift == shift && steps->row_radius == row_radius &&
                     steps->mask_radius == mask_radius && steps->radius == radius && steps->alpha_sum == sum &&
                     steps->mask.is_valid() && steps->mask.width() == w && steps->mask.height() == h &&
                     steps->blurred.is_valid() && steps->blurred.width() == w && steps->blurred.height() == h;
    }
    const bool keep_fits = keep && keep->is_valid() && keep->width() == w && keep->height() == h;
    const bool same_shadow =
        same_blurs && keep_fits && steps->kept && steps->kept == keep->bits() && steps->strength == strength;
    if (steps) steps->kept = nullptr;
    image_8 shadow = keep_fits ? std::move(*keep) : image_8(w, h);
    timer.step("alloc");
    u8* const s = reinterpret_cast<u8*>(shadow.bits());
    // Lays the shadow s into the picture, hands it to keep and notes it in steps.
    const auto lay = [&] {
        for_each_run(shadow, [&kernels, s, image_bytes](std::size_t first, std::size_t count) {
            kernels.shadow_apply(image_bytes + 4 * first, s + first, count, first);
        });
        timer.step("apply shadow to image", bytes(4));
        if (keep) {
            *keep = std::move(shadow);
            if (steps) {
                steps->strength = strength;
                steps->kept = keep->bits();
            }
        }
        return true;
    };
    const auto cut_by_mask = [&](const image_8& mask) {
        const u8* const mm = reinterpret_cast<const u8*>(mask.bits());
        for_each_run(shadow, [s, mm](std::size_t first, std::size_t count) {
            for (std::size_t i = first; i < first + count; ++i) s[i] = s[i] > mm[i] ? static_cast<u8>(s[i] - mm[i]) : 0;
        });
        timer.step("combine shadow image with the mask", bytes(2));
    };
    if (same_shadow) {
        if (!allowed(go_on)) return false;
        ++steps->taken;
        return lay();
    }
    if (same_blurs) {
        if (!allowed(go_on)) return false;
        ++steps->taken;
        const u8* const kept_blurred = reinterpret_cast<const u8*>(steps->blurred.bits());
        for_each_run(shadow, [s, kept_blurred](std::size_t first, std::size_t count) {
            std::copy(kept_blurred + first, kept_blurred + first + count, s + first);
        });
        timer.step("blurred shadow of the last call", bytes(1));
        for_each_run(shadow, [&kernels, s, strength](std::size_t first, std::size_t count) {
            kernels.shadow_strength(s + first, count, strength, first);
        });
        if (radius > 0) blur_box_bpp1(shadow, radius, true, true);
        timer.step("blur shadow", bytes(4));
        cut_by_mask(steps->mask);
        return lay();
    }
    if (steps) steps->valid = false;

    for_each_run(shadow, [s, image_bytes](std::size_t first, std::size_t count) {
        for (std::size_t i = first; i < first + count; ++i) s[i] = image_bytes[4 * i + 3];
    });
    timer.step("copy alpha to create shadow image", bytes(4));

    // The last call's planes are written whole again: their buffers serve when they have the view's size.
    const auto fits = [w, h](const image_8& plane) {
        return plane.is_valid() && plane.width() == w && plane.height() == h;
    };
    image_8 mask = steps && fits(steps->mask) ? std::move(steps->mask) : image_8(w, h);
    u8* const m = reinterpret_cast<u8*>(mask.bits());
    for (int y = 0; y < h; ++y) {
        const long long source = static_cast<long long>(y) + shift;
        u8* row = m + static_cast<std::size_t>(y) * w;
        if (source >= 0 && source < h)
            std::copy(s + static_cast<std::size_t>(source) * w, s + static_cast<std::size_t>(source + 1) * w, row);
        else
            std::fill(row, row + w, u8{0});
    }
    timer.step("copy shifted mask", bytes(4));

    // The chains write only planes of this call's own: go_on may run an event pass, and what it runs may give back
    // the planes of steps and keep (a photo of another size, Reset) while they run. The planes are handed to steps
    // and keep here, on the calling thread, once the shadow is whole.
    image_8 blurred_kept;
    if (steps) blurred_kept = fits(steps->blurred) ? std::move(steps->blurred) : image_8(w, h);
    // Set when go_on says false: each chain leaves its remaining passes out.
    std::atomic<bool> stop{false};
    const auto mask_chain = [&] {
        detail::filter_timer sub("artificial shadow sub timer mask", true, static_cast<std::uint64_t>(4 * pixels));
        if (row_radius > 0) blur_box_bpp1(mask, row_radius, true, false);
        sub.step("blur mask rows only", bytes(2));
        if (stop.load()) return;
        // A rows-only blur hands the result over in another buffer: take the mask's pixels afresh.
        u8* const blurred = reinterpret_cast<u8*>(mask.bits());
        for_each_run(mask, [blurred](std::size_t first, std::size_t count) {
            for (std::size_t i = first; i < first + count; ++i) blurred[i] = blurred[i] != 0 ? 255 : 0;
        });
        sub.step("mask threshold", bytes(1));
        if (mask_radius > 0)
            for (int i = 0; i < 3 && !stop.load(); ++i) blur_box_bpp1(mask, mask_radius, true, true);
        sub.step("blur mask", bytes(12));
    };
    const auto shadow_chain = [&] {
        detail::filter_timer sub("artificial shadow sub timer shadow", true, static_cast<std::uint64_t>(4 * pixels));
        if (radius > 0)
            for (int i = 0; i < 2 && !stop.load(); ++i) blur_box_bpp1(shadow, radius, true, true);
        sub.step("blur shadow", bytes(8));
        if (stop.load()) return;
        if (blurred_kept.is_valid()) {
            u8* const kept_blurred = reinterpret_cast<u8*>(blurred_kept.bits());
            const u8* const blurred = reinterpret_cast<const u8*>(shadow.bits());
            for_each_run(shadow, [kept_blurred, blurred](std::size_t first, std::size_t count) {
                std::copy(blurred + first, blurred + first + count, kept_blurred + first);
            });
            sub.step("keep blurred shadow", bytes(1));
        }
        for_each_run(shadow, [&kernels, s, strength](std::size_t first, std::size_t count) {
            kernels.shadow_strength(s + first, count, strength, first);
        });
        sub.step("shadow strength", bytes(1));
        if (radius > 0 && !stop.load()) blur_box_bpp1(shadow, radius, true, true);
        sub.step("blur shadow", bytes(4));
    };
    // Both chains have ended when this returns, also when one has failed or they are stopped.
    detail::run_two_jobs(shadow_chain, mask_chain, go_on, go_on ? &stop : nullptr);
    timer.step("blur shadow and mask");
    // Half blurred, the shadow is no shadow to lay again: keep stays without the buffer taken from it.
    if (stop.load()) return false;

    cut_by_mask(mask);
    if (steps) {
        steps->valid = true;
        steps->avx2 = Avx2;
        steps->stripes = stripes;
        steps->width = w;
        steps->height = h;
        steps->shift = shift;
        steps->row_radius = row_radius;
        steps->mask_radius = mask_radius;
        steps->radius = radius;
        steps->alpha_sum = sum;
        steps->mask = std::move(mask);
        steps->blurred = std::move(blurred_kept);
    }
    return lay();
}

}  // namespace

bool shadow_artificial_sse2(image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_row_blur, image_8* keep, const std::function<bool()>& go_on) {
    return shadow_artificial_build<false>(img, strength, shadow_blur, mask_blur, mask_shift, mask_row_blur, keep, go_on,
                                          nullptr);
}

bool shadow_artificial_avx2(image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_row_blur, image_8* keep, const std::function<bool()>& go_on) {
    return shadow_artificial_build<true>(img, strength, shadow_blur, mask_blur, mask_shift, mask_row_blur, keep, go_on,
                                         nullptr);
}

bool shadow_artificial_kept(bool avx2, image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_row_blur, image_8* keep, const std::function<bool()>& go_on,
                            shadow_steps& steps) {
    return avx2 ? shadow_artificial_build<true>(img, strength, shadow_blur, mask_blur, mask_shift, mask_row_blur, keep,
                                                go_on, &steps)
                : shadow_artificial_build<false>(img, strength, shadow_blur, mask_blur, mask_shift, mask_row_blur, keep,
                                                 go_on, &steps);
}

void shadow_apply_rect(image_access<pixel_argb> img, const image_8& shadow, QRect rect) {
    if (!img.data || !shadow.is_valid() || shadow.width() != img.width || shadow.height() != img.height) return;
    rect = rect.normalized().intersected(QRect(0, 0, img.width, img.height));
    if (rect.isEmpty()) return;
    const filter_kernel_set& kernels = detail::kernels_of(false);
    const std::size_t stride = std::size_t(img.width) + std::size_t(img.reserved);
    u8* const image_bytes = reinterpret_cast<u8*>(img.data);
    const u8* const s = reinterpret_cast<const u8*>(shadow.bits());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const std::size_t first = std::size_t(y) * stride + std::size_t(rect.left());
        kernels.shadow_apply(image_bytes + 4 * first, s + std::size_t(y) * std::size_t(img.width) + rect.left(),
                             std::size_t(rect.width()), first);
    }
}

}  // namespace kv
