#pragma once

namespace kv {

/// The plain store (kv/image/store/image_simple.h), named here for the members of every image that take 8-bit planes.
template <int N, class T>
class image_simple;

/// Tag of the store constructors that `kv::image_unified<Impl>` forwards its sizing and loading
/// constructors to: `image_unified<Impl>(args...)` builds its store as `Impl(unified_construct, args...)`.
/// Each store gives the arguments the meaning its unified image has (for example, whether
/// (width, height, true) clears or fills).
struct unified_construct_t {
    explicit unified_construct_t() = default;
};
inline constexpr unified_construct_t unified_construct{};

/// What the striped processing needs to know of a store, specialised by every store:
/// - `pixel_type`: the pixel the pixel-range iterators step over;
/// - `static int width(const Impl&)`, `static int height(const Impl&)`: size in pixels;
/// - `static unsigned char* row(Impl&, int r)`: address of the first byte of row r, also for r == height
///   (one row past the last); null when the store holds no pixels.
template <class Impl>
struct image_store_traits;

}  // namespace kv
