#include "kv/image/io/picture_memory.h"

#include <algorithm>
#include <limits>

namespace kv {

namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > most - b ? most : a + b; }
std::uint64_t times(std::uint64_t a, std::uint64_t b) { return a != 0 && b > most / a ? most : a * b; }

// The innermost scope of this thread.
thread_local const picture_cost* innermost = nullptr;

// Bytes of pixels at bits a pixel, whole bytes.
std::uint64_t bytes_of(std::uint64_t pixels, unsigned bits) { return add(times(pixels, bits), 7) / 8; }

// What the opener makes of a picture loaded at loaded_bytes a pixel, its 32-bit copy included.
std::uint64_t opener_bytes_per_pixel(unsigned loaded_bytes, const picture_cost& cost) {
    return add(cost.bytes_per_pixel, loaded_bytes != 4 ? 4 : 0);
}

}  // namespace

picture_cost_scope::picture_cost_scope(const picture_cost& cost) : cost_(cost), outer_(innermost) {
    innermost = &cost_;
}

picture_cost_scope::~picture_cost_scope() { innermost = outer_; }

picture_cost current_picture_cost() { return innermost ? *innermost : picture_cost(); }

std::string memory_refusal(const picture_weighing& picture) {
    const picture_cost& cost = picture.cost;
    if (!cost.weighed()) return std::string();
    const std::uint64_t pixels = times(picture.width, picture.height);
    const std::uint64_t loaded = times(pixels, picture.loaded_bytes);
    if (picture.decoded_bits > 0) {
        // The decoder's bitmap, and the loaded picture made from it while it is still there.
        std::uint64_t decoding = add(bytes_of(pixels, picture.decoded_bits), picture.decoder_bytes);
        if (picture.decoded_bits != 8 * picture.loaded_bytes) decoding = add(decoding, loaded);
        if (decoding > picture.obtainable) return memory_needed_text(decoding, picture.obtainable);
    }
    const std::uint64_t open = add(loaded, times(pixels, opener_bytes_per_pixel(picture.loaded_bytes, cost)));
    const std::uint64_t available = add(picture.obtainable, cost.given_up);
    if (open > available) return memory_needed_text(open, available);
    return std::string();
}

std::uint64_t memory_pixel_limit(const picture_weighing& picture) {
    const picture_cost& cost = picture.cost;
    if (!cost.weighed()) return most;
    std::uint64_t limit = most;
    if (picture.decoded_bits > 0) {
        const std::uint64_t bits =
            add(picture.decoded_bits,
                picture.decoded_bits != 8 * picture.loaded_bytes ? 8 * std::uint64_t(picture.loaded_bytes) : 0);
        limit = times(picture.obtainable, 8) / bits;
    }
    const std::uint64_t per_pixel = add(picture.loaded_bytes, opener_bytes_per_pixel(picture.loaded_bytes, cost));
    return std::min(limit, add(picture.obtainable, cost.given_up) / per_pixel);
}

}  // namespace kv
