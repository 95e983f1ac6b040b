#pragma once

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
}  // namespace detail

}  // namespace kv
