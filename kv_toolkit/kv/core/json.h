#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kv {
namespace json {

/// Kind tag of a `kv::json::value`; names which alternative of the value's content is alive.
enum class value_kind : std::uint8_t {
    null = 0,     ///< nothing
    integer = 1,  ///< `int_value`
    real = 2,     ///< `real_value`
    object = 3,   ///< `members`
    boolean = 4,  ///< `bool_value`
    string = 5,   ///< `string_value`
    array = 6,    ///< `elements`
};

/// One escape of a JSON string: the byte and the two-character text that stands for it.
struct escape_entry {
    char character;
    const char* text;
};

/// The eight escapes shared by the writer (byte -> text) and the reader (text -> byte), in
/// this order: backslash, apostrophe, double quote, LF, CR, VT, BS, FF. Every other byte,
/// tab and control characters included, is written as it is; there is no \u form.
/// Constant-initialised, so it is usable from any static initialiser.
extern const std::array<escape_entry, 8> escape_table;

/// A container nested deeper than this many containers reads as null (the whole nested
/// value, up to its closing bracket); it keeps hostile text from exhausting the stack.
constexpr int max_depth = 64;

/// The deepest nesting of brackets ('[' and '{') in text, outside double-quoted strings (a
/// backslash escapes the next character); a text whose value holds a container deeper than
/// `max_depth` containers gives more than `max_depth`. Closing brackets without an opening one
/// are ignored. One pass.
int nesting_depth(const std::string& text);

/// The bytes one read may spend on the values it builds (each value, key and string counted): a
/// text whose values would take more reads as null as a whole. Reading takes time and memory in
/// proportion to the text, whatever its nesting.
constexpr std::size_t max_total_size = std::size_t(1) << 30;

/// The toolkit's JSON value: a tagged union of null, a 32-bit integer, a double, a
/// boolean, a byte string, an array or an object whose members keep insertion order and
/// may repeat a key.
///
/// Users test `kind` and read or fill only the alternative it names (reading another one
/// is undefined behaviour); containers are built by appending to `members` or `elements`
/// directly. Keys and strings are bytes; the users fill them with UTF-8 and the toolkit
/// never validates the encoding. A value owns its whole tree; copies are deep.
///
/// Writing and reading switch the calling thread (only) to the "C" locale, so the
/// decimal separator is always a point; any thread may call, each on its own values.
class value {
public:
    using member = std::pair<std::string, value>;

    union {
        int int_value;
        double real_value;
        std::vector<member> members;
        bool bool_value;
        std::string string_value;
        std::vector<value> elements;
    };
    value_kind kind;

    /// A null value.
    value() noexcept;
    /// An empty value of the given kind: 0, 0.0, false, "", no members or no elements.
    explicit value(value_kind k);
    value(int i) noexcept;
    value(double d) noexcept;
    value(bool b) noexcept;
    value(const std::string& s);
    value(std::string&& s) noexcept;
    /// A string (without this a C string would turn into a boolean).
    value(const char* s);

    /// Deep copy; the source is unchanged.
    value(const value& other);
    /// Takes the tag and the source's string or list; the source keeps its tag with an
    /// empty string or list (numbers and booleans stay in it).
    value(value&& other) noexcept;
    value& operator=(const value& other);
    value& operator=(value&& other) noexcept;
    ~value();

    /// JSON text of this value. `pretty` chooses the indented layout (4 spaces per level,
    /// objects over several lines, arrays on one line) or the compact one; `indent_level`
    /// is the nesting level this value stands at (0 for a whole document); `number_format`
    /// is the printf format of a real at this level (null means "%f"), nested reals always
    /// use "%f". Throws only `std::bad_alloc`.
    std::string to_json(bool pretty = true, int indent_level = 0, const char* number_format = "%f") const;

    /// Reads the first value of `text`, leniently and without ever reporting an error:
    /// whitespace outside quoted stretches is first deleted from `text` in place (the
    /// caller's string stays changed), whatever is not recognised reads as null, and
    /// whatever follows the first value is ignored. One pass over the text: a reader never
    /// goes back before a position it has passed (malformed text whose brackets do not pair
    /// up reads on from the furthest point reached). Throws only `std::bad_alloc`.
    static value from_json(std::string& text);

private:
    void destroy() noexcept;
    void construct_from(const value& other);
    void construct_from(value&& other) noexcept;
};

/// Classifies a look-ahead of at most five characters (spaces, LF and CR at both ends are
/// ignored): '{' object, '[' array, '"' string, '-' or a digit `integer` (standing for any
/// number; parse_number decides between integer and real), "true"/"false" boolean, else null.
value_kind detect_kind(const std::string& lookahead);

/// The readers used by from_json. Each reads at `pos` in `text` (which from_json has
/// already stripped of whitespace) and leaves `pos` after what it read, always at least
/// one character further on. They read under whatever numeric locale is in force: call
/// from_json, which sets "C", unless the text holds no reals. `depth` counts the
/// containers around the value.
value parse_value(const std::string& text, std::size_t& pos, int depth = 0);
/// A string from the double quote at `pos`; a string without its closing quote ends at the
/// end of the text.
value parse_string(const std::string& text, std::size_t& pos);
/// A number: the run of digits, signs and points, with an exponent ('e' or 'E', optional sign,
/// digits) when one follows. A real (strtod) when it holds a point or an exponent, else an
/// integer (saturated to the 32-bit range). A real beyond the range of a double reads as null.
value parse_number(const std::string& text, std::size_t& pos);
/// "true" (4 characters), else false (5 characters).
value parse_bool(const std::string& text, std::size_t& pos);
/// An array from the '[' at `pos` to its closing ']' at `end`.
value parse_array(const std::string& text, std::size_t& pos, std::size_t end, int depth = 0);
/// The same, with `end` the last index of the text.
value parse_array(const std::string& text, std::size_t& pos);
/// An object from the '{' at `pos` to its closing '}' at `end`; keys are taken as written.
value parse_object(const std::string& text, std::size_t& pos, std::size_t end, int depth = 0);
/// The same, with `end` the last index of the text.
value parse_object(const std::string& text, std::size_t& pos);

namespace detail {
inline void append_members(std::vector<value::member>&) {}

template <typename Key, typename Value, typename... Rest>
void append_members(std::vector<value::member>& members, Key&& key, Value&& v, Rest&&... rest) {
    members.emplace_back(std::string(std::forward<Key>(key)), value(std::forward<Value>(v)));
    append_members(members, std::forward<Rest>(rest)...);
}
}  // namespace detail

/// An object from (key, value, key, value, ...) in argument order. Keys are texts;
/// values are anything a `value` is constructed from (texts become strings, ints integers).
template <typename... Args>
value make_object(Args&&... args) {
    static_assert(sizeof...(Args) % 2 == 0, "make_object takes key, value pairs");
    value result(value_kind::object);
    result.members.reserve(sizeof...(Args) / 2);
    detail::append_members(result.members, std::forward<Args>(args)...);
    return result;
}

}  // namespace json
}  // namespace kv
