/*
 * Turns a finished raw deflate stream into one that another stream can follow by plain
 * concatenation. find_last_block walks the blocks from the first bit, because a block's end can be
 * found only by decoding its symbols; it keeps no output and just advances a bit position.
 * make_joinable then clears the final flag of the last block and appends an empty stored block,
 * which brings the stream to a byte boundary. Malformed or truncated input makes the walk return
 * false, and make_joinable then returns 0 with the data unchanged.
 */
#include "kv/deflate_join.h"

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

    // After the shift by up to 7 bits at least 57 bits are valid, more than the 16 of the widest
    // take. The memcpy loads in host order, so this relies on a little-endian machine.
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
    // Standing exactly at the end is allowed: a valid last block may use the final bit.
    bool overrun() const { return pos > size_bits; }
};

// Canonical Huffman decoder: codes of up to `fast_bits` bits are looked up in one step, longer ones
// are resolved bit by bit from the code counts.
class huffman {
public:
    static constexpr unsigned fast_bits = 11;

    // Returns false for a length above 15 or more codes than the lengths have room for. Incomplete
    // sets are accepted, and decode returns -1 when it meets one of their unused patterns.
    bool build(const u8* lengths, unsigned n) {
        std::memset(count_, 0, sizeof count_);
        std::memset(fast_, 0, sizeof fast_);
        for (unsigned s = 0; s < n; ++s) {
            if (lengths[s] > 15) return false;
            ++count_[lengths[s]];
        }
        // Length 0 means an unused symbol; left in, these would shift the first code computed for
        // length 1.
        count_[0] = 0;
        // Over-subscribed code sets cannot come from a valid encoder.
        int left = 1;
        for (unsigned len = 1; len <= 15; ++len) {
            // left counts the codes still free at this length. Two codes of length 1 bring it to
            // 0, so an additional one of length 2 gives -1 and is refused.
            left = left * 2 - count_[len];
            if (left < 0) return false;
        }
        std::uint16_t offset[16];
        std::uint32_t next_code[16];
        offset[1] = 0;
        for (unsigned len = 1; len < 15; ++len) offset[len + 1] = std::uint16_t(offset[len] + count_[len]);
        std::uint32_t code = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            // Canonical codes follow from the counts alone: lengths 1, 2, 2 give the codes 0, 10
            // and 11 in binary.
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
                // Huffman codes are sent from their top bit, but peek has the first bit lowest, so
                // the index is the reversed code. Code 110 becomes 011 and fills entries 3, 11, 19
                // and so on, one for each value of the bits that follow it.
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
        // Stored lengths are at least 1, so low bits of 0 mark a code longer than fast_bits or no
        // code. pos has not moved yet, and the loop below starts again from the first bit.
        if (e & 15) {
            in.pos += e & 15;
            return e >> 4;
        }
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            // first is the lowest code of the current length and index the number of shorter
            // codes. With lengths 1, 2, 2 the bits 1, 1 fail at length 1, then give code 3 with
            // first 2 and index 1, hence sorted_[2].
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

private:
    std::uint16_t count_[16];
    std::uint16_t sorted_[320];
    std::uint16_t fast_[1u << fast_bits];
};

// Indexed by symbol minus 257. The extra bit counts suffice without base lengths or distances,
// since matches are skipped and not copied.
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
    // Both tables share one array because a repeat may run from the literal lengths into the
    // distance lengths. The largest counts, 288 and 32, fill it exactly.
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
        // Checked before the memset, as a repeat of up to 138 could otherwise write past the
        // array.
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
    // With 30 of the 32 five-bit codes assigned, the two left over decode to -1.
    std::memset(dist_lengths, 5, 30);
    return litlen.build(lengths, 288) && dist.build(dist_lengths, 30);
}

bool skip_compressed_block(bit_reader& in, const huffman& litlen, const huffman& dist) {
    for (;;) {
        if (in.overrun()) return false;
        const int sym = litlen.decode(in);
        if (sym < 256) {
            if (sym < 0) return false;
            continue;
        }
        if (sym == 256) return true;
        if (sym > 285) return false;
        in.pos += length_extra[sym - 257];
        const int d = dist.decode(in);
        // A dynamic table may declare up to 32 distance codes, but distance_extra covers 30.
        if (d < 0 || d >= 30) return false;
        in.pos += distance_extra[d];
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
            // Stored data starts on a byte boundary: position 13 moves to 16, and 16 stays.
            in.pos = (in.pos + 7) & ~std::uint64_t(7);
            if (in.pos + 32 > in.size_bits) return false;
            const std::uint32_t len = in.take(16);
            const std::uint32_t nlen = in.take(16);
            if ((len ^ nlen) != 0xFFFF) return false;
            // The payload is jumped over unread; a length reaching beyond the input is caught by
            // the overrun test below.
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

// The buffer needs room for up to five bytes beyond the end of the last block. Bytes after that
// end are not kept; the returned size counts from data to the end of the appended block.
std::size_t make_joinable(std::uint8_t* data, std::size_t size) {
    std::uint64_t last_start = 0, end = 0;
    if (!find_last_block(data, size, last_start, end)) return 0;
    // The final flag is the first bit of the block header, so a block at bit 19 has it in byte 2,
    // bit 3.
    data[last_start >> 3] &= u8(~(1u << (last_start & 7)));
    std::size_t bytes = std::size_t((end + 7) >> 3);
    const unsigned used = unsigned(end & 7);
    // With end at 19, three bytes are in use and the last keeps its low 3 bits; the header fits in
    // the other 5, and the result is 7 bytes long.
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
