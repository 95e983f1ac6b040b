/*
 * Estimates how far the bright content of an image leans, in degrees. Every fifteenth row of the
 * region is scanned inwards from both ends for a bright pixel, and the midpoint of the two hits is
 * kept together with its row. The slopes between successive midpoints then go through
 * trimmed_mean, which damps stray rows, and an arctangent. The result is 0 when there are no
 * pixels or no row has a bright one.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <QRect>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_access.h>
#include <kv/image/transform/trimmed_mean.h>

namespace kv {

namespace {

// A mask byte is bright above 128; a colour pixel when its three colour bytes average at least 129.
template <int Bytes>
bool is_bright(const unsigned char* p) {
    if constexpr (Bytes == 1)
        return p[0] > 128;
    else
        return p[0] + p[1] + p[2] >= 387;
}

}  // namespace

template <class Impl>
float image_unified<Impl>::estimate_tilt(QRect region) const {
    using rows = transform_access<Impl>;
    constexpr int bytes = int(sizeof(value_type));
    const int width = this->width(), height = this->height();
    if (width <= 0 || height <= 0 || !rows::has_pixels(*this)) return 0.0f;
    KV_CHECK_FOUR_BYTES(rows, *this);

    // A null rectangle stands for the whole image; other regions are clamped to it, so the scans
    // below stay inside the rows.
    if (region.isNull()) region = rect();
    const int left = std::clamp(region.left(), 0, width - 1);
    const int right = std::clamp(region.right(), 0, width - 1);
    const int top = std::clamp(region.top(), 0, height - 1);
    const int bottom = std::clamp(region.bottom(), 0, height - 1);

    std::vector<int> centres, sampled_rows;
    for (int r = top + 1; r < bottom - 1; r += 15) {
        const unsigned char* line = rows::row(*this, r);
        int first = left;
        while (first < right && !is_bright<bytes>(line + first * bytes)) ++first;
        // Rows without a bright pixel are left out, so kept rows can lie more than 15 apart; that
        // is why the row numbers are stored too.
        if (first >= right) continue;
        int last = right - 1;
        while (last > first && !is_bright<bytes>(line + last * bytes)) --last;
        centres.push_back((first + last) / 2);
        sampled_rows.push_back(r);
    }
    if (centres.empty()) return 0.0f;

    std::vector<float> slopes;
    // Sideways shift per row, positive when the content moves right going down: centres 100 and
    // 103 on rows 1 and 16 give 3 / 15 = 0.2, about 11.3 degrees. A single centre gives no slope,
    // and trimmed_mean then returns 0.
    for (std::size_t i = 1; i < centres.size(); ++i)
        slopes.push_back(float(centres[i] - centres[i - 1]) / float(sampled_rows[i] - sampled_rows[i - 1]));
    const float mean = trimmed_mean(slopes);
    const float angle = static_cast<float>(std::atan(static_cast<long double>(mean)));
    return static_cast<float>(double(angle) / 3.141592653589793 * 180.0);
}

template float image_unified<image_simple<1, unsigned char>>::estimate_tilt(QRect) const;
template float image_unified<image_simple<3, unsigned char>>::estimate_tilt(QRect) const;
template float image_unified<image_simple<4, unsigned char>>::estimate_tilt(QRect) const;
template float image_unified<image_freeimage>::estimate_tilt(QRect) const;
template float image_unified<image_crossbreed>::estimate_tilt(QRect) const;

}  // namespace kv
