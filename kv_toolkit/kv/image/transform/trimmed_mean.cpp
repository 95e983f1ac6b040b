/*
 * Averages the middle of the sorted values so that outliers among four or more values carry no
 * weight.
 */
#include "kv/image/transform/trimmed_mean.h"

#include <algorithm>
#include <cstddef>

namespace kv {

float trimmed_mean(std::vector<float> values) {
    const std::size_t n = values.size();
    if (n == 0) return 0.0f;
    if (n < 4) {
        float sum = 0.0f;
        for (float v : values) sum += v;
        return sum / static_cast<float>(n);
    }
    std::sort(values.begin(), values.end());
    const std::size_t a = n / 4;
    float sum = 0.0f;
    // Ten values give a = 2: sorted positions 2 to 5 are summed and divided by 4.
    for (std::size_t i = a; i < 3 * a; ++i) sum += values[i];
    return sum / static_cast<float>(2 * a);
}

}  // namespace kv
