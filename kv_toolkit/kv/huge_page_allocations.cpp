#include "kv/huge_page_allocations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gnu/libc-version.h>
#include <unistd.h>

namespace kv {
namespace {

// Set in the restarted program: "-" when GLIBC_TUNABLES was unset before, else "=" and its value.
constexpr const char* earlier_tunables = "KV_EARLIER_GLIBC_TUNABLES";
constexpr const char* tunable = "glibc.malloc.hugetlb=1";

bool huge_pages_available() {
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return false;
    char mode[128] = {};
    const bool read = std::fgets(mode, sizeof mode, f) != nullptr;
    std::fclose(f);
    return read && std::strstr(mode, "[never]") == nullptr;
}

bool glibc_has_the_tunable() {
    int major = 0, minor = 0;
    return std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) == 2 &&
           (major > 2 || (major == 2 && minor >= 35));
}

}  // namespace

void restart_with_huge_page_allocations(char** argv) {
    if (const char* earlier = std::getenv(earlier_tunables)) {
        // The restarted program: glibc has read the setting; the environment goes back as it was.
        if (earlier[0] == '=')
            setenv("GLIBC_TUNABLES", earlier + 1, 1);
        else
            unsetenv("GLIBC_TUNABLES");
        unsetenv(earlier_tunables);
        return;
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!argv || !argv[0] || (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) || !huge_pages_available() ||
        !glibc_has_the_tunable())
        return;
    const std::string earlier = tunables ? std::string("=") + tunables : std::string("-");
    const std::string value = tunables && *tunables ? std::string(tunables) + ":" + tunable : std::string(tunable);
    setenv(earlier_tunables, earlier.c_str(), 1);
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Still here: the program goes on as it is.
    if (tunables)
        setenv("GLIBC_TUNABLES", tunables, 1);
    else
        unsetenv("GLIBC_TUNABLES");
    unsetenv(earlier_tunables);
}

}  // namespace kv
