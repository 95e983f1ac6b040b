/*
 * Gathers memory figures from text files in /proc's format and from the process's resource limit,
 * then reduces them to one estimate of what can still be allocated. The reader leaves a figure at
 * 0 when it cannot be had, and the estimate relies on that: 0 for the available memory or for the
 * limit means unknown or unlimited, not exhausted. A new figure has to keep this meaning.
 */
#include "kv/core/memory_info.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/resource.h>

namespace kv {

namespace {

// Value of a "Key:   1234 kB" line, in bytes; 0 when the file or the key is missing.
std::uint64_t read_kib_field(const std::string& path, const char* key) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        return 0;
    }
    const std::size_t key_length = std::strlen(key);
    std::uint64_t result = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        // The colon must follow at once, so a key that merely begins a longer name does not match.
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':') {
            unsigned long long kib = 0;
            // %llu skips the padding blanks: "MemTotal:   1234 kB" gives 1234 * 1024 = 1263616
            // bytes.
            if (std::sscanf(line + key_length + 1, "%llu", &kib) == 1) {
                result = std::uint64_t(kib) * 1024u;
            }
            break;
        }
    }
    std::fclose(f);
    return result;
}

}  // namespace

namespace detail {
memory_info read_memory_info(const std::string& meminfo_path, const std::string& status_path) {
    memory_info info;
    info.total_physical = read_kib_field(meminfo_path, "MemTotal");
    info.available_physical = read_kib_field(meminfo_path, "MemAvailable");
    info.working_set = read_kib_field(status_path, "VmRSS");
    info.swap_free = read_kib_field(meminfo_path, "SwapFree");
    info.address_space_used = read_kib_field(status_path, "VmSize");
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        info.address_space_limit = std::uint64_t(limit.rlim_cur);
    return info;
}
}  // namespace detail

memory_info get_memory_info() { return detail::read_memory_info("/proc/meminfo", "/proc/self/status"); }

std::uint64_t obtainable_memory(const memory_info& figures) {
    std::uint64_t obtainable = std::numeric_limits<std::uint64_t>::max();
    if (figures.available_physical > 0) obtainable = figures.available_physical + figures.swap_free;
    if (figures.address_space_limit > 0) {
        // With a limit of 8 GiB and 6 GiB mapped, 2 GiB are left, which wins over 4 GiB available.
        // Use above the limit counts as 0, since the unsigned difference would wrap to a huge
        // number.
        const std::uint64_t left = figures.address_space_limit > figures.address_space_used
                                       ? figures.address_space_limit - figures.address_space_used
                                       : 0;
        if (left < obtainable) obtainable = left;
    }
    return obtainable;
}

}  // namespace kv
