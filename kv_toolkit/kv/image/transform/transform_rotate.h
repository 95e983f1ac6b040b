#pragma once

#include <QRect>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace kv {

/// Region kernels of `image_unified::rotated`, one per store and build: fill the rows of `stripe` (whole rows,
/// inclusive) of `target` with `source` (same size) turned by `radians`, nearest or bilinear. Called by the
/// striped processing on worker threads, several at once on disjoint stripes; the source is only read. The
/// AVX2 builds run only where `kv::cpu_features` reports AVX2.
void rotated_sse2(image_unified<image_simple<1, unsigned char>>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_simple<1, unsigned char>>& source);
void rotated_sse2(image_unified<image_simple<3, unsigned char>>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_simple<3, unsigned char>>& source);
void rotated_sse2(image_unified<image_simple<4, unsigned char>>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_simple<4, unsigned char>>& source);
void rotated_avx2(image_unified<image_simple<1, unsigned char>>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_simple<1, unsigned char>>& source);
void rotated_avx2(image_unified<image_simple<3, unsigned char>>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_simple<3, unsigned char>>& source);
void rotated_avx2(image_unified<image_simple<4, unsigned char>>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_simple<4, unsigned char>>& source);
void rotated_sse2(image_unified<image_freeimage>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_freeimage>& source);
void rotated_avx2(image_unified<image_freeimage>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_freeimage>& source);
void rotated_sse2(image_unified<image_crossbreed>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_crossbreed>& source);
void rotated_avx2(image_unified<image_crossbreed>& target, QRect stripe, float radians, bool bilinear,
                  const image_unified<image_crossbreed>& source);

}  // namespace kv
