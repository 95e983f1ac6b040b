// Workers, typed entries and image members of the separable filters over the FreeImage- and QImage-backed stores.
#include <algorithm>
#include <new>

#include <kv/image/filter/filter.h>
#include <kv/image/filter/filter_frame.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>

namespace kv {
namespace detail {

// Exchanges the pixel bytes of two images of one size and depth row by row, so that each image keeps its own
// bitmap (with its colour profile) or QImage, tags and flags.
template <class Image, class Access>
void swap_rows(Image& a, Image& b, int bytes_per_row) {
    // Only the height of a is asked for, and the caller's row length counts for both images, so b
    // must be at least as large as a. The two must not share a buffer, because swap_ranges needs
    // ranges that do not overlap.
    const int h = Access::height(a);
    for (int y = 0; y < h; ++y) {
        // Each image steps by its own pitch, so the two may pad their rows differently. The pitch
        // is a ptrdiff_t, which keeps the product from being computed in int on a large image.
        std::uint8_t* ra = Access::base(a) + y * Access::pitch(a);
        std::uint8_t* rb = Access::base(b) + y * Access::pitch(b);
        // Bytes beyond bytes_per_row, such as row padding, stay where they are.
        std::swap_ranges(ra, ra + bytes_per_row, rb);
    }
}

// Gives the shared filter code raw rows of a FreeImage-backed image: row y starts at base + y *
// pitch. Failure to allocate a temporary is reported here by an exception, while the QImage-backed
// counterpart reports it through usable().
template <>
struct filter_access<image_freeimage> {
    static int width(const image_fi& img) { return img.width(); }
    static int height(const image_fi& img) { return img.height(); }
    static std::uint8_t* base(image_fi& img) { return img.scanline(0); }
    static std::ptrdiff_t pitch(const image_fi& img) { return img.pitch(); }
    // Nothing to detach: unlike the QImage-backed store, base() here goes through the image's
    // ordinary scanline call.
    static void prepare(image_fi&) {}
    // Always 32 bits a pixel, whatever the image's depth.
    static image_fi make_temp(int w, int h) {
        // A width or height of 0 gives back whatever the constructor made, without throwing, since
        // there are no pixels to filter.
        image_fi tmp(w, h);
        // A bitmap that cannot be made must not pass for a filtered image.
        if (w > 0 && h > 0 && !tmp.is_valid()) throw std::bad_alloc();
        return tmp;
    }
    // A temporary that could not be allocated has already thrown in make_temp, so there is nothing
    // left to test.
    static bool usable(const image_fi&, long long) { return true; }
    // Only the box blur hands pixels over, and only for 4-byte images, like its 32-bit temporary.
    static void swap_pixels(image_fi& a, image_fi& b) { swap_rows<image_fi, filter_access>(a, b, 4 * a.width()); }
};

// The same access for QImage-backed images, with copy-on-write to respect: prepare must run on the
// calling thread before base() is used for writing, because base() itself does not detach.
template <>
struct filter_access<image_crossbreed> {
    static int width(const image_qt& img) { return img.width(); }
    static int height(const image_qt& img) { return img.height(); }
    // The read-only overload: no copy-on-write test on worker threads (prepare has detached the buffer).
    static std::uint8_t* base(image_qt& img) {
        return const_cast<std::uint8_t*>(static_cast<const QImage&>(img).constBits());
    }
    // QImage pads each scan line to a multiple of 4 bytes, so a row of 5 one-byte pixels takes 8
    // bytes. The pitch therefore cannot be replaced by the width times the pixel size.
    static std::ptrdiff_t pitch(const image_qt& img) { return img.bytesPerLine(); }
    // Writing through a shared buffer would change every QImage that shares it.
    static void prepare(image_qt& img) {
        // The call is made for its side effect: the non-const bits() gives the image a buffer of
        // its own if others share it. The pointer is dropped, as base() fetches it again. A null
        // image has no buffer to detach.
        if (!img.isNull()) img.QImage::bits();
    }
    // Does not throw when memory runs out: the result is then a null image, which usable() turns
    // down.
    static image_qt make_temp(int w, int h) { return image_qt(w, h); }
    // The store has already shown its out-of-memory report; the image stays as it was.
    static bool usable(const image_qt& tmp, long long pixels) { return pixels == 0 || !tmp.isNull(); }
    // The length is in bytes, so a row of 100 pixels exchanges 400. Rows are written through
    // base(), which means that neither image may still share its buffer at this point.
    static void swap_pixels(image_qt& a, image_qt& b) { swap_rows<image_qt, filter_access>(a, b, 4 * a.width()); }
};

// Turns the run-time choice of instruction set into a call of one of the functions that the macros
// below define. Passing true for avx2 requires a processor and system that run AVX2 code; nothing
// here checks it.
template <>
struct filter_workers<image_freeimage> {
    static void blur_box_bpp4(bool avx2, image_fi& img, int r, bool rows, bool columns) {
        (avx2 ? blur_box_bpp4_avx2_freeimage : blur_box_bpp4_sse2_freeimage)(img, r, rows, columns);
    }
    static void blur_transparent_adjacent_bpp1(bool avx2, image_fi& img, int r) {
        (avx2 ? blur_transparent_adjacent_bpp1_avx2_freeimage : blur_transparent_adjacent_bpp1_sse2_freeimage)(img, r);
    }
    static void blur_transparent_adjacent_bpp4(bool avx2, image_fi& img, int r) {
        (avx2 ? blur_transparent_adjacent_bpp4_avx2_freeimage : blur_transparent_adjacent_bpp4_sse2_freeimage)(img, r);
    }
    static void shrink_from_transparent_bpp1(bool avx2, image_fi& img, int r) {
        (avx2 ? shrink_from_transparent_bpp1_avx2_freeimage : shrink_from_transparent_bpp1_sse2_freeimage)(img, r);
    }
    static void shrink_from_transparent_bpp4(bool avx2, image_fi& img, int r) {
        (avx2 ? shrink_from_transparent_bpp4_avx2_freeimage : shrink_from_transparent_bpp4_sse2_freeimage)(img, r);
    }
};

// There are no one-byte workers for this store, so template code that asks for one with a
// QImage-backed image fails to compile instead of failing at run time.
template <>
struct filter_workers<image_crossbreed> {
    static void blur_box_bpp4(bool avx2, image_qt& img, int r, bool rows, bool columns) {
        (avx2 ? blur_box_bpp4_avx2_crossbreed : blur_box_bpp4_sse2_crossbreed)(img, r, rows, columns);
    }
    static void blur_transparent_adjacent_bpp4(bool avx2, image_qt& img, int r) {
        (avx2 ? blur_transparent_adjacent_bpp4_avx2_crossbreed : blur_transparent_adjacent_bpp4_sse2_crossbreed)(img,
                                                                                                                 r);
    }
    static void shrink_from_transparent_bpp4(bool avx2, image_qt& img, int r) {
        (avx2 ? shrink_from_transparent_bpp4_avx2_crossbreed : shrink_from_transparent_bpp4_sse2_crossbreed)(img, r);
    }
};

// Links the image's member functions to the workers: the depth selects the worker and use_avx2()
// the build, asked anew at each call.
template <>
struct filter_members<image_freeimage> {
    using workers = filter_workers<image_freeimage>;
    // An 8-bit image has no box-blur worker: it is returned unchanged.
    static void blur_box(image_fi& img, int r, bool rows, bool columns) {
        if (img.bytes_per_pixel() == 4) workers::blur_box_bpp4(use_avx2(), img, r, rows, columns);
    }
    static void blur_transparent_adjacent(image_fi& img, int r) {
        // One byte per pixel is the only depth tested for; any other goes to the four-byte worker.
        if (img.bytes_per_pixel() == 1)
            workers::blur_transparent_adjacent_bpp1(use_avx2(), img, r);
        else
            workers::blur_transparent_adjacent_bpp4(use_avx2(), img, r);
    }
    static void shrink_from_transparent(image_fi& img, int r) {
        workers::shrink_from_transparent_bpp1(use_avx2(), img, r);
    }
    static image_access<pixel_argb> argb_view(image_fi& img) {
        // An image without pixels yields an empty view, so no conversion is attempted on it.
        if (img.width() == 0 || img.height() == 0) return {};
        return img.to_image_access_argb32();
    }
};

template <>
struct filter_members<image_crossbreed> {
    using workers = filter_workers<image_crossbreed>;
    static void blur_box(image_qt& img, int r, bool rows, bool columns) {
        if (img.bytes_per_pixel() == 4) workers::blur_box_bpp4(use_avx2(), img, r, rows, columns);
    }
    static void blur_transparent_adjacent(image_qt& img, int r) {
        // Other depths are left unchanged, whereas the FreeImage-backed store also has a worker
        // for one byte per pixel.
        if (img.bytes_per_pixel() == 4) workers::blur_transparent_adjacent_bpp4(use_avx2(), img, r);
    }
    // A QImage-backed image of one byte per pixel has no shrink worker: it is returned unchanged.
    static void shrink_from_transparent(image_qt&, int) {}
    static image_access<pixel_argb> argb_view(image_qt& img) {
        // The final 0 says that no spare pixels follow a row. This holds for 32-bit images, whose
        // rows are already a multiple of 4 bytes: 5 pixels take exactly 20.
        if (img.isNull()) return {};
        // Detaches here, on the calling thread, so that the shadow never writes into a shared buffer.
        return {reinterpret_cast<pixel_argb*>(img.QImage::bits()), img.width(), img.height(), 0};
    }
};

}  // namespace detail

using detail::kernels_of;
using detail::separable_frame;

// The build and store names are pasted into the function name, while the avx2 argument picks the
// kernel table, so the two must agree. With freeimage, image_fi, sse2 and false this defines
// blur_box_bpp4_sse2_freeimage, running on the SSE2 kernels. The rows and columns flags are passed
// on, which permits a blur in one direction.
#define KV_FILTER_BOX4(store, image, build, avx2)                                                                      \
    void blur_box_bpp4_##build##_##store(image& img, int radius, bool rows, bool columns) {                            \
        const filter_kernel_set& k = kernels_of(avx2);                                                                 \
        separable_frame(img, radius, detail::box4_spec, k.blur_box_argb_rows, k.blur_box_argb_columns, rows, columns); \
    }
