#include "kv/core/memory_info.h"

#include <cstdio>
#include <cstring>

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
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':') {
            unsigned long long kib = 0;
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
    return info;
}
}  // namespace detail

memory_info get_memory_info() { return detail::read_memory_info("/proc/meminfo", "/proc/self/status"); }

}  // namespace kv
