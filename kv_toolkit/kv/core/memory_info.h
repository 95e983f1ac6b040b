#pragma once

#include <cstdint>
#include <string>

namespace kv {

/// Memory figures in bytes; a figure that cannot be read is 0.
struct memory_info {
    std::uint64_t total_physical = 0;      ///< physical memory of the machine
    std::uint64_t available_physical = 0;  ///< physical memory available to new allocations
    std::uint64_t working_set = 0;         ///< resident memory of this process
};

/// Reads the machine's memory and this process's working set (from /proc/meminfo
/// MemTotal and MemAvailable and /proc/self/status VmRSS). Any thread; never throws
/// on missing figures.
memory_info get_memory_info();

namespace detail {
/// The same, from the given files in /proc's format.
memory_info read_memory_info(const std::string& meminfo_path, const std::string& status_path);
}  // namespace detail

}  // namespace kv
