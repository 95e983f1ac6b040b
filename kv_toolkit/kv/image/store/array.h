#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

namespace kv {

/// Owning heap buffer of `count` elements of a trivially copyable T whose first element is 16-byte
/// aligned. The block holds count × sizeof(T) + 32 bytes, so vector loads may run up to 16 bytes past
/// the last element without leaving it. Elements are left uninitialised. A count of 0 allocates
/// nothing (both pointers null). Throws std::bad_alloc when the block cannot be allocated. A buffer may
/// instead own a memory mapping (`adopt_mapping`), which it unmaps when released; copies are always heap
/// blocks. Not synchronised; the owner decides which thread touches it.
template <class T>
class array {
    static_assert(std::is_trivially_copyable<T>::value, "kv::array holds plain values only");

public:
    array() = default;

    explicit array(std::size_t n) { allocate(n, false); }

    array(const array& other) {
        allocate(other.count, false);
        copy_elements(other);
    }

    array(array&& other) noexcept
        : memory(other.memory), data(other.data), count(other.count), mapped_bytes(other.mapped_bytes) {
        other.memory = nullptr;
        other.data = nullptr;
        other.count = 0;
        other.mapped_bytes = 0;
    }

    /// Takes over the mapping of bytes bytes at block (page aligned, holding n × sizeof(T) + 32 bytes) as a
    /// buffer of n elements starting at block; it is unmapped when the buffer is released.
    static array adopt_mapping(void* block, std::size_t bytes, std::size_t n) noexcept {
        array a;
        a.memory = block;
        a.data = static_cast<T*>(block);
        a.count = n;
        a.mapped_bytes = bytes;
        return a;
    }

    /// Copies other's elements into a new block taken before the old one is released, so a failed
    /// allocation leaves this buffer as it was. A block is taken also for a count of 0.
    array& operator=(const array& other) {
        if (this != &other) {
            array fresh;
            fresh.allocate(other.count, true);
            fresh.copy_elements(other);
            swap(fresh);
        }
        return *this;
    }

    array& operator=(array&& other) noexcept {
        if (this != &other) {
            release();
            std::swap(memory, other.memory);
            std::swap(data, other.data);
            std::swap(count, other.count);
            std::swap(mapped_bytes, other.mapped_bytes);
        }
        return *this;
    }

    ~array() { release(); }

    void swap(array& other) noexcept {
        std::swap(memory, other.memory);
        std::swap(data, other.data);
        std::swap(count, other.count);
        std::swap(mapped_bytes, other.mapped_bytes);
    }

    /// The block from malloc, or null.
    void* memory = nullptr;
    /// First element, 1 to 16 bytes past the start of the block; null when nothing is allocated.
    T* data = nullptr;
    /// Number of elements.
    std::size_t count = 0;
    /// Length of the mapping the buffer owns; 0 for a heap block.
    std::size_t mapped_bytes = 0;

    /// Address of the block with its low four bits cleared, plus 16.
    static T* aligned_start(void* block) {
        return reinterpret_cast<T*>((reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(15)) + 16);
    }

private:
    void allocate(std::size_t n, bool even_when_empty) {
        if (n == 0 && !even_when_empty) return;
        // No block can exceed PTRDIFF_MAX bytes; refusing early also keeps the size arithmetic exact.
        if (n > (std::size_t(PTRDIFF_MAX) - 32) / sizeof(T)) throw std::bad_alloc();
        void* block = std::malloc(n * sizeof(T) + 32);
        if (!block) throw std::bad_alloc();
        memory = block;
        data = aligned_start(block);
        count = n;
    }

    void copy_elements(const array& other) {
        if (count > 0 && other.data) std::memcpy(static_cast<void*>(data), other.data, count * sizeof(T));
    }

    void release() noexcept {
        if (mapped_bytes)
            ::munmap(memory, mapped_bytes);
        else
            std::free(memory);
        mapped_bytes = 0;
        memory = nullptr;
        data = nullptr;
        count = 0;
    }
};

}  // namespace kv
