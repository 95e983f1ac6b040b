#pragma once

#include <kv/image/store/pixel.h>

namespace kv {

/// Pixel view handed by value to the SIMD kernels: `data` is the first pixel of the top row, rows of
/// `width` pixels follow each other without gaps. Owns nothing; valid while its image is neither
/// resized nor destroyed. `reserved` is 0 in every view the toolkit builds.
template <class T>
struct image_access {
    T* data = nullptr;
    int width = 0;
    int height = 0;
    int reserved = 0;
};

using image_access_argb32 = image_access<pixel_argb>;
using image_access_w8 = image_access<pixel_w>;

}  // namespace kv
