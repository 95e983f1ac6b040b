/*
 * Builds per-axis sampling tables and applies them to raw rows of bytes: blending for enlarging,
 * area averaging for reducing, and single-pixel copies for the fast, translated and cropped forms.
 * A table is built once per axis and then only read, and the functions share no changing state, so
 * separate target rows can be computed in parallel. The table builders keep indexes inside the
 * source, and the row functions that take a table rely on that without checking. The translated
 * and cropped forms have no table and test each position instead. Table sizes must be at least 1,
 * because the builders divide by them.
 */
#include "kv/image/transform/transform_scale_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kv {

namespace {

// For size 5, -1 becomes 0 and 9 becomes 4; size must be at least 1.
int limit(int v, int size) { return v < 0 ? 0 : (v > size - 1 ? size - 1 : v); }

// Blends vertically on both sides, then horizontally between them, with weights out of 256. Each
// shift drops the fraction, but equal inputs stay exact because a pair of weights adds up to 256.
// Upper 100 and lower 200 with fy = 64 give (100 * 192 + 200 * 64) >> 8 = 125.
template <int Bpp>
void enlarge_row_t(const unsigned char* upper, const unsigned char* lower, int fy, const enlarge_axis& columns,
                   unsigned char* dst) {
    const int gy = 256 - fy;
    const std::size_t n = columns.first.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::ptrdiff_t a = std::ptrdiff_t(columns.first[i]) * Bpp, b = std::ptrdiff_t(columns.second[i]) * Bpp;
        const int fx = columns.weight[i], gx = 256 - fx;
        for (int k = 0; k < Bpp; ++k) {
            const int left = (upper[a + k] * gy + lower[a + k] * fy) >> 8;
            const int right = (upper[b + k] * gy + lower[b + k] * fy) >> 8;
            dst[std::ptrdiff_t(i) * Bpp + k] = static_cast<unsigned char>((left * gx + right * fx) >> 8);
        }
    }
}

// The accumulated weights add up to about source / target, so multiplying by ratio = target /
// source turns the sum into an average. Halves round away from zero.
unsigned char area_value(float ratio, float acc) { return static_cast<unsigned char>(int(std::roundf(ratio * acc))); }

}  // namespace

// Positions are in 1/1024 of a source pixel. For 100 to 200, k is 512 and o is 2, so i = 3 gives 2
// + 1536 - 480 = 1058: index 1, remainder 34, weight 8.
enlarge_axis make_enlarge_axis_fixed1024(int source_size, int target_size) {
    enlarge_axis ax;
    ax.first.resize(std::size_t(target_size));
    ax.second.resize(std::size_t(target_size));
    ax.weight.resize(std::size_t(target_size));
    const float k = float(double(source_size) * 1024.0 / double(target_size));
    const int o = target_size / source_size;
    for (int i = 0; i < target_size; ++i) {
        long long x = (long long)o + (long long)(float(i) * k) - 480;
        if (x < 0) x = 0;
        int index = int(std::min<long long>(x >> 10, source_size - 1));
        ax.first[std::size_t(i)] = index;
        // On the last source pixel both neighbours are the same, so the weight has no effect and
        // nothing past the end is read.
        ax.second[std::size_t(i)] = index < source_size - 1 ? index + 1 : index;
        // Reduces the remainder 0..1023 to a weight 0..255.
        ax.weight[std::size_t(i)] = int((x & 1023) >> 2);
    }
    return ax;
}

// Positions are plain float products without an offset: for 2 to 8, i = 3 lies at 0.75, giving
// index 0 and weight 192.
enlarge_axis make_enlarge_axis_ratio(int source_size, int target_size) {
    enlarge_axis ax;
    ax.first.resize(std::size_t(target_size));
    ax.second.resize(std::size_t(target_size));
    ax.weight.resize(std::size_t(target_size));
    const float r = float(source_size) / float(target_size);
    for (int i = 0; i < target_size; ++i) {
        const float s = float(i) * r;
        const int index = limit(int(s), source_size);
        ax.first[std::size_t(i)] = index;
        ax.second[std::size_t(i)] = index < source_size - 1 ? index + 1 : index;
        ax.weight[std::size_t(i)] = int((s - float(int(s))) * 256.0f);
    }
    return ax;
}

