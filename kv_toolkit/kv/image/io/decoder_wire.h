#pragma once

#include <cstdint>

namespace kv {

/// What the decoder program and its client exchange. The program is started with
///     <program> <format> <flags> <pixel limit> <address space bytes> <cpu seconds> <output bytes> <parent>
///         <bytes a pixel of its opener> <bytes its opener gives up> <bytes its opener can get>
/// (decimal numbers; 0 for a limit it should not set, and for an opener's cost that weighs nothing: see
/// `picture_cost`) and these descriptors: 0 the file's bytes (a memory file,
/// read whole), 1 the record pipe, 2 the caller's standard error, 3 the output memory file. It closes every other
/// descriptor it may have been given. Records on the pipe are a `decoder_record_head` and length payload bytes,
/// in the machine's own byte order (both ends are built together); the last one is `decoded`, `failed`,
/// `too_large`, `size_unreadable`, `out_of_memory` or `short_of_memory`, after which the program ends with status 0.
/// The pixels never pass the pipe: they are written to the output file at `decoder_image_info::pixel_offset`,
/// followed by the palette, the transparency table and the colour profile at their offsets. Once the program has
/// ended, the client seals the output file against any change, checks every size and offset described against its
/// size, and only then maps the pixels.
struct decoder_record_head {
    std::uint32_t kind = 0;
    std::uint32_t length = 0;
};

enum decoder_record_kind : std::uint32_t {
    /// A message of the image library: std::int32_t format, then the text (no terminating zero).
    decoder_message = 1,
    /// The header names more pixels than the limit: std::uint64_t width, height.
    decoder_too_large = 2,
    /// The header of a format that has to be asked for its size cannot be read; no payload.
    decoder_size_unreadable = 3,
    /// Nothing was decoded (the messages said why); no payload.
    decoder_failed = 4,
    /// An allocation failed under the program's memory limit; no payload.
    decoder_out_of_memory = 5,
    /// An image was decoded: a `decoder_image_info`.
    decoder_decoded = 6,
    /// The picture would not fit in its opener's memory, weighed before its pixels were decoded (or before they were
    /// handed over where only the decode told its size): the memory words, as text.
    decoder_short_of_memory = 7,
};

/// The decoded bitmap as the image library holds it (rows bottom-up, as its decoders leave them), for the client
/// to rebuild the same bitmap: type, size, depth, colour masks, palette, transparency, background colour,
/// resolution and the embedded colour profile with its flags.
struct decoder_image_info {
    std::int32_t type = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bpp = 0;
    std::int32_t pitch = 0;
    std::uint32_t red_mask = 0;
    std::uint32_t green_mask = 0;
    std::uint32_t blue_mask = 0;
    std::uint32_t palette_count = 0;
    std::uint32_t transparency_count = 0;
    std::int32_t transparent = 0;
    std::int32_t has_background = 0;
    std::uint8_t background[4] = {0, 0, 0, 0};
    std::uint32_t dots_per_meter_x = 0;
    std::uint32_t dots_per_meter_y = 0;
    std::uint32_t icc_size = 0;
    std::uint32_t icc_flags = 0;
    std::uint32_t reserved = 0;
    std::uint64_t pixel_offset = 0;
    std::uint64_t palette_offset = 0;
    std::uint64_t transparency_offset = 0;
    std::uint64_t icc_offset = 0;
};

}  // namespace kv
