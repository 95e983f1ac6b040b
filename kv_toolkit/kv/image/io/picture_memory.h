#pragma once

#include <cstdint>
#include <string>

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

/// Why a picture of width × height pixels cannot be opened with the obtainable bytes the process can still get, in the
/// memory words; empty when it fits, or when cost weighs nothing. What it takes:
///  - while it is decoded: the decoder's bitmap (decoded_bits a pixel) with decoder_bytes of the decoder's own working
///    memory, and the picture as loaded beside that bitmap when the loader turns it into another layout;
///  - once it is open: the picture as loaded (loaded_bytes a pixel: 4, or 8 for 16 bits a channel; a picture of other
///    than 4 bytes gets a 32-bit copy of 4 from its opener too) and cost.bytes_per_pixel, against what the process can
///    get with what cost.given_up frees.
/// decoded_bits 0 is a picture that is decoded and held already: obtainable then counts its bytes in, as freed.
std::string picture_memory_refusal(std::uint64_t width, std::uint64_t height, unsigned decoded_bits,
                                   std::uint64_t decoder_bytes, unsigned loaded_bytes, const picture_cost& cost,
                                   std::uint64_t obtainable);

/// The most pixels a picture can have that `picture_memory_refusal` lets open with these figures (a decoder without
/// working memory of its own); UINT64_MAX when cost weighs nothing.
std::uint64_t picture_memory_pixel_limit(unsigned decoded_bits, unsigned loaded_bytes, const picture_cost& cost,
                                         std::uint64_t obtainable);

/// "It needs N MB of memory, but only M MB are available.": need rounded up and available rounded down, in MiB.
std::string memory_needed_text(std::uint64_t need, std::uint64_t available);
/// "It ran out of memory while <what ran>; M MB are available now." ("it was decoded"): an allocation that failed
/// anyway.
std::string ran_out_of_memory_text(const std::string& what_ran, std::uint64_t available);

}  // namespace kv
