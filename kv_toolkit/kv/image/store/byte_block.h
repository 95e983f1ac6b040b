#pragma once

#include <cstddef>

namespace kv {

/// Bytes in memory, as `kv::image_unified::encode_png` makes them and `decode_png` reads them. data is
/// from malloc (null when the block is empty); whoever receives a block owns it and releases it with
/// free. A plain record: copies share the same bytes.
struct byte_block {
    unsigned char* data = nullptr;
    std::size_t size = 0;
};

}  // namespace kv
