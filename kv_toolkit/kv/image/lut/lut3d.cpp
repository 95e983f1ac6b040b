/*
 * Samples a 3D colour table by trilinear interpolation and fills its neutral and packed forms. A
 * lookup clamps its inputs, returns the input colour when the table is unusable, reads a node
 * directly when the grid matches the input steps, and otherwise turns each channel into a cell
 * index and weight for one shared interpolation. Float nodes take precedence; packed entries are
 * read only when an edge-256 table lacks its nodes. The packed form does not follow later node
 * changes until it is rebuilt.
 */
#include "kv/image/lut/lut3d.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kv {

namespace {

std::int64_t cube_of(std::int64_t n) { return n * n * n; }

int clamp_8bit(int c) { return std::min(std::max(c, 0), 255); }

// Inlined: sampling every colour of a table runs this seven times per colour.
inline __attribute__((always_inline)) lut3d::node lerp_node(const lut3d::node& lower, const lut3d::node& upper,
                                                            float w) {
    return {lut_lerp(lower.blue, upper.blue, w), lut_lerp(lower.green, upper.green, w),
            lut_lerp(lower.red, upper.red, w), lut_lerp(lower.alpha, upper.alpha, w)};
}

// Parameters run red, green, blue, but the node's fields start with blue, hence the reversed
// initialiser.
lut3d::node identity_node(int red, int green, int blue, float scale) {
    return {float(blue) / scale, float(green) / scale, float(red) / scale, 1.0f};
}

// Cell and weight of one input on an n-point grid whose inputs run up to `span` (255 for 8-bit
// inputs, 16 for 17-grid coordinates). The cell index is compared unsigned so that it also stays
// inside the grid for inputs below 0.
void cell_of(int c, int n, float step, float span, int& index, float& weight) {
    // For n = 17 and span 255, c = 100 gives 6.27: cell 6, weight about 0.27. c = 255 reaches node
    // 16, which has no upper neighbour, so the cell becomes 15 and the weight about 1. A negative
    // index turns into a huge unsigned value and lands in the same last cell.
    int i = int(float(c) * step);
    if (unsigned(i) > unsigned(n - 2)) i = n - 2;
    index = i;
    weight = float(c) / (span / float(n - 1)) - float(i);
}

}  // namespace

// Rounds to nearest: 0.5 gives 128 and 1.0 gives 255. A NaN fails all three tests and leaves 0.
// Values slightly out of range wrap instead of saturating: 256 becomes 0.
std::uint8_t lut_component_to_byte(float v) {
    const double x = double(v * 255.0f) + 0.5;
    int i = 0;
    if (x >= double(INT_MAX))
        i = INT_MAX;
    else if (x <= double(INT_MIN))
        i = INT_MIN;
    else if (x == x)
        i = int(x);
    return std::uint8_t(unsigned(i) & 0xFFu);
}

lut3d::lut3d() : lut3d(17) {}

lut3d::lut3d(int n) : edge_length(n) {
    // The range test comes before the cube, so an invalid n allocates nothing; edge_length still
    // keeps n, which makes is_usable() return false.
    if (n >= 2 && n <= 256) values.assign(std::size_t(cube_of(n)), node{0.0f, 0.0f, 0.0f, 0.0f});
}

bool lut3d::has_full_table() const { return values_full.count == full_size; }

bool lut3d::is_usable() const {
    const int n = edge_length;
    if (n < 2 || n > 256) return false;
    // More nodes than n³ are accepted, since indexing never goes beyond the first n³.
    if (values.size() >= std::uint64_t(cube_of(n))) return true;
    return n == 256 && has_full_table();
}

// Has no bounds check: callers need a usable table and coordinates of 0 to n - 1. With n = 17,
// node (1, 2, 3) is entry (1 × 17 + 2) × 17 + 3 = 326.
lut3d::node lut3d::node_at(int r, int g, int b) const {
    const std::size_t n = std::size_t(edge_length);
    const std::size_t index = (std::size_t(r) * n + std::size_t(g)) * n + std::size_t(b);
    if (values.size() >= n * n * n) return values[index];
    // An edge-256 table read from a toolkit LUT file holds only its packed form.
    const std::uint32_t e = values_full.data[index];
    return {float(e & 0xFFu) / 255.0f, float((e >> 8) & 0xFFu) / 255.0f, float((e >> 16) & 0xFFu) / 255.0f,
            float(e >> 24) / 255.0f};
}

// Reduces the eight corners of a cell to one colour in 4 + 2 + 1 steps. fetch is asked for i and i
// + 1 on each axis, so no index may exceed n - 2.
template <class Fetch>
inline lut3d::node lut3d::interpolate(const Fetch& fetch, const int* i, const float* w) {
    // Red first (one step per green/blue corner pair), then green, then blue: the order fixes
    // the rounding of every step.
    node along_red[2][2];
    for (int gi = 0; gi < 2; ++gi) {
        for (int bi = 0; bi < 2; ++bi) {
            along_red[gi][bi] =
                lerp_node(fetch(i[0], i[1] + gi, i[2] + bi), fetch(i[0] + 1, i[1] + gi, i[2] + bi), w[0]);
        }
    }
    const node along_green[2] = {lerp_node(along_red[0][0], along_red[1][0], w[1]),
                                 lerp_node(along_red[0][1], along_red[1][1], w[1])};
    return lerp_node(along_green[0], along_green[1], w[2]);
}

