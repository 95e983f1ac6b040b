#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

/// A small heterogeneous set of values that travels as one byte string: eleven typed
/// lists, read and filled directly, and a compact tagged encoding of them.
///
/// The encoding is a plain sequence of records, all numbers little-endian, floats and
/// doubles as their IEEE 754 bits; no header, length or checksum:
/// - tag t (1..10, the type code of a number list: int8s 1, uint8s 2, int16s 3,
///   uint16s 4, int32s 5, uint32s 6, int64s 7, uint64s 8, floats 9, doubles 10) and one
///   element, appended to list t;
/// - tag 0x10 + t, a count byte c and c elements: list t becomes exactly these elements;
/// - tag 0x0c, a 32-bit length n and n bytes: one string (0x0b and 0x1b with a 64-bit
///   length are read too, never written);
/// - any other byte is skipped.
///
/// A packet is an ordinary value (copied and moved member-wise); one thread at a time.
class packet {
public:
    std::vector<std::int8_t> int8s;
    std::vector<std::uint8_t> uint8s;
    std::vector<std::int16_t> int16s;
    std::vector<std::uint16_t> uint16s;
    std::vector<std::int32_t> int32s;
    std::vector<std::uint32_t> uint32s;
    std::vector<std::int64_t> int64s;
    std::vector<std::uint64_t> uint64s;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<std::string> strings;  ///< arbitrary bytes, not necessarily text

    /// An empty packet.
    packet() = default;

    /// Reads an encoding. Never throws on bad input (only `std::bad_alloc`) and never
    /// reads past `bytes`: reading stops at the first record that the remaining bytes do
    /// not hold completely, keeping everything the complete records before it gave.
    explicit packet(const std::string& bytes);

    /// The encoding. `per_element` false is the compact form: a number list of 2 to 255
    /// elements becomes one whole-list record, any other list one record per element.
    /// Strings are always one record each. An empty packet encodes as an empty string.
    /// Throws `kv::exception` for a string of 4 GiB or more (its length field is 32 bits).
    std::string serialize(bool per_element) const;

    /// The compact encoding as text: each byte as two upper-case hexadecimal digits and a
    /// blank, the last byte included ("01 42 " for the one int8 66).
    std::string hex() const;

    /// A readable listing: the hex text (unless `omit_hex`), then one line per list with
    /// its count and values. With `skip_long_strings`, strings of more than 100 bytes show
    /// as " [string with N bytes skipped]".
    std::string dump(bool skip_long_strings, bool omit_hex) const;

    /// Number of elements in all eleven lists.
    std::uint32_t size() const;
};

}  // namespace kv
