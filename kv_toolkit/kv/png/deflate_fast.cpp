#include "kv/png/deflate_fast.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <emmintrin.h>

namespace kv::deflate_fast {
namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// A repeat shorter than this stays literals: on photographs short repeats of small residuals cost about as
// much either way, and every match interrupts the literal loop.
constexpr std::size_t min_run = 16;  // find_runs tests masks of exactly this many bytes
constexpr std::size_t max_match = 258;
constexpr std::size_t max_stored = 65535;
constexpr int lit_len_symbols = 286;
constexpr int distance_symbols = 30;
constexpr std::size_t max_distance = 32768;
// Repeats at other distances: the shortest one taken, and the bits of the hash of four bytes that finds them.
constexpr std::size_t min_repeat = 4;
constexpr int match_hash_bits = 14;
constexpr int end_of_block = 256;
// The sample of a block whose two codings decide whether the block looks for repeats at other distances, and
// how much smaller (in sixteenths) the sample must come out with them.
constexpr std::size_t match_sample_bytes = 4096;
constexpr u64 match_gain_sixteenths = 12;
constexpr u8 code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length 3..258 as its symbol (257..285) and extra bits.
struct length_code {
    std::uint16_t symbol;
    u8 extra_bits;
    std::uint16_t extra;
};

const std::array<length_code, max_match + 1>& length_codes() {
    static const std::array<length_code, max_match + 1> table = [] {
        std::array<length_code, max_match + 1> t{};
        static const std::uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const u8 extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (std::size_t len = 3; len <= max_match; ++len) {
            int s = 28;
            while (base[s] > len) --s;
            t[len] = {std::uint16_t(257 + s), extra[s], std::uint16_t(len - base[s])};
        }
        return t;
    }();
    return table;
}

void store64(u8* p, u64 v) { std::memcpy(p, &v, 8); }

u32 reverse_bits(u32 code, int bits) {
    u32 r = 0;
    for (int i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
    return r;
}

// Canonical codes, bit-reversed because deflate sends Huffman codes from their top bit; packed as
// code | length << 16.
void canonical_codes(const u8* lengths, int count, u32* packed) {
    int bl_count[max_code_bits + 1] = {};
    for (int i = 0; i < count; ++i) ++bl_count[lengths[i]];
    bl_count[0] = 0;
    u32 next[max_code_bits + 2] = {};
    u32 code = 0;
    for (int bits = 1; bits <= max_code_bits; ++bits) {
        code = (code + u32(bl_count[bits - 1])) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < count; ++i) {
        const int len = lengths[i];
        packed[i] = len ? (reverse_bits(next[len]++, len) | u32(len) << 16) : 0;
    }
}

// Bit k of the result: p[k] == p[k - 1], for k in [0, 16).
inline u32 equal_to_previous(const u8* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    return u32(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

// Bytes from d[at] on, up to d[size), that equal d[at - 1].
std::size_t run_length(const u8* d, std::size_t at, std::size_t size) {
    const u8 v = d[at - 1];
    const __m128i vv = _mm_set1_epi8(char(v));
    std::size_t n = 0;
    while (at + n + 16 <= size) {
        const u32 m =
            u32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at + n)), vv)));
        if (m != 0xFFFF) return n + std::size_t(__builtin_ctz(~m));
        n += 16;
    }
    while (at + n < size && d[at + n] == v) ++n;
    return n;
}

// Distance 1..32768 as its symbol (0..29), extra bits and their value.
struct distance_code {
    u32 symbol;
    u32 extra_bits;
    u32 extra;
};

inline distance_code code_of_distance(u32 distance) {
    const u32 v = distance - 1;
    if (v < 4) return {v, 0, 0};
    const u32 l = 31u - u32(__builtin_clz(v));
    return {2 * l + ((v >> (l - 1)) & 1u), l - 1, v & ((1u << (l - 1)) - 1)};
}

