// The program's allocation functions hand out glibc's blocks and mark the large ones for huge pages, or keep blocks
// of photo size for the next request of their size; the metadata tool's process is started with glibc's own
// setting.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <kv/core/huge_page_allocations.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

extern "C" void __libc_free(void* block);

namespace {

/// The THPeligible line of /proc/self/smaps for the mapping that holds address: 1 when the kernel may back it with
/// huge pages, 0 when not, -1 when no mapping holds it.
int huge_page_eligible(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        if (std::sscanf(line.c_str(), "%lx%c%lx", &from, &dash, &to) == 3 && dash == '-') {
            inside = from <= a && a < to;
            continue;
        }
        if (inside && line.rfind("THPeligible:", 0) == 0) return std::atoi(line.c_str() + 12);
    }
    return -1;
}

/// The suites themselves are not instrumented in sanitizer builds, but the sanitizer's run-time is linked in.
bool sanitizer_build() {
    return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr || dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr;
}

/// The allocation routes a program takes, each with a block of size bytes.
struct route {
    const char* name;
    void* (*allocate)(std::size_t);
};

void* by_posix_memalign(std::size_t size) {
    void* block = nullptr;
    return posix_memalign(&block, 64, size) == 0 ? block : nullptr;
}

const route routes[] = {
    {"malloc", [](std::size_t n) { return std::malloc(n); }},
    {"calloc", [](std::size_t n) { return std::calloc(n / 16, 16); }},
    {"realloc", [](std::size_t n) { return std::realloc(std::malloc(64), n); }},
    {"aligned_alloc", [](std::size_t n) { return std::aligned_alloc(4096, n); }},
    {"memalign", [](std::size_t n) { return memalign(256, n); }},
    {"posix_memalign", by_posix_memalign},
    {"operator new", [](std::size_t n) { return static_cast<void*>(new char[n]); }},
};

TEST(huge_page_allocations, large_blocks_are_marked_small_ones_and_the_environment_only_when_on) {
    // Off: the blocks are plain and a child's environment is left alone.
    QProcessEnvironment env;
    env.insert("GLIBC_TUNABLES", "glibc.pthread.rseq=0");
    kv::add_huge_page_setting(env);
    EXPECT_EQ(env.value("GLIBC_TUNABLES"), "glibc.pthread.rseq=0");

    kv::use_huge_page_allocations();
    if (sanitizer_build() || !kv::detail::huge_pages_available()) {
        EXPECT_FALSE(kv::huge_page_allocations_on());
        GTEST_SKIP() << "no huge pages here (sanitizer build or transparent huge pages off)";
    }
    ASSERT_TRUE(kv::huge_page_allocations_on());

    constexpr std::size_t large = 24u << 20;
    for (const route& r : routes) {
        SCOPED_TRACE(r.name);
        auto* block = static_cast<unsigned char*>(r.allocate(large));
        ASSERT_NE(block, nullptr);
        // The middle of the block: its edges may share 2 MiB ranges with neighbours that are not marked.
        EXPECT_EQ(huge_page_eligible(block + large / 2), 1);
        std::memset(block, 0x5a, large);
        EXPECT_EQ(block[large - 1], 0x5a);
        if (std::string(r.name) == "operator new")
            delete[] block;
        else
            std::free(block);
    }

    // The image library's bitmaps come through the same functions.
    FIBITMAP* bitmap = FreeImage_Allocate(6000, 4000, 32);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(huge_page_eligible(FreeImage_GetBits(bitmap) + 48'000'000), 1);
    FreeImage_Unload(bitmap);

    // The metadata tool's environment: the setting is added beside others, never twice, never over the user's own.
    const struct {
        const char* given;
        const char* expected;
    } environments[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.pthread.rseq=0", "glibc.pthread.rseq=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const auto& e : environments) {
        QProcessEnvironment child;
        if (e.given) child.insert("GLIBC_TUNABLES", e.given);
        kv::add_huge_page_setting(child);
        EXPECT_EQ(child.value("GLIBC_TUNABLES"), e.expected) << (e.given ? e.given : "(unset)");
    }
}