void lut3d::set_identity(float factor) {
    const int n = edge_length;
    if (n < 2 || n > 256) return;
    if (n == 256) {
        // Reset to the neutral table in packed form, and in node form where the table has nodes.
        if (!has_full_table()) values_full = kv::array<std::uint32_t>(full_size);
        std::uint32_t* full = values_full.data;
        // Each channel depends on its own byte alone, so 256 conversions serve all 2^24 entries. A
        // factor of 0.5 maps level 255 to 128; alpha stays 255 whatever the factor.
        std::uint8_t level[256];
        for (int c = 0; c < 256; ++c) level[c] = lut_component_to_byte(std::min(float(c) / 255.0f, 1.0f) * factor);
        for (std::uint32_t i = 0; i < full_size; ++i) {
            full[i] = 0xFF000000u | std::uint32_t(level[(i >> 16) & 0xFF]) << 16 |
                      std::uint32_t(level[(i >> 8) & 0xFF]) << 8 | level[i & 0xFF];
        }
        // A table held only in packed form is finished here and gains no nodes.
        if (values.size() != full_size) return;
    }
    values.resize(std::size_t(cube_of(n)));
    const float last = float(n - 1);
    std::size_t index = 0;
    for (int r = 0; r < n; ++r) {
        for (int g = 0; g < n; ++g) {
            for (int b = 0; b < n; ++b) {
                values[index++] = {std::min(float(b) / last, 1.0f) * factor, std::min(float(g) / last, 1.0f) * factor,
                                   std::min(float(r) / last, 1.0f) * factor, 1.0f};
            }
        }
    }
}

lut3d::node lut3d::interpolate_cell(const int* index, const float* weight) const {
    const std::size_t n = std::size_t(edge_length);
    if (values.size() >= n * n * n) {
        // The usual table: straight into the nodes, no per-node test of the table's form.
        const node* nodes = values.data();
        return interpolate(
            [nodes, n](int r, int g, int b) {
                return nodes[(std::size_t(r) * n + std::size_t(g)) * n + std::size_t(b)];
            },
            index, weight);
    }
    // Reached by an edge-256 table that has only packed entries; each corner is unpacked on
    // demand.
    return interpolate([this](int r, int g, int b) { return node_at(r, g, b); }, index, weight);
}

lut3d::node lut3d::sample(int red, int green, int blue) const {
    red = clamp_8bit(red);
    green = clamp_8bit(green);
    blue = clamp_8bit(blue);
    if (!is_usable()) return identity_node(red, green, blue, 255.0f);
    const int n = edge_length;
    // With 256 points every 8-bit input is itself a grid coordinate, so no interpolation is
    // needed.
    if (n == 256) return node_at(red, green, blue);
    const float step = float(n - 1) / 255.0f;
    int index[3];
    float weight[3];
    const int input[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) cell_of(input[c], n, step, 255.0f, index[c], weight[c]);
    return interpolate_cell(index, weight);
}

lut3d::node lut3d::sample_17(int red, int green, int blue) const {
    red = std::min(std::max(red, 0), 16);
    green = std::min(std::max(green, 0), 16);
    blue = std::min(std::max(blue, 0), 16);
    if (!is_usable()) return identity_node(red, green, blue, 16.0f);
    const int n = edge_length;
    if (n == 17) return node_at(red, green, blue);
    // 0.0625 is 1 / 16. For n = 33 the step is 2, so coordinate 5 falls exactly on node 10; for n
    // = 256 coordinate 8 gives 127.5, halfway between nodes 127 and 128.
    const float step = float(n - 1) * 0.0625f;
    int index[3];
    float weight[3];
    const int input[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) cell_of(input[c], n, step, 16.0f, index[c], weight[c]);
    return interpolate_cell(index, weight);
}

void lut3d::build_full_table() {
    if (edge_length != 256 || values.size() != full_size) return;
    if (!has_full_table()) values_full = kv::array<std::uint32_t>(full_size);
    std::uint32_t* full = values_full.data;
    // Both forms share one index, because (r × 256 + g) × 256 + b equals the packed colour without
    // its alpha.
    for (std::size_t i = 0; i < full_size; ++i) {
        const node& v = values[i];
        full[i] = std::uint32_t(lut_component_to_byte(v.alpha)) << 24 |
                  std::uint32_t(lut_component_to_byte(v.red)) << 16 |
                  std::uint32_t(lut_component_to_byte(v.green)) << 8 | lut_component_to_byte(v.blue);
    }
}

}  // namespace kv
