#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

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

/// "threads=<n>", with 0 read as every hardware thread.
std::string threads_label(std::int64_t threads);

/// Sets the stripe and worker count (0: the default, every core).
void set_threads(std::int64_t threads);

/// Megapixels per second, and bytes per second as a share of the copy bandwidth measured with the same number of
/// threads (0 = all cores), for a step that handles pixels pixels of bytes_per_pixel bytes per iteration.
void report_bandwidth(benchmark::State& state, double pixels, double bytes_per_pixel, std::int64_t threads);

/// Peak resident memory of the process since start or the last `reset_peak_resident` (VmHWM), in bytes.
std::uint64_t peak_resident();
/// Makes the peak start again from what is resident now (the kernel sets VmHWM back), so that each benchmark's
/// peak is its own.
void reset_peak_resident();

/// CPU time of every thread of the process so far (user and system), in seconds: beside the wall time of a run it
/// tells how many cores the run kept busy.
double process_cpu_seconds();

/// Minor page faults of the process so far: first touches of fresh pages (each one a page the kernel zeroed).
std::uint64_t minor_faults();

}  // namespace kv_bench
