#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// A quick deflate (RFC 1951) coder for filtered image rows.
///
/// Filtered photographs have few long matches worth finding; what pays is a good Huffman code per block and
/// cheap runs of a repeated byte (the zero residuals of flat and transparent areas). Each block therefore
/// holds literals and matches at distance 1 only, or, where a sample shows that repeats at other distances
/// pay, the matches one probe of a hash table finds; under dynamic Huffman codes built from the block's own
/// histograms, or stored when that would be smaller. Blocks of one stream may be written by separate
/// `writer`s and joined by plain concatenation, as long as every stream but the last ends with `sync_flush`.
namespace kv::deflate_fast {

/// Longest code the literal/length and distance codes use (the format's limit).
constexpr int max_code_bits = 15;

/// Fills lengths[0, count) with the bit lengths of a canonical Huffman code for freq[0, count), no code
/// longer than max_bits. The code is always complete: when fewer than two symbols occur, the first unused
/// symbols get codes too, so every decoder accepts it. count must be at least 2 and at most 2^max_bits.
void build_code_lengths(const std::uint32_t* freq, int count, int max_bits, std::uint8_t* lengths);

/// Bytes of output that `writer` may need for `size` input bytes given to at most `blocks` calls of
/// `write_block`, including `sync_flush`, the final padding and the slack of its 8-byte stores.
std::size_t bound(std::size_t size, std::size_t blocks);

/// Bytes [begin, begin + length) of a block that repeat the bytes `distance` before them.
struct repeat {
    std::uint32_t begin;
    std::uint32_t length;
    std::uint32_t distance;
};

/// The memory a writer works in, kept by a caller that makes many writers in turn (one per strip of an
/// image, say) so that each does not allocate it afresh. One writer at a time.
struct workspace {
    std::vector<repeat> repeats;
    std::vector<std::uint32_t> table;
};

/// Writes deflate blocks into a caller's buffer of at least `bound` bytes.
class writer {
public:
    explicit writer(std::uint8_t* out) : begin_(out), out_(out), memory_(&own_) {}
    writer(std::uint8_t* out, workspace& memory) : begin_(out), out_(out), memory_(&memory) {}
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    /// Compresses data[0, size) as one block (or a few stored blocks); `final` sets the final-block flag.
    /// With `history`, data[-1] is the byte the stream holds before data, and a match may reach back to it
    /// (no further).
    void write_block(const std::uint8_t* data, std::size_t size, bool history, bool final);
    /// Lets blocks that repeat byte strings at other distances (the residuals of grey pixels stored as colour,
    /// say) code them as matches, found through a hash of four bytes: when a sample of a block comes out much
    /// smaller that way, the block does. The workspace gains a table of 64 KiB.
    void use_repeats();
    /// An empty non-final stored block: the stream ends on a byte boundary and another may follow it.
    void sync_flush();
    /// Pads the last byte with zero bits; returns the bytes written.
    std::size_t finish();

private:
    void put(std::uint64_t value, unsigned bits);
    void flush();
    void align();
    void write_stored(const std::uint8_t* data, std::size_t size, bool final);
    bool matches_pay(const std::uint8_t* data, std::size_t size);

    std::uint8_t* begin_;
    std::uint8_t* out_;
    std::uint64_t buffer_ = 0;
    unsigned bits_ = 0;
    workspace own_;
    workspace* memory_;
    bool repeats_ = false;
};

}  // namespace kv::deflate_fast