u64 load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bytes from a[0] on, up to a[limit), equal to the bytes from b[0] on (b before a; the two may overlap).
inline std::size_t common_length(const u8* a, const u8* b, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit) {
        const u64 x = load64(a + n) ^ load64(b + n);
        if (x) return n + std::size_t(__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

inline u32 hash4(u64 bytes) { return (u32(bytes) * 2654435761u) >> (32 - match_hash_bits); }

// A run of n is cut into matches of at most 258, none shorter than 3.
template <typename F>
void for_each_match(std::size_t n, F&& f) {
    while (n) {
        std::size_t m = std::min(n, max_match);
        if (n - m != 0 && n - m < 3) m = n - 3;
        f(m);
        n -= m;
    }
}

// The symbols of a block: literal/length and distance histograms, and the extra bits of the matches.
struct symbol_counts {
    u32 freq[lit_len_symbols];
    u32 distance_freq[distance_symbols];
    u64 extra_bits;
};

inline void count_repeat(symbol_counts& c, const std::array<length_code, max_match + 1>& lengths_table,
                         std::size_t length, u32 distance) {
    const distance_code dc = code_of_distance(distance);
    auto count = [&](std::size_t m) {
        const length_code& l = lengths_table[m];
        ++c.freq[l.symbol];
        ++c.distance_freq[dc.symbol];
        c.extra_bits += l.extra_bits + dc.extra_bits;
    };
    if (length <= max_match) {
        count(length);
    } else {
        for_each_match(length, count);
    }
}

// Greedy matches of at least min_repeat bytes that start in d[begin, end), cut at end: at each position the
// longer of the run of the byte before it and the repeat of the last position whose first four bytes hashed
// alike. Repeats reach back no further than begin - 1, which is read when begin > 0 or with history.
// Counts the symbols on the way, the literals and one end of block included.
void find_repeats(const u8* d, std::size_t begin, std::size_t end, bool history, std::vector<repeat>& out, u32* table,
                  symbol_counts& counts) {
    std::fill(table, table + (std::size_t(1) << match_hash_bits), 0u);
    counts = symbol_counts{};
    u32* freq = counts.freq;
    const auto& lengths_table = length_codes();
    std::size_t i = begin > 0 || history ? begin : 1;
    if (i > begin) ++freq[d[begin]];
    while (i + 8 <= end) {
        const u64 cur = load64(d + i);
        u32& slot = table[hash4(cur)];
        const std::size_t candidate = slot;  // position + 1, 0 when empty
        slot = u32(i + 1);
        const bool run = u32(cur ^ load64(d + i - 1)) == 0;
        const bool near = candidate && i + 1 - candidate <= max_distance;
        const u64 differ = near ? cur ^ load64(d + candidate - 1) : 1;
        // Most repeats of grey pixels are exactly one pixel long: a step the processor can predict lets it
        // work on the next position before this one is counted.
        if (!run && u32(differ) == 0 && (differ & 0xFF00000000ull) != 0) {
            const u32 distance = u32(i + 1 - candidate);
            out.push_back({u32(i), 4, distance});
            count_repeat(counts, lengths_table, 4, distance);
            i += 4;
            continue;
        }
        std::size_t best = 0, distance = 0;
        if (run) {
            best = 4 + common_length(d + i + 4, d + i + 3, end - i - 4);
            distance = 1;
        }
        if (u32(differ) == 0) {
            const std::size_t n = 4 + common_length(d + i + 4, d + candidate + 3, end - i - 4);
            if (n > best) {
                best = n;
                distance = i + 1 - candidate;
            }
        }
        if (best >= min_repeat) {
            out.push_back({u32(i), u32(best), u32(distance)});
            count_repeat(counts, lengths_table, best, u32(distance));
            i += best;
        } else {
            ++freq[d[i]];
            ++i;
        }
    }
    for (; i < end; ++i) ++freq[d[i]];
    freq[end_of_block] = 1;
}

// The runs of at least min_run bytes equal to the byte before them that start in d[begin, end), cut at end.
// d[begin - 1] is read when begin > 0 or with history.
void find_runs(const u8* d, std::size_t begin, std::size_t end, bool history, std::vector<repeat>& runs) {
    std::size_t i = begin > 0 || history ? begin : 1;
    while (i + 32 <= end) {
        const u32 m = equal_to_previous(d + i) | equal_to_previous(d + i + 16) << 16;
        // Bit k: bits k to k + 15 of m are all set, a run of 16 starts at i + k.
        u32 s = m & m >> 1;
        s &= s >> 2;
        s &= s >> 4;
        s &= s >> 8;
        s &= 0xFFFF;
        if (!s) {
            i += 16;
            continue;
        }
        const std::size_t j = i + std::size_t(__builtin_ctz(s));
        const std::size_t n = run_length(d, j, end);
        runs.push_back({u32(j), u32(n), 1});
        i = j + n;
    }
    for (; i + min_run <= end;) {
        std::size_t n = 0;
        while (n < min_run && d[i + n] == d[i - 1]) ++n;
        if (n < min_run) {
            ++i;
            continue;
        }
        n = run_length(d, i, end);
        runs.push_back({u32(i), u32(n), 1});
        i += n;
    }
}

// The symbol histogram of d[begin, end) coded as literals and the given runs, with one end of block.
void count_symbols(const u8* d, std::size_t begin, std::size_t end, const std::vector<repeat>& runs,
                   symbol_counts& counts) {
    // Over the bytes between the runs. Eight tables, so that a byte repeated in the photo's flat parts
    // does not wait on its own counter.
    u32 h[8][256] = {};
    auto count = [&h](const u8* p, const u8* stop) {
        for (; stop - p >= 8; p += 8) {
            u64 v;
            std::memcpy(&v, p, 8);
            for (int k = 0; k < 8; ++k) ++h[k][(v >> (8 * k)) & 0xFF];
        }
        for (; p < stop; ++p) ++h[0][*p];
    };
    std::size_t at = begin;
    for (const repeat& r : runs) {
        count(d + at, d + r.begin);
        at = r.begin + r.length;
    }
    count(d + at, d + end);
    counts = symbol_counts{};
    for (int b = 0; b < 256; ++b) {
        counts.freq[b] = h[0][b] + h[1][b] + h[2][b] + h[3][b] + h[4][b] + h[5][b] + h[6][b] + h[7][b];
    }
    const auto& lengths_table = length_codes();
    for (const repeat& r : runs) count_repeat(counts, lengths_table, r.length, r.distance);
    counts.freq[end_of_block] = 1;
}

}  // namespace

void build_code_lengths(const std::uint32_t* freq, int count, int max_bits, std::uint8_t* lengths) {
    struct leaf {
        u64 weight;
        int symbol;
    };
    std::vector<leaf> leaves;
    leaves.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        lengths[i] = 0;
        if (freq[i]) leaves.push_back({freq[i], i});
    }
    for (int i = 0; leaves.size() < 2 && i < count; ++i) {
        if (!freq[i]) leaves.push_back({1, i});
    }
    std::sort(leaves.begin(), leaves.end(), [](const leaf& a, const leaf& b) {
        return a.weight != b.weight ? a.weight < b.weight : a.symbol < b.symbol;
    });
    const int m = int(leaves.size());
    // Huffman's merge with two queues: the sorted leaves and the internal nodes, which are made in order of
    // weight. Nodes [0, m) are the leaves, [m, 2m - 1) the internal nodes, the last one the root.
    std::vector<u64> weight(std::size_t(2 * m));
    std::vector<int> parent(std::size_t(2 * m), 0);
    for (int i = 0; i < m; ++i) weight[std::size_t(i)] = leaves[std::size_t(i)].weight;
    int next_leaf = 0, next_node = m;
    for (int made = m; made < 2 * m - 1; ++made) {
        int pick[2];
        for (int& p : pick) {
            if (next_leaf < m &&
                (next_node >= made || weight[std::size_t(next_leaf)] <= weight[std::size_t(next_node)])) {
                p = next_leaf++;
            } else {
                p = next_node++;
            }
        }
        weight[std::size_t(made)] = weight[std::size_t(pick[0])] + weight[std::size_t(pick[1])];
        parent[std::size_t(pick[0])] = parent[std::size_t(pick[1])] = made;
    }
    std::vector<int> depth(std::size_t(2 * m), 0);
    int count_of[max_code_bits + 1] = {};
    for (int node = 2 * m - 3; node >= 0; --node) {
        depth[std::size_t(node)] = depth[std::size_t(parent[std::size_t(node)])] + 1;
        if (node < m) ++count_of[std::min(depth[std::size_t(node)], max_bits)];
    }
    // Codes cut to max_bits oversubscribe the code space; take codes from the longest length and split shorter
    // ones until the code is exactly complete again.
    u64 total = 0;
    for (int len = 1; len <= max_bits; ++len) total += u64(count_of[len]) << (max_bits - len);
    while (total > (u64(1) << max_bits)) {
        --count_of[max_bits];
        for (int len = max_bits - 1; len > 0; --len) {
            if (count_of[len]) {
                --count_of[len];
                count_of[len + 1] += 2;
                break;
            }
        }
        --total;
    }
    // The rarest symbols take the longest codes.
    int at = 0;
    for (int len = max_bits; len > 0; --len) {
        for (int k = 0; k < count_of[len]; ++k) lengths[leaves[std::size_t(at++)].symbol] = u8(len);
    }
}

