// The program's own allocation functions: each passes the request on to glibc's allocator and marks a block of
// 2 MiB or more for transparent huge pages before anybody touches it; once kv::keep_large_blocks is called, blocks
// of photo size are mappings of their own that are kept when freed and handed out again. glibc's size queries
// serve both kinds. Only programs that call use_huge_page_allocations link this file.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <kv/core/huge_page_allocations.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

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
void __libc_free(void* block);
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

// ---- Kept blocks ----
//
// A block of kv::kept_block_minimum bytes or more is a mapping of its own, a whole number of 2 MiB long and
// starting on a 2 MiB boundary, laid out as glibc lays out the blocks it maps itself: the caller's memory starts
// `offset` bytes in (a page and 16 bytes, or the alignment asked for, up to a page), and the 16 bytes before it hold
// glibc's chunk header (the distance back to the mapping's start and the length from there on, flagged as mapped).
// glibc's own size query and free therefore handle such a block correctly as well. The mapping's first bytes hold a
// header of ours that tells our blocks apart from glibc's mapped ones. A freed block is kept, up to a byte limit, and
// handed out again for a request of its length or down to half of it: its pages are already there, so the next
// photo's buffers cost no page faults and no zeroing by the kernel. Blocks handed out before the last turn to other
// sizes (give_back_blocks_of_earlier_sizes) are unmapped when they are freed: kept, a smaller picture would take one
// and hold its unused rest for as long as it lives.

constexpr std::size_t glibc_mapped_flag = 2;
constexpr std::size_t glibc_flag_bits = 7;
constexpr std::uint32_t kept_magic = 0x6b765f6bU;  // "k_vk"
constexpr std::size_t largest_offset = 4096;
constexpr int kept_slots = 64;

struct block_header {
    std::uint32_t magic;
    /// The turn to other sizes it was handed out in (`sizes_turn`).
    std::uint32_t turn;
    std::size_t length;  ///< of the whole mapping
};

struct kept_block {
    char* base = nullptr;
    std::size_t length = 0;
    std::uint64_t stamp = 0;
};

std::atomic<bool> keeping{false};
std::atomic<std::size_t> minimum{kv::kept_block_minimum};
// Guards everything below; held only around the list, never across a system call.
std::atomic_flag kept_lock = ATOMIC_FLAG_INIT;
kept_block kept[kept_slots];
std::size_t kept_bytes = 0;
std::size_t kept_limit = 0;
std::uint64_t kept_stamp = 0;
std::atomic<std::uint64_t> reused_count{0};
std::atomic<std::uint64_t> mapped_count{0};
// Counts the turns to other sizes; a freed block of an earlier turn is not kept.
std::atomic<std::uint32_t> sizes_turn{0};

