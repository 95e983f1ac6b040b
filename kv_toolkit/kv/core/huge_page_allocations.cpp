/*
 * Keeps the process-wide huge page switch and two callbacks by which this code reaches the
 * allocator without linking to it. The detail setters fill them in; until then the release calls
 * do nothing and child environments stay unchanged.
 */
#include "kv/core/huge_page_allocations.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include <QProcessEnvironment>

#include "kv/core/memory_info.h"
#include <gnu/libc-version.h>

namespace kv {
namespace {

std::atomic<bool> on{false};
std::atomic<void (*)()> kept_block_release{nullptr};
std::atomic<void (*)()> turn_to_other_sizes{nullptr};

// The tunable exists from glibc 2.35 on: "2.35" passes, "2.34" or an unreadable version does not.
bool glibc_has_the_tunable() {
    int major = 0, minor = 0;
    return std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) == 2 &&
           (major > 2 || (major == 2 && minor >= 35));
}

}  // namespace

namespace detail {

bool huge_pages_available() {
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return false;
    char mode[128] = {};
    const bool read = std::fgets(mode, sizeof mode, f) != nullptr;
    std::fclose(f);
    // The kernel brackets the active mode, so "always [madvise] never" still counts as available.
    return read && std::strstr(mode, "[never]") == nullptr;
}

void set_huge_page_allocations_on() { on.store(true, std::memory_order_relaxed); }

void set_kept_block_release(void (*release)(), void (*turn)()) {
    kept_block_release.store(release);
    turn_to_other_sizes.store(turn);
}

}  // namespace detail

std::size_t default_kept_block_limit() {
    const std::uint64_t physical = get_memory_info().total_physical;
    const std::uint64_t ceiling = std::uint64_t(512) << 20;
    // Unknown memory (0) gives 128 MiB, 2 GiB gives 256 MiB, and 4 GiB or more gives 512 MiB.
    return std::size_t(physical == 0 ? ceiling / 4 : std::min(ceiling, physical / 8));
}

void give_back_kept_blocks() {
    // One load serves both the null test and the call.
    if (void (*release)() = kept_block_release.load()) release();
}

void give_back_blocks_of_earlier_sizes() {
    if (void (*turn)() = turn_to_other_sizes.load()) turn();
}

bool huge_page_allocations_on() { return on.load(std::memory_order_relaxed); }

void add_huge_page_setting(QProcessEnvironment& env) {
    if (!huge_page_allocations_on() || !glibc_has_the_tunable()) return;
    static const QString name = QStringLiteral("GLIBC_TUNABLES");
    static const QString setting = QStringLiteral("glibc.malloc.hugetlb=1");
    const QString tunables = env.value(name);
    // A setting already there wins, whatever its value; other tunables are kept, joined by glibc's
    // colon separator.
    if (tunables.contains(QLatin1String("glibc.malloc.hugetlb"))) return;
    env.insert(name, tunables.isEmpty() ? setting : tunables + QLatin1Char(':') + setting);
}

}  // namespace kv
