#pragma once

#include <cstdint>
#include <limits>

namespace kv {

/// Sums and products of byte and pixel counts that stop at UINT64_MAX instead of wrapping: a figure that large
/// fits nowhere, and a weighing that meets one refuses what it weighs.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                       : a * b;
}

}  // namespace kv