TEST(huge_page_allocations, the_allocation_functions_keep_their_contracts) {
    if (sanitizer_build()) GTEST_SKIP() << "the sanitizer's allocator is in place of the program's";
    kv::use_huge_page_allocations();
    // Contents survive a realloc that moves a large block; calloc's blocks are zero; alignments are kept.
    auto* grown = static_cast<unsigned char*>(std::malloc(3u << 20));
    ASSERT_NE(grown, nullptr);
    for (std::size_t i = 0; i < (3u << 20); i += 4093) grown[i] = static_cast<unsigned char>(i);
    grown = static_cast<unsigned char*>(std::realloc(grown, 40u << 20));
    ASSERT_NE(grown, nullptr);
    for (std::size_t i = 0; i < (3u << 20); i += 4093) ASSERT_EQ(grown[i], static_cast<unsigned char>(i));
    std::free(grown);

    auto* zeros = static_cast<unsigned char*>(std::calloc(5u << 20, 1));
    ASSERT_NE(zeros, nullptr);
    for (std::size_t i = 0; i < (5u << 20); i += 997) ASSERT_EQ(zeros[i], 0);
    std::free(zeros);

    for (std::size_t alignment : {std::size_t(8), std::size_t(64), std::size_t(4096), std::size_t(1) << 21}) {
        void* block = nullptr;
        ASSERT_EQ(posix_memalign(&block, alignment, 3u << 20), 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << alignment;
        std::free(block);
    }
    // Alignments that are no power of two, or smaller than a pointer, are refused and leave the result alone.
    for (std::size_t alignment : {std::size_t(0), std::size_t(4), std::size_t(24), std::size_t(3000)}) {
        void* block = &alignment;
        EXPECT_EQ(posix_memalign(&block, alignment, 1u << 22), EINVAL) << alignment;
        EXPECT_EQ(block, &alignment);
    }
    // A request no machine can meet fails as glibc's does.
    volatile std::size_t too_much = SIZE_MAX / 2;
    errno = 0;
    EXPECT_EQ(std::malloc(too_much), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    volatile std::size_t too_many = SIZE_MAX / 8;
    EXPECT_EQ(std::calloc(too_many, 16), nullptr);
}

/// Whether the page at address is mapped in this process.
bool mapped(const void* address) {
    void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(4095));
    return msync(page, 4096, MS_ASYNC) == 0;
}

TEST(huge_page_allocations, kept_blocks_come_back_for_the_next_request_of_their_size_within_the_limit) {
    if (sanitizer_build()) GTEST_SKIP() << "the sanitizer's allocator is in place of the program's";
    constexpr std::size_t mib = std::size_t(1) << 20;
    kv::keep_large_blocks(100 * mib);
    const kv::kept_block_figures start = kv::kept_blocks();
    EXPECT_EQ(start.limit, 100 * mib);
    EXPECT_EQ(start.kept_bytes, 0u);

    // A freed block comes back for a request of its size or a little less, by every route, with its alignment;
    // calloc's is zeroed, malloc's keeps its bytes.
    auto* first = static_cast<unsigned char*>(std::malloc(24 * mib));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5a, 24 * mib);
    EXPECT_GE(malloc_usable_size(first), 24 * mib);
    // Where glibc's own mapped blocks start: kernels with a scalar head before aligned vectors give the same results.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 4096, 16u);
    std::free(first);
    EXPECT_GE(kv::kept_blocks().kept_bytes, 24 * mib);
    auto* again = static_cast<unsigned char*>(std::calloc(23 * mib, 1));
    EXPECT_EQ(again, first);
    EXPECT_EQ(kv::kept_blocks().reused, start.reused + 1);
    for (std::size_t i = 0; i < 23 * mib; i += 4093) ASSERT_EQ(again[i], 0) << i;
    again[0] = 0x33;
    std::free(again);
    for (std::size_t alignment : {std::size_t(64), std::size_t(256), std::size_t(4096)}) {
        void* block = nullptr;
        ASSERT_EQ(posix_memalign(&block, alignment, 20 * mib), 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << alignment;
        EXPECT_GE(malloc_usable_size(block), 20 * mib);
        std::memset(block, 1, 20 * mib);
        std::free(block);
    }
    // Far smaller requests get blocks of their own; small blocks stay glibc's.
    const std::uint64_t mapped_before = kv::kept_blocks().mapped;
    void* smaller = std::malloc(8 * mib);
    void* small = std::malloc(kv::kept_block_minimum - 1);
    // Used, so that the compiler keeps the calls.
    std::memset(smaller, 3, 8 * mib);
    std::memset(small, 3, kv::kept_block_minimum - 1);
    EXPECT_EQ(kv::kept_blocks().mapped, mapped_before + 1);
    std::free(small);
    std::free(smaller);

    // realloc keeps the contents; within half the block it stays in place.
    auto* grown = static_cast<unsigned char*>(std::malloc(12 * mib));
    for (std::size_t i = 0; i < 12 * mib; i += 4093) grown[i] = static_cast<unsigned char>(i);
    grown = static_cast<unsigned char*>(std::realloc(grown, 40 * mib));
    ASSERT_NE(grown, nullptr);
    for (std::size_t i = 0; i < 12 * mib; i += 4093) ASSERT_EQ(grown[i], static_cast<unsigned char>(i));
    EXPECT_EQ(std::realloc(grown, 30 * mib), grown);
    auto* shrunk = static_cast<unsigned char*>(std::realloc(grown, 64 * 1024));
    ASSERT_NE(shrunk, nullptr);
    for (std::size_t i = 0; i < 64 * 1024; i += 4093) ASSERT_EQ(shrunk[i], static_cast<unsigned char>(i));
    std::free(shrunk);

    // Past the limit the oldest kept blocks are given back to the system.
    void* blocks[3];
    for (void*& b : blocks) {
        b = std::malloc(45 * mib);
        std::memset(b, 2, 45 * mib);
    }
    for (void* b : blocks) std::free(b);
    EXPECT_LE(kv::kept_blocks().kept_bytes, 100 * mib);
    EXPECT_FALSE(mapped(blocks[0]));
    EXPECT_TRUE(mapped(blocks[2]));
    // Given back on request, and kept again afterwards.
    kv::give_back_kept_blocks();
    EXPECT_EQ(kv::kept_blocks().kept_bytes, 0u);
    EXPECT_FALSE(mapped(blocks[2]));
    auto* refill = static_cast<volatile unsigned char*>(std::malloc(24 * mib));
    ASSERT_NE(refill, nullptr);
    refill[0] = 5;
    std::free(const_cast<unsigned char*>(refill));
    EXPECT_GE(kv::kept_blocks().kept_bytes, 24 * mib);

    // glibc's own free takes a block for one it mapped itself.
    void* handed = std::malloc(30 * mib);
    ASSERT_NE(handed, nullptr);
    __libc_free(handed);
    EXPECT_FALSE(mapped(handed));

    // Off: the kept blocks go back, and freed ones are not kept.
    kv::keep_large_blocks(0);
    EXPECT_EQ(kv::kept_blocks().kept_bytes, 0u);
    EXPECT_FALSE(mapped(blocks[2]));
    void* plain = std::malloc(24 * mib);
    std::memset(plain, 4, 24 * mib);
    std::free(plain);
    EXPECT_EQ(kv::kept_blocks().kept_bytes, 0u);
}

// After a turn to other sizes (a photo of another pixel count), the blocks handed out before it go back to the system
// as they are freed, so that a smaller buffer of the next photo never takes one and holds its unused rest; blocks
// handed out after it, fresh or taken from the keep, are kept as before.
TEST(huge_page_allocations, blocks_handed_out_before_a_turn_to_other_sizes_are_not_kept) {
    if (sanitizer_build()) GTEST_SKIP() << "the sanitizer's allocator is in place of the program's";
    constexpr std::size_t mib = std::size_t(1) << 20;
    kv::keep_large_blocks(200 * mib);
    const auto touched = [](std::size_t bytes) {
        void* block = std::malloc(bytes);
        if (block) std::memset(block, 7, bytes);
        return block;
    };
    // The last photo's pictures, in use at the turn: one in a block taken from the keep, one mapped for it. Kept,
    // either would serve the next photo's buffer below.
    void* last = touched(40 * mib);
    ASSERT_NE(last, nullptr);
    std::free(last);
    ASSERT_EQ(touched(40 * mib), last);
    void* temporary = touched(40 * mib);
    ASSERT_NE(temporary, nullptr);

    kv::give_back_blocks_of_earlier_sizes();
    EXPECT_EQ(kv::kept_blocks().kept_bytes, 0u);
    std::free(temporary);
    std::free(last);
    EXPECT_EQ(kv::kept_blocks().kept_bytes, 0u);
    EXPECT_FALSE(mapped(last));
    EXPECT_FALSE(mapped(temporary));

    // The next photo's buffers are mapped afresh at their size, then kept and taken again.
    const kv::kept_block_figures before = kv::kept_blocks();
    void* next = touched(22 * mib);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(kv::kept_blocks().mapped, before.mapped + 1);
    EXPECT_LT(malloc_usable_size(next), 24 * mib);
    std::free(next);
    EXPECT_GE(kv::kept_blocks().kept_bytes, 22 * mib);
    void* again = touched(22 * mib);
    EXPECT_EQ(again, next);
    EXPECT_EQ(kv::kept_blocks().reused, before.reused + 1);
    std::free(again);
    EXPECT_GE(kv::kept_blocks().kept_bytes, 22 * mib);
    kv::keep_large_blocks(0);
}

/// What this process has mapped (VmSize), in bytes.
std::size_t mapped_now() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::size_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Under an address-space limit the kept blocks may be what a request lacks: an allocation that fails while blocks are
// kept is made once more after they have gone back to the system, by every route.
TEST(huge_page_allocations, an_allocation_that_fails_while_blocks_are_kept_is_made_after_they_go_back) {
    if (sanitizer_build()) GTEST_SKIP() << "the sanitizer's allocator is in place of the program's";
    constexpr std::size_t mib = std::size_t(1) << 20;
    kv::keep_large_blocks(256 * mib);
    const struct {
        const char* route;
        void* (*allocate)(std::size_t);
    } routes[] = {
        {"malloc", [](std::size_t n) { return std::malloc(n); }},
        {"calloc", [](std::size_t n) { return std::calloc(n, 1); }},
        {"posix_memalign",
         [](std::size_t n) {
             void* block = nullptr;
             return posix_memalign(&block, 64, n) == 0 ? block : nullptr;
         }},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.route);
        // Kept: a block too small for the request below.
        void* kept = std::malloc(96 * mib);
        ASSERT_NE(kept, nullptr);
        std::memset(kept, 1, 96 * mib);
        std::free(kept);
        ASSERT_GE(kv::kept_blocks().kept_bytes, 96 * mib);
        // Room for the request only once the kept block is gone.
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
        const rlimit limited{rlim_t(mapped_now() + 64 * mib), before.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
        void* block = r.allocate(128 * mib);
        const std::size_t kept_after = kv::kept_blocks().kept_bytes;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
        EXPECT_NE(block, nullptr);
        EXPECT_EQ(kept_after, 0u);
        std::free(block);
    }
    kv::keep_large_blocks(0);
}

}  // namespace
