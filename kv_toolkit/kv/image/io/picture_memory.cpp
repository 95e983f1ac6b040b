#include "kv/image/io/picture_memory.h"

#include <algorithm>
#include <limits>

#include <kv/core/saturating.h>

namespace kv {

namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// The innermost scope of this thread.
thread_local const picture_cost* innermost = nullptr;

// Bytes of pixels at bits a pixel, whole bytes.
std::uint64_t bytes_of(std::uint64_t pixels, unsigned bits) {
    return saturating_add(saturating_mul(pixels, bits), 7) / 8;
}

// What the opener makes of a picture loaded at loaded_bytes a pixel, its 32-bit copy included.
std::uint64_t opener_bytes_per_pixel(unsigned loaded_bytes, const picture_cost& cost) {
    return saturating_add(cost.bytes_per_pixel, loaded_bytes != 4 ? 4 : 0);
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
    const std::uint64_t pixels = saturating_mul(picture.width, picture.height);
    const std::uint64_t loaded = saturating_mul(pixels, picture.loaded_bytes);
    if (picture.decoded_bits > 0) {
        // The decoder's bitmap, and the loaded picture made from it while it is still there.
        std::uint64_t decoding = saturating_add(bytes_of(pixels, picture.decoded_bits), picture.decoder_bytes);
        if (picture.decoded_bits != 8 * picture.loaded_bytes) decoding = saturating_add(decoding, loaded);
        if (decoding > picture.obtainable) {
            // The picture it replaces is let go only once this one is in place.
            if (decoding <= saturating_add(picture.obtainable, cost.given_up))
                return memory_needed_beside_text(decoding, picture.obtainable);
            return memory_needed_text(decoding, picture.obtainable);
        }
    }
    const std::uint64_t open = saturating_add(
        saturating_add(loaded, saturating_mul(pixels, opener_bytes_per_pixel(picture.loaded_bytes, cost))),
        cost.fixed_bytes);
    const std::uint64_t available = saturating_add(picture.obtainable, cost.given_up);
    if (open > available) return memory_needed_text(open, available);
    return std::string();
}

std::uint64_t memory_pixel_limit(const picture_weighing& picture) {
    const picture_cost& cost = picture.cost;
    if (!cost.weighed()) return most;
    std::uint64_t limit = most;
    if (picture.decoded_bits > 0) {
        const std::uint64_t bits = saturating_add(picture.decoded_bits, picture.decoded_bits != 8 * picture.loaded_bytes
                                                                            ? 8 * std::uint64_t(picture.loaded_bytes)
                                                                            : 0);
        limit = saturating_mul(picture.obtainable, 8) / bits;
    }
    const std::uint64_t per_pixel =
        saturating_add(picture.loaded_bytes, opener_bytes_per_pixel(picture.loaded_bytes, cost));
    const std::uint64_t available = saturating_add(picture.obtainable, cost.given_up);
    return std::min(limit, available > cost.fixed_bytes ? (available - cost.fixed_bytes) / per_pixel : 0);
}

}  // namespace kv