// Blurring and shrinking four-byte pixels run the same two kernels; only the spec handed to
// separable_frame tells them apart.
#define KV_FILTER_TRANSPARENT4(store, image, build, avx2)                                     \
    void blur_transparent_adjacent_bpp4_##build##_##store(image& img, int radius) {           \
        const filter_kernel_set& k = kernels_of(avx2);                                        \
        separable_frame(img, radius, detail::transparent4_spec, k.blur_transparent_argb_rows, \
                        k.blur_transparent_argb_columns);                                     \
    }                                                                                         \
    void shrink_from_transparent_bpp4_##build##_##store(image& img, int radius) {             \
        const filter_kernel_set& k = kernels_of(avx2);                                        \
        separable_frame(img, radius, detail::shrink4_spec, k.blur_transparent_argb_rows,      \
                        k.blur_transparent_argb_columns);                                     \
    }
// Shrinking has kernels of its own here. Its row kernel writes flags, not blurred values, and its
// column kernel reads those flags, so the two belong together and cannot be paired with the blur's
// kernels.
#define KV_FILTER_ONE_BYTE(store, image, build, avx2)                                              \
    void blur_transparent_adjacent_bpp1_##build##_##store(image& img, int radius) {                \
        const filter_kernel_set& k = kernels_of(avx2);                                             \
        separable_frame(img, radius, detail::transparent1_spec, k.blur_transparent_u8_rows,        \
                        k.blur_transparent_u8_columns);                                            \
    }                                                                                              \
    void shrink_from_transparent_bpp1_##build##_##store(image& img, int radius) {                  \
        const filter_kernel_set& k = kernels_of(avx2);                                             \
        separable_frame(img, radius, detail::shrink1_spec, k.shrink_u8_rows, k.shrink_u8_columns); \
    }

