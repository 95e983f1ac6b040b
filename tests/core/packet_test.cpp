/*
 * Pins down the byte format of a container that holds eleven typed lists, and how it is read back.
 * Packets are serialized in a compact form or element by element, parsed again and compared, while
 * other tests fix the exact bytes so that both directions cannot drift together unnoticed.
 * Hand-made, cut and randomly damaged inputs show what the reader keeps when records are unknown
 * or incomplete. The printed dump is checked last, as its text includes the hexadecimal form of
 * the same bytes.
 */
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <kv/core/packet.h>

namespace {

// Takes ints so that values such as 0xFF need no casts in the lists, and builds a string that may
// hold zero bytes, where a literal would end at the first.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) {
        s += char(static_cast<unsigned char>(b));
    }
    return s;
}

void expect_same(const kv::packet& a, const kv::packet& b) {
    EXPECT_EQ(a.int8s, b.int8s);
    EXPECT_EQ(a.uint8s, b.uint8s);
    EXPECT_EQ(a.int16s, b.int16s);
    EXPECT_EQ(a.uint16s, b.uint16s);
    EXPECT_EQ(a.int32s, b.int32s);
    EXPECT_EQ(a.uint32s, b.uint32s);
    EXPECT_EQ(a.int64s, b.int64s);
    EXPECT_EQ(a.uint64s, b.uint64s);
    // Bit patterns: NaN payloads and -0.0 must survive too.
    ASSERT_EQ(a.floats.size(), b.floats.size());
    for (std::size_t i = 0; i < a.floats.size(); ++i) {
        EXPECT_EQ(std::memcmp(&a.floats[i], &b.floats[i], sizeof(float)), 0) << i;
    }
    ASSERT_EQ(a.doubles.size(), b.doubles.size());
    for (std::size_t i = 0; i < a.doubles.size(); ++i) {
        EXPECT_EQ(std::memcmp(&a.doubles[i], &b.doubles[i], sizeof(double)), 0) << i;
    }
    EXPECT_EQ(a.strings, b.strings);
}

// Fills each list with n values near the ends of its type's range. Index 0 gives a negative zero
// and index 1 a NaN, two values that a comparison with == would judge wrongly.
kv::packet full_packet(std::size_t n) {
    kv::packet p;
    for (std::size_t i = 0; i < n; ++i) {
        // A signed copy of the index: multiplying the unsigned one by a negative number would wrap
        // around instead of giving a negative value.
        const auto k = static_cast<long long>(i);
        p.int8s.push_back(std::int8_t(-128 + int(i % 256)));
        p.uint8s.push_back(std::uint8_t(255 - i % 256));
        p.int16s.push_back(std::int16_t(-32768 + int(i * 97 % 65536)));
        p.uint16s.push_back(std::uint16_t(65535 - i));
        p.int32s.push_back(std::int32_t(k * -123457));
        p.uint32s.push_back(std::uint32_t(0xFFFFFFFFu - i));
        p.int64s.push_back(std::numeric_limits<std::int64_t>::min() + k);
        p.uint64s.push_back(std::numeric_limits<std::uint64_t>::max() - std::uint64_t(i));
        p.floats.push_back(i == 0 ? -0.0f : float(k) * 0.1f);
        p.doubles.push_back(i == 1 ? std::numeric_limits<double>::quiet_NaN() : double(k) * -1e-300);
        // The zero byte inside shows that strings travel by length, not up to a terminator. Index
        // 7 gives two bytes of value 7, a zero and "x", four bytes in all.
        p.strings.push_back(std::string(i % 5, char(i)) + std::string(1, '\0') + "x");
    }
    return p;
}

TEST(packet, round_trips_all_eleven_lists_in_both_forms) {
    // The sizes lie around the changes of form: none, one element, two or more as a whole list,
    // 255 as the most a count byte holds, and more than that.
    for (std::size_t n : {0u, 1u, 2u, 3u, 255u, 256u, 300u}) {
        const kv::packet p = full_packet(n);
        EXPECT_EQ(p.size(), 11 * n);
        for (bool per_element : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " per_element=" << per_element);
            const kv::packet back(p.serialize(per_element));
            expect_same(back, p);
        }
    }
    EXPECT_EQ(kv::packet().serialize(false), "");
    EXPECT_EQ(kv::packet().serialize(true), "");
    EXPECT_EQ(kv::packet(std::string()).size(), 0u);
}

