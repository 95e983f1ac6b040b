/*
 * Rounds the range inward to 2 MiB boundaries before advising: 5 MiB starting at address 1 MiB
 * advises only 2 to 6 MiB.
 */
#include <cstdint>

#include "huge_pages.h"
#include <sys/mman.h>

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