// Each line defines the functions of one store and build under the names that filter_workers
// calls, so both builds are needed for every store. The one-byte macro is used for the
// FreeImage-backed store alone, matching the workers declared above.
KV_FILTER_BOX4(freeimage, image_fi, sse2, false)
KV_FILTER_BOX4(freeimage, image_fi, avx2, true)
KV_FILTER_TRANSPARENT4(freeimage, image_fi, sse2, false)
KV_FILTER_TRANSPARENT4(freeimage, image_fi, avx2, true)
KV_FILTER_ONE_BYTE(freeimage, image_fi, sse2, false)
KV_FILTER_ONE_BYTE(freeimage, image_fi, avx2, true)
KV_FILTER_BOX4(crossbreed, image_qt, sse2, false)
KV_FILTER_BOX4(crossbreed, image_qt, avx2, true)
KV_FILTER_TRANSPARENT4(crossbreed, image_qt, sse2, false)
KV_FILTER_TRANSPARENT4(crossbreed, image_qt, avx2, true)

#undef KV_FILTER_BOX4
#undef KV_FILTER_TRANSPARENT4
#undef KV_FILTER_ONE_BYTE

template void blur_box_bpp4(image_fi&, int, bool, bool);
template void blur_box_bpp4(image_qt&, int, bool, bool);
// The one-byte entries are instantiated for image_fi only, since filter_workers<image_crossbreed>
// has no functions to serve them.
template void blur_transparent_adjacent_bpp1(image_fi&, int);
template void blur_transparent_adjacent_bpp4(image_fi&, int);
template void blur_transparent_adjacent_bpp4(image_qt&, int);
template void shrink_from_transparent_bpp1(image_fi&, int);
template void shrink_from_transparent_bpp4(image_fi&, int);
template void shrink_from_transparent_bpp4(image_qt&, int);

// These instantiations must stay below the specialisations of filter_access, filter_workers and
// filter_members: C++ requires a specialisation to be declared before the first use that would
// otherwise instantiate the general template.
template void image_fi::blur_box(int, bool, bool);
template void image_fi::blur_transparent_adjacent(int);
template void image_fi::shrink_from_transparent(int);
template void image_fi::shadow_artificial(float, float, float, float, float);
template void image_qt::blur_box(int, bool, bool);
template void image_qt::blur_transparent_adjacent(int);
template void image_qt::shrink_from_transparent(int);
template void image_qt::shadow_artificial(float, float, float, float, float);

}  // namespace kv
