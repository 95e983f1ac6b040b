#pragma once

#include <utility>
#include <vector>

namespace kv {

/// A list of untyped pointers, built by value: from nothing, from one pointer, or by
/// appending to a temporary list (`kv::pointer_list(a) + b + c`). It owns no pointee.
struct pointer_list {
    std::vector<void*> items;

    pointer_list() = default;
    /// A list holding one pointer; implicit so that one item stands where a list is taken.
    pointer_list(void* item) : items{item} {}
};

/// Appends `item` to `list` and moves the list into the result.
inline pointer_list operator+(pointer_list&& list, void* item) {
    list.items.push_back(item);
    return std::move(list);
}

}  // namespace kv
