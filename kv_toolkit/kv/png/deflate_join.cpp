#include "kv/png/deflate_join.h"

#include <cstring>

namespace kv::deflate_join {
namespace {

using u8 = std::uint8_t;

// Bit reader over a little-endian bit stream; reads eight bytes at a time, so the buffer must be
// readable eight bytes past its last byte.
struct bit_reader {
    const u8* data;
    std::uint64_t size_bits;
    std::uint64_t pos = 0;

    std::uint64_t peek() const {
        std::uint64_t v;
        std::memcpy(&v, data + (pos >> 3), 8);
        return v >> (pos & 7);
    }
    std::uint32_t take(unsigned n) {
        const std::uint32_t v = std::uint32_t(peek() & ((std::uint64_t(1) << n) - 1));
        pos += n;
        return v;
    }
    bool overrun() const { return pos > size_bits; }
};

// Canonical Huffman decoder: codes of up to `fast_bits` bits are looked up in one step, longer ones
// are resolved bit by bit from the code counts.
class huffman {
public:
    static constexpr unsigned fast_bits = 11;

    bool build(const u8* lengths, unsigned n) {
        std::memset(count_, 0, sizeof count_);
        std::memset(fast_, 0, sizeof fast_);
        for (unsigned s = 0; s < n; ++s) {
            if (lengths[s] > 15) return false;
            ++count_[lengths[s]];
        }
        count_[0] = 0;
        // Over-subscribed code sets cannot come from a valid encoder.
        int left = 1;
        for (unsigned len = 1; len <= 15; ++len) {
            left = left * 2 - count_[len];
            if (left < 0) return false;
        }
        std::uint16_t offset[16];
        std::uint32_t next_code[16];
        offset[1] = 0;
        for (unsigned len = 1; len < 15; ++len) offset[len + 1] = std::uint16_t(offset[len] + count_[len]);
        std::uint32_t code = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code = (code + count_[len - 1]) << 1;
            next_code[len] = code;
        }
        for (unsigned s = 0; s < n; ++s) {
            const unsigned len = lengths[s];
            if (!len) continue;
            sorted_[offset[len]++] = std::uint16_t(s);
            const std::uint32_t c = next_code[len]++;
            if (len <= fast_bits) {
                std::uint32_t reversed = 0;
                for (unsigned b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
                for (std::uint32_t i = reversed; i < (1u << fast_bits); i += 1u << len) {
                    fast_[i] = std::uint16_t((s << 4) | len);
                }
            }
        }
        return true;
    }

    // Returns the next symbol, or -1 for a bit pattern that is no code.
    int decode(bit_reader& in) const {
        const std::uint16_t e = fast_[in.peek() & ((1u << fast_bits) - 1)];
        if (e & 15) {
            in.pos += e & 15;
            return e >> 4;
        }
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code |= int(in.take(1));
            const int c = count_[len];
            if (code < first + c) {
                return sorted_[index + code - first];
            }
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        return -1;
    }

    // The fast table's entry for the next fast_bits bits: symbol << 4 | code length; length 0 for a code
    // longer than fast_bits (resolve it with `decode`).
    std::uint16_t fast_entry(std::uint64_t bits) const { return fast_[bits & ((1u << fast_bits) - 1)]; }

private:
    std::uint16_t count_[16];
    std::uint16_t sorted_[320];
    std::uint16_t fast_[1u << fast_bits];
};

constexpr u8 length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u8 distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr u8 code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

bool read_dynamic_tables(bit_reader& in, huffman& litlen, huffman& dist) {
    const unsigned hlit = in.take(5) + 257;
    const unsigned hdist = in.take(5) + 1;
    const unsigned hclen = in.take(4) + 4;
    u8 cl_lengths[19] = {};
    for (unsigned i = 0; i < hclen; ++i) cl_lengths[code_length_order[i]] = u8(in.take(3));
    huffman cl;
    if (!cl.build(cl_lengths, 19)) return false;
    u8 lengths[320] = {};
    const unsigned total = hlit + hdist;
    unsigned n = 0;
    while (n < total) {
        if (in.overrun()) return false;
        const int sym = cl.decode(in);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[n++] = u8(sym);
            continue;
        }
        unsigned repeat;
        u8 value = 0;
        if (sym == 16) {
            if (n == 0) return false;
            value = lengths[n - 1];
            repeat = 3 + in.take(2);
        } else if (sym == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (n + repeat > total) return false;
        std::memset(lengths + n, value, repeat);
        n += repeat;
    }
    return litlen.build(lengths, hlit) && dist.build(lengths + hlit, hdist);
}

bool build_fixed_tables(huffman& litlen, huffman& dist) {
    u8 lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    u8 dist_lengths[30];
    std::memset(dist_lengths, 5, 30);
    return litlen.build(lengths, 288) && dist.build(dist_lengths, 30);
}

// What the skipping loop does with a code: the bits the code and its extra bits take, and what follows.
enum skip_kind : std::uint8_t { literal = 0, match = 1, end_of_block = 2, slow = 3 };

struct skip_tables {
    // Entry: bits to take (code and extra bits) | kind << 5.
    std::uint8_t litlen[1u << huffman::fast_bits];
    std::uint8_t dist[1u << huffman::fast_bits];

