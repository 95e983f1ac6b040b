#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <kv/global_flags.h>
#include <kv/image_simple.h>
#include <kv/image_unified.h>
#include <kv/transform_access.h>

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

}  // namespace kv_test
