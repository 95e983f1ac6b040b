#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include <kv/image/store/array.h>

namespace kv {

/// A 3D colour look-up table: n grid points per axis, n³ float nodes and a title.
///
/// Node (r, g, b), each 0 to n - 1, sits at index (r × n + g) × n + b (blue fastest, red
/// slowest); grid coordinate k stands for the input k / (n - 1) on the 0 to 1 scale. For n = 256
/// the table may also (or only) carry `values_full`: 2^24 ARGB32 entries, entry
/// red × 65536 + green × 256 + blue, which callers copy instead of sampling.
///
/// A table is usable when 2 <= n <= 256 and it holds n³ nodes, or n = 256 and its packed table
/// holds 2^24 entries; the readers only ever leave usable tables behind. The lookups return the
/// input colour unchanged on a table that is not usable rather than reading past its nodes.
///
/// Not synchronised: the lookups only read and may run on any thread while nobody changes the
/// table. The readers throw `kv::exception` and leave the table as it was when they do.
class lut3d {
public:
    /// One node: the output colour, components nominally 0 to 1.
    struct node {
        float blue;
        float green;
        float red;
        float alpha;
    };

    /// Number of entries of the packed table of an edge-256 table.
    static constexpr std::size_t full_size = std::size_t(1) << 24;

    int edge_length;
    std::vector<node> values;
    kv::array<std::uint32_t> values_full;
    std::string title;

    /// Edge length 17 with 4913 all-zero nodes, no packed table and no title (call
    /// `set_identity` for a neutral table).
    lut3d();
    /// Edge length n with n³ all-zero nodes (none for n outside 2..256, which is not usable).
    explicit lut3d(int n);

    lut3d(lut3d&&) noexcept = default;
    lut3d& operator=(lut3d&&) noexcept = default;
    lut3d(const lut3d&) = delete;
    lut3d& operator=(const lut3d&) = delete;

    /// True when `sample`, `sample_17` and the exporters can work on this table.
    bool is_usable() const;
    /// True when the packed table holds its 2^24 entries.
    bool has_full_table() const;

    /// Makes every node the identity colour times factor (alpha stays 1). For n = 256 it clears
    /// the packed table to 0 and leaves the nodes alone; for n = 0 it does nothing.
    void set_identity(float factor);

    /// Output for an 8-bit input colour (each 0 to 255) by trilinear interpolation; for n = 256
    /// the node itself (or the packed entry scaled to 0..1 when the table has no nodes).
    node sample(int red, int green, int blue) const;
    /// The same for coordinates of a 17-point grid (each 0 to 16, standing for c / 16).
    node sample_17(int red, int green, int blue) const;
    /// Trilinear interpolation in the cell whose lower corner is index (red, green, blue; each
    /// 0 to n - 2) with weights 0 to 1 per axis, red first, then green, then blue. Only for a
    /// usable table.
    node interpolate_cell(const int* index, const float* weight) const;

    /// Reads a ".3dl" text LUT: fields separated by runs of spaces or tabs; a mesh line of input
    /// positions, or none (then the edge length follows from the number of data rows and the output
    /// depth from a "Mesh <in> <out>" line or the data). A file that cannot be opened (missing, a
    /// dangling link, a folder) or that is unusable throws `kv::exception` ("ERROR while loading 3DL
    /// LUT: …", naming the file when it cannot be opened) and leaves the table, title included, as it
    /// was.
    void load_3dl(const QString& path);
    /// Reads a ".cube" text LUT; failures as `load_3dl` ("ERROR while loading CUBE LUT: …"). A 1D
    /// shaper section before the 3D table (both sizes given, rows for both) is applied, and
    /// DOMAIN_MIN / DOMAIN_MAX (or LUT_3D_INPUT_RANGE) are the table's input range: such tables are
    /// resampled onto a grid of the inputs 0 to 1 of at least 33 points. A domain of 0 to 255, 1023,
    /// 4095 ... on every channel marks integer-scaled data, whose values are divided by 256, 1024 ...
    void load_cube(const QString& path);

    /// Writes the toolkit's JSON LUT file. False when the file could not be written completely;
    /// an existing file then stays as it was. GUI thread only (the JSON writer switches the
    /// thread's numeric locale).
    bool save_kvlut(const QString& path, const QString& name, const QString& program_name,
                    const QString& author_name) const;
    /// Reads the toolkit's JSON LUT file. A file whose root is not an object changes nothing; a
    /// file that cannot be opened or yields no usable table throws `kv::exception` ("ERROR while
    /// loading KVLUT LUT: …") and leaves the table as it was. GUI thread only.
    void load_kvlut(const QString& path);

    /// Writes the table as an ICC input profile (AToB0 carries it, read as sRGB). False, with a
    /// logged warning, when the profile could not be built or the file not written completely.
    bool save_icc(const QString& path) const;
    /// Writes a ".cube" file of 17 or 32 points per axis (red fastest). Throws
    /// `std::logic_error` for another length before touching the file; false when the file
    /// could not be written completely.
    bool save_cube(const QString& path, unsigned cube_length, const std::string& program_name,
                   const QString& author_name) const;

private:
    /// Rebuilds the packed table of an edge-256 table from its nodes.
    void build_full_table();
    template <class Fetch>
    static node interpolate(const Fetch& fetch, const int* index, const float* weight);
    node node_at(int r, int g, int b) const;
};

/// Interpolation step of the LUT lookups: the upper product in single precision, the lower one
/// and the sum in double precision, rounded to float (results are fixed to the bit).
inline float lut_lerp(float lower, float upper, float weight) {
    return float(lower * (1.0 - weight) + double(upper * weight));
}

/// Byte of a node component: the low eight bits of the integer part of v × 255 + 0.5. Values
/// outside the int range (possible only from hostile files) are clamped before the conversion.
std::uint8_t lut_component_to_byte(float v);

}  // namespace kv
