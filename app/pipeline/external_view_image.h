#pragma once

#include <cstddef>
#include <cstdint>

#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_unified.h>

namespace kv {

/// Entries a colour table needs: one per 24-bit RGB value.
inline constexpr std::size_t external_table_entries = std::size_t(1) << 24;

/// One row of the external view's conversion: out[x] = (in[x] AND 0xFF000000) OR (table[in[x] AND 0xFFFFFF] AND
/// 0xFFFFFF) for x in 0 .. n - 1, four pixels at a time and the rest one by one; nothing outside the n pixels is
/// read or written. in and out may be the same row. Any thread.
void external_view_row(const std::uint32_t* in, std::uint32_t* out, int n, const std::uint32_t* table);

/// Converts source into target through table, keeping every pixel's alpha: target becomes an ARGB32 image of
/// the source's size (made afresh, without tags or flags, when its size differs) whose rows are those of
/// `external_view_row`. Without a table of at least `external_table_entries` entries (table null or
/// entries too few) nothing happens and target keeps what it holds. A null source makes the target null. The
/// rows run on the one-worker pool, or striped over every worker when all_workers. GUI thread (the target may
/// have to be allocated, which reports failure with a box); returns once every row is done. False when
/// nothing was converted.
bool convert_external_view_image(const image_unified<image_crossbreed>& source, image_unified<image_crossbreed>& target,
                                 const std::uint32_t* table, std::size_t entries, bool all_workers = false);

}  // namespace kv
