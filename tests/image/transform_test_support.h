#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_access.h>

namespace kv_test {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image24 = kv::image_unified<kv::image_simple<3, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;

/// Sets "custom_core_count" for the test's lifetime, so stripe and block counts vary.
class thread_counts : public testing::Test {
protected:
    void TearDown() override { kv::global_ints::erase("custom_core_count"); }
    static void set_threads(int n) { kv::global_ints::set("custom_core_count", n); }
};

/// The image's pixel bytes, row after row without padding.
template <class Impl>
std::vector<unsigned char> bytes_of(const kv::image_unified<Impl>& image) {
    using pixels = kv::transform_access<Impl>;
    std::vector<unsigned char> out;
    if (!pixels::has_pixels(image)) return out;
    const std::size_t row = std::size_t(image.width()) * pixels::bytes_per_pixel(image);
    for (int y = 0; y < image.height(); ++y) {
        const unsigned char* p = pixels::row(image, y);
        out.insert(out.end(), p, p + row);
    }
    return out;
}

/// Sets the image's bytes from a pattern: byte k of the image becomes f(k).
template <class Impl, class F>
void set_bytes(kv::image_unified<Impl>& image, F f) {
    using pixels = kv::transform_access<Impl>;
    const int row = image.width() * pixels::bytes_per_pixel(image);
    std::size_t k = 0;
    for (int y = 0; y < image.height(); ++y) {
        unsigned char* p = pixels::row(image, y);
        for (int i = 0; i < row; ++i) p[i] = static_cast<unsigned char>(f(k++));
    }
}

/// An image of w × h whose bytes come from a generator seeded with seed.
template <class Image>
Image random_image(int w, int h, unsigned seed) {
    Image img(w, h);
    std::mt19937 rng(seed);
    auto* p = reinterpret_cast<unsigned char*>(img.bits());
    for (std::size_t i = 0; i < img.byte_size(); ++i) p[i] = static_cast<unsigned char>(rng());
    return img;
}

/// A one-byte plane of w × h, filled pixel by pixel from a generator seeded with seed.
inline image8 random_plane(int w, int h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    image8 p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.get(x, y) = static_cast<unsigned char>(rng());
    return p;
}

/// Whether two planes have the same size and pixels.
inline bool same(const image8& a, const image8& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.get(x, y) != b.get(x, y)) return false;
    return true;
}

}  // namespace kv_test
