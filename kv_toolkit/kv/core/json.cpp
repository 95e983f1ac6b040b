#include "kv/core/json.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <new>

#include <kv/core/misc.h>

#include <locale.h>

namespace kv {
namespace json {

const std::array<escape_entry, 8> escape_table{{
    {'\\', "\\\\"},
    {'\'', "\\'"},
    {'"', "\\\""},
    {'\n', "\\n"},
    {'\r', "\\r"},
    {'\v', "\\v"},
    {'\b', "\\b"},
    {'\f', "\\f"},
}};

namespace {

// A point must be the decimal separator whatever the user's locale, but switching the
// process-wide locale would change how other threads format numbers meanwhile. So the
// calling thread alone gets a "C" locale for the duration of one call, and its own
// previous locale (normally the process locale the user chose) afterwards.
class c_numeric_scope {
public:
    c_numeric_scope() : previous_(uselocale(c_locale())) {}
    ~c_numeric_scope() {
        if (c_locale() != locale_t(0)) {
            uselocale(previous_);
        }
    }
    c_numeric_scope(const c_numeric_scope&) = delete;
    c_numeric_scope& operator=(const c_numeric_scope&) = delete;

private:
    static locale_t c_locale() {
        // Created once and kept for the whole run; if it cannot be made, uselocale(0)
        // changes nothing and the text is formatted under the current locale.
        static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return loc;
    }
    locale_t previous_;
};

void append_indent(std::string& out, int level) {
    if (level > 0) {
        out.append(std::size_t(level) * 4, ' ');
    }
}

void write_string(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        const char* escape = nullptr;
        for (const escape_entry& e : escape_table) {
            if (e.character == c) {
                escape = e.text;
                break;
            }
        }
        if (escape) {
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

void write(const value& v, bool pretty, int level, const char* number_format, std::string& out) {
    switch (v.kind) {
        case value_kind::integer:
            out += std::to_string(v.int_value);
            break;
        case value_kind::real: {
            // string_printf grows its buffer, so even a huge "%f" text is written in full
            // and reads back as the same number.
            std::string text = string_printf(100, number_format ? number_format : "%f", v.real_value);
            for (char& c : text) {
                if (c == ',') {
                    c = '.';
                }
            }
            out += text;
            break;
        }
        case value_kind::boolean:
            out += v.bool_value ? "true" : "false";
            break;
        case value_kind::string:
            write_string(out, v.string_value);
            break;
        case value_kind::object: {
            if (pretty && level > 0) {
                out += '\n';
                append_indent(out, level);
            }
            out += pretty ? "{\n" : "{";
            const std::size_t count = v.members.size();
            for (std::size_t i = 0; i < count; ++i) {
                const value::member& m = v.members[i];
                if (pretty) {
                    append_indent(out, level + 1);
                }
                // Keys are written as stored: the system's keys are plain words.
                out += '"';
                out += m.first;
                out += pretty ? "\": " : "\":";
                write(m.second, pretty, level + 1, "%f", out);
                if (i + 1 < count) {
                    out += pretty ? ",\n" : ",";
                } else if (pretty) {
                    out += '\n';
                }
            }
            if (pretty) {
                append_indent(out, level);
            }
            out += '}';
            break;
        }
        case value_kind::array: {
            out += '[';
            const std::size_t count = v.elements.size();
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0) {
                    out += pretty ? ", " : ",";
                }
                write(v.elements[i], pretty, level, "%f", out);
            }
            out += ']';
            break;
        }
        case value_kind::null:
        default:
            out += "null";
            break;
    }
}

bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Deletes whitespace outside quoted stretches. A backslash makes the next byte plain,
// inside or outside a stretch, so an escaped quote neither opens nor closes one.
void strip_whitespace(std::string& text) {
    const std::size_t n = text.size();
    std::size_t w = 0;
    char quote = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const char c = text[r];
        if (c == '\\') {
            text[w++] = c;
            if (r + 1 < n) {
                text[w++] = text[++r];
            }
            continue;
        }
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (is_whitespace(c)) {
            continue;
        }
        text[w++] = c;
    }
    text.resize(w);
}

// The closing bracket of every bracket the text opens outside quoted stretches, found in one pass: an
// array or object counts only brackets of its own kind, so each kind is paired on its own stack. The
// readers ask in ascending order of position, so a cursor finds each answer without a search.
class bracket_index {
public:
    explicit bracket_index(const std::string& text) : n_(text.size()) {
        std::vector<std::size_t> open_arrays, open_objects;
        char quote = 0;
        for (std::size_t i = 0; i < n_; ++i) {
            const char c = text[i];
            if (c == '\\') {
                ++i;
                continue;
            }
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[' || c == '{') {
                (c == '[' ? open_arrays : open_objects).push_back(pairs_.size());
                pairs_.push_back({i, n_});
            } else if (c == ']' || c == '}') {
                std::vector<std::size_t>& open = c == ']' ? open_arrays : open_objects;
                if (!open.empty()) {
                    pairs_[open.back()].second = i;
                    open.pop_back();
                }
            }
        }
    }

    // Index of the bracket closing the one at pos; the text's length when it is never closed, or when
    // pos lies inside a quoted stretch (only malformed text reaches a bracket there).
    std::size_t closing(std::size_t pos) {
        auto from = pairs_.begin() + std::ptrdiff_t(cursor_);
        if (cursor_ < pairs_.size() && pairs_[cursor_].first > pos) from = pairs_.begin();
        const auto it =
            std::lower_bound(from, pairs_.end(), pos,
                             [](const std::pair<std::size_t, std::size_t>& p, std::size_t v) { return p.first < v; });
        cursor_ = std::size_t(it - pairs_.begin());
        return it != pairs_.end() && it->first == pos ? it->second : n_;
    }

private:
    std::size_t n_;
    std::vector<std::pair<std::size_t, std::size_t>> pairs_;
    std::size_t cursor_ = 0;
};

struct over_budget {};

constexpr std::size_t no_limit = std::size_t(-1);

// The readers of the format: what the free functions below specify, with the closing brackets taken
// from the index and reading never going back to a position it has passed, so that every character is
// read a bounded number of times whatever the text. On valid text the result is the same as reading
// each container up to its closing bracket and continuing after it.
class reader {
public:
    explicit reader(const std::string& text) : text_(text), brackets_(text) {}

