/*
 * Stretches the brightness range of an image so that a chosen percentage of pixels may fall
 * outside it at each end. A histogram of R + G + B sums is counted first, the black and white
 * points are read from it, and a second pass rescales each colour channel with the same offset and
 * factor. The histogram must be complete before that pass starts, because the pixels are rewritten
 * in place.
 */
#include "kv/image/transform/transform_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

#include <kv/core/profiling_timer.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/transform/transform_access.h>

namespace kv {

namespace {

// Three channels of 255 sum to 765, which makes 766 possible sums for 765 bins: the last bin, 764,
// takes both 764 and 765. The 8-byte count follows the same pattern with 3 × 65535.
constexpr int bins_bpp4 = 765;
constexpr int bins_bpp8 = 196605;
// The last bin index divided by three, 764 / 3 here and 196604 / 3 below, which puts a sum of
// channels back on the scale of one channel.
constexpr float top_value_bpp4 = 254.66667f;
constexpr float top_value_bpp8 = 65534.668f;

// The float threshold truncated toward zero; values beyond the int range (and NaN) are held inside it
// rather than converted with undefined results.
int count_threshold(float n) {
    // NaN arises, for example, from an infinite percentage of an image with no pixels.
    if (std::isnan(n)) return 0;
    // 2147483520 is the largest float below 2^31; the next one up no longer fits an int.
    if (n >= 2147483520.0f) return 2147483647;
    if (n <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(n);
}

}  // namespace

black_white_points find_black_white(const int* histogram, int bins, int n, float top_value) {
    black_white_points points;
    const int top = bins - 1;
    // Running sums in 64 bits: a count threshold near the pixel count must not overflow them.
    long long sum = 0;
    points.black = top_value;
    for (int i = 0; i <= top; ++i) {
        sum += histogram[i];
        // The comparison is strict, so with n = 0 the first bin that holds a pixel decides, and
        // empty bins before it are passed over.
        if (sum > n) {
            points.black = i == 0 ? 0.0f : float(i - 1) / 3.0f;
            break;
        }
    }
    sum = 0;
    points.white = 0.0f;
    for (int i = top; i >= 0; --i) {
        sum += histogram[i];
        if (sum > n) {
            // Black lies one bin below its hit and white one bin above. An image whose pixels all
            // sum to 300 thus gets 299 / 3 and 301 / 3, and the range between them is not zero.
            points.white = i == top ? top_value : float(i + 1) / 3.0f;
            break;
        }
    }
    return points;
}

int stretch_value(float v, float black, float factor, float full) {
    // Equal black and white points give an infinite factor; every channel then becomes 0.
    if (std::isinf(factor)) return 0;
    float c = (v - black) * factor;
    if (!(c >= 0.0f)) return 0;  // also NaN
    // Clamping must precede the cast, since converting a float beyond the int range is undefined.
    if (c > full) c = full;
    return static_cast<int>(c);
}

void stretch_block_bpp4(unsigned char* begin, unsigned char* end, float black, float factor) {
    for (unsigned char* p = begin; p + 4 <= end; p += 4) {
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<unsigned char>(stretch_value(float(p[c]), black, factor, 255.0f));
    }
}

void stretch_block_bpp8(unsigned char* begin, unsigned char* end, float black, float factor) {
    for (unsigned char* p = begin; p + 8 <= end; p += 8) {
        std::uint16_t w[3];
        std::memcpy(w, p, sizeof w);
        for (auto& v : w) v = static_cast<std::uint16_t>(stretch_value(float(v), black, factor, 65535.0f));
        std::memcpy(p, w, sizeof w);
    }
}

template <class Impl>
void image_unified<Impl>::adjust_black_white(float percent) {
    using pixels = transform_access<Impl>;
    using iterator = unified_pixel_iterator<Impl>;
    profiling_timer timer("adjust_black_white", true);
    const int bpp = pixels::bytes_per_pixel(*this);
    if (bpp != 4 && bpp != 8) {
        std::cout << "adjust_black_white"
                  << " does not support images with " << bpp
                  << " bytes per pixel. Only 4 or 8 bytes per pixel are supported." << std::endl;
        return;
    }
    pixels::prepare_write(*this);
    const int w = this->width(), h = this->height();
    // Without pixels the histogram stays all zero and the pixel count below is 0.
    const bool has_pixels = pixels::has_pixels(*this) && w > 0 && h > 0;

    std::vector<int> histogram(bpp == 4 ? bins_bpp4 : bins_bpp8, 0);
    if (bpp == 4) {
        // Small enough to count on the calling thread, row by row.
        for (int y = 0; has_pixels && y < h; ++y) {
            const unsigned char* p = pixels::row(*this, y);
            // The bytes are promoted to int before they are added, so the sum cannot wrap; min
            // folds 765 into the last bin.
            for (int x = 0; x < w; ++x, p += 4) ++histogram[std::min(p[0] + p[1] + p[2], bins_bpp4 - 1)];
        }
    } else {
        std::mutex merge;
        image_threaded_process<Impl, 0>(
            *this, [&histogram, &merge](image_unified&, iterator begin, iterator end, unsigned) {
                if (!begin.ptr || !end.ptr) return;
                // Each range counts into its own histogram and takes the lock once to merge it, so
                // the pixel loop runs without locking. Addition makes the order of the merges
                // irrelevant.
                std::vector<int> own(bins_bpp8, 0);
                const unsigned char* e = reinterpret_cast<const unsigned char*>(end.ptr);
                for (const unsigned char* p = reinterpret_cast<const unsigned char*>(begin.ptr); p + 8 <= e; p += 8) {
                    std::uint16_t v[3];
                    std::memcpy(v, p, sizeof v);
                    ++own[std::min(int(v[0]) + int(v[1]) + int(v[2]), bins_bpp8 - 1)];
                }
                std::lock_guard<std::mutex> lock(merge);
                for (int i = 0; i < bins_bpp8; ++i) histogram[i] += own[i];
            });
    }
    // Multiplied in 64 bits, as 50000 × 50000 pixels already exceed an int.
    const float pixel_count = has_pixels ? static_cast<float>(static_cast<long long>(w) * h) : 0.0f;
    // One percent of 1,000,000 pixels gives n = 10000, so the black point is set by the bin in
    // which the 10001st darkest pixel falls.
    const int n = count_threshold((percent / 100.0f) * pixel_count);
    timer.step("count pixel brightness");

    const float top_value = bpp == 4 ? top_value_bpp4 : top_value_bpp8;
    const black_white_points points = find_black_white(histogram.data(), int(histogram.size()), n, top_value);
    const float black = points.black;
    // With n = 0 and sums from 90 to 600, black is 89 / 3, white is 601 / 3 and the factor is
    // about 1.494; a channel of 100 then becomes 105. Equal points divide by zero and give the
    // infinity that stretch_value tests for.
    const float factor = (bpp == 4 ? 255.0f : 65535.0f) / (points.white - points.black);
    timer.step("calculate black and white point");

    image_threaded_process<Impl, 0>(*this,
                                    [bpp, black, factor](image_unified&, iterator begin, iterator end, unsigned) {
                                        if (!begin.ptr || !end.ptr) return;
                                        unsigned char* b = reinterpret_cast<unsigned char*>(begin.ptr);
                                        unsigned char* e = reinterpret_cast<unsigned char*>(end.ptr);
                                        if (bpp == 4)
                                            stretch_block_bpp4(b, e, black, factor);
                                        else
                                            stretch_block_bpp8(b, e, black, factor);
                                    });
    timer.step("adjust image");
}

template void image_unified<simple1>::adjust_black_white(float);
template void image_unified<simple3>::adjust_black_white(float);
template void image_unified<simple4>::adjust_black_white(float);
template void image_unified<image_freeimage>::adjust_black_white(float);
template void image_unified<image_crossbreed>::adjust_black_white(float);

}  // namespace kv