// The low four bits of a tag name the type and 0x10 marks a whole list, followed by a count byte:
// 0x14 0x02 opens two uint16 values. Numbers are little-endian. A list of one uses the element
// form even in compact mode, as it is a byte shorter. Strings are written singly in both modes,
// with a four-byte length.
TEST(packet, exact_bytes) {
    kv::packet one;
    one.int8s.push_back(66);
    EXPECT_EQ(one.serialize(false), bytes({0x01, 0x42}));
    EXPECT_EQ(one.hex(), "01 42 ");

    kv::packet p;
    p.uint16s = {0x1234, 0xABCD};
    p.int32s = {-2};
    p.floats = {1.0f};
    p.doubles = {-2.0, 0.5};
    p.strings = {"ab", ""};
    const std::string compact = bytes({0x14, 0x02, 0x34, 0x12, 0xCD, 0xAB,                          // uint16 whole list
                                       0x05, 0xFE, 0xFF, 0xFF, 0xFF,                                // one int32
                                       0x09, 0x00, 0x00, 0x80, 0x3F,                                // one float
                                       0x1A, 0x02, 0,    0,    0,    0,    0,    0,    0x00, 0xC0,  // doubles
                                       0,    0,    0,    0,    0,    0,    0xE0, 0x3F,              //
                                       0x0C, 0x02, 0,    0,    0,    'a',  'b',  0x0C, 0,    0,    0, 0});
    EXPECT_EQ(p.serialize(false), compact);
    const std::string per_element =
        bytes({0x04, 0x34, 0x12, 0x04, 0xCD, 0xAB, 0x05, 0xFE, 0xFF, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x80, 0x3F,
               0x0A, 0,    0,    0,    0,    0,    0,    0x00, 0xC0, 0x0A, 0,    0,    0,    0,    0,    0,
               0xE0, 0x3F, 0x0C, 0x02, 0,    0,    0,    'a',  'b',  0x0C, 0,    0,    0,    0});
    EXPECT_EQ(p.serialize(true), per_element);
    EXPECT_EQ(p.hex().substr(0, 18), "14 02 34 12 CD AB ");
    // Each byte takes two digits and a blank, the last one included.
    EXPECT_EQ(p.hex().size(), compact.size() * 3);
}

// The count is one byte, so 255 elements still fit a single record of 2 + 255 bytes. With 256 the
// list falls back to a tag per element, 512 bytes in all.
TEST(packet, whole_list_boundary_is_255) {
    kv::packet p;
    p.uint8s.assign(255, 7);
    std::string s = p.serialize(false);
    ASSERT_EQ(s.size(), 2u + 255u);
    EXPECT_EQ(s.substr(0, 2), bytes({0x12, 0xFF}));

    p.uint8s.assign(256, 7);
    s = p.serialize(false);
    ASSERT_EQ(s.size(), 512u);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        ASSERT_EQ(s.substr(i, 2), bytes({0x02, 0x07}));
    }
}