void enlarge_row(const unsigned char* upper, const unsigned char* lower, int fy, const enlarge_axis& columns, int bpp,
                 unsigned char* dst) {
    if (bpp == 4) {
        enlarge_row_t<4>(upper, lower, fy, columns, dst);
    } else {
        enlarge_row_t<1>(upper, lower, fy, columns, dst);
    }
}

// Works in whole units: a source value is worth T units and a target value collects S. For S = 5
// and T = 2, the first target takes values 0 and 1 whole and half of 2; the second takes the other
// half of 2, then 3 and 4. Target must not exceed source, since a carried remainder has to fit
// into one step.
area_schedule make_area_schedule(int source_size, int target_size) {
    area_schedule sch;
    sch.source_size = source_size;
    sch.target_size = target_size;
    sch.ratio = float(target_size) / float(source_size);
    sch.steps.reserve(std::size_t(target_size));
    const int S = source_size, T = target_size;
    area_schedule::step cur{-1, 0.0f, 0, 0, -1, 0.0f};
    int need = S, j = 0;
    while (int(sch.steps.size()) < T) {
        const int index = std::min(j, S - 1);
        if (need >= T) {
            // An empty range means no whole value has been taken yet, so this one starts it.
            if (cur.full_begin == cur.full_end) cur.full_begin = index;
            cur.full_end = index + 1;
            need -= T;
            ++j;
            continue;
        }
        if (need > 0) {
            cur.part_index = index;
            cur.part_weight = float(need) / float(T);
        }
        need -= T;
        sch.steps.push_back(cur);
        // After the last target value nothing is read: the rest of a source value past the end does not exist.
        if (int(sch.steps.size()) == T) break;
        cur = area_schedule::step{-1, 0.0f, 0, 0, -1, 0.0f};
        // The source value just split, or the next one if the step ended exactly on a boundary,
        // opens the new step. In the boundary case its weight is 1, as for S = 4 and T = 2.
        if (need < 0) {
            cur.carry_index = j;
            cur.carry_weight = float(-need) / float(T);
            need += S;
            ++j;
        } else {
            need = S;
        }
    }
    return sch;
}

// Steps are in target order, so dst simply advances. Each channel is summed separately as carry,
// whole values, then part.
void area_reduce_row(const unsigned char* src, int bpp, const area_schedule& schedule, unsigned char* dst) {
    for (const area_schedule::step& st : schedule.steps) {
        for (int k = 0; k < bpp; ++k) {
            float acc =
                st.carry_index >= 0 ? st.carry_weight * float(src[std::ptrdiff_t(st.carry_index) * bpp + k]) : 0.0f;
            for (int j = st.full_begin; j < st.full_end; ++j) acc += float(src[std::ptrdiff_t(j) * bpp + k]);
            if (st.part_index >= 0) acc += st.part_weight * float(src[std::ptrdiff_t(st.part_index) * bpp + k]);
            *dst++ = area_value(schedule.ratio, acc);
        }
    }
}

void area_reduce_columns(const unsigned char* src, std::ptrdiff_t src_stride, int bytes, const area_schedule& schedule,
                         unsigned char* dst, std::ptrdiff_t dst_stride) {
    // Whole source rows are walked in order, a band of columns at a time, so the passes stream through memory.
    constexpr int band = 512;
    float acc[band];
    // Bands count bytes, so pixel size does not matter: 1300 bytes are handled as 512, 512 and
    // 276.
    for (int b0 = 0; b0 < bytes; b0 += band) {
        const int nb = std::min(band, bytes - b0);
        unsigned char* out = dst + b0;
        for (const area_schedule::step& st : schedule.steps) {
            if (st.carry_index >= 0) {
                const unsigned char* row = src + st.carry_index * src_stride + b0;
                // Assigns instead of adding, which also clears the sums of the previous step; the
                // other branch does so with zeros.
                for (int i = 0; i < nb; ++i) acc[i] = st.carry_weight * float(row[i]);
            } else {
                std::fill(acc, acc + nb, 0.0f);
            }
            for (int j = st.full_begin; j < st.full_end; ++j) {
                const unsigned char* row = src + j * src_stride + b0;
                for (int i = 0; i < nb; ++i) acc[i] += float(row[i]);
            }
            if (st.part_index >= 0) {
                const unsigned char* row = src + st.part_index * src_stride + b0;
                for (int i = 0; i < nb; ++i) acc[i] += st.part_weight * float(row[i]);
            }
            for (int i = 0; i < nb; ++i) out[i] = area_value(schedule.ratio, acc[i]);
            out += dst_stride;
        }
    }
}

