#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <kv/image/store/pixel.h>

// The pixels of one round of the save loop: a smooth pattern offset by the round, so that lossy formats keep it
// recognisable and any two rounds differ everywhere.
namespace save_loop {

constexpr int width = 1200, height = 800;

inline kv::pixel_argb pixel(int round, int x, int y) {
    const int base = (round * 37) % 200;
    return {std::uint8_t(base + (x * 50) / width), std::uint8_t(base + (y * 50) / height), std::uint8_t(base + 20),
            255};
}

// The round whose pattern the pixel at (x, y) is closest to, and how far it is from it (largest channel
// difference), over the rounds 1 ... rounds.
inline int closest_round(kv::pixel_argb p, int x, int y, int rounds, int& distance) {
    int best = 0;
    distance = 1 << 30;
    for (int r = 1; r <= rounds; ++r) {
        const kv::pixel_argb q = pixel(r, x, y);
        const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        if (d < distance) {
            distance = d;
            best = r;
        }
    }
    return best;
}

}  // namespace save_loop
