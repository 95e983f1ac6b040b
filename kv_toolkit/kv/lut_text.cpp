// Readers of the ".3dl" and ".cube" text LUTs, and the number parser they share.

#include "lut_text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QFile>
#include <QTextStream>
#include <QtGlobal>

#include <kv/exception.h>
#include <kv/lut17_u8.h>
#include <kv/lut3d.h>

namespace kv {

namespace {

const char* const error_3dl = "ERROR while loading 3DL LUT: ";
const char* const error_cube = "ERROR while loading CUBE LUT: ";

// Sizes are n³ nodes of 16 bytes; 256 is the largest grid any LUT file of ours needs.
constexpr std::int64_t max_edge_length = 256;

double power_of_ten(std::int64_t k) {
    // Exact for the powers a double holds exactly, so that ordinary numbers parse exactly.
    static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (k >= 0 && k <= 22) return exact[k];
    if (k > 400) return HUGE_VAL;
    if (k < -400) return 0.0;
    return std::pow(10.0, double(k));
}

bool starts_like_number(const std::string& line) {
    const char c = line.empty() ? '\0' : line[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

// Fields of a line cut at every single blank, empty fields kept (two blanks make an empty
// field). Only the first `wanted` fields are materialised so that a hostile line of millions of
// blanks costs no memory; `count` is the number of fields the whole line has.
struct line_fields {
    std::vector<std::string> first;
    std::size_t count = 0;

    line_fields(const std::string& line, std::size_t wanted) {
        count = std::size_t(std::count(line.begin(), line.end(), ' ')) + 1;
        std::size_t start = 0;
        while (first.size() < wanted && first.size() < count) {
            const std::size_t end = line.find(' ', start);
            if (end == std::string::npos) {
                first.push_back(line.substr(start));
                break;
            }
            first.push_back(line.substr(start, end - start));
            start = end + 1;
        }
    }
    // A field the line does not have reads as empty, which every caller parses as its fallback.
    std::string operator[](std::size_t i) const { return i < first.size() ? first[i] : std::string(); }
};

int clamp_to_int(double v) {
    if (!(v == v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

// Largest value of the bit depth that holds m: 2^ceil(log2(m)) - 1 (1023 for 1000 or 1023,
// 4095 for 4095; -1 for 0).
double bit_depth_maximum(double m) {
    if (!(m > 0)) return -1.0;
    const double e = std::ceil(std::log2(m));
    if (e > 1000) return HUGE_VAL;
    return double(static_cast<long long>(std::exp2(std::min(e, 62.0)) - 1.0));
}

// The ".cube" size field: every character other than a digit or "-" becomes a blank; with no
// digit and no "-" left the size is 17, otherwise the leading integer. Saturates far above any
// usable size instead of overflowing.
std::int64_t cube_size_value(std::string field) {
    bool any = false;
    for (char& c : field) {
        if ((c >= '0' && c <= '9') || c == '-')
            any = true;
        else
            c = ' ';
    }
    if (!any) return 17;
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    bool negative = false;
    if (i < field.size() && field[i] == '-') {
        negative = true;
        ++i;
    }
    std::int64_t v = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) v = std::min<std::int64_t>(v * 10 + (field[i] - '0'), INT_MAX);
    return negative ? -v : v;
}

void check_edge_length(std::int64_t n, const char* prefix) {
    if (n < 2) throw kv::exception(std::string(prefix) + "Edge length is less than 2.");
    if (n > max_edge_length) throw kv::exception(std::string(prefix) + "Edge length is greater than 256.");
}

std::string read_utf8_line(QTextStream& in, bool trim) {
    const QString line = in.readLine();
    return (trim ? line.trimmed() : line).toUtf8().toStdString();
}

// Scaled node component. Values below the start of the scale (and NaN from a degenerate mesh)
// become 0; the upper limit is the file's maximum.
float scale_component(double x, double low, double range, double high) {
    double v = (x - low) / range;
    if (!(v >= 0.0))
        v = 0.0;
    else if (v > high)
        v = high;
    return float(v);
}

// Fills n and nodes from a ".3dl" file; false when the file cannot be opened.
bool read_3dl(const QString& path, int& edge_length, std::vector<lut3d::node>& nodes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QTextStream in(&file);

    // The mesh line: the first line that starts like a number ("3DMESH" starts with a digit).
    std::int64_t n = 17;
    double low = 0.0;
    double high = 1023.0;
    while (!in.atEnd()) {
        const std::string line = read_utf8_line(in, true);
        if (line.empty() || line[0] == '#' || line.compare(0, 6, "3DMESH") == 0 || !starts_like_number(line)) continue;
        const line_fields mesh(line, 1);
        check_edge_length(std::int64_t(std::min<std::size_t>(mesh.count, INT_MAX)), error_3dl);
        n = std::int64_t(mesh.count);
        low = parse_real_lenient(mesh[0], 0.0);
        const std::size_t last_blank = line.rfind(' ');
        high = parse_real_lenient(line.substr(last_blank + 1), 1023.0);
        break;
    }

    // Data lines in file order are the node order: blue fastest, red slowest.
    const std::int64_t count = n * n * n;
    nodes.clear();
    nodes.reserve(std::size_t(std::min<std::int64_t>(count, 1 << 16)));
    double m = 0.0;
    while (std::int64_t(nodes.size()) < count) {
        if (in.atEnd()) throw kv::exception(std::string(error_3dl) + "Less values than needed.");
        const std::string line = read_utf8_line(in, true);
        if (!line.empty() && line[0] == '#') continue;
        const line_fields f(line, 3);
        if (f.count < 3) continue;
        const double r = parse_real_lenient(f[0], high);
        const double g = parse_real_lenient(f[1], high);
        const double b = parse_real_lenient(f[2], high);
        m = std::max(m, std::max(r, std::max(g, b)));
        nodes.push_back({float(b), float(g), float(r), 1.0f});
    }

    // The data may use more bits than the mesh line says (12-bit data under a 10-bit mesh).
    const double a = bit_depth_maximum(m);
    if (a > high) {
        qWarning("%s: Actual maximum data value is %d which differs from value indicated in file %d",
                 qUtf8Printable(path), clamp_to_int(a), clamp_to_int(high));
        high = a;
    }
    const double range = high - low + 1.0;
    for (lut3d::node& v : nodes) {
        v.blue = scale_component(v.blue, low, range, high);
        v.green = scale_component(v.green, low, range, high);
        v.red = scale_component(v.red, low, range, high);
    }
    edge_length = int(n);
    return true;
}

// Fills n, nodes and title from a ".cube" file; false when the file cannot be opened.
bool read_cube(const QString& path, int& edge_length, std::vector<lut3d::node>& nodes, std::string& title) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QTextStream in(&file);

    std::int64_t n = 17;
    bool is_3d = false;
    double minimum[3] = {0.0, 0.0, 0.0};
    double maximum[3] = {1.0, 1.0, 1.0};
    title.clear();

    // Keyword lines up to the first line that starts like a number. Lines are not trimmed.
    std::string line;
    bool have_data_line = false;
    while (!in.atEnd()) {
        line = read_utf8_line(in, false);
        if (line.empty() || line[0] == '#') continue;
        if (starts_like_number(line)) {
            have_data_line = true;
            break;
        }
        const line_fields f(line, 4);
        const std::string keyword = text_to_lower(f[0]);
        if (keyword == "title") {
            // The rest after the keyword and its blank, without the enclosing quotes.
            const std::size_t start = f[0].size() + 1;
            const std::string rest = start < line.size() ? line.substr(start) : std::string();
            title = rest.size() >= 2 ? rest.substr(1, rest.size() - 2) : std::string();
        } else if (keyword == "lut_1d_size") {
            n = cube_size_value(f[1]);
            is_3d = false;
        } else if (keyword == "lut_3d_size") {
            n = cube_size_value(f[1]);
            is_3d = true;
        } else if (keyword == "domain_min") {
            for (int c = 0; c < 3; ++c) minimum[c] = parse_real_lenient(f[std::size_t(c) + 1], 0.0);
        } else if (keyword == "domain_max") {
            for (int c = 0; c < 3; ++c) maximum[c] = parse_real_lenient(f[std::size_t(c) + 1], 1.0);
        }
    }

    double range[3];
    for (int c = 0; c < 3; ++c) {
        range[c] = maximum[c] - minimum[c];
        // Integer-scaled data (a domain such as 0..1023) divides by the number of steps.
        if (range[c] > 1.0) range[c] += 1.0;
    }
    if (!is_3d) throw kv::exception(std::string(error_cube) + "One dimensional LUTs are not supported.");
    check_edge_length(n, error_cube);

    const std::int64_t count = n * n * n;
    nodes.assign(std::size_t(count), lut3d::node{0.0f, 0.0f, 0.0f, 0.0f});
    std::int64_t stored = 0;
    std::int64_t r = 0, g = 0, b = 0;
    while (stored < count) {
        if (!have_data_line) {
            if (in.atEnd()) break;
            line = read_utf8_line(in, false);
        }
        have_data_line = false;
        if (line.empty() || line[0] == '#') continue;
        const line_fields f(line, 3);
        if (f.count < 3) continue;
        float out[3];
        for (int c = 0; c < 3; ++c) {
            const double x = parse_real_lenient(f[std::size_t(c)], maximum[c]);
            out[c] = scale_component(x, minimum[c], range[c], maximum[c]);
        }
        // The file runs red fastest; the table runs blue fastest.
        nodes[std::size_t((r * n + g) * n + b)] = {out[2], out[1], out[0], 1.0f};
        ++stored;
        if (++r == n) {
            r = 0;
            if (++g == n) {
                g = 0;
                ++b;
            }
        }
    }
    if (stored < count) throw kv::exception(std::string(error_cube) + "Less values than dimension^3 are not supported.");
    edge_length = int(n);
    return true;
}

} // namespace

double parse_real_lenient(const std::string& text, double fallback) {
    enum class mode_t { plain, decimal_mark_seen, grouping };
    double a = 0.0;  // value read so far
    double b = 0.0;  // all mantissa digits as one integer (grouping mode)
    std::int64_t p = 1;
    std::int64_t q = 1;
    std::int64_t exponent = 0;
    char separator = '\0';
    mode_t mode = mode_t::plain;
    bool minus = false;
    bool digit_seen = false;

    // Right to left: the rightmost separator is the decimal mark.
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        const char c = *it;
        if (c == 'E' || c == 'e') {
            const double e = std::trunc(a);
            exponent = e > 100000.0 ? 100000 : std::int64_t(e);
            if (minus) exponent = -exponent;
            a = 0.0;
            b = 0.0;
            p = 1;
            q = 1;
            minus = false;
        } else if (c == ',' || c == '.') {
            if (separator == c) {
                mode = mode_t::grouping;
                continue;
            }
            const bool first = separator == '\0';
            if (first) separator = c;
            if (mode == mode_t::plain && (first || separator != c)) {
                a = a / power_of_ten(p - 1);
                p = 1;
                mode = mode_t::decimal_mark_seen;
            }
        } else if (c == '-') {
            minus = true;
        } else if (c >= '0' && c <= '9') {
            const int d = c - '0';
            // A zero digit adds nothing; skipping it keeps 0 × infinity (NaN) out of long runs.
            if (d != 0) {
                a += d * power_of_ten(p - 1);
                b += d * power_of_ten(q - 1);
            }
            ++p;
            ++q;
            digit_seen = true;
        }
    }

    double result = mode == mode_t::grouping ? b : a;
    if (mode != mode_t::grouping && exponent == 0 && !digit_seen) return fallback;
    if (minus) result = -result;
    if (exponent != 0 && result != 0.0 && std::isfinite(result)) result *= power_of_ten(exponent);
    return result;
}

std::string text_to_lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return lower;
}

void lut3d::load_3dl(const QString& path) {
    lut3d fresh(0);
    if (!read_3dl(path, fresh.edge_length, fresh.values)) return;
    fresh.build_full_table();
    *this = std::move(fresh);
}

void lut3d::load_cube(const QString& path) {
    lut3d fresh(0);
    if (!read_cube(path, fresh.edge_length, fresh.values, fresh.title)) return;
    fresh.build_full_table();
    *this = std::move(fresh);
}

void lut17_u8::load_3dl(const QString& path) {
    lut3d source(0);
    source.load_3dl(path);
    // Still edge length 0: the file could not be opened, and the table keeps its values.
    if (!source.is_usable()) return;
    std::vector<std::uint32_t> fresh(static_cast<std::size_t>(entry_count), 0u);
    for (int r = 0; r < 17; ++r) {
        for (int g = 0; g < 17; ++g) {
            for (int b = 0; b < 17; ++b) {
                const lut3d::node v = source.sample_17(r, g, b);
                fresh[std::size_t(r * 289 + g * 17 + b)] =
                    std::uint32_t(lut_component_to_byte(v.alpha)) << 24 |
                    std::uint32_t(lut_component_to_byte(v.red)) << 16 |
                    std::uint32_t(lut_component_to_byte(v.green)) << 8 | lut_component_to_byte(v.blue);
            }
        }
    }
    values.swap(fresh);
}

} // namespace kv
