/*
 * Converts typed lists of numbers and strings to a compact byte sequence and back, and prints them
 * for reading. Each record starts with a tag byte: a number type's code for a single value, the
 * code plus 0x10 for a whole list, or a string tag. Numbers are stored lowest byte first on any
 * machine. Records are grouped by type, so order is kept within a list but not between lists. Type
 * codes appear both in the constructor's switch and in serialize, and the two must agree.
 */
#include "kv/core/packet.h"

#include <cstring>
#include <sstream>
#include <type_traits>

#include <kv/core/exception.h>

namespace kv {

namespace {

constexpr std::uint8_t string_tag = 0x0c;
constexpr std::uint8_t whole_list_offset = 0x10;
// The count of a whole-list record is one byte, so a longer list is written value by value.
constexpr std::size_t max_whole_list = 255;

// The unsigned integer of the same width, whose bits are written and read.
template <typename T>
using bits_of =
    std::conditional_t<sizeof(T) == 1, std::uint8_t,
                       std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                          std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// Works on the bits rather than the value, so floats, NaN included, come back exactly as they
// were. The 16-bit value 0x1234 is written as 34 12.
template <typename T>
void put(std::string& out, T v) {
    bits_of<T> bits;
    std::memcpy(&bits, &v, sizeof v);
    for (std::size_t k = 0; k < sizeof v; ++k) {
        out += char(static_cast<unsigned char>(bits >> (8 * k)));
    }
}

// Inverse of put. The caller must have checked that sizeof(T) bytes can be read at p.
template <typename T>
T get(const unsigned char* p) {
    bits_of<T> bits = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k) {
        bits = bits_of<T>(bits | (bits_of<T>(p[k]) << (8 * k)));
    }
    T v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

template <typename T>
void serialize_list(std::string& out, const std::vector<T>& list, std::uint8_t type_code, bool per_element) {
    if (list.empty()) {
        return;
    }
    // The 16-bit list {1, -2} becomes 13 02 01 00 FE FF, six bytes, where single records take 03
    // 01 00 03 FE FF. For one value the single record is the shorter, as it needs no count.
    if (!per_element && list.size() >= 2 && list.size() <= max_whole_list) {
        out += char(whole_list_offset + type_code);
        out += char(static_cast<unsigned char>(list.size()));
        for (const T& v : list) {
            put(out, v);
        }
        return;
    }
    for (const T& v : list) {
        out += char(type_code);
        put(out, v);
    }
}

// Reads one record of a number list at p (on its tag). Returns the bytes consumed, or 0
// when the remaining bytes do not hold the whole record (then the list is unchanged).
template <typename T>
std::size_t parse_list_record(const unsigned char* p, std::size_t remaining, bool whole_list, std::vector<T>& list) {
    if (!whole_list) {
        if (remaining < 1 + sizeof(T)) {
            return 0;
        }
        list.push_back(get<T>(p + 1));
        return 1 + sizeof(T);
    }
    if (remaining < 2) {
        return 0;
    }
    const std::size_t count = p[1];
    // The check above keeps this subtraction from wrapping. Testing the full size before resizing
    // is what leaves the list untouched on failure.
    if (remaining - 2 < count * sizeof(T)) {
        return 0;
    }
    // A whole-list record replaces what the list held, while a single record appends. A count of 0
    // therefore empties the list and still consumes two bytes.
    list.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = get<T>(p + 2 + i * sizeof(T));
    }
    return 2 + count * sizeof(T);
}

template <typename T>
void dump_list(std::ostringstream& s, const char* title, const std::vector<T>& list) {
    s << title << list.size() << "): ";
    for (const T& v : list) {
        // 8-bit values are numbers, not characters; floats print as doubles.
        if constexpr (sizeof(T) == 1) {
            s << ' ' << int(v);
        } else if constexpr (std::is_same_v<T, float>) {
            s << ' ' << double(v);
        } else {
            s << ' ' << v;
        }
    }
}

}  // namespace

