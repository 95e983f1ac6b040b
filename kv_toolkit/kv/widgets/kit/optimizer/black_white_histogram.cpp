#include "kv/widgets/kit/optimizer/black_white_histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include <QRect>

#include <kv/core/profiling_timer.h>
#include <kv/image/store/image_threaded_process.h>

namespace kv {

namespace {

using counts_t = unsigned long long[256];

// Four interleaved partial histograms keep consecutive increments of the same bin from waiting on each other;
// they are emptied into the 64-bit totals before a 32-bit counter could overflow.
template <class Value>
void count_values(const unsigned char* data, std::size_t items, std::size_t stride, Value value_of, counts_t& counts) {
    constexpr std::size_t chunk = std::size_t(1) << 30;
    std::uint32_t partial[4][256];
    for (std::size_t begin = 0; begin < items; begin += chunk) {
        const std::size_t end = std::min(items, begin + chunk);
        std::fill(&partial[0][0], &partial[0][0] + 4 * 256, 0u);
        std::size_t i = begin;
        for (; i + 4 <= end; i += 4) {
            const unsigned char* p = data + i * stride;
            ++partial[0][value_of(p)];
            ++partial[1][value_of(p + stride)];
            ++partial[2][value_of(p + 2 * stride)];
            ++partial[3][value_of(p + 3 * stride)];
        }
        for (; i < end; ++i) {
            ++partial[0][value_of(data + i * stride)];
        }
        for (int v = 0; v < 256; ++v) {
            counts[v] += std::uint64_t(partial[0][v]) + partial[1][v] + partial[2][v] + partial[3][v];
        }
    }
}

// A photo's worth of items is counted in blocks on the worker pool, each stripe of blocks into counts of its own
// that are added up at the end: integer totals, the same whatever the split. Small inputs stay on this thread.
template <class Value>
void count_values_striped(const unsigned char* data, std::size_t items, std::size_t stride, Value value_of,
                          counts_t& counts) {
    constexpr std::size_t block = std::size_t(1) << 16;
    if (items < 16 * block) {
        count_values(data, items, stride, value_of, counts);
        return;
    }
    const std::size_t blocks = (items + block - 1) / block;
    std::mutex adding;
    image_threaded_process<0>(QRect(0, 0, 1, int(blocks)), [&](QRect r) {
        const std::size_t begin = std::size_t(r.top()) * block;
        const std::size_t end = std::min(items, (std::size_t(r.bottom()) + 1) * block);
        counts_t own = {};
        count_values(data + begin * stride, end - begin, stride, value_of, own);
        const std::lock_guard<std::mutex> lock(adding);
        for (int v = 0; v < 256; ++v) counts[v] += own[v];
    });
}

// (2 × key - other - other) / 2 with negative values as 0; bytes in the order blue, green, red, alpha.
template <int key, int other_a, int other_b>
void count_dominance(const unsigned char* data, std::size_t groups, counts_t& counts) {
    count_values_striped(
        data, groups, 4,
        [](const unsigned char* p) {
            const int d = 2 * p[key] - p[other_a] - p[other_b];
            return (d & ~(d >> 31)) >> 1;
        },
        counts);
}

void count_bytes(const unsigned char* data, std::size_t n, counts_t& counts) {
    count_values_striped(
        data, n, 1, [](const unsigned char* p) { return *p; }, counts);
}

// The first position from `from` outward (from + t before from - t) whose share is below the threshold; `from`
// when the scan reaches the ends first. `from` lies in 1..254.
int find_valley(const std::vector<float>& s, int from, float threshold) {
    for (int t = 0;; ++t) {
        if (s[from + t] < threshold) {
            return from + t;
        }
        if (s[from - t] < threshold) {
            return from - t;
        }
        if (from + t + 1 > 254 || from - t - 1 <= 0) {
            return from;
        }
    }
}

// Where the two auto-point walks start: past the valley that follows the median, never left of the middle.
int walk_start(const std::vector<float>& s) {
    int median = -1;
    float sum = 0.0f;
    for (int p = 0; p < 256; ++p) {
        sum += s[p];
        if (sum > 0.5f) {
            median = p;
            break;
        }
    }
    if (median < 0) {
        return 255;
    }
    if (median == 0 || median == 255) {
        return std::max(median, 128);
    }
    const int first = find_valley(s, median, 0.01f);
    if (first == 0 || first == 255) {
        return std::max(first, 128);
    }
    return std::max(find_valley(s, first, 0.005f), 128);
}

}  // namespace

void black_white_histogram::calculate(const image_unified<image_freeimage>& image, int chromakey_color) {
    const profiling_timer timer("histogram calculation");
    counts_t counts = {};
    const std::size_t groups = std::size_t(image.width()) * std::size_t(image.height()) *
                               std::size_t(std::max(image.bytes_per_pixel(), 0)) / 4;
    if (groups > 0) {
        if (chromakey_color == 1) {
            count_dominance<2, 1, 0>(image.bits(), groups, counts);
        } else if (chromakey_color == 2) {
            count_dominance<1, 0, 2>(image.bits(), groups, counts);
        } else {
            count_dominance<0, 1, 2>(image.bits(), groups, counts);
        }
    }
    evaluate(counts);
}

void black_white_histogram::calculate(image_access_w8 view) {
    counts_t counts = {};
    if (view.data && view.width > 0 && view.height > 0) {
        count_bytes(reinterpret_cast<const unsigned char*>(view.data), std::size_t(view.width) * view.height, counts);
    }
    evaluate(counts);
}

void black_white_histogram::calculate(image_access_argb32 view) {
    const profiling_timer timer("histogram calculation");
    counts_t counts = {};
    if (view.data && view.width > 0 && view.height > 0) {
        count_bytes(reinterpret_cast<const unsigned char*>(view.data), std::size_t(view.width) * view.height * 4,
                    counts);
    }
    evaluate(counts);
}

void black_white_histogram::evaluate(const unsigned long long* counts) {
    unsigned long long n = 0;
    for (int v = 0; v < 256; ++v) {
        n += counts[v];
    }
    if (n == 0) {
        return;
    }
    std::vector<float> s(256);
    float largest = 0.0f;
    for (int v = 0; v < 256; ++v) {
        s[255 - v] = static_cast<float>(static_cast<double>(counts[v]) / static_cast<double>(n));
        largest = std::max(largest, s[255 - v]);
    }
    bins = s;

    const int h = walk_start(s);

    // The walks' running sums from h rightward (to 255) and leftward (to 1). The shares are not negative, so
    // each sum only grows along its walk, and the first position where it exceeds m moves only outward as m
    // grows: one pointer per walk serves every pass.
    std::vector<float> right, left;
    float sum = 0.0f;
    for (int p = h; p <= 255; ++p) {
        right.push_back(sum += s[p]);
    }
    sum = 0.0f;
    for (int p = h; p >= 1; --p) {
        left.push_back(sum += s[p]);
    }
    std::size_t r = 0, l = 0;
    float m = 0.007f;
    for (;;) {
        while (r < right.size() && !(right[r] > m)) {
            ++r;
        }
        while (l < left.size() && !(left[l] > m)) {
            ++l;
        }
        if (r < right.size()) {
            auto_white = static_cast<float>(h + static_cast<int>(r) - 5) / 255.0f;
        }
        if (l < left.size()) {
            auto_black = static_cast<float>(h - static_cast<int>(l) + 5) / 255.0f;
        }
        if (std::fabs(auto_black - auto_white) >= 0.1f) {
            break;
        }
        // Once neither walk reaches m, no larger m changes the points: the passes would run out unseparated.
        if (r == right.size() && l == left.size()) {
            return;
        }
        m = static_cast<float>(static_cast<double>(m) + 0.002);
        if (!(m <= 100.0f)) {
            return;
        }
    }

    for (float& b : bins) {
        b /= largest;
        if (b >= 0.001f && b <= 0.003f) {
            b = 0.003f;
        }
    }
    if (auto_white < auto_black) {
        std::swap(auto_white, auto_black);
    }
}

}  // namespace kv