std::size_t bound(std::size_t size, std::size_t blocks) {
    // A block is never larger than its stored form: 5 bytes per 65535 and a partial header byte; the sync
    // flush and the final padding add a few more.
    return size + 5 * (size / max_stored) + 17 * (blocks + 1) + 16;
}

void writer::use_repeats() {
    // find_repeats clears the table before each use.
    if (memory_->table.size() < std::size_t(1) << match_hash_bits)
        memory_->table.resize(std::size_t(1) << match_hash_bits);
    repeats_ = true;
}

// Whether a sample from the middle of the block codes much smaller with repeats at other distances than with
// runs alone, each under a code of the sample's own.
bool writer::matches_pay(const u8* d, std::size_t size) {
    const std::size_t from = (size - match_sample_bytes) / 2, to = from + match_sample_bytes;
    u64 bits[2];
    symbol_counts counts;
    for (int with_repeats = 0; with_repeats < 2; ++with_repeats) {
        memory_->repeats.clear();
        if (with_repeats) {
            find_repeats(d, from, to, true, memory_->repeats, memory_->table.data(), counts);
        } else {
            find_runs(d, from, to, true, memory_->repeats);
            count_symbols(d, from, to, memory_->repeats, counts);
        }
        u8 lengths[lit_len_symbols], distance_lengths[distance_symbols];
        build_code_lengths(counts.freq, lit_len_symbols, max_code_bits, lengths);
        build_code_lengths(counts.distance_freq, distance_symbols, max_code_bits, distance_lengths);
        bits[with_repeats] = counts.extra_bits;
        for (int s = 0; s < lit_len_symbols; ++s) bits[with_repeats] += u64(counts.freq[s]) * lengths[s];
        for (int s = 0; s < distance_symbols; ++s) {
            bits[with_repeats] += u64(counts.distance_freq[s]) * distance_lengths[s];
        }
    }
    return bits[1] * 16 < bits[0] * match_gain_sixteenths;
}