// Reads records until the bytes end or a record is incomplete; what was read before stays and no
// error is reported. A tag of no known kind is skipped as one byte, and reading goes on with the
// next.
packet::packet(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t p = 0;
    while (p < n) {
        const unsigned char tag = data[p];
        const std::size_t remaining = n - p;
        // Tags 0x11 to 0x1a are whole lists; taking off 0x10 leaves the same type codes 1 to 10
        // that single records use.
        const bool whole_list = tag > whole_list_offset && tag <= whole_list_offset + 10;
        const int type_code = whole_list ? tag - whole_list_offset : tag;
        std::size_t used = 1;
        // Tags 0x0b and 0x1b carry a 64-bit length. They are only read; serialize writes strings
        // with the 32-bit form.
        if (tag == string_tag || tag == 0x0b || tag == 0x1b) {
            const std::size_t length_size = tag == string_tag ? 4 : 8;
            if (remaining < 1 + length_size) {
                break;
            }
            const std::uint64_t length =
                length_size == 4 ? get<std::uint32_t>(data + p + 1) : get<std::uint64_t>(data + p + 1);
            // Compared by subtraction, since adding the header size to a huge 64-bit length could
            // wrap and pass the test. The check above makes sure the right side is not negative.
            if (length > remaining - 1 - length_size) {
                break;
            }
            strings.emplace_back(bytes, p + 1 + length_size, std::size_t(length));
            used = 1 + length_size + std::size_t(length);
        } else if (type_code >= 1 && type_code <= 10) {
            switch (type_code) {
                case 1:
                    used = parse_list_record(data + p, remaining, whole_list, int8s);
                    break;
                case 2:
                    used = parse_list_record(data + p, remaining, whole_list, uint8s);
                    break;
                case 3:
                    used = parse_list_record(data + p, remaining, whole_list, int16s);
                    break;
                case 4:
                    used = parse_list_record(data + p, remaining, whole_list, uint16s);
                    break;
                case 5:
                    used = parse_list_record(data + p, remaining, whole_list, int32s);
                    break;
                case 6:
                    used = parse_list_record(data + p, remaining, whole_list, uint32s);
                    break;
                case 7:
                    used = parse_list_record(data + p, remaining, whole_list, int64s);
                    break;
                case 8:
                    used = parse_list_record(data + p, remaining, whole_list, uint64s);
                    break;
                case 9:
                    used = parse_list_record(data + p, remaining, whole_list, floats);
                    break;
                default:
                    used = parse_list_record(data + p, remaining, whole_list, doubles);
                    break;
            }
            // Standing after the switch, this break leaves the reading loop; with used at 0 the
            // loop would never advance.
            if (used == 0) {
                break;
            }
        }
        p += used;
    }
}

// Both forms read back to the same lists, because each number type is written either as one
// whole-list record or as single records, never mixed. Empty lists leave no trace in the output.
std::string packet::serialize(bool per_element) const {
    std::string out;
    serialize_list(out, int8s, 1, per_element);
    serialize_list(out, uint8s, 2, per_element);
    serialize_list(out, int16s, 3, per_element);
    serialize_list(out, uint16s, 4, per_element);
    serialize_list(out, int32s, 5, per_element);
    serialize_list(out, uint32s, 6, per_element);
    serialize_list(out, int64s, 7, per_element);
    serialize_list(out, uint64s, 8, per_element);
    serialize_list(out, floats, 9, per_element);
    serialize_list(out, doubles, 10, per_element);
    for (const std::string& s : strings) {
        // The length field is 32 bits wide; a cut length would make every later record
        // unreadable, so such a packet is refused rather than written damaged.
        if (s.size() > 0xFFFFFFFFull) {
            throw kv::exception("packet: a string of " + std::to_string(s.size()) +
                                " bytes does not fit the 32-bit length of its record");
        }
        // The string "ab" becomes 0C 02 00 00 00 61 62. The length makes a terminator unnecessary,
        // so zero bytes inside are kept.
        out += char(string_tag);
        put(out, std::uint32_t(s.size()));
        out += s;
    }
    return out;
}

// Shows the bytes serialize would write now, with whole lists where possible, which may differ
// from the bytes the packet was read from. Each byte takes three characters, so the text ends with
// a blank.
std::string packet::hex() const {
    static const char digits[] = "0123456789ABCDEF";
    const std::string bytes = serialize(false);
    std::string text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

// Unless omit_hex is set, this serializes the packet and so throws like serialize on a string that
// is too long.
std::string packet::dump(bool skip_long_strings, bool omit_hex) const {
    std::ostringstream s;
    if (omit_hex) {
        s << "packet data:\n";
    } else {
        s << "packet data: " << hex() << '\n';
    }
    dump_list(s, "8-Bit ints (", int8s);
    dump_list(s, "\n8-Bit unsigned ints (", uint8s);
    dump_list(s, "\n16-Bit ints (", int16s);
    dump_list(s, "\n16-Bit unsigned ints (", uint16s);
    dump_list(s, "\n32-Bit ints (", int32s);
    dump_list(s, "\n32-Bit unsigned ints (", uint32s);
    dump_list(s, "\n64-Bit ints (", int64s);
    dump_list(s, "\n64-Bit unsigned ints (", uint64s);
    dump_list(s, "\nfloats (", floats);
    dump_list(s, "\ndoubles (", doubles);
    s << "\nstrings (" << strings.size() << "): ";
    for (const std::string& str : strings) {
        // A string of 100 bytes is still printed; from 101 on only its size is.
        if (skip_long_strings && str.size() > 100) {
            s << " [string with " << str.size() << " bytes skipped]";
        } else {
            s << " \"" << str << '"';
        }
    }
    return s.str();
}

// Counts values and strings, not bytes: three floats and one string give 4, however long the
// string is.
std::uint32_t packet::size() const {
    return std::uint32_t(int8s.size() + uint8s.size() + int16s.size() + uint16s.size() + int32s.size() +
                         uint32s.size() + int64s.size() + uint64s.size() + floats.size() + doubles.size() +
                         strings.size());
}

}  // namespace kv
