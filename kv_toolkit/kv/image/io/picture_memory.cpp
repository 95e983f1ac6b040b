#include "kv/image/io/picture_memory.h"

#include <algorithm>
#include <limits>

namespace kv {

namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t mebibyte = std::uint64_t(1) << 20;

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

std::string picture_memory_refusal(std::uint64_t width, std::uint64_t height, unsigned decoded_bits,
                                   std::uint64_t decoder_bytes, unsigned loaded_bytes, const picture_cost& cost,
                                   std::uint64_t obtainable) {
    if (!cost.weighed()) return std::string();
    const std::uint64_t pixels = times(width, height);
    const std::uint64_t loaded = times(pixels, loaded_bytes);
    if (decoded_bits > 0) {
        // The decoder's bitmap, and the loaded picture made from it while it is still there.
        std::uint64_t decoding = add(bytes_of(pixels, decoded_bits), decoder_bytes);
        if (decoded_bits != 8 * loaded_bytes) decoding = add(decoding, loaded);
        if (decoding > obtainable) return memory_needed_text(decoding, obtainable);
    }
    const std::uint64_t open = add(loaded, times(pixels, opener_bytes_per_pixel(loaded_bytes, cost)));
    const std::uint64_t available = add(obtainable, cost.given_up);
    if (open > available) return memory_needed_text(open, available);
    return std::string();
}

std::uint64_t picture_memory_pixel_limit(unsigned decoded_bits, unsigned loaded_bytes, const picture_cost& cost,
                                         std::uint64_t obtainable) {
    if (!cost.weighed()) return most;
    std::uint64_t limit = most;
    if (decoded_bits > 0) {
        const std::uint64_t bits =
            add(decoded_bits, decoded_bits != 8 * loaded_bytes ? 8 * std::uint64_t(loaded_bytes) : 0);
        limit = times(obtainable, 8) / bits;
    }
    const std::uint64_t per_pixel = add(loaded_bytes, opener_bytes_per_pixel(loaded_bytes, cost));
    return std::min(limit, add(obtainable, cost.given_up) / per_pixel);
}

std::string memory_needed_text(std::uint64_t need, std::uint64_t available) {
    return "It needs " + std::to_string(add(need, mebibyte - 1) / mebibyte) + " MB of memory, but only " +
           std::to_string(available / mebibyte) + " MB are available.";
}

std::string ran_out_of_memory_text(const std::string& what_ran, std::uint64_t available) {
    return "It ran out of memory while " + what_ran + "; " + std::to_string(available / mebibyte) +
           " MB are available now.";
}

}  // namespace kv
