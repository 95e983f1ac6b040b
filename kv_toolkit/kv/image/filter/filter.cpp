// Workers and typed entries of the separable filters over the plain stores.
#include "kv/image/filter/filter.h"

#include <kv/image/filter/filter_frame.h>

namespace kv {

using detail::kernels_of;
using detail::separable_frame;

// The workers differ only in the kernel set, the spec and the kernel pair they hand to
// separable_frame, which makes the temporary, runs the row pass into it and the column pass back.
// This one passes the radius on unchecked and uncapped, so the caller must have done both.
void blur_box_bpp1_sse2(image_8& img, int radius, bool rows, bool columns) {
    const filter_kernel_set& k = kernels_of(false);
    separable_frame(img, radius, detail::box1_spec, k.blur_box_u8_rows, k.blur_box_u8_columns, rows, columns);
}
void blur_box_bpp1_avx2(image_8& img, int radius, bool rows, bool columns) {
    const filter_kernel_set& k = kernels_of(true);
    separable_frame(img, radius, detail::box1_spec, k.blur_box_u8_rows, k.blur_box_u8_columns, rows, columns);
}
// Takes the place of both entry and worker, so it tests and caps the radius itself (40000 becomes
// 32000) and picks the kernels by processor. The last argument, true, makes the frame run the
// stripes on the calling thread.
void blur_box_bpp1_here(image_8& img, int radius, bool rows, bool columns) {
    if (radius <= 0) return;
    const filter_kernel_set& k = kernels_of(detail::use_avx2());
    separable_frame(img, detail::capped_radius(radius), detail::box1_spec, k.blur_box_u8_rows, k.blur_box_u8_columns,
                    rows, columns, true);
}
// With one flag false the frame swaps pixels with the temporary instead of running that pass, so
// the result still ends up in img.
void blur_box_bpp4_sse2_simple4(image_32& img, int radius, bool rows, bool columns) {
    const filter_kernel_set& k = kernels_of(false);
    separable_frame(img, radius, detail::box4_spec, k.blur_box_argb_rows, k.blur_box_argb_columns, rows, columns);
}
void blur_box_bpp4_avx2_simple4(image_32& img, int radius, bool rows, bool columns) {
    const filter_kernel_set& k = kernels_of(true);
    separable_frame(img, radius, detail::box4_spec, k.blur_box_argb_rows, k.blur_box_argb_columns, rows, columns);
}
// No pass flags here: the frame's defaults run both passes, as only the box blur may skip one.
void blur_transparent_adjacent_bpp1_sse2_simple1(image_8& img, int radius) {
    const filter_kernel_set& k = kernels_of(false);
    separable_frame(img, radius, detail::transparent1_spec, k.blur_transparent_u8_rows, k.blur_transparent_u8_columns);
}
void blur_transparent_adjacent_bpp1_avx2_simple1(image_8& img, int radius) {
    const filter_kernel_set& k = kernels_of(true);
    separable_frame(img, radius, detail::transparent1_spec, k.blur_transparent_u8_rows, k.blur_transparent_u8_columns);
}
void blur_transparent_adjacent_bpp4_sse2_simple4(image_32& img, int radius) {
    const filter_kernel_set& k = kernels_of(false);
    separable_frame(img, radius, detail::transparent4_spec, k.blur_transparent_argb_rows,
                    k.blur_transparent_argb_columns);
}
void blur_transparent_adjacent_bpp4_avx2_simple4(image_32& img, int radius) {
    const filter_kernel_set& k = kernels_of(true);
    separable_frame(img, radius, detail::transparent4_spec, k.blur_transparent_argb_rows,
                    k.blur_transparent_argb_columns);
}
// Shares the frame of the blurs but brings kernels of its own, unlike the four-byte shrink below.
void shrink_from_transparent_bpp1_sse2_simple1(image_8& img, int radius) {
    const filter_kernel_set& k = kernels_of(false);
    separable_frame(img, radius, detail::shrink1_spec, k.shrink_u8_rows, k.shrink_u8_columns);
}
void shrink_from_transparent_bpp1_avx2_simple1(image_8& img, int radius) {
    const filter_kernel_set& k = kernels_of(true);
    separable_frame(img, radius, detail::shrink1_spec, k.shrink_u8_rows, k.shrink_u8_columns);
}
// The four-byte shrink runs the four-byte blur next to transparent pixels under its own timer name.
void shrink_from_transparent_bpp4_sse2_simple4(image_32& img, int radius) {
    const filter_kernel_set& k = kernels_of(false);
    separable_frame(img, radius, detail::shrink4_spec, k.blur_transparent_argb_rows, k.blur_transparent_argb_columns);
}
void shrink_from_transparent_bpp4_avx2_simple4(image_32& img, int radius) {
    const filter_kernel_set& k = kernels_of(true);
    separable_frame(img, radius, detail::shrink4_spec, k.blur_transparent_argb_rows, k.blur_transparent_argb_columns);
}

// The templates' bodies are in filter_frame.h, so code that includes only filter.h links against
// these instantiations. Each entry is instantiated just for the store whose filter_workers has the
// matching function; blur_box_bpp1 for image_32 would not compile.
template void blur_box_bpp1(image_8&, int, bool, bool);
template void blur_box_bpp4(image_32&, int, bool, bool);
template void blur_transparent_adjacent_bpp1(image_8&, int);
template void blur_transparent_adjacent_bpp4(image_32&, int);
template void shrink_from_transparent_bpp1(image_8&, int);
template void shrink_from_transparent_bpp4(image_32&, int);

// Members are instantiated one by one, for both stores alike, so a call that does not fit the
// pixel size still links and is turned down at run time.
template void image_8::blur_box(int, bool, bool);
template void image_8::blur_transparent_adjacent(int);
template void image_8::shrink_from_transparent(int);
// Fails its assertion when called, since the shadow needs four bytes per pixel; argb_view of the
// 8-bit store exists so that this compiles.
template void image_8::shadow_artificial(float, float, float, float, float);
template void image_32::blur_box(int, bool, bool);
template void image_32::blur_transparent_adjacent(int);
// Throws for a radius above 0, because the member accepts one byte per pixel only. The four-byte
// shrink workers are reached through shrink_from_transparent_bpp4.
template void image_32::shrink_from_transparent(int);
template void image_32::shadow_artificial(float, float, float, float, float);

}  // namespace kv
