#pragma once

#include <cstddef>

namespace kv {

/// n / 255 rounded down, exact for every n up to 65535 (the numerators of the blend reach 255 × 255).
inline unsigned divide_by_255(unsigned n) { return (n * 32897u) >> 23; }

/// Lays `count` BGRA pixels of `b` over those of `a` through b's alpha into `out`: each colour byte becomes
/// (a · (255 − bA) + b · bA) / 255 and alpha 255 − (255 − aA) · (255 − bA) / 255, divisions rounding down;
/// a's colours are not weighted by its own alpha. `out` may be `a` or `b`. Thread-safe on disjoint ranges.
void blend_alpha_row(const unsigned char* a, const unsigned char* b, unsigned char* out, std::size_t count);

}  // namespace kv