// The order of records matters: a whole list throws away what was read before for that type, even
// with a count of 0, while single elements add to it. An unknown tag is skipped as one byte, and
// reading goes on at the next.
TEST(packet, whole_list_replaces_and_per_element_appends) {
    struct row {
        const char* what;
        std::string input;
        std::vector<std::int16_t> expected;
    } rows[] = {
        {"whole after elements replaces", bytes({0x03, 1, 0, 0x03, 2, 0, 0x13, 0x01, 9, 0}), {9}},
        {"elements after whole append", bytes({0x13, 0x02, 1, 0, 2, 0, 0x03, 3, 0}), {1, 2, 3}},
        {"count 0 empties", bytes({0x03, 5, 0, 0x13, 0x00}), {}},
        {"unknown tags skipped", bytes({0x00, 0x0d, 0x03, 4, 0, 0x10, 0xff, 0x1c, 0x0e, 0x0f, 0x03, 5, 0}), {4, 5}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(kv::packet(r.input).int16s, r.expected) << r.what;
    }
    // The 64-bit string records are read as well.
    const kv::packet wide(bytes({0x0B, 2, 0, 0, 0, 0, 0, 0, 0, 'h', 'i', 0x1B, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(wide.strings, (std::vector<std::string>{"hi", ""}));
}

// Reading ends at the first record that does not fit, with no error reported, so a caller cannot
// tell a cut packet from a shorter one. A length of all ones is the case where adding it to a
// position would wrap to a small number; it must be refused too.
TEST(packet, truncated_records_stop_reading_and_keep_complete_ones) {
    struct row {
        const char* what;
        std::string input;
        std::size_t int8_count;
        std::size_t string_count;
    } rows[] = {
        {"tag at the last byte", bytes({0x01, 5, 0x01}), 1, 0},
        {"short element", bytes({0x01, 5, 0x07, 1, 2, 3}), 1, 0},
        {"count past the end", bytes({0x01, 5, 0x11, 0x05, 1, 2}), 1, 0},
        {"count byte missing", bytes({0x01, 5, 0x11}), 1, 0},
        {"string length past the end", bytes({0x01, 5, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), 1, 0},
        {"string length field cut", bytes({0x0C, 1, 0, 0, 0, 'a', 0x0C, 1, 0}), 0, 1},
        {"64-bit length huge", bytes({0x01, 5, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}), 1, 0},
        {"64-bit length field cut", bytes({0x01, 5, 0x1B, 1, 0, 0}), 1, 0},
    };
    for (const row& r : rows) {
        const kv::packet p(r.input);
        EXPECT_EQ(p.int8s.size(), r.int8_count) << r.what;
        EXPECT_EQ(p.strings.size(), r.string_count) << r.what;
        // The total shows that no other list received anything from the broken record.
        EXPECT_EQ(p.size(), r.int8_count + r.string_count) << r.what;
    }
    // A cut whole-list record leaves the list it would have replaced untouched.
    EXPECT_EQ(kv::packet(bytes({0x01, 5, 0x11, 0x03, 1})).int8s, (std::vector<std::int8_t>{5}));

    // Every prefix of a real encoding, and corrupted copies of it, read without harm.
    const std::string good = full_packet(20).serialize(false);
    for (std::size_t cut = 0; cut <= good.size(); ++cut) {
        const kv::packet p(good.substr(0, cut));
        // The full packet has 11 lists of 20 elements, 220 in all, and a prefix cannot yield more.
        EXPECT_LE(p.size(), 220u);
    }
    // A fixed seed repeats the same damage in each run, so a failure can be reproduced.
    std::mt19937 random(99);
    for (int i = 0; i < 500; ++i) {
        std::string damaged = good;
        for (int k = 0; k < 4; ++k) {
            damaged[random() % damaged.size()] = char(random());
        }
        // The content is not predictable, so nothing is expected of it; parsing and dumping just
        // have to finish.
        kv::packet p(damaged);
        (void)p.dump(true, false);
    }
}

// Each element is preceded by a blank, so an empty list ends after the colon and one blank. The
// first argument adds the hexadecimal bytes, the second prints long strings in full. Without it
// 100 characters are still shown, and 101 are replaced by a note of their length. Doubles print
// with six significant digits.
TEST(packet, dump_layout) {
    kv::packet p;
    p.int8s = {-1, 66};
    p.uint8s = {200};
    p.floats = {0.5f};
    p.doubles = {1.0 / 3};
    p.strings = {"short", std::string(101, 'x'), std::string(100, 'y')};
    const std::string hex = p.hex();
    const std::string expected_lists =
        "8-Bit ints (2):  -1 66\n8-Bit unsigned ints (1):  200\n16-Bit ints (0): \n"
        "16-Bit unsigned ints (0): \n32-Bit ints (0): \n32-Bit unsigned ints (0): \n"
        "64-Bit ints (0): \n64-Bit unsigned ints (0): \nfloats (1):  0.5\n"
        "doubles (1):  0.333333\nstrings (3):  \"short\"";
    EXPECT_EQ(p.dump(true, false), "packet data: " + hex + "\n" + expected_lists +
                                       " [string with 101 bytes skipped] \"" + std::string(100, 'y') + "\"");
    EXPECT_EQ(p.dump(false, true), "packet data:\n" + expected_lists + " \"" + std::string(101, 'x') + "\" \"" +
                                       std::string(100, 'y') + "\"");
}

}  // namespace