    // limit: the closing bracket of the container around the value (no_limit at the top); a skipped
    // null never steps over it, so the container's reading ends there as it would have anyway.
    value read_value(std::size_t& pos, int depth, std::size_t limit) {
        charge(sizeof(value));
        const std::size_t n = text_.size();
        if (pos >= n) {
            skip_null(pos, limit);
            return value();
        }
        switch (detect_kind(text_.substr(pos, 5))) {
            case value_kind::string: {
                value v = parse_string(text_, pos);
                charge(v.string_value.size());
                return v;
            }
            case value_kind::integer:
                return parse_number(text_, pos);
            case value_kind::boolean:
                return parse_bool(text_, pos);
            case value_kind::array: {
                const std::size_t end = brackets_.closing(pos);
                if (depth >= max_depth) {
                    pos = end + 1;
                    return value();
                }
                return read_array(pos, end, depth);
            }
            case value_kind::object: {
                const std::size_t end = brackets_.closing(pos);
                if (depth >= max_depth) {
                    pos = end + 1;
                    return value();
                }
                return read_object(pos, end, depth);
            }
            default:
                skip_null(pos, limit);
                return value();
        }
    }

    value read_array(std::size_t& pos, std::size_t end, int depth) {
        value result(value_kind::array);
        // Whatever stands between elements is stepped over unread: separators are not checked.
        while (pos + 1 < end) {
            ++pos;
            result.elements.push_back(read_value(pos, depth + 1, end));
        }
        pos = std::max(pos, end + 1);
        return result;
    }

    value read_object(std::size_t& pos, std::size_t end, int depth) {
        const std::size_t n = text_.size();
        auto at = [&](std::size_t i) { return i < n ? text_[i] : '\0'; };
        value result(value_kind::object);
        if (at(pos) != '{' && at(end) != '}') {
            pos = end + 1;
            return result;
        }
        std::size_t reached = pos;
        std::size_t i = pos + 1;
        while (i < end) {
            std::size_t key_start;
            if (at(i) == '"') {
                key_start = i + 1;
            } else if (i > 0 && at(i - 1) == '"') {
                key_start = i;
            } else {
                break;
            }
            std::size_t key_end = key_start;
            while (key_end < n && text_[key_end] != '"') {
                key_end += text_[key_end] == '\\' ? 2 : 1;
            }
            if (key_end >= n || at(key_end + 1) != ':') {
                reached = std::max(reached, key_end);
                break;
            }
            std::size_t p = key_end + 2;
            value member_value = read_value(p, depth + 1, end);
            charge(sizeof(value::member) - sizeof(value) + (key_end - key_start));
            result.members.emplace_back(text_.substr(key_start, key_end - key_start), std::move(member_value));
            reached = std::max(reached, p);
            i = p + 1;
        }
        pos = std::max(end + 1, reached);
        return result;
    }

private:
    void charge(std::size_t bytes) {
        spent_ += bytes;
        if (spent_ > max_total_size) throw over_budget();
    }

