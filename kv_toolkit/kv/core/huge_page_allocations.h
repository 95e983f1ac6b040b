#pragma once

#include <cstddef>
#include <cstdint>

class QProcessEnvironment;

namespace kv {

/// From this call on, every block of 2 MiB or more that the C allocator hands out (malloc, calloc, realloc and the
/// aligned forms, so also operator new and the image library's bitmaps) is marked for transparent huge pages before
/// it is first touched, as glibc does itself under its tunable glibc.malloc.hugetlb=1. Photos pass through many
/// fresh buffers of tens of megabytes, most of them allocated inside the image library; with 4 KiB pages each of
/// them costs a page fault per 4 KiB on its first touch, which on virtual machines takes longer than the work on
/// the pixels. glibc reads its tunable only at start-up, and restarting the program to set it costs a second load
/// of every library, so the allocation functions of the program pass each block on to glibc's allocator and add
/// the hint. Call first in main, before any thread starts. Does nothing when transparent huge pages are off or in
/// a sanitizer build (the sanitizer owns the allocator); huge pages are only a hint and change nothing but speed.
/// Defined in the library kv_huge_pages, which only the programs that call it link.
void use_huge_page_allocations();

/// Smallest block that keep_large_blocks keeps itself: a photo's buffers and the files made of it are larger.
constexpr std::size_t kept_block_minimum = std::size_t(8) << 20;
/// Largest block glibc hands out from its heaps once keep_large_blocks is on (its own limit), and the free space
/// at the top of a heap that it keeps instead of giving it back to the system.
constexpr std::size_t glibc_heap_block_limit = std::size_t(32) << 20;
constexpr std::size_t glibc_heap_keep = std::size_t(64) << 20;

/// From this call on, every block of kept_block_minimum bytes or more (through any of the allocation functions;
/// aligned ones up to a page's alignment) is a mapping of its own, and a freed one is kept, up to limit_bytes in
/// all (the oldest given back first), for the next request of its length or down to half of it. An allocation that
/// fails while blocks are kept is made once more after every kept block has been given back. A photo, its working
/// copy, masks, view, output and encoded file are of the same sizes from photo to photo: kept, the next photo's
/// buffers are pages already in place, where fresh ones cost a page fault and the kernel's zeroing per page.
/// calloc still hands out zeroed blocks; malloc's blocks hold what their last user left. Smaller blocks stay
/// glibc's, which is told to serve every block up to glibc_heap_block_limit from its heaps and to keep up to
/// glibc_heap_keep free at a heap's top (the PNG writer's strips and chunks, made on threads whose heaps would
/// otherwise give their pages back after every photo). limit_bytes 0 ends the keeping and gives the kept blocks
/// back (glibc's settings stay); a lower limit gives back the oldest beyond it. Any thread; meant to be
/// called at the start of main, after use_huge_page_allocations. Does nothing in a sanitizer build. Defined in
/// kv_huge_pages.
void keep_large_blocks(std::size_t limit_bytes);

/// Under an address-space limit (RLIMIT_AS), holds glibc to one heap arena for each GiB of the limit, from
/// heap_arenas_least to heap_arenas_most. glibc gives every thread that allocates an arena of its own, up to eight a
/// core, and each reserves 64 MiB of address space that it seldom fills: on a machine of many cores the image pools'
/// threads alone would take gigabytes of the limit and leave a photo's pictures too little. Without a limit the
/// reserve costs nothing and nothing changes. Call first in main, before any thread starts (an arena once made
/// stays). Does nothing in a sanitizer build. Defined in kv_huge_pages.
void fit_heaps_to_address_space();
constexpr int heap_arenas_least = 2;
constexpr int heap_arenas_most = 8;

/// What keep_large_blocks holds: bytes kept now, the limit (0 while off), and the blocks handed out again and
/// mapped afresh since the start.
struct kept_block_figures {
    std::size_t kept_bytes = 0;
    std::size_t limit = 0;
    std::uint64_t reused = 0;
    std::uint64_t mapped = 0;
};
kept_block_figures kept_blocks();

/// Gives back to the system every block keep_large_blocks keeps now, and the free memory glibc holds in its heaps;
/// keeping goes on, so the blocks the next photo frees fill the keep again. For the moments the program needs far
/// less than before: Reset, a photo of another size, a result that is no longer made. Any thread. Does nothing in a
/// program that never called keep_large_blocks with a limit (those that do not link kv_huge_pages) and in a sanitizer
/// build. Defined in kv_core, so that the libraries can call it.
void give_back_kept_blocks();

/// What give_back_kept_blocks does, and besides: every block handed out before this call goes back to the system
/// when it is freed instead of into the keep; blocks handed out from now on are kept as before. For the moment the
/// program turns to buffers of other sizes (a photo of another pixel count): kept, the last photo's blocks would
/// serve the next one's smaller buffers down to half their length and stay mapped whole for as long as those live,
/// address space that no weighing of the memory counts as free. Any thread. Does nothing where give_back_kept_blocks
/// does nothing. Defined in kv_core.
void give_back_blocks_of_earlier_sizes();

/// The limit for a machine: an eighth of its memory, at most 512 MiB (a photo cycle's buffers at 24 megapixels: the
/// photo, the one read ahead, the saved output and the encoded file).
std::size_t default_kept_block_limit();

/// True once use_huge_page_allocations took effect in this process.
bool huge_page_allocations_on();

/// When huge_page_allocations_on(): adds glibc's own setting to env, for a child process that moves large buffers
/// too (the metadata tool reads and writes whole image files through its heap). env is left alone otherwise, or when
/// it has a glibc.malloc.hugetlb setting of its own.
void add_huge_page_setting(QProcessEnvironment& env);

namespace detail {
/// Whether this machine gives huge pages on request; marks them on for huge_page_allocations_on().
bool huge_pages_available();
void set_huge_page_allocations_on();
/// What give_back_kept_blocks and give_back_blocks_of_earlier_sizes call; set by keep_large_blocks.
void set_kept_block_release(void (*release)(), void (*turn)());
}  // namespace detail

}  // namespace kv
