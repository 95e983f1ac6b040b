#pragma once

#include <cstddef>

namespace kv_bench {

/// Measured copy bandwidth of this machine in bytes per second (memcpy of a buffer far larger
/// than the caches, on one core), measured once per process.
double memcpy_bandwidth();

/// Copy bandwidth in bytes per second (read and write) with threads threads each copying its own share of a
/// buffer far larger than the caches (0 = every hardware thread), measured once per thread count and process.
/// A step's bytes per second divided by this figure for the step's own thread count is its share of what the
/// memory can do at that parallelism; dividing an all-core figure by the one-core copy overstates it.
double copy_bandwidth(int threads);

/// Registers a "memcpy_baseline/<bytes>" benchmark so each binary reports the bandwidth beside its own figures.
void register_memcpy_baseline(std::size_t bytes);

}  // namespace kv_bench
