#pragma once

namespace kv {

/// Restarts the program once so that glibc's allocator places every block of 2 MiB or more in transparent huge
/// pages (the tunable glibc.malloc.hugetlb=1, which glibc reads only at start-up). Photos pass through many
/// fresh buffers of tens of megabytes, most of them allocated inside the image library; with 4 KiB pages each
/// of them costs a page fault per 4 KiB on its first touch, which on virtual machines takes longer than the
/// work on the pixels. Call first in main, before any thread starts, with main's argv. In the restarted
/// program the environment is put back as it was, so child processes do not inherit the setting. Does nothing
/// when transparent huge pages are off, glibc is older than 2.35, the setting is already there, or the
/// restart fails; huge pages are only a hint and change nothing but speed.
void restart_with_huge_page_allocations(char** argv);

}  // namespace kv
