#pragma once

#include <cstddef>
#include <cstdint>

/// Joining independently compressed raw deflate streams into one stream.
///
/// Each piece of a parallel compression is a complete deflate stream whose last block carries the
/// final flag and ends at an arbitrary bit. To append the next piece, the final flag of that last block
/// is cleared and an empty stored block is added, which ends the piece on a byte boundary (the form a
/// zlib "sync flush" leaves). The blocks are walked to find where the last one starts and where it ends.
namespace kv::deflate_join {

/// Bytes a buffer handed to `make_joinable` must hold beyond the stream: room for the marker and
/// zeroed bytes that the block walker may read past the end.
constexpr std::size_t slack_bytes = 16;

/// Walks the blocks of the raw deflate stream `data[0, size)`: `last_start` receives the bit position
/// of the final block's header, `end` the bit position right after its end-of-block code. The buffer
/// must be readable for `size + 8` bytes. False when the stream is malformed or runs past `size`.
bool find_last_block(const std::uint8_t* data, std::size_t size, std::uint64_t& last_start, std::uint64_t& end);

/// Rewrites the stream `data[0, size)` in place so that another stream may follow it directly:
/// clears its final flag and appends an empty non-final stored block. `data` must have `slack_bytes`
/// of room (zero-filled) after `size`. Returns the new size, 0 when the stream cannot be walked.
std::size_t make_joinable(std::uint8_t* data, std::size_t size);

}  // namespace kv::deflate_join
