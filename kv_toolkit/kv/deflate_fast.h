#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

/// A quick deflate (RFC 1951) coder for filtered image rows.
///
/// Filtered photographs have few long matches worth finding; what pays is a good Huffman code per block and
/// cheap runs of a repeated byte (the zero residuals of flat and transparent areas). Each block therefore
/// holds literals and matches at distance 1 only, under a dynamic Huffman code built from the block's own
/// histogram, or is stored when that would be smaller. Blocks of one stream may be written by separate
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

/// Bytes of scratch memory `writer::use_matches` needs for blocks of at most `block_size` bytes.
std::size_t match_scratch_bytes(std::size_t block_size);

/// Bytes [begin, begin + length) of a block that repeat the byte before them.
struct byte_run {
    std::uint32_t begin;
    std::uint32_t length;
};

/// Writes deflate blocks into a caller's buffer of at least `bound` bytes.
class writer {
public:
    explicit writer(std::uint8_t* out) : begin_(out), out_(out) {}

    /// Compresses data[0, size) as one block (or a few stored blocks); `final` sets the final-block flag.
    /// With `history`, data[-1] is the byte the stream holds before data, and a run may repeat it.
    void write_block(const std::uint8_t* data, std::size_t size, bool history, bool final);
    /// Lets blocks that repeat byte strings at other distances (the residuals of flat areas under a
    /// compression grid, say) be coded by `compressor` (libdeflate, quick level) instead: when a sample of a
    /// block comes out much smaller that way, the block is. scratch holds `match_scratch_bytes`.
    void use_matches(libdeflate_compressor* compressor, std::uint8_t* scratch, std::size_t scratch_size);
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
    bool write_matched(const std::uint8_t* data, std::size_t size, bool final);

    std::uint8_t* begin_;
    std::uint8_t* out_;
    std::uint64_t buffer_ = 0;
    unsigned bits_ = 0;
    std::vector<byte_run> runs_;
    libdeflate_compressor* compressor_ = nullptr;
    std::uint8_t* scratch_ = nullptr;
    std::size_t scratch_size_ = 0;
};

}  // namespace kv::deflate_fast
