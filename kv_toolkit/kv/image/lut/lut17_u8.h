#pragma once

#include <cstdint>
#include <vector>

#include <QString>

namespace kv {

/// The fast form of a 3D LUT: 17 × 17 × 17 nodes of four bytes, looked up with integer
/// trilinear interpolation. Node (r, g, b), each 0 to 16, is entry r × 289 + g × 17 + b; read as
/// a 32-bit value an entry is an ARGB32 colour (bytes blue, green, red, alpha in memory). Grid
/// coordinate k stands for the 8-bit input 16 × k, so node 16 stands for 256; inputs above 246
/// are moved up by one so that 255 lands on it.
///
/// The lookups only read and may run on any thread while the table is not being changed.
class lut17_u8 {
public:
    static constexpr int entry_count = 17 * 17 * 17;

    std::vector<std::uint32_t> values;

    /// 4913 entries of zero.
    lut17_u8();

    /// Fills the table from a ".3dl" file (resampled to 17 points when its grid differs).
    /// Throws `kv::exception` for an unusable file; a file that cannot be opened leaves the
    /// table as it was.
    void load_3dl(const QString& path);

    /// ARGB32 result for an 8-bit colour (each 0 to 255), four channels in one SSE2 register.
    std::uint32_t lookup(int red, int green, int blue) const;
    /// The same computed one channel at a time in plain integer code; the reference that the
    /// vector forms must equal bit for bit.
    std::uint32_t lookup_scalar(int red, int green, int blue) const;
    /// Fills out[0 .. count) with the lookups of the colours first .. first + count - 1, colour i
    /// meaning red = i >> 16, green = (i >> 8) & 255, blue = i & 255 (first + count <= 2^24).
    /// use_avx2 picks the AVX2 build, which only a processor that has AVX2 may run.
    void lookup_range(std::uint32_t first, std::uint32_t count, std::uint32_t* out, bool use_avx2) const;
};

namespace sse2 {
std::uint32_t lut17_lookup_one(const std::uint32_t* nodes, int red, int green, int blue);
void lut17_lookup_run(const std::uint32_t* nodes, std::uint32_t first, std::uint32_t count, std::uint32_t* out);
}  // namespace sse2

namespace avx2 {
void lut17_lookup_run(const std::uint32_t* nodes, std::uint32_t first, std::uint32_t count, std::uint32_t* out);
}  // namespace avx2

}  // namespace kv
