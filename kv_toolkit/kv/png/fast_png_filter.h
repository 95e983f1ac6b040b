#pragma once

#include <cstddef>
#include <cstdint>

/// Row filters of the PNG writer's slower mode: all five candidates of a row at once, and the choice among them.
namespace kv::fast_png::filter {

/// The five candidates of one row (none, sub, up, average, Paeth) and each one's sum of absolute signed residuals.
/// `none` is the row itself and not copied; out[1..4] receive n bytes each. `prev` is the unfiltered row above
/// (zeros for the first row), `bpp` the bytes per pixel (1 to 4).
struct candidates {
    const std::uint8_t* rows[5];
    std::uint64_t abs_sums[5];
};

/// Byte-by-byte reference.
void candidates_scalar(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                       std::uint8_t* const out[4], candidates& result);
/// 16 bytes at a time; the same bytes and sums as the reference.
void candidates_sse2(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                     std::uint8_t* const out[4], candidates& result);

/// Bytes of scratch memory that `filter_adaptive` needs for rows of n bytes.
std::size_t scratch_bytes(std::size_t n);

/// Filters one row into out[0] (filter type) and out[1..n], choosing the candidate whose residuals promise the
/// smallest deflate output. `scratch` holds `scratch_bytes(n)` bytes, kept from row to row of one strip (the first
/// use must find it zero-filled or as this function left it).
void filter_adaptive(const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out, std::size_t n, unsigned bpp,
                     std::uint8_t* scratch);

}  // namespace kv::fast_png::filter
