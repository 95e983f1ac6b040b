#pragma once

#include <cstddef>
#include <cstdint>

/// Entries of the process's one identity colour table: the 2^24 colours, then a spare row of 4096 zero entries
/// (a display table's shape).
constexpr std::size_t identity_table_entries = (std::size_t(1) << 24) + 4096;

/// A private, copy-on-write view of the process's one identity colour table: entry i < 2^24 holds
/// 0xFF000000 | i, the spare row and the 32 bytes after it hold 0. The table lives in shared memory, made and
/// filled once by fill (given the first entry and the 2^24 entries to fill, on the calling thread); views share its
/// pages until a page is written, which then becomes the writer's own. Sets bytes to the view's length (release it with
/// munmap). Null when the system cannot make such mappings; callers then fill a table of their own.
void* map_identity_view(std::size_t& bytes, void (*fill)(std::uint32_t* entries, std::size_t count));