    static void skip_null(std::size_t& pos, std::size_t limit) {
        pos = pos < limit && limit - pos < 4 ? limit : pos + 4;
    }

    const std::string& text_;
    bracket_index brackets_;
    std::size_t spent_ = 0;
};

// A read that would take more than the budget yields null as a whole.
template <class Read>
value read_guarded(const std::string& text, Read read) {
    reader r(text);
    try {
        return read(r);
    } catch (const over_budget&) {
        return value();
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

value::value() noexcept : int_value(0), kind(value_kind::null) {}

value::value(value_kind k) : int_value(0), kind(k) {
    switch (k) {
        case value_kind::integer:
            int_value = 0;
            break;
        case value_kind::real:
            real_value = 0.0;
            break;
        case value_kind::boolean:
            bool_value = false;
            break;
        case value_kind::string:
            new (&string_value) std::string();
            break;
        case value_kind::object:
            new (&members) std::vector<member>();
            break;
        case value_kind::array:
            new (&elements) std::vector<value>();
            break;
        case value_kind::null:
        default:
            kind = value_kind::null;
            break;
    }
}

value::value(int i) noexcept : int_value(i), kind(value_kind::integer) {}
value::value(double d) noexcept : real_value(d), kind(value_kind::real) {}
value::value(bool b) noexcept : bool_value(b), kind(value_kind::boolean) {}
value::value(const std::string& s) : string_value(s), kind(value_kind::string) {}
value::value(std::string&& s) noexcept : string_value(std::move(s)), kind(value_kind::string) {}
value::value(const char* s) : string_value(s ? s : ""), kind(value_kind::string) {}

value::value(const value& other) : int_value(0), kind(value_kind::null) { construct_from(other); }

value::value(value&& other) noexcept : int_value(0), kind(value_kind::null) { construct_from(std::move(other)); }

value& value::operator=(const value& other) {
    if (this != &other) {
        // Copy first: `other` may live inside this value's own tree.
        value copy(other);
        destroy();
        construct_from(std::move(copy));
    }
    return *this;
}

value& value::operator=(value&& other) noexcept {
    if (this != &other) {
        value taken(std::move(other));
        destroy();
        construct_from(std::move(taken));
    }
    return *this;
}

value::~value() { destroy(); }

void value::destroy() noexcept {
    switch (kind) {
        case value_kind::string:
            string_value.~basic_string();
            break;
        case value_kind::object:
            members.~vector();
            break;
        case value_kind::array:
            elements.~vector();
            break;
        default:
            break;
    }
    kind = value_kind::null;
    int_value = 0;
}

void value::construct_from(const value& other) {
    switch (other.kind) {
        case value_kind::integer:
            int_value = other.int_value;
            break;
        case value_kind::real:
            real_value = other.real_value;
            break;
        case value_kind::boolean:
            bool_value = other.bool_value;
            break;
        case value_kind::string:
            new (&string_value) std::string(other.string_value);
            break;
        case value_kind::object:
            new (&members) std::vector<member>(other.members);
            break;
        case value_kind::array:
            new (&elements) std::vector<value>(other.elements);
            break;
        default:
            break;
    }
    kind = other.kind;
}

void value::construct_from(value&& other) noexcept {
    switch (other.kind) {
        case value_kind::integer:
            int_value = other.int_value;
            break;
        case value_kind::real:
            real_value = other.real_value;
            break;
        case value_kind::boolean:
            bool_value = other.bool_value;
            break;
        case value_kind::string:
            new (&string_value) std::string(std::move(other.string_value));
            other.string_value.clear();
            break;
        case value_kind::object:
            new (&members) std::vector<member>(std::move(other.members));
            other.members.clear();
            break;
        case value_kind::array:
            new (&elements) std::vector<value>(std::move(other.elements));
            other.elements.clear();
            break;
        default:
            break;
    }
    kind = other.kind;
}

std::string value::to_json(bool pretty, int indent_level, const char* number_format) const {
    c_numeric_scope scope;
    std::string out;
    write(*this, pretty, indent_level, number_format, out);
    return out;
}

value value::from_json(std::string& text) {
    strip_whitespace(text);
    c_numeric_scope scope;
    std::size_t pos = 0;
    return read_guarded(text, [&](reader& r) { return r.read_value(pos, 0, no_limit); });
}

int nesting_depth(const std::string& text) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

value_kind detect_kind(const std::string& lookahead) {
    std::size_t b = 0;
    std::size_t e = lookahead.size();
    auto ignorable = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
    while (b < e && ignorable(lookahead[b])) {
        ++b;
    }
    while (e > b && ignorable(lookahead[e - 1])) {
        --e;
    }
    if (b == e) {
        return value_kind::null;
    }
    const char c = lookahead[b];
    if (c == '{') {
        return value_kind::object;
    }
    if (c == '[') {
        return value_kind::array;
    }
    if (c == '"') {
        return value_kind::string;
    }
    if (c == '-' || is_digit(c)) {
        return value_kind::integer;
    }
    if (e - b >= 4 && lookahead.compare(b, 4, "true") == 0) {
        return value_kind::boolean;
    }
    if (e - b >= 5 && lookahead.compare(b, 5, "false") == 0) {
        return value_kind::boolean;
    }
    return value_kind::null;
}

value parse_value(const std::string& text, std::size_t& pos, int depth) {
    return read_guarded(text, [&](reader& r) { return r.read_value(pos, depth, no_limit); });
}

value parse_string(const std::string& text, std::size_t& pos) {
    const std::size_t n = text.size();
    if (pos >= n) {
        ++pos;
        return value(value_kind::string);
    }
    const std::size_t start = pos + 1;
    std::size_t close = start;
    while (close < n && text[close] != '"') {
        close += text[close] == '\\' ? 2 : 1;
    }
    // An unterminated string runs to the end of the text.
    if (close > n) {
        close = n;
    }
    value result(value_kind::string);
    std::string& out = result.string_value;
    out.reserve(close - start);
    for (std::size_t i = start; i < close; ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < close) {
            const char next = text[i + 1];
            bool decoded = false;
            for (const escape_entry& e : escape_table) {
                if (e.text[1] == next) {
                    out += e.character;
                    decoded = true;
                    break;
                }
            }
            if (!decoded) {
                out += c;
                out += next;
            }
            ++i;
        } else {
            out += c;
        }
    }
    pos = close < n ? close + 1 : n;
    return result;
}

value parse_number(const std::string& text, std::size_t& pos) {
    const std::size_t n = text.size();
    const std::size_t start = pos;
    std::size_t end = pos;
    bool has_point = false;
    bool has_digit = false;
    while (end < n) {
        const char c = text[end];
        if (c == '.') {
            has_point = true;
        } else if (is_digit(c)) {
            has_digit = true;
        } else if (c != '+' && c != '-') {
            break;
        }
        ++end;
    }
    // An exponent belongs to the number ("-1e308" is one value, not -1 followed by 308): 'e' or 'E', an
    // optional sign and at least one digit.
    bool has_exponent = false;
    if (has_digit && end < n && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t digits = end + 1;
        if (digits < n && (text[digits] == '+' || text[digits] == '-')) ++digits;
        if (digits < n && is_digit(text[digits])) {
            has_exponent = true;
            end = digits;
            while (end < n && is_digit(text[end])) ++end;
        }
    }
    pos = end > start ? end : start + 1;
    if (start >= n) {
        return value(0);
    }
    const char* first = text.c_str() + start;
    if (has_point || has_exponent) {
        // strtod reads no further than the number found here.
        const double v = std::strtod(std::string(first, end - start).c_str(), nullptr);
        // A number too large for a double is no value: it reads as null, like any other unreadable text.
        if (!std::isfinite(v)) {
            return value();
        }
        return value(v);
    }
    // atoi's reading, but saturated: a run beyond 32 bits is not undefined behaviour.
    const long long v = std::strtoll(first, nullptr, 10);
    if (v > INT_MAX) {
        return value(INT_MAX);
    }
    if (v < INT_MIN) {
        return value(INT_MIN);
    }
    return value(int(v));
}

value parse_bool(const std::string& text, std::size_t& pos) {
    if (text.compare(pos < text.size() ? pos : text.size(), 4, "true") == 0) {
        pos += 4;
        return value(true);
    }
    pos += 5;
    return value(false);
}

value parse_array(const std::string& text, std::size_t& pos, std::size_t end, int depth) {
    return read_guarded(text, [&](reader& r) { return r.read_array(pos, end, depth); });
}

value parse_array(const std::string& text, std::size_t& pos) {
    return parse_array(text, pos, text.empty() ? 0 : text.size() - 1, 0);
}

value parse_object(const std::string& text, std::size_t& pos, std::size_t end, int depth) {
    return read_guarded(text, [&](reader& r) { return r.read_object(pos, end, depth); });
}

value parse_object(const std::string& text, std::size_t& pos) {
    return parse_object(text, pos, text.empty() ? 0 : text.size() - 1, 0);
}

}  // namespace json
}  // namespace kv
