// The mask kernel writes groups of pixels that lie wholly in the flat ends of the level table without looking
// each value up: every group, whether flat at either end, mixed between the ends or on the ramp, equals the
// one-pixel rule, for tables of every shape.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "keying_kernels.h"
#include "keying_numbers.h"
#include "keying_simd.h"

namespace {

// A photo pixel whose raw key value for green is about raw: green excess raw below the other two channels.
std::uint32_t pixel_with_raw(int raw, std::mt19937& rng) {
    const int g = 40 + int(rng() % 100);
    const int other = std::min(255, g + (255 - raw));
    return 0xFF000000u | (std::uint32_t(other) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(other);
}

TEST(mask_runs, flat_mixed_and_ramp_groups_equal_the_one_pixel_rule) {
    std::mt19937 rng(11);
    struct levels_case {
        float black, white, midrange;
    };
    // Defaults of a green screen, a steep ramp, a table that is one value throughout, and extremes.
    const levels_case cases[] = {
        {0.6f, 0.9f, 0.5f}, {0.5f, 0.51f, 0.5f}, {1.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 0.0f}, {0.1f, 0.9f, 0.4f}};
    for (const levels_case& c : cases) {
        const keying::mask_levels levels(c.black, c.white, c.midrange);
        for (int key = 1; key <= 3; ++key) {
            for (int layout = 0; layout < 5; ++layout) {
                const int count = 16 * 40 + layout * 3;
                std::vector<std::uint32_t> photo(static_cast<std::size_t>(count));
                for (int i = 0; i < count; ++i) {
                    const int group = i / 16;
                    // Whole groups of backdrop, of subject, groups mixing the two, groups on the ramp, noise.
                    const int kind = (group + layout) % 5;
                    const int raw = kind == 0   ? 250 + int(rng() % 6)
                                    : kind == 1 ? int(rng() % 20)
                                    : kind == 2 ? ((i & 1) ? 255 : 0)
                                    : kind == 3 ? 100 + int(rng() % 150)
                                                : int(rng() % 256);
                    photo[std::size_t(i)] = kind == 4 ? std::uint32_t(rng()) : pixel_with_raw(raw, rng);
                }
                // The defaults must give whole groups in the flat ends, or the fast path goes untested.
                if (c.black == 0.6f && layout == 0) {
                    int flat = 0;
                    for (int g = 0; g + 16 <= count; g += 16) {
                        bool all = true;
                        for (int j = 0; j < 16; ++j) {
                            const int raw = kv::key_excess_raw(photo[std::size_t(g + j)], key);
                            all =
                                all && (levels.table[raw] == levels.table[0] || levels.table[raw] == levels.table[255]);
                        }
                        flat += all ? 1 : 0;
                    }
                    EXPECT_GT(flat, 8) << "key " << key;
                }
                std::vector<std::uint8_t> mask(std::size_t(count) + 1, 0xAB);
                kv::sse2::keying_kernels().mask_row(photo.data(), mask.data(), count, key, levels.table);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(mask[std::size_t(i)], levels.table[kv::key_excess_raw(photo[std::size_t(i)], key)])
                        << "key " << key << " at " << i;
                EXPECT_EQ(mask[std::size_t(count)], 0xAB);
            }
        }
    }
}

}  // namespace
