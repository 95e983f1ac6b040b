#pragma once

#include <kv/image/store/image_store.h>

namespace kv {

/// Pixel iterator of `kv::image_unified<Impl>` that the pixel-range form of the striped processing
/// hands to its callbacks: the pixel pointer, the address of the first byte of row 0 of the image and
/// the image width in pixels. A kernel that needs a pixel's position takes
/// index = (ptr - row0) / bytes per pixel, column = index % width, row = index / width, which holds for
/// stores whose rows have no padding.
template <class Impl>
struct unified_pixel_iterator {
    using pixel_type = typename image_store_traits<Impl>::pixel_type;

    pixel_type* ptr = nullptr;
    unsigned char* row0 = nullptr;
    int width = 0;

    pixel_type& operator*() const { return *ptr; }
    pixel_type* operator->() const { return ptr; }
    unified_pixel_iterator& operator++() {
        ++ptr;
        return *this;
    }
    unified_pixel_iterator operator++(int) {
        unified_pixel_iterator old = *this;
        ++ptr;
        return old;
    }
    bool operator==(const unified_pixel_iterator& o) const { return ptr == o.ptr; }
    bool operator!=(const unified_pixel_iterator& o) const { return ptr != o.ptr; }
};

}  // namespace kv
