#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <kv/widgets/kit/optimizer/black_white_histogram.h>

namespace {

using photo = kv::image_unified<kv::image_freeimage>;

struct bgr {
    unsigned char b, g, r;
};

// One row of pixels, each repeated `count` times.
photo photo_of(const std::vector<std::pair<bgr, int>>& pixels) {
    int n = 0;
    for (const auto& p : pixels) {
        n += p.second;
    }
    photo image(n, 1);
    unsigned char* bytes = image.bits();
    for (const auto& p : pixels) {
        for (int i = 0; i < p.second; ++i, bytes += 4) {
            bytes[0] = p.first.b;
            bytes[1] = p.first.g;
            bytes[2] = p.first.r;
            bytes[3] = 255;
        }
    }
    return image;
}

// Mask bytes: each value repeated `count` times.
std::vector<kv::pixel_w> mask_of(const std::map<int, int>& counts) {
    std::vector<kv::pixel_w> mask;
    for (const auto& c : counts) {
        mask.insert(mask.end(), c.second, kv::pixel_w{static_cast<unsigned char>(c.first)});
    }
    return mask;
}

kv::image_access_w8 view_of(std::vector<kv::pixel_w>& mask) {
    return kv::image_access_w8{mask.data(), static_cast<int>(mask.size()), 1, 0};
}

// The bins that are not zero, by position.
std::map<int, float> nonzero(const kv::black_white_histogram& h) {
    std::map<int, float> out;
    for (int p = 0; p < 256; ++p) {
        if (h.bins[p] != 0.0f) {
            out[p] = h.bins[p];
        }
    }
    return out;
}

TEST(black_white_histogram, dominance_of_each_key_colour_lands_in_reverse_order) {
    struct row {
        const char* what;
        bgr pixel;
        int key;
        int position;  // 255 - dominance
    };
    const row rows[] = {
        {"red key: (2 x 200 - 20 - 10) / 2 = 185", {10, 20, 200}, 1, 70},
        {"green key: (2 x 201 - 10 - 31) / 2 = 180 truncated", {10, 201, 31}, 2, 75},
        {"blue key (3): (2 x 200 - 20 - 10) / 2 = 185", {200, 20, 10}, 3, 70},
        {"blue key (any other value)", {200, 20, 10}, 0, 70},
        {"negative dominance counts as 0", {255, 0, 255}, 2, 255},
        {"all green with the green key: value 255, drawn at the left end", {0, 255, 0}, 2, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kv::black_white_histogram h;
        h.calculate(photo_of({{r.pixel, 3}}), r.key);
        EXPECT_EQ(nonzero(h), (std::map<int, float>{{r.position, 1.0f}}));
    }
}

TEST(black_white_histogram, all_key_colour_keeps_the_points_and_scales_the_bins) {
    // The median is at the left end: the walks start at the middle and find nothing to either side.
    kv::black_white_histogram h;
    h.auto_white = 0.8f;
    h.auto_black = 0.3f;
    h.calculate(photo_of({{{0, 255, 0}, 6}}), 2);
    EXPECT_EQ(nonzero(h), (std::map<int, float>{{0, 1.0f}}));
    EXPECT_EQ(h.auto_white, 0.8f);
    EXPECT_EQ(h.auto_black, 0.3f);
}

TEST(black_white_histogram, input_without_pixels_leaves_the_record_unchanged) {
    kv::black_white_histogram h;
    h.bins[7] = 0.5f;
    h.auto_white = 0.9f;
    h.auto_black = 0.2f;
    const std::vector<float> bins = h.bins;
    h.calculate(photo(), 2);
    h.calculate(kv::image_access_w8{});
    h.calculate(kv::image_access_argb32{});
    std::vector<kv::pixel_w> one{kv::pixel_w{3}};
    h.calculate(kv::image_access_w8{one.data(), 0, 1, 0});
    EXPECT_EQ(h.bins, bins);
    EXPECT_EQ(h.auto_white, 0.9f);
    EXPECT_EQ(h.auto_black, 0.2f);
}

TEST(black_white_histogram, no_separating_pass_keeps_plain_shares_and_unordered_points) {
    // A photo without the key colour: 3 of 4 pixels have dominance 0, one has 1. The median sits at the right
    // end; the walks never part by 0.1 before the threshold outgrows every sum.
    kv::black_white_histogram h;
    h.calculate(photo_of({{{100, 100, 100}, 3}, {{100, 101, 100}, 1}}), 2);
    EXPECT_EQ(nonzero(h), (std::map<int, float>{{254, 0.25f}, {255, 0.75f}}));
    EXPECT_FLOAT_EQ(h.auto_white, 250.0f / 255);
    EXPECT_FLOAT_EQ(h.auto_black, 259.0f / 255);
    EXPECT_LT(h.auto_white, h.auto_black);
}

TEST(black_white_histogram, separated_points_scale_the_bins_and_raise_tiny_ones) {
    // Backdrop (mask 255) and subject (mask 10) with a few values between them.
    std::vector<kv::pixel_w> mask = mask_of({{255, 2000}, {10, 1985}, {100, 2}, {120, 4}, {130, 1}, {140, 8}});
    kv::black_white_histogram h;
    h.calculate(view_of(mask));
    const std::map<int, float> expected = {
        {0, 1.0f},       // backdrop, the largest bin
        {245, 0.9925f},  // subject
        {155, 0.003f},   // 0.001 after scaling: raised (inclusive)
        {135, 0.003f},   // 0.002: raised
        {125, 0.0005f},  // below 0.001: kept
        {115, 0.004f},   // above 0.003: kept
    };
    const std::map<int, float> got = nonzero(h);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& e : expected) {
        EXPECT_FLOAT_EQ(got.at(e.first), e.second) << "bin " << e.first;
    }
    // The white point from the subject's bin, the black walk found less than 0.007 left of the valley.
    EXPECT_FLOAT_EQ(h.auto_white, 240.0f / 255);
    EXPECT_EQ(h.auto_black, 0.0f);
}

TEST(black_white_histogram, two_humps_give_points_inside_the_valley_and_ordered) {
    // Key colour around dominance 200 and a subject around 40: the walks start in the valley between them
    // and stop where each hump begins.
    std::map<int, int> counts;
    for (int v = 190; v <= 210; ++v) {
        counts[v] = 100;
    }
    for (int v = 30; v <= 50; ++v) {
        counts[v] = 80;
    }
    std::vector<kv::pixel_w> mask = mask_of(counts);
    kv::black_white_histogram h;
    h.calculate(view_of(mask));
    EXPECT_EQ(h.bins.size(), 256u);
    EXPECT_FLOAT_EQ(*std::max_element(h.bins.begin(), h.bins.end()), 1.0f);
    // Walks from position 128 rightward reach the subject (positions 205..225), leftward the backdrop (45..65).
    EXPECT_FLOAT_EQ(h.auto_white, (205.0f - 5) / 255);
    EXPECT_FLOAT_EQ(h.auto_black, (65.0f + 5) / 255);
}

TEST(black_white_histogram, four_byte_view_counts_every_byte_of_every_pixel) {
    std::vector<kv::pixel_argb> pixels(2, kv::pixel_argb{1, 2, 3, 255});
    kv::black_white_histogram h;
    h.calculate(kv::image_access_argb32{pixels.data(), 2, 1, 0});
    EXPECT_EQ(nonzero(h), (std::map<int, float>{{0, 0.25f}, {252, 0.25f}, {253, 0.25f}, {254, 0.25f}}));
}

// Steps 2 to 7 of the calculation written out plainly: every pass sums afresh, and the passes run until the
// threshold exceeds 100.
void reference(const std::vector<unsigned long long>& counts, kv::black_white_histogram& h) {
    unsigned long long n = 0;
    for (unsigned long long c : counts) {
        n += c;
    }
    std::vector<float> s(256);
    float largest = 0;
    for (int v = 0; v < 256; ++v) {
        s[255 - v] = static_cast<float>(double(counts[v]) / double(n));
        largest = std::max(largest, s[255 - v]);
    }
    h.bins = s;
    const auto valley = [&s](int from, float threshold) {
        for (int t = 0;; ++t) {
            if (s[from + t] < threshold) return from + t;
            if (s[from - t] < threshold) return from - t;
            if (from + t + 1 > 254 || from - t - 1 <= 0) return from;
        }
    };
    int i = -1;
    float sum = 0;
    for (int p = 0; p < 256 && i < 0; ++p) {
        if ((sum += s[p]) > 0.5f) i = p;
    }
    int start;
    if (i < 0) {
        start = 255;
    } else if (i == 0 || i == 255) {
        start = std::max(i, 128);
    } else {
        const int q = valley(i, 0.01f);
        start = (q == 0 || q == 255) ? std::max(q, 128) : std::max(valley(q, 0.005f), 128);
    }
    for (float m = 0.007f; m <= 100; m = static_cast<float>(double(m) + 0.002)) {
        sum = 0;
        for (int p = start; p <= 255; ++p) {
            if ((sum += s[p]) > m) {
                h.auto_white = static_cast<float>(p - 5) / 255.0f;
                break;
            }
        }
        sum = 0;
        for (int p = start; p >= 1; --p) {
            if ((sum += s[p]) > m) {
                h.auto_black = static_cast<float>(p + 5) / 255.0f;
                break;
            }
        }
        if (std::fabs(h.auto_black - h.auto_white) >= 0.1f) {
            for (float& b : h.bins) {
                b /= largest;
                if (b >= 0.001f && b <= 0.003f) b = 0.003f;
            }
            if (h.auto_white < h.auto_black) std::swap(h.auto_white, h.auto_black);
            return;
        }
    }
}

TEST(black_white_histogram, matches_the_plain_pass_by_pass_calculation) {
    std::mt19937 rng(21);
    for (int round = 0; round < 40; ++round) {
        // A few humps of random place, width and weight, sometimes a single spike or a near-empty side.
        std::vector<unsigned long long> counts(256, 0);
        const int humps = 1 + round % 4;
        for (int k = 0; k < humps; ++k) {
            const int centre = std::uniform_int_distribution<int>(0, 255)(rng);
            const int width = std::uniform_int_distribution<int>(0, round % 3 == 0 ? 0 : 30)(rng);
            const int weight = std::uniform_int_distribution<int>(1, 5000)(rng);
            for (int v = std::max(0, centre - width); v <= std::min(255, centre + width); ++v) {
                counts[v] += weight;
            }
        }
        counts[std::uniform_int_distribution<int>(0, 255)(rng)] += 1;
        if (round % 5 == 4) {
            // Mostly subject: the median at the right end, where the walks may never part.
            counts[std::uniform_int_distribution<int>(0, 3)(rng)] += 100000;
        }
        std::vector<kv::pixel_w> mask;
        for (int v = 0; v < 256; ++v) {
            mask.insert(mask.end(), counts[v], kv::pixel_w{static_cast<unsigned char>(v)});
        }
        kv::black_white_histogram got, expected;
        // Start points close together, so that a walk that finds nothing does not separate them by itself.
        got.auto_white = expected.auto_white = 0.5f;
        got.auto_black = expected.auto_black = 0.45f;
        got.calculate(view_of(mask));
        reference(counts, expected);
        SCOPED_TRACE(round);
        EXPECT_EQ(got.bins, expected.bins);
        EXPECT_EQ(got.auto_white, expected.auto_white);
        EXPECT_EQ(got.auto_black, expected.auto_black);
    }
}

TEST(black_white_histogram, photo_sized_inputs_count_every_item_exactly_once) {
    // Sizes that do not divide into the counting blocks, for every form: dominance, mask bytes, 4-byte view.
    std::mt19937 rng(5);
    const int width = 1501, height = 997;
    photo image(width, height);
    std::vector<unsigned long long> dominance(256, 0), bytes(256, 0);
    for (int y = 0; y < height; ++y) {
        unsigned char* p = image.scanline(y);
        for (int x = 0; x < width; ++x, p += 4) {
            for (int c = 0; c < 4; ++c) {
                p[c] = static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(rng));
                ++bytes[p[c]];
            }
            const int d = 2 * p[1] - p[0] - p[2];
            ++dominance[d < 0 ? 0 : d / 2];
        }
    }
    kv::black_white_histogram got, expected;
    got.calculate(image, 2);  // green: byte 1 against bytes 0 and 2
    reference(dominance, expected);
    EXPECT_EQ(got.bins, expected.bins);

    std::vector<kv::pixel_w> mask(std::size_t(width) * height);
    std::vector<unsigned long long> mask_counts(256, 0);
    for (kv::pixel_w& m : mask) ++mask_counts[m.w = static_cast<unsigned char>(rng() & 0xFF)];
    got.calculate(view_of(mask));
    reference(mask_counts, expected);
    EXPECT_EQ(got.bins, expected.bins);

    got.calculate(kv::image_access_argb32{reinterpret_cast<kv::pixel_argb*>(image.bits()), width, height, 0});
    reference(bytes, expected);
    EXPECT_EQ(got.bins, expected.bins);
}

}  // namespace
