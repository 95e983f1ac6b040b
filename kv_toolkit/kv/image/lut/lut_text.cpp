// Readers of the ".3dl" and ".cube" text LUTs, and the number parser they share.

#include "kv/image/lut/lut_text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <QFile>
#include <QTextCodec>
#include <QtGlobal>

#include <kv/core/exception.h>
#include <kv/core/misc.h>
#include <kv/core/regular_file.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/lut/lut17_u8.h>
#include <kv/image/lut/lut3d.h>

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

double parse_lenient(std::string_view text, double fallback) {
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
            // An exponent of too many digits is no number at all.
            if (!std::isfinite(a)) return fallback;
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
    // Nor is a mantissa of too many digits.
    if (!std::isfinite(result)) return fallback;
    if (minus) result = -result;
    if (exponent != 0 && result != 0.0 && std::isfinite(result)) result *= power_of_ten(exponent);
    return result;
}

bool starts_like_number(std::string_view line) {
    const char c = line.empty() ? '\0' : line[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Fields of a line: the runs between runs of spaces and tabs, so that columns aligned with several
// blanks or with tabs read as written. Only the first `wanted` fields (and the last) are kept, so that a
// hostile line of millions of blanks costs no memory; `count` is the number of fields the line has.
struct line_fields {
    std::vector<std::string_view> first;
    std::string_view last;
    std::size_t count = 0;

    line_fields(std::string_view line, std::size_t wanted) {
        const std::size_t n = line.size();
        std::size_t i = 0;
        while (i < n) {
            while (i < n && is_blank(line[i])) ++i;
            if (i == n) break;
            const std::size_t start = i;
            while (i < n && !is_blank(line[i])) ++i;
            last = line.substr(start, i - start);
            if (first.size() < wanted) first.push_back(last);
            ++count;
        }
    }
    // A field the line does not have reads as empty, which every caller parses as its fallback.
    std::string_view operator[](std::size_t i) const { return i < first.size() ? first[i] : std::string_view(); }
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
std::int64_t cube_size_value(std::string_view text) {
    std::string field(text);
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
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        v = std::min<std::int64_t>(v * 10 + (field[i] - '0'), INT_MAX);
    return negative ? -v : v;
}

void check_edge_length(std::int64_t n, const char* prefix) {
    if (n < 2) throw kv::exception(std::string(prefix) + "Edge length is less than 2.");
    if (n > max_edge_length) throw kv::exception(std::string(prefix) + "Edge length is greater than 256.");
}

// Lines of a text file in the locale's encoding, without their "\n" or "\r\n", as UTF-8.
// Reads blocks into one growing buffer, so a hostile line of many megabytes costs linear time
// (line readers that grow their result a few kilobytes at a time copy it over and over).
class text_lines {
public:
    explicit text_lines(QFile& file) : file_(file), codec_(QTextCodec::codecForLocale()) {}

    bool at_end() { return pos_ == buffer_.size() && !fill(); }

    /// The next line; valid until the next call.
    std::string_view next(bool trim) {
        std::size_t scanned = pos_;
        std::size_t nl;
        while ((nl = buffer_.find('\n', scanned)) == std::string::npos) {
            // fill() moves the current line to the buffer's start; only new bytes need a search.
            const std::size_t searched = buffer_.size() - pos_;
            if (!fill()) break;
            scanned = searched;
        }
        const std::size_t line_end = nl == std::string::npos ? buffer_.size() : nl;
        const char* begin = buffer_.data() + pos_;
        const char* end = buffer_.data() + line_end;
        pos_ = nl == std::string::npos ? buffer_.size() : nl + 1;
        if (end > begin && end[-1] == '\r') --end;
        // A UTF-8 byte-order mark belongs to the file, not to its first line.
        if (first_ && end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
        first_ = false;

        // Pure ASCII (every number line) reads the same in every locale encoding, and its
        // white space is the ASCII one: skip the detour through UTF-16.
        if (std::all_of(begin, end, [](char c) { return (unsigned char)c < 0x80; })) {
            if (trim) {
                auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
                while (begin < end && space(*begin)) ++begin;
                while (end > begin && space(end[-1])) --end;
            }
            return std::string_view(begin, std::size_t(end - begin));
        }
        const QByteArray bytes = QByteArray::fromRawData(begin, int(std::min<std::ptrdiff_t>(end - begin, INT_MAX)));
        const QString line = codec_ ? codec_->toUnicode(bytes) : QString::fromUtf8(bytes);
        converted_ = (trim ? line.trimmed() : line).toUtf8().toStdString();
        return converted_;
    }

private:
    // Appends the next block of the file; false at its end. Drops the lines already handed out.
    bool fill() {
        if (pos_ > 0) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        char block[65536];
        const qint64 n = file_.read(block, sizeof block);
        if (n <= 0) return false;
        buffer_.append(block, std::size_t(n));
        return true;
    }

    QFile& file_;
    QTextCodec* codec_;
    std::string buffer_;
    std::string converted_;
    std::size_t pos_ = 0;
    bool first_ = true;
};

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

// Opens path for reading or throws the reader's error naming the file (a missing file, a dangling link, a folder,
// a named pipe or a device): a LUT the user chose must never be ignored in silence, nor wait for a writer.
void open_or_throw(const QString& path, kv::regular_file& source, QFile& file, const char* prefix) {
    if (path.startsWith(QLatin1Char(':'))) {
        // Compiled into the program.
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            throw kv::exception(std::string(prefix) + "Cannot open \"" + printable_path(path) +
                                "\": " + file.errorString().toStdString() + ".");
        return;
    }
    if (!source.open(path)) {
        throw kv::exception(std::string(prefix) + "Cannot open \"" + printable_path(path) + "\": " + source.cause() +
                            ".");
    }
    if (!file.open(source.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        throw kv::exception(std::string(prefix) + "Cannot open \"" + printable_path(path) +
                            "\": " + file.errorString().toStdString() + ".");
    }
}

// The edge length n when count is n³ (2 <= n <= 256), else 0.
std::int64_t cube_root_of(std::int64_t count) {
    std::int64_t n = std::int64_t(std::llround(std::cbrt(double(count))));
    for (std::int64_t k = std::max<std::int64_t>(n - 1, 2); k <= n + 1 && k <= max_edge_length; ++k)
        if (k * k * k == count) return k;
    return 0;
}

bool is_data_row(std::string_view line, line_fields& f) {
    if (line.empty() || line[0] == '#') return false;
    f = line_fields(line, 3);
    return f.count >= 3;
}

// Reads data rows (lines of at least three fields, comments skipped) into nodes until there are count.
void read_3dl_rows(text_lines& in, std::int64_t count, double high, std::vector<lut3d::node>& nodes, double& m) {
    line_fields f(std::string_view(), 0);
    while (std::int64_t(nodes.size()) < count) {
        if (in.at_end()) throw kv::exception(std::string(error_3dl) + "Less values than needed.");
        if (!is_data_row(in.next(true), f)) continue;
        const double r = parse_lenient(f[0], high);
        const double g = parse_lenient(f[1], high);
        const double b = parse_lenient(f[2], high);
        m = std::max(m, std::max(r, std::max(g, b)));
        nodes.push_back({float(b), float(g), float(r), 1.0f});
    }
}

// Fills n and nodes from a ".3dl" file.
void read_3dl(const QString& path, int& edge_length, std::vector<lut3d::node>& nodes) {
    kv::regular_file source;
    QFile file;
    open_or_throw(path, source, file, error_3dl);
    auto in = std::make_unique<text_lines>(file);

    // The mesh line: the first line that starts like a number ("3DMESH" starts with a digit). A first
    // line of three numbers is a data row when the file has no mesh line; the number of rows tells.
    std::int64_t n = 17;
    double low = 0.0;
    double high = 1023.0;
    int output_bits = 0;  // from a "Mesh <input bits> <output bits>" line
    bool bounds_from_file = true;
    bool rows_from_first_line = false;
    std::string first_line;
    while (!in->at_end()) {
        const std::string_view line = in->next(true);
        if (line.empty() || line[0] == '#' || line.substr(0, 6) == "3DMESH") continue;
        const line_fields f(line, 3);
        if (!starts_like_number(line)) {
            if (f.count >= 3 && text_to_lower(std::string(f[0])) == "mesh") {
                const double bits = parse_lenient(f[2], 0.0);
                if (bits >= 1.0 && bits <= 32.0) output_bits = int(bits);
            }
            continue;
        }
        if (f.count == 3) {
            const double a = parse_lenient(f[0], 0.0), b = parse_lenient(f[1], 0.0), c = parse_lenient(f[2], 0.0);
            first_line = std::string(line);
            // Count every data row, this one included.
            std::int64_t rows = 1;
            line_fields row(std::string_view(), 0);
            while (!in->at_end() && rows <= max_edge_length * max_edge_length * max_edge_length)
                if (is_data_row(in->next(true), row)) ++rows;
            const std::int64_t k = cube_root_of(rows);
            if (k != 0) {
                n = k;
                rows_from_first_line = true;
                if (output_bits > 0) {
                    high = std::exp2(double(output_bits)) - 1.0;
                } else {
                    bounds_from_file = false;
                }
            } else if (a < b && b < c) {
                n = 3;  // a mesh line of three input positions
                low = a;
                high = c;
            } else if (rows < 8) {
                throw kv::exception(std::string(error_3dl) + "Less values than needed.");
            } else {
                throw kv::exception(std::string(error_3dl) + "The number of data lines is not a cube.");
            }
            // Read again from the start, up to and including this line.
            file.seek(0);
            in = std::make_unique<text_lines>(file);
            while (!in->at_end()) {
                const std::string_view again = in->next(true);
                if (again.empty() || again[0] == '#' || again.substr(0, 6) == "3DMESH" || !starts_like_number(again))
                    continue;
                break;
            }
            break;
        }
        check_edge_length(std::int64_t(std::min<std::size_t>(f.count, INT_MAX)), error_3dl);
        n = std::int64_t(f.count);
        low = parse_lenient(f[0], 0.0);
        high = parse_lenient(f.last, 1023.0);
        break;
    }

    // Data lines in file order are the node order: blue fastest, red slowest.
    const std::int64_t count = n * n * n;
    nodes.clear();
    nodes.reserve(std::size_t(std::min<std::int64_t>(count, 1 << 16)));
    double m = 0.0;
    if (rows_from_first_line) {
        // The line the search stopped at is the first row.
        const line_fields f(first_line, 3);
        const double r = parse_lenient(f[0], high), g = parse_lenient(f[1], high), b = parse_lenient(f[2], high);
        m = std::max(r, std::max(g, b));
        nodes.push_back({float(b), float(g), float(r), 1.0f});
    }
    read_3dl_rows(*in, count, high, nodes, m);

    // The data may use more bits than the file says (12-bit data under a 10-bit mesh); a file that
    // says nothing has the depth its data need, at least 10 bits.
    const double a = bit_depth_maximum(m);
    if (a > high) {
        if (bounds_from_file) {
            qWarning("%s: Actual maximum data value is %d which differs from value indicated in file %d",
                     printable_path(path).c_str(), clamp_to_int(a), clamp_to_int(high));
        }
        high = a;
    }
    const double range = high - low + 1.0;
    for (lut3d::node& v : nodes) {
        v.blue = scale_component(v.blue, low, range, high);
        v.green = scale_component(v.green, low, range, high);
        v.red = scale_component(v.red, low, range, high);
    }
    edge_length = int(n);
}

using triple = std::array<double, 3>;

// Where an input colour channel t (0 to 1) falls in a cube table: through the 1D shaper if there is one
// (its rows over its input range), then into the table's input range; 0 to 1, clamped.
struct cube_input {
    const std::vector<triple>* shaper = nullptr;
    double shaper_low = 0.0, shaper_high = 1.0;
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {1.0, 1.0, 1.0};

    double operator()(int c, double t) const {
        if (shaper && shaper->size() >= 2) {
            const std::size_t last = shaper->size() - 1;
            double u1 = (t - shaper_low) / (shaper_high - shaper_low);
            u1 = u1 >= 0.0 ? std::min(u1, 1.0) : 0.0;  // NaN too
            const double f = u1 * double(last);
            const std::size_t i = std::min(std::size_t(f), last - 1);
            const double w = f - double(i);
            t = (*shaper)[i][std::size_t(c)] * (1.0 - w) + (*shaper)[i + 1][std::size_t(c)] * w;
        }
        const double u = (t - low[c]) / (high[c] - low[c]);
        return u >= 0.0 ? std::min(u, 1.0) : 0.0;
    }
};

// The table on an m-point grid of the inputs 0 to 1, sampled from the n-point cube through the input
// mapping by trilinear interpolation.
std::vector<lut3d::node> resample(const std::vector<lut3d::node>& cube, std::int64_t n, std::int64_t m,
                                  const cube_input& input) {
    struct axis {
        std::size_t i;
        double w;
    };
    std::vector<axis> at[3];
    for (int c = 0; c < 3; ++c) {
        for (std::int64_t k = 0; k < m; ++k) {
            const double f = input(c, double(k) / double(m - 1)) * double(n - 1);
            const std::size_t i = std::min(std::size_t(f), std::size_t(n - 2));
            at[c].push_back({i, f - double(i)});
        }
    }
    auto node = [&](std::size_t r, std::size_t g, std::size_t b) -> const lut3d::node& {
        return cube[(r * std::size_t(n) + g) * std::size_t(n) + b];
    };
    std::vector<lut3d::node> out;
    out.reserve(std::size_t(m * m * m));
    for (std::int64_t r = 0; r < m; ++r) {
        for (std::int64_t g = 0; g < m; ++g) {
            for (std::int64_t b = 0; b < m; ++b) {
                const axis& ar = at[0][std::size_t(r)];
                const axis& ag = at[1][std::size_t(g)];
                const axis& ab = at[2][std::size_t(b)];
                double sum[3] = {0.0, 0.0, 0.0};
                for (int corner = 0; corner < 8; ++corner) {
                    const int dr = corner >> 2 & 1, dg = corner >> 1 & 1, db = corner & 1;
                    const double weight =
                        (dr ? ar.w : 1.0 - ar.w) * (dg ? ag.w : 1.0 - ag.w) * (db ? ab.w : 1.0 - ab.w);
                    if (weight == 0.0) continue;
                    const lut3d::node& v = node(ar.i + std::size_t(dr), ag.i + std::size_t(dg), ab.i + std::size_t(db));
                    sum[0] += weight * v.blue;
                    sum[1] += weight * v.green;
                    sum[2] += weight * v.red;
                }
                // Values are limited to the 0 to 1 of a node once interpolated.
                auto limit = [](double v) { return float(v >= 0.0 ? std::min(v, 1.0) : 0.0); };
                out.push_back({limit(sum[0]), limit(sum[1]), limit(sum[2]), 1.0f});
            }
        }
    }
    return out;
}

// Largest value of 8 to 32 bits (255, 1023, 4095, 65535 ...): a domain of such integers is the whole
// scale of integer-scaled data.
bool is_integer_scale(double v) {
    for (int bits = 8; bits <= 32; ++bits)
        if (v == std::exp2(double(bits)) - 1.0) return true;
    return false;
}

// Fills n, nodes and title from a ".cube" file.
void read_cube(const QString& path, int& edge_length, std::vector<lut3d::node>& nodes, std::string& title) {
    kv::regular_file source;
    QFile file;
    open_or_throw(path, source, file, error_cube);
    text_lines in(file);

    std::int64_t n = 17;
    bool is_3d = false;
    std::int64_t size_1d = 0, size_3d = 0;
    double minimum[3] = {0.0, 0.0, 0.0};
    double maximum[3] = {1.0, 1.0, 1.0};
    bool has_3d_range = false;
    double range_3d[2] = {0.0, 1.0};
    double range_1d[2] = {0.0, 1.0};
    title.clear();

    // Keyword lines up to the first line that starts like a number.
    std::string_view line;
    bool have_data_line = false;
    while (!in.at_end()) {
        line = in.next(false);
        const line_fields f(line, 4);
        if (f.count == 0 || f[0][0] == '#') continue;
        if (starts_like_number(f[0])) {
            have_data_line = true;
            break;
        }
        const std::string keyword = text_to_lower(std::string(f[0]));
        if (keyword == "title") {
            // The rest after the keyword, without the enclosing quotes.
            std::string_view rest = line.substr(std::size_t(f[0].data() + f[0].size() - line.data()));
            while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
            while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
            if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
            title = std::string(rest);
        } else if (keyword == "lut_1d_size") {
            n = size_1d = cube_size_value(f[1]);
            is_3d = false;
        } else if (keyword == "lut_3d_size") {
            n = size_3d = cube_size_value(f[1]);
            is_3d = true;
        } else if (keyword == "domain_min") {
            for (int c = 0; c < 3; ++c) minimum[c] = parse_lenient(f[std::size_t(c) + 1], 0.0);
        } else if (keyword == "domain_max") {
            for (int c = 0; c < 3; ++c) maximum[c] = parse_lenient(f[std::size_t(c) + 1], 1.0);
        } else if (keyword == "lut_1d_input_range") {
            range_1d[0] = parse_lenient(f[1], 0.0);
            range_1d[1] = parse_lenient(f[2], 1.0);
        } else if (keyword == "lut_3d_input_range") {
            has_3d_range = true;
            range_3d[0] = parse_lenient(f[1], 0.0);
            range_3d[1] = parse_lenient(f[2], 1.0);
        }
    }

    // Data rows from the line that ended the header, fields parsed with the domain maximum as fallback.
    auto next_row = [&](triple& row) {
        line_fields f(std::string_view(), 0);
        for (;;) {
            if (!have_data_line) {
                if (in.at_end()) return false;
                line = in.next(false);
            }
            have_data_line = false;
            f = line_fields(line, 3);
            if (f.count < 3 || f[0][0] == '#') continue;
            for (int c = 0; c < 3; ++c) row[std::size_t(c)] = parse_lenient(f[std::size_t(c)], maximum[c]);
            return true;
        }
    };

    // A 1D shaper section stands before the 3D table when both sizes are given and the file holds rows for
    // both; otherwise the last size keyword decides, and only a 3D table is read.
    std::vector<triple> shaper;
    std::vector<triple> rows;
    const bool shaper_possible = size_1d >= 2 && size_1d <= 65536 && size_3d >= 2 && size_3d <= max_edge_length;
    if (shaper_possible) {
        const std::int64_t wanted = size_1d + size_3d * size_3d * size_3d;
        triple row;
        while (std::int64_t(rows.size()) < wanted && next_row(row)) rows.push_back(row);
        const std::int64_t read = std::int64_t(rows.size());
        if (read == wanted) {
            shaper.assign(rows.begin(), rows.begin() + size_1d);
            rows.erase(rows.begin(), rows.begin() + size_1d);
            n = size_3d;
            is_3d = true;
        } else if (read > size_3d * size_3d * size_3d) {
            // More rows than the table alone, fewer than shaper and table: neither reading is sure.
            throw kv::exception(std::string(error_cube) + "Less values than dimension^3 are not supported.");
        }
    }
    if (!is_3d) throw kv::exception(std::string(error_cube) + "One dimensional LUTs are not supported.");
    check_edge_length(n, error_cube);

    // The domain is the table's input range, except for integer-scaled data (DOMAIN_MIN 0 and DOMAIN_MAX
    // 1023 and the like on every channel), whose values are scaled by the whole scale instead.
    bool integer_scaled = shaper.empty() && !has_3d_range;
    for (int c = 0; c < 3; ++c)
        integer_scaled =
            integer_scaled && minimum[c] == 0.0 && maximum[c] == maximum[0] && is_integer_scale(maximum[c]);
    cube_input input;
    bool resampled = !shaper.empty();
    if (!shaper.empty()) {
        input.shaper = &shaper;
        input.shaper_low = range_1d[0];
        input.shaper_high = range_1d[1];
        if (!(range_1d[1] > range_1d[0])) throw kv::exception(std::string(error_cube) + "The 1D input range is empty.");
    }
    double scale_low[3], scale_range[3], scale_high[3];
    for (int c = 0; c < 3; ++c) {
        if (integer_scaled) {
            scale_low[c] = minimum[c];
            scale_range[c] = maximum[c] - minimum[c] + 1.0;
            scale_high[c] = maximum[c];
            continue;
        }
        input.low[c] = has_3d_range ? range_3d[0] : minimum[c];
        input.high[c] = has_3d_range ? range_3d[1] : maximum[c];
        if (!(input.high[c] > input.low[c])) throw kv::exception(std::string(error_cube) + "The input range is empty.");
        resampled = resampled || input.low[c] != 0.0 || input.high[c] != 1.0;
        // Values are taken as written, limited to the 0 to 1 of a node.
        scale_low[c] = 0.0;
        scale_range[c] = 1.0;
        scale_high[c] = 1.0;
    }

    const std::int64_t count = n * n * n;
    nodes.assign(std::size_t(count), lut3d::node{0.0f, 0.0f, 0.0f, 0.0f});
    std::int64_t stored = 0;
    std::int64_t r = 0, g = 0, b = 0;
    std::size_t next_buffered = 0;
    triple row;
    while (stored < count) {
        if (next_buffered < rows.size()) {
            row = rows[next_buffered++];
        } else if (!next_row(row)) {
            break;
        }
        float out[3];
        for (int c = 0; c < 3; ++c) {
            // A table that is resampled keeps its values as written until after the interpolation.
            out[c] = resampled ? float(row[std::size_t(c)])
                               : scale_component(row[std::size_t(c)], scale_low[c], scale_range[c], scale_high[c]);
        }  // The file runs red fastest; the table runs blue fastest.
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
    if (stored < count)
        throw kv::exception(std::string(error_cube) + "Less values than dimension^3 are not supported.");
    if (resampled) {
        // A grid of at least 33 points keeps the shaper's and the range's shape between the cube's nodes.
        const std::int64_t m = std::max<std::int64_t>(n, 33);
        nodes = resample(nodes, n, m, input);
        n = m;
    }
    edge_length = int(n);
}

}  // namespace

double parse_real_lenient(const std::string& text, double fallback) { return parse_lenient(text, fallback); }

std::string text_to_lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return lower;
}

void lut3d::load_3dl(const QString& path) {
    lut3d fresh(0);
    read_3dl(path, fresh.edge_length, fresh.values);
    fresh.build_full_table();
    *this = std::move(fresh);
}

void lut3d::load_cube(const QString& path) {
    lut3d fresh(0);
    read_cube(path, fresh.edge_length, fresh.values, fresh.title);
    fresh.build_full_table();
    *this = std::move(fresh);
}

void lut17_u8::load_3dl(const QString& path) {
    lut3d source(0);
    source.load_3dl(path);
    if (!source.is_usable()) return;
    std::vector<std::uint32_t> fresh(static_cast<std::size_t>(entry_count), 0u);
    for (int r = 0; r < 17; ++r) {
        for (int g = 0; g < 17; ++g) {
            for (int b = 0; b < 17; ++b) {
                const lut3d::node v = source.sample_17(r, g, b);
                fresh[std::size_t(r * 289 + g * 17 + b)] = std::uint32_t(lut_component_to_byte(v.alpha)) << 24 |
                                                           std::uint32_t(lut_component_to_byte(v.red)) << 16 |
                                                           std::uint32_t(lut_component_to_byte(v.green)) << 8 |
                                                           lut_component_to_byte(v.blue);
            }
        }
    }
    values.swap(fresh);
}

}  // namespace kv
