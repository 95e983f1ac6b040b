// The program's own allocation functions: each passes the request on to glibc's allocator and marks a block of
// 2 MiB or more for transparent huge pages before anybody touches it. free and the size queries stay glibc's: every
// block still comes from glibc's allocator. Only programs that call use_huge_page_allocations link this file.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <kv/core/huge_page_allocations.h>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
#define KV_ALLOCATOR_OWNED_BY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KV_ALLOCATOR_OWNED_BY_SANITIZER 1
#endif
#endif

#ifndef KV_ALLOCATOR_OWNED_BY_SANITIZER

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

constexpr std::size_t huge_block = std::size_t(2) << 20;
constexpr std::uintptr_t page_mask = 4095;
std::atomic<bool> hinting{false};

void* hinted(void* block, std::size_t size) {
    if (block && size >= huge_block && hinting.load(std::memory_order_relaxed)) {
        // madvise takes whole pages; the block's first page may hold the allocator's header, which is harmless.
        const auto first = reinterpret_cast<std::uintptr_t>(block) & ~page_mask;
        const auto end = reinterpret_cast<std::uintptr_t>(block) + size;
        const int saved = errno;  // a successful allocation leaves errno alone
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
        errno = saved;
    }
    return block;
}

bool valid_alignment(std::size_t alignment) { return alignment >= sizeof(void*) && (alignment & (alignment - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return hinted(__libc_malloc(size), size); }

void* calloc(std::size_t count, std::size_t size) {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) return __libc_calloc(count, size);  // glibc reports it
    return hinted(__libc_calloc(count, size), total);
}

void* realloc(void* block, std::size_t size) { return hinted(__libc_realloc(block, size), size); }

void* memalign(std::size_t alignment, std::size_t size) { return hinted(__libc_memalign(alignment, size), size); }

void* aligned_alloc(std::size_t alignment, std::size_t size) { return hinted(__libc_memalign(alignment, size), size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (!valid_alignment(alignment)) return EINVAL;
    const int saved = errno;
    void* block = hinted(__libc_memalign(alignment, size), size);
    if (!block) {
        errno = saved;
        return ENOMEM;
    }
    *result = block;
    return 0;
}

}  // extern "C"

#endif

namespace kv {

void use_huge_page_allocations() {
#ifndef KV_ALLOCATOR_OWNED_BY_SANITIZER
    if (!detail::huge_pages_available()) return;
    hinting.store(true, std::memory_order_relaxed);
    detail::set_huge_page_allocations_on();
#endif
}

}  // namespace kv
