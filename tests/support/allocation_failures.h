#pragma once

#include <cstddef>

namespace kv_test {

/// Allocations and thread starts made to fail on request, for the suites that show what the program does when one
/// fails: a suite that links kv_allocation_failures gets definitions of malloc and pthread_create of its own, which
/// pass every call on to the C library's except the ones armed here. Only on the thread that armed them, so that
/// the program's other threads (the image pools, the metadata tool's worker) go on as they do. Not for a suite that
/// links kv_huge_pages (which defines malloc itself), nor in a sanitizer build, whose allocator these would bypass:
/// there nothing is interposed, and `allocation_failures_available` is false.
bool allocation_failures_available();

/// The next count allocations of the calling thread through malloc (so also operator new, Qt's buffers and images
/// and FreeImage's bitmaps) of least_bytes up to most_bytes fail: malloc returns null (operator new throws). The
/// first passed of them go through before that, so that a later allocation of one size is the one to fail.
void fail_allocations(std::size_t least_bytes, int count = 1, std::size_t most_bytes = ~std::size_t(0), int passed = 0);
/// The next count threads the calling thread starts fail to start (pthread_create gives EAGAIN, as when the system
/// has no memory left for a stack).
void fail_thread_starts(int count = 1);
/// Ends what is armed on the calling thread.
void stop_failing();
/// Whether a std::bad_alloc on the calling thread may be one made here: from `fail_allocations` or
/// `fail_thread_starts` until `stop_failing` (also once the armed count has been used up). Always false where
/// `allocation_failures_available` is false.
bool allocation_failures_armed();

/// Allocations and thread starts of the calling thread failed so far.
int allocations_failed();
int thread_starts_failed();

}  // namespace kv_test