class kept_guard {
public:
    kept_guard() {
        while (kept_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~kept_guard() { kept_lock.clear(std::memory_order_release); }
    kept_guard(const kept_guard&) = delete;
    kept_guard& operator=(const kept_guard&) = delete;
};

std::size_t chunk_word(const void* user, int back) { return static_cast<const std::size_t*>(user)[-back]; }

/// The mapping's start and length of one of our blocks; null for any other block.
block_header* header_of(void* user) {
    const std::size_t size = chunk_word(user, 1);
    if ((size & glibc_mapped_flag) == 0) return nullptr;
    // A block glibc mapped itself has 0 here, or the distance to its own mapping's start when it was aligned:
    // the header is then read from within that mapping.
    const std::size_t back = chunk_word(user, 2);
    if (back < sizeof(block_header) || back > largest_offset) return nullptr;
    auto* h = reinterpret_cast<block_header*>(static_cast<char*>(user) - 16 - back);
    if (h->magic != kept_magic || h->length != back + (size & ~glibc_flag_bits)) return nullptr;
    return h;
}

/// Where the caller's memory starts in the mapping: where glibc's own mapped blocks have it, 16 bytes past a page
/// boundary (here the mapping's second page), or for a larger alignment at that alignment, as glibc's aligned
/// blocks. Kernels whose results depend on where a buffer starts (a scalar head before aligned vectors) then
/// give what they gave in glibc's blocks.
std::size_t offset_for(std::size_t alignment) { return alignment > 16 ? alignment : 4096 + 16; }

/// The smallest kept block of at least length bytes and at most twice that, or null: a kept block is resident
/// already, so a larger one costs less than a fresh mapping.
char* take_kept(std::size_t length, std::size_t& got) {
    const kept_guard guard;
    int best = -1;
    for (int i = 0; i < kept_slots; ++i) {
        const kept_block& k = kept[i];
        if (!k.base || k.length < length || k.length - length > length) continue;
        if (best < 0 || k.length < kept[best].length) best = i;
    }
    if (best < 0) return nullptr;
    char* base = kept[best].base;
    got = kept[best].length;
    kept_bytes -= got;
    kept[best] = kept_block();
    return base;
}

/// A fresh mapping of length bytes (a multiple of 2 MiB) on a 2 MiB boundary, or null.
char* map_fresh(std::size_t length) {
    const int saved = errno;
    void* raw = ::mmap(nullptr, length + huge_block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        errno = saved;
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_block - 1) & ~(std::uintptr_t(huge_block) - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = start + length + huge_block - (aligned + length);
    if (tail) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    char* base = reinterpret_cast<char*>(aligned);
    if (hinting.load(std::memory_order_relaxed)) ::madvise(base, length, MADV_HUGEPAGE);
    errno = saved;
    ++mapped_count;
    return base;
}

/// One of our blocks of size bytes aligned to alignment (at most a page), zeroed when zero is set; null when no
/// such block can be had, and the caller turns to glibc.
void* kept_allocate(std::size_t size, std::size_t alignment, bool zero) {
    const std::size_t offset = offset_for(alignment);
    if (size > (std::size_t(1) << 46)) return nullptr;
    const std::size_t length = (size + offset + huge_block - 1) & ~(huge_block - 1);
    std::size_t got = 0;
    char* base = take_kept(length, got);
    const bool reused = base != nullptr;
    if (reused)
        ++reused_count;
    else if ((base = map_fresh(length)) != nullptr)
        got = length;
    else
        return nullptr;
    auto* h = reinterpret_cast<block_header*>(base);
    h->magic = kept_magic;
    h->turn = sizes_turn.load(std::memory_order_relaxed);
    h->length = got;
    char* user = base + offset;
    auto* words = reinterpret_cast<std::size_t*>(user);
    words[-2] = offset - 16;
    words[-1] = (got - (offset - 16)) | glibc_mapped_flag;
    // A fresh mapping is zero already; a kept one holds the bytes of its last user.
    if (zero && reused) std::memset(user, 0, size);
    return user;
}

/// Takes the oldest kept block off the list into dropped (to be unmapped outside the lock). The lock is held and a
/// block is kept.
void drop_oldest(kept_block* dropped, int& n_dropped) {
    int oldest = -1;
    for (int i = 0; i < kept_slots; ++i)
        if (kept[i].base && (oldest < 0 || kept[i].stamp < kept[oldest].stamp)) oldest = i;
    dropped[n_dropped++] = kept[oldest];
    kept_bytes -= kept[oldest].length;
    kept[oldest] = kept_block();
}

/// Keeps the block for the next request of its size, or unmaps it; older blocks make room.
void kept_release(block_header* h) {
    char* base = reinterpret_cast<char*>(h);
    const std::size_t length = h->length;
    kept_block dropped[kept_slots + 1];
    int n_dropped = 0;
    {
        const kept_guard guard;
        if (!keeping.load(std::memory_order_relaxed) || length > kept_limit ||
            h->turn != sizes_turn.load(std::memory_order_relaxed)) {
            dropped[n_dropped++] = kept_block{base, length, 0};
        } else {
            for (;;) {
                int free_slot = -1;
                for (int i = 0; i < kept_slots && free_slot < 0; ++i)
                    if (!kept[i].base) free_slot = i;
                if (free_slot >= 0 && kept_bytes + length <= kept_limit) {
                    kept[free_slot] = kept_block{base, length, ++kept_stamp};
                    kept_bytes += length;
                    break;
                }
                drop_oldest(dropped, n_dropped);
            }
        }
    }
    for (int i = 0; i < n_dropped; ++i) ::munmap(dropped[i].base, dropped[i].length);
}

/// Gives every kept block back to the system and glibc's free heap memory with them; keeping goes on.
void release_kept_blocks() {
    kept_block dropped[kept_slots];
    int n_dropped = 0;
    {
        const kept_guard guard;
        while (kept_bytes > 0) drop_oldest(dropped, n_dropped);
    }
    for (int i = 0; i < n_dropped; ++i) ::munmap(dropped[i].base, dropped[i].length);
    // The heaps keep up to glibc_heap_keep free at their tops, and free pages within them, until told.
    ::malloc_trim(0);
}

/// Gives back the blocks kept now, and marks every block handed out so far to be given back when it is freed.
void turn_to_other_sizes() {
    {
        const kept_guard guard;
        sizes_turn.fetch_add(1, std::memory_order_relaxed);
    }
    release_kept_blocks();
}

bool keeps(std::size_t size, std::size_t alignment = 0) {
    return keeping.load(std::memory_order_relaxed) && size >= minimum.load(std::memory_order_relaxed) &&
           alignment <= largest_offset;
}

// An allocation that failed while blocks are kept is made once more after they are given back: under an
// address-space limit (or with little memory left) the kept blocks may be just what the request lacks. False when
// nothing was kept, and nothing is to be gained.
bool gave_back_for_another_try() {
    {
        const kept_guard guard;
        if (kept_bytes == 0) return false;
    }
    release_kept_blocks();
    return true;
}

void* malloc_once(std::size_t size) {
    if (keeps(size))
        if (void* block = kept_allocate(size, 0, false)) return block;
    return hinted(__libc_malloc(size), size);
}

void* calloc_once(std::size_t count, std::size_t size, std::size_t total) {
    if (keeps(total))
        if (void* block = kept_allocate(total, 0, true)) return block;
    return hinted(__libc_calloc(count, size), total);
}

void* memalign_once(std::size_t alignment, std::size_t size) {
    if (valid_alignment(alignment) && keeps(size, alignment))
        if (void* block = kept_allocate(size, alignment, false)) return block;
    return hinted(__libc_memalign(alignment, size), size);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    void* block = malloc_once(size);
    if (!block && gave_back_for_another_try()) block = malloc_once(size);
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) return __libc_calloc(count, size);  // glibc reports it
    void* block = calloc_once(count, size, total);
    if (!block && gave_back_for_another_try()) block = calloc_once(count, size, total);
    return block;
}

void free(void* block) {
    if (!block) return;
    if (block_header* h = header_of(block)) {
        kept_release(h);
        return;
    }
    __libc_free(block);
}

void* realloc(void* block, std::size_t size) {
    if (!block) return malloc(size);
    block_header* h = header_of(block);
    if (!h) {
        void* moved = __libc_realloc(block, size);
        if (!moved && size > 0 && gave_back_for_another_try()) moved = __libc_realloc(block, size);
        return hinted(moved, size);
    }
    if (size == 0) {
        kept_release(h);
        return nullptr;
    }
    const std::size_t usable = h->length - std::size_t(static_cast<char*>(block) - reinterpret_cast<char*>(h));
    if (size <= usable && size >= usable / 2) return block;
    void* moved = malloc(size);
    if (!moved) return nullptr;  // the block stays as it was, as glibc leaves it
    std::memcpy(moved, block, size < usable ? size : usable);
    kept_release(h);
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size) {
    void* block = memalign_once(alignment, size);
    if (!block && gave_back_for_another_try()) block = memalign_once(alignment, size);
    return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (!valid_alignment(alignment)) return EINVAL;
    const int saved = errno;
    void* block = memalign(alignment, size);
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

void keep_large_blocks(std::size_t limit_bytes) {
#ifndef KV_ALLOCATOR_OWNED_BY_SANITIZER
    if (limit_bytes > 0) {
        ::mallopt(M_MMAP_THRESHOLD, int(glibc_heap_block_limit));
        ::mallopt(M_TRIM_THRESHOLD, int(glibc_heap_keep));
        detail::set_kept_block_release(release_kept_blocks, turn_to_other_sizes);
    }
    kept_block dropped[kept_slots];
    int n_dropped = 0;
    {
        const kept_guard guard;
        kept_limit = limit_bytes;
        keeping.store(limit_bytes > 0, std::memory_order_relaxed);
        // A lowered limit gives the oldest blocks back first.
        while (kept_bytes > kept_limit) drop_oldest(dropped, n_dropped);
    }
    for (int i = 0; i < n_dropped; ++i) ::munmap(dropped[i].base, dropped[i].length);
#else
    (void)limit_bytes;
#endif
}

void fit_heaps_to_address_space() {
#ifndef KV_ALLOCATOR_OWNED_BY_SANITIZER
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const std::uint64_t gibibytes = std::uint64_t(limit.rlim_cur) >> 30;
    ::mallopt(M_ARENA_MAX, int(gibibytes < heap_arenas_least  ? heap_arenas_least
                               : gibibytes > heap_arenas_most ? heap_arenas_most
                                                              : gibibytes));
#endif
}

kept_block_figures kept_blocks() {
    kept_block_figures f;
#ifndef KV_ALLOCATOR_OWNED_BY_SANITIZER
    const kept_guard guard;
    f.kept_bytes = kept_bytes;
    f.limit = keeping.load(std::memory_order_relaxed) ? kept_limit : 0;
    f.reused = reused_count.load();
    f.mapped = mapped_count.load();
#endif
    return f;
}

}  // namespace kv
