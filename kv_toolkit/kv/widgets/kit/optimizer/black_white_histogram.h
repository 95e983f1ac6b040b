#pragma once

#include <vector>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_access.h>
#include <kv/image/store/image_unified.h>

namespace kv {

/// The histogram behind the black/white point optimiser and the black and white points it proposes.
///
/// `bins` holds 256 shares in reverse order of the binned value (entry p is the share of value 255 - p), so the
/// key colour lies on the left and the subject on the right, like mask values. After a calculation that
/// separates the proposed points by at least 0.1 the bins are scaled to a largest bin of 1 (scaled shares from
/// 0.001 to 0.003 are raised to 0.003 so that they stay visible) and `auto_white` >= `auto_black`; otherwise
/// the bins stay plain shares and the points keep what the last pass gave them, possibly unordered. Input
/// without pixels leaves the record unchanged. The calculations read only their input; not synchronised.
struct black_white_histogram {
    std::vector<float> bins = std::vector<float>(256, 0.0f);
    float auto_white = 1.0f;  ///< proposed white point, 0..1 of the 8-bit range
    float auto_black = 0.0f;  ///< proposed black point

    /// Bins the key-colour dominance of every 4-byte group (blue, green, red, alpha) of the image's width ×
    /// height × bytes-per-pixel bytes: for key colour 1 (red) (2 red - green - blue) / 2, for 2 (green)
    /// (2 green - blue - red) / 2, for any other (blue) (2 blue - green - red) / 2, negative values as 0.
    /// Prints its time as "histogram calculation".
    void calculate(const image_unified<image_freeimage>& image, int chromakey_color);
    /// Bins the width × height bytes of a mask.
    void calculate(image_access_w8 view);
    /// Bins all four bytes of every pixel of the view, whatever channel they hold. Prints its time as
    /// "histogram calculation".
    void calculate(image_access_argb32 view);

private:
    void evaluate(const unsigned long long* counts);
};

}  // namespace kv
