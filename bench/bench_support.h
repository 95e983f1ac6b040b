#pragma once

#include <cstddef>

namespace kv_bench {

/// Measured copy bandwidth of this machine in bytes per second (memcpy of a buffer far larger
/// than the caches, on one core), measured once per process.
double memcpy_bandwidth();

/// Registers a "memcpy_baseline/<bytes>" benchmark so each binary reports the bandwidth beside its own figures.
void register_memcpy_baseline(std::size_t bytes);

}  // namespace kv_bench