// Takes the pixel at or before each position: 10 to 4 gives 0, 2, 5, 7.
std::vector<int> fast_axis_truncating(int source_size, int target_size) {
    std::vector<int> out(static_cast<std::size_t>(target_size));
    const float r = float(source_size) / float(target_size);
    for (int i = 0; i < target_size; ++i) out[std::size_t(i)] = limit(int(float(i) * r), source_size);
    return out;
}

// Takes the nearest pixel, halves upwards: 10 to 4 gives 0, 3, 5, 8.
std::vector<int> fast_axis_rounding(int source_size, int target_size) {
    std::vector<int> out(static_cast<std::size_t>(target_size));
    const float r = float(source_size) / float(target_size);
    for (int i = 0; i < target_size; ++i) {
        const float product = float(i) * r;
        out[std::size_t(i)] = limit(int(double(product) + 0.5), source_size);
    }
    return out;
}

std::vector<int> fast_axis_fixed1536(int source_size, int target_size) {
    std::vector<int> out(static_cast<std::size_t>(target_size));
    // 64-bit, so sources of two million pixels and more do not overflow the 1024-fold step.
    const long long step = ((long long)source_size * 1024) / target_size;
    for (int i = 0; i < target_size; ++i) {
        // The added 1536 moves each position by one and a half pixels, so 10 to 4 gives 1, 4, 6,
        // 9. The limit is needed at the far end and for one-pixel sources.
        out[std::size_t(i)] = int(std::min<long long>((i * step + 1536) >> 10, source_size - 1));
    }
    return out;
}

// The constant sizes for 1 and 4 bytes spare a variable-length copy per pixel; other depths take
// the default case.
void pick_row(const unsigned char* src_row, const int* columns, int count, int bpp, unsigned char* dst) {
    switch (bpp) {
        case 1:
            for (int i = 0; i < count; ++i) dst[i] = src_row[columns[i]];
            break;
        case 4:
            for (int i = 0; i < count; ++i)
                std::memcpy(dst + 4 * std::ptrdiff_t(i), src_row + 4 * std::ptrdiff_t(columns[i]), 4);
            break;
        default:
            for (int i = 0; i < count; ++i) {
                std::memcpy(dst + bpp * std::ptrdiff_t(i), src_row + bpp * std::ptrdiff_t(columns[i]),
                            std::size_t(bpp));
            }
    }
}

// Returns -1 for a position outside the image. Conversion truncates towards zero, so sums between
// -1 and 0 still land on pixel 0: i = 3, s = 1.5 and offset -5 give -0.5 and index 0.
int translated_index(int i, float s, int offset, int size) {
    const float sum = (float(i) * s) + float(offset);
    // NaN fails both comparisons; everything at or beyond the int range is outside any image.
    if (!(sum > -1.0f) || !(sum < 2147483648.0f)) return -1;
    const int index = int(sum);
    return index < size ? index : -1;
}

// Pixels without a source position are skipped, so dst keeps what it held there.
void translated_row(const unsigned char* src_row, int src_width, int bpp, float s, int ox, unsigned char* dst,
                    int width) {
    for (int x = 0; x < width; ++x) {
        const int sx = translated_index(x, s, ox, src_width);
        if (sx >= 0) std::memcpy(dst + std::ptrdiff_t(x) * bpp, src_row + std::ptrdiff_t(sx) * bpp, std::size_t(bpp));
    }
}

void crop_row(const unsigned char* src_row, int src_width, int x0, int bpp, const unsigned char* fill,
              unsigned char* dst, int width) {
    for (int x = 0; x < width; ++x) {
        // Added in 64 bits so that a large x0 cannot overflow. With x0 = -2, the first two target
        // pixels get fill and the third gets source pixel 0.
        const long long sx = (long long)x0 + x;
        const unsigned char* from = (src_row && sx >= 0 && sx < src_width) ? src_row + sx * bpp : fill;
        std::memcpy(dst + std::ptrdiff_t(x) * bpp, from, std::size_t(bpp));
    }
}

}  // namespace kv