inline void writer::put(u64 value, unsigned bits) {
    buffer_ |= value << bits_;
    bits_ += bits;
}

inline void writer::flush() {
    store64(out_, buffer_);
    out_ += bits_ >> 3;
    buffer_ >>= bits_ & 56;
    bits_ &= 7;
}

void writer::align() {
    flush();
    if (bits_) {
        bits_ = 8;
        flush();
    }
    buffer_ = 0;
}

void writer::write_stored(const u8* data, std::size_t size, bool final) {
    do {
        const std::size_t n = std::min(size, max_stored);
        const bool last_piece = n == size;
        put((final && last_piece) ? 1 : 0, 3);
        align();
        const u8 header[4] = {u8(n), u8(n >> 8), u8(~n), u8(~n >> 8)};
        std::memcpy(out_, header, 4);
        if (n) std::memcpy(out_ + 4, data, n);
        out_ += 4 + n;
        data += n;
        size -= n;
    } while (size);
}

void writer::sync_flush() { write_stored(nullptr, 0, false); }

std::size_t writer::finish() {
    align();
    return std::size_t(out_ - begin_);
}

void writer::write_block(const u8* d, std::size_t size, bool history, bool final) {
    const auto& lengths_table = length_codes();
    // Pass one: the repeats, and the histogram of the literals and matches.
    symbol_counts counts;
    const bool repeats = repeats_ && size >= 4 * match_sample_bytes && matches_pay(d, size);
    memory_->repeats.clear();
    if (repeats) {
        find_repeats(d, 0, size, history, memory_->repeats, memory_->table.data(), counts);
    } else {
        find_runs(d, 0, size, history, memory_->repeats);
        count_symbols(d, 0, size, memory_->repeats, counts);
    }
    const u32* freq = counts.freq;
    const u32* distance_freq = counts.distance_freq;
    const u64 extra_bits = counts.extra_bits;

    u8 lit_lengths[lit_len_symbols];
    build_code_lengths(freq, lit_len_symbols, max_code_bits, lit_lengths);
    int hlit = lit_len_symbols;
    while (hlit > 257 && !lit_lengths[hlit - 1]) --hlit;

    u8 distance_lengths[distance_symbols];
    build_code_lengths(distance_freq, distance_symbols, max_code_bits, distance_lengths);
    int hdist = distance_symbols;
    while (hdist > 1 && !distance_lengths[hdist - 1]) --hdist;

    // The code lengths of both codes, run-length coded with symbols 16 (repeat the last 3-6 times),
    // 17 (3-10 zeros) and 18 (11-138 zeros).
    u8 all_lengths[lit_len_symbols + distance_symbols];
    std::memcpy(all_lengths, lit_lengths, std::size_t(hlit));
    std::memcpy(all_lengths + hlit, distance_lengths, std::size_t(hdist));
    const int total_lengths = hlit + hdist;
    struct cl_token {
        u8 symbol;
        u8 extra;
    };
    cl_token tokens[lit_len_symbols + distance_symbols];
    int token_count = 0;
    u32 cl_freq[19] = {};
    for (int i = 0; i < total_lengths;) {
        const u8 v = all_lengths[i];
        int n = 1;
        while (i + n < total_lengths && all_lengths[i + n] == v) ++n;
        i += n;
        if (v == 0) {
            while (n >= 11) {
                const int k = std::min(n, 138);
                tokens[token_count++] = {18, u8(k - 11)};
                n -= k;
            }
            if (n >= 3) {
                tokens[token_count++] = {17, u8(n - 3)};
                n = 0;
            }
        } else {
            tokens[token_count++] = {v, 0};
            --n;
            while (n >= 3) {
                const int k = std::min(n, 6);
                tokens[token_count++] = {16, u8(k - 3)};
                n -= k;
            }
        }
        for (; n > 0; --n) tokens[token_count++] = {v, 0};
    }
    for (int t = 0; t < token_count; ++t) ++cl_freq[tokens[t].symbol];
    u8 cl_lengths[19];
    build_code_lengths(cl_freq, 19, 7, cl_lengths);
    int hclen = 19;
    while (hclen > 4 && !cl_lengths[code_length_order[hclen - 1]]) --hclen;

    // The dynamic block is taken unless storing the bytes costs less.
    u64 dynamic_bits = 3 + 5 + 5 + 4 + 3 * u64(hclen) + extra_bits;
    for (int s = 0; s < hdist; ++s) dynamic_bits += u64(distance_freq[s]) * distance_lengths[s];
    for (int s = 0; s < 19; ++s) dynamic_bits += u64(cl_freq[s]) * cl_lengths[s];
    dynamic_bits += u64(cl_freq[16]) * 2 + u64(cl_freq[17]) * 3 + u64(cl_freq[18]) * 7;
    for (int s = 0; s < hlit; ++s) dynamic_bits += u64(freq[s]) * lit_lengths[s];
    const u64 stored_bits = 8 * u64(size) + 40 * (u64(size) / max_stored + 1);
    if (dynamic_bits >= stored_bits) {
        write_stored(d, size, final);
        return;
    }

    u32 lit_codes[lit_len_symbols];
    canonical_codes(lit_lengths, lit_len_symbols, lit_codes);
    u32 distance_codes[distance_symbols];
    canonical_codes(distance_lengths, distance_symbols, distance_codes);
    u32 cl_codes[19];
    canonical_codes(cl_lengths, 19, cl_codes);

    put(final ? 5 : 4, 3);
    put(u64(hlit - 257), 5);
    put(u64(hdist - 1), 5);
    put(u64(hclen - 4), 4);
    flush();
    for (int i = 0; i < hclen; ++i) {
        put(cl_lengths[code_length_order[i]], 3);
        flush();
    }
    static const u8 cl_extra_bits[3] = {2, 3, 7};
    for (int t = 0; t < token_count; ++t) {
        const u32 c = cl_codes[tokens[t].symbol];
        put(c & 0xFFFF, c >> 16);
        if (tokens[t].symbol >= 16) put(tokens[t].extra, cl_extra_bits[tokens[t].symbol - 16]);
        flush();
    }

    // Pass two: the symbols. Three literals of at most 15 bits fit the bit buffer beside the 7 bits that a
    // flush may leave in it.
    u8* out = out_;
    u64 buffer = buffer_;
    unsigned bits = bits_;
    int longest = 0;
    for (int b = 0; b < 256; ++b) longest = std::max<int>(longest, lit_lengths[b]);
    auto literals = [&](const u8* p, const u8* end) {
        // Four literals at once when none has a 15-bit code.
        if (longest <= 14) {
            while (end - p >= 4) {
                const u32 e0 = lit_codes[p[0]], e1 = lit_codes[p[1]], e2 = lit_codes[p[2]], e3 = lit_codes[p[3]];
                const unsigned l0 = e0 >> 16, l1 = e1 >> 16, l2 = e2 >> 16, l3 = e3 >> 16;
                const u64 low = u64(e0 & 0xFFFF) | u64(e1 & 0xFFFF) << l0;
                const u64 high = u64(e2 & 0xFFFF) | u64(e3 & 0xFFFF) << l2;
                buffer |= (low | high << (l0 + l1)) << bits;
                bits += l0 + l1 + l2 + l3;
                store64(out, buffer);
                out += bits >> 3;
                buffer >>= bits & 56;
                bits &= 7;
                p += 4;
            }
        }
        while (end - p >= 3) {
            const u32 e0 = lit_codes[p[0]], e1 = lit_codes[p[1]], e2 = lit_codes[p[2]];
            const unsigned l0 = e0 >> 16, l1 = e1 >> 16, l2 = e2 >> 16;
            buffer |= (u64(e0 & 0xFFFF) | u64(e1 & 0xFFFF) << l0 | u64(e2 & 0xFFFF) << (l0 + l1)) << bits;
            bits += l0 + l1 + l2;
            store64(out, buffer);
            out += bits >> 3;
            buffer >>= bits & 56;
            bits &= 7;
            p += 3;
        }
        for (; p < end; ++p) {
            const u32 e = lit_codes[*p];
            buffer |= u64(e & 0xFFFF) << bits;
            bits += e >> 16;
            store64(out, buffer);
            out += bits >> 3;
            buffer >>= bits & 56;
            bits &= 7;
        }
    };
    std::size_t at = 0;
    for (const repeat& r : memory_->repeats) {
        if (r.begin != at) literals(d + at, d + r.begin);
        const distance_code dc = code_of_distance(r.distance);
        const u32 de = distance_codes[dc.symbol];
        // The distance code and its extra bits: at most 28 bits.
        const u64 distance_bits = u64(de & 0xFFFF) | u64(dc.extra) << (de >> 16);
        const unsigned distance_length = (de >> 16) + dc.extra_bits;
        auto match = [&](std::size_t m) {
            const length_code& c = lengths_table[m];
            const u32 e = lit_codes[c.symbol];
            const unsigned l = e >> 16;
            // The length code and its extra bits (at most 20), then the distance's: 48 bits beside at most 7.
            const unsigned length_bits = l + c.extra_bits;
            buffer |= (u64(e & 0xFFFF) | u64(c.extra) << l | distance_bits << length_bits) << bits;
            bits += length_bits + distance_length;
            store64(out, buffer);
            out += bits >> 3;
            buffer >>= bits & 56;
            bits &= 7;
        };
        if (r.length <= max_match) {
            match(r.length);
        } else {
            for_each_match(r.length, match);
        }
        at = r.begin + r.length;
    }
    literals(d + at, d + size);
    out_ = out;
    buffer_ = buffer;
    bits_ = bits;
    const u32 eob = lit_codes[end_of_block];
    put(eob & 0xFFFF, eob >> 16);
    flush();
}

}  // namespace kv::deflate_fast
