#pragma once

#include <cstdint>
#include <string>

namespace kv {

/// Memory figures in bytes; a figure that cannot be read is 0.
struct memory_info {
    std::uint64_t total_physical = 0;      ///< physical memory of the machine
    std::uint64_t available_physical = 0;  ///< physical memory available to new allocations
    std::uint64_t working_set = 0;         ///< resident memory of this process
    std::uint64_t swap_free = 0;           ///< swap space not in use
    /// This process's address-space limit (the soft RLIMIT_AS); 0 when there is none.
    std::uint64_t address_space_limit = 0;
    std::uint64_t address_space_used = 0;  ///< address space this process has mapped (VmSize)
};

/// Reads the machine's memory and this process's working set (from /proc/meminfo
/// MemTotal, MemAvailable and SwapFree, /proc/self/status VmRSS and VmSize, and the
/// process's RLIMIT_AS). Any thread; never throws on missing figures.
memory_info get_memory_info();

/// What new allocations of this process can still get, in bytes: the memory available on the machine (physical
/// and free swap; the system ends a process that takes more), and, under an address-space limit, no more than
/// what the limit leaves beside what is mapped already. UINT64_MAX when neither figure can be read.
std::uint64_t obtainable_memory(const memory_info& figures);

namespace detail {
/// The same, from the given files in /proc's format; the address-space limit is this process's.
memory_info read_memory_info(const std::string& meminfo_path, const std::string& status_path);
}  // namespace detail

}  // namespace kv
