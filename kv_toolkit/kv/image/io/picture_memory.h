#pragma once

#include <cstdint>
#include <string>

#include <kv/core/memory_words.h>

namespace kv {

/// What opening a picture costs the process that opens it, beside the picture as loaded. With it the loader weighs a
/// file's picture against the memory the process can get from the file's header, before it decodes any pixel (here
/// and in the decoder program), and refuses a picture that cannot fit in the memory words (`memory_needed_text`).
struct picture_cost {
    /// Bytes a pixel that the opener makes of the loaded picture (its working pictures); 0 weighs nothing.
    std::uint64_t bytes_per_pixel = 0;
    /// Bytes the opener frees once the picture is in place (the picture it replaces, with its working pictures).
    std::uint64_t given_up = 0;
    bool weighed() const { return bytes_per_pixel > 0; }
};

/// The loads of this thread weigh their pictures with cost while the scope lives; the innermost scope holds, and a
/// scope of a cost that weighs nothing turns the weighing off for the loads inside it. Ends on the thread that made it.
class picture_cost_scope {
public:
    explicit picture_cost_scope(const picture_cost& cost);
    ~picture_cost_scope();
    picture_cost_scope(const picture_cost_scope&) = delete;
    picture_cost_scope& operator=(const picture_cost_scope&) = delete;

private:
    picture_cost cost_;
    const picture_cost* outer_;
};

/// The cost the innermost scope of this thread names; one that weighs nothing outside every scope.
picture_cost current_picture_cost();

/// One picture weighed against the memory the process can get (`memory_refusal`).
struct picture_weighing {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    /// Bits a pixel of the decoder's bitmap; 0 for a picture that is decoded and held already (obtainable then
    /// counts its bytes in, as freed).
    unsigned decoded_bits = 0;
    /// The decoder's own working memory while it decodes.
    std::uint64_t decoder_bytes = 0;
    /// Bytes a pixel of the picture as loaded: 4, or 8 for 16 bits a channel (a picture of other than 4 bytes gets a
    /// 32-bit copy of 4 from its opener too).
    unsigned loaded_bytes = 4;
    /// What its opener makes of it; one that weighs nothing lets every picture open.
    picture_cost cost;
    /// The bytes the process can still get (`obtainable_memory`).
    std::uint64_t obtainable = 0;
};

/// Why the picture cannot be opened, in the memory words (`memory_needed_text`); empty when it fits, or when its
/// cost weighs nothing. What it takes:
///  - while it is decoded: the decoder's bitmap with the decoder's working memory, and the picture as loaded beside
///    that bitmap when the loader turns it into another layout;
///  - once it is open: the picture as loaded and cost.bytes_per_pixel, against what the process can get with what
///    cost.given_up frees.
std::string memory_refusal(const picture_weighing& picture);

/// The most pixels a picture of these depths (width and height are not read) can have that `memory_refusal` lets
/// open, a decoder without working memory of its own; UINT64_MAX when the cost weighs nothing.
std::uint64_t memory_pixel_limit(const picture_weighing& picture);

}  // namespace kv