    void build(const huffman& litlen_code, const huffman& dist_code) {
        for (std::uint32_t i = 0; i < (1u << huffman::fast_bits); ++i) {
            const std::uint16_t e = litlen_code.fast_entry(i);
            const unsigned len = e & 15, sym = e >> 4;
            if (len == 0 || sym > 285) {
                litlen[i] = slow << 5;
            } else if (sym < 256) {
                litlen[i] = std::uint8_t(len | (literal << 5));
            } else if (sym == 256) {
                litlen[i] = std::uint8_t(len | (end_of_block << 5));
            } else {
                litlen[i] = std::uint8_t((len + length_extra[sym - 257]) | (match << 5));
            }
            const std::uint16_t d = dist_code.fast_entry(i);
            const unsigned dlen = d & 15, dsym = d >> 4;
            dist[i] = dlen == 0 || dsym >= 30 ? std::uint8_t(slow << 5) : std::uint8_t(dlen + distance_extra[dsym]);
        }
    }
};

// Skips the codes of one compressed block up to and past its end-of-block code. Only the lengths of the codes
// matter, never their values, so a code and its extra bits are taken in one step from a table, and the bits
// come from a 64-bit buffer refilled eight bytes at a time; bits past the end read as zeros.
bool skip_compressed_block(bit_reader& in, const huffman& litlen, const huffman& dist) {
    skip_tables tables;
    tables.build(litlen, dist);
    constexpr std::uint64_t mask = (1u << huffman::fast_bits) - 1;
    const u8* const data = in.data;
    const u8* const end = data + (in.size_bits >> 3);
    const u8* p = nullptr;
    std::uint64_t bits = 0;
    unsigned count = 0;
    // Starts the buffer at bit position at; false past the end.
    auto restart = [&](std::uint64_t at) {
        if (at > in.size_bits) return false;
        p = data + (at >> 3);
        std::memcpy(&bits, p, 8);
        bits >>= at & 7;
        count = 64 - unsigned(at & 7);
        p += 8;
        return true;
    };
    auto position = [&] { return std::uint64_t(p - data) * 8 - count; };
    if (!restart(in.pos)) return false;
    for (;;) {
        if (p > end + 8) return false;
        // The table's codes take at most 40 bits for a length with its distance, both with their extra bits; the
        // refill brings at least 56, so several literals go by between refills.
        if (count < 40) {
            std::uint64_t more = 0;
            if (p <= end) std::memcpy(&more, p, 8);
            bits |= more << count;
            p += (63 - count) >> 3;
            count |= 56;
        }
        const std::uint8_t e = tables.litlen[bits & mask];
        const unsigned kind = e >> 5;
        if (kind == literal) {
            bits >>= e & 31;
            count -= e & 31;
            continue;
        }
        if (kind == match) {
            bits >>= e & 31;
            count -= e & 31;
            const std::uint8_t d = tables.dist[bits & mask];
            if (d >> 5 == slow) {
                // A distance code longer than the table: resolved bit by bit.
                in.pos = position();
                const int code = dist.decode(in);
                if (code < 0 || code >= 30) return false;
                in.pos += distance_extra[code];
                if (!restart(in.pos)) return false;
                continue;
            }
            bits >>= d & 31;
            count -= d & 31;
            continue;
        }
        if (kind == end_of_block) {
            bits >>= e & 31;
            count -= e & 31;
            in.pos = position();
            return !in.overrun();
        }
        // A literal/length code longer than the table: resolved bit by bit, then the fast loop again.
        in.pos = position();
        if (in.overrun()) return false;
        const int sym = litlen.decode(in);
        if (sym < 0 || sym > 285) return false;
        if (sym == 256) return !in.overrun();
        if (sym > 256) {
            in.pos += length_extra[sym - 257];
            const int code = dist.decode(in);
            if (code < 0 || code >= 30) return false;
            in.pos += distance_extra[code];
        }
        if (!restart(in.pos)) return false;
    }
}

}  // namespace

bool find_last_block(const std::uint8_t* data, std::size_t size, std::uint64_t& last_start, std::uint64_t& end) {
    bit_reader in{data, std::uint64_t(size) * 8};
    huffman litlen, dist;
    for (;;) {
        const std::uint64_t start = in.pos;
        if (in.pos + 3 > in.size_bits) return false;
        const bool final = in.take(1) != 0;
        const unsigned type = in.take(2);
        if (type == 0) {
            in.pos = (in.pos + 7) & ~std::uint64_t(7);
            if (in.pos + 32 > in.size_bits) return false;
            const std::uint32_t len = in.take(16);
            const std::uint32_t nlen = in.take(16);
            if ((len ^ nlen) != 0xFFFF) return false;
            in.pos += std::uint64_t(len) * 8;
        } else if (type == 1 || type == 2) {
            const bool tables = type == 1 ? build_fixed_tables(litlen, dist) : read_dynamic_tables(in, litlen, dist);
            if (!tables || !skip_compressed_block(in, litlen, dist)) return false;
        } else {
            return false;
        }
        if (in.overrun()) return false;
        if (final) {
            last_start = start;
            end = in.pos;
            return true;
        }
    }
}

std::size_t make_joinable(std::uint8_t* data, std::size_t size) {
    std::uint64_t last_start = 0, end = 0;
    if (!find_last_block(data, size, last_start, end)) return 0;
    data[last_start >> 3] &= u8(~(1u << (last_start & 7)));
    std::size_t bytes = std::size_t((end + 7) >> 3);
    const unsigned used = unsigned(end & 7);
    if (used) {
        data[bytes - 1] &= u8((1u << used) - 1);  // padding bits become the stored block's header
    }
    // An empty stored block: three header bits (not final, stored), padding, LEN 0, NLEN 0xFFFF. When
    // fewer than three bits are left in the last byte, the header starts a byte of its own.
    if (used == 0 || used > 5) {
        data[bytes++] = 0;
    }
    data[bytes++] = 0x00;
    data[bytes++] = 0x00;
    data[bytes++] = 0xFF;
    data[bytes++] = 0xFF;
    return bytes;
}

}  // namespace kv::deflate_join
