#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QRect>

#include <kv/image/store/image_access.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/store/pixel.h>

namespace kv {

class image_freeimage;
class image_crossbreed;

/// Radii above this are lowered to it by the typed entries and the image members: beyond it the window sums
/// would no longer be exact in single precision.
constexpr int filter_radius_limit = 32000;

// ---------------------------------------------------------------------------------------------------------------
// Typed entries. Each checks the image's bytes per pixel first (a failed check throws the toolkit assertion's
// std::string), returns when the radius is 0 or less, and runs the AVX2 worker of the image's store when the
// processor runs AVX2, else the SSE2 worker. Call from one thread at a time per image; the passes run on the
// store's striped processing and the call returns when they are done. A temporary that cannot be allocated
// throws std::bad_alloc with the image unchanged.

/// Box blur of an 8-bit image: rows (the row pass), columns (the column pass); both false does nothing.
template <class Impl>
void blur_box_bpp1(image_unified<Impl>& img, int radius, bool rows, bool columns);
/// `blur_box_bpp1` of an 8-bit plain image with the pool's stripes run one after another on the calling thread: the
/// same bytes without waking the workers, for small images and callers that run blurs on threads of their own.
void blur_box_bpp1_here(image_unified<image_simple<1, unsigned char>>& img, int radius, bool rows, bool columns);
/// Box blur of a 4-byte image, all four bytes alike.
template <class Impl>
void blur_box_bpp4(image_unified<Impl>& img, int radius, bool rows, bool columns);
/// Blur next to transparent (0) bytes of an 8-bit image; 0 bytes keep their value.
template <class Impl>
void blur_transparent_adjacent_bpp1(image_unified<Impl>& img, int radius);
/// Blur next to transparent pixels of the alpha of a 4-byte image; colour bytes and alpha 0 are kept.
template <class Impl>
void blur_transparent_adjacent_bpp4(image_unified<Impl>& img, int radius);
/// Erosion of an 8-bit mask by a (2 radius + 1)-square: a pixel with a 0 in its square becomes 0.
template <class Impl>
void shrink_from_transparent_bpp1(image_unified<Impl>& img, int radius);
/// The 4-byte member of the shrink family, which runs the 4-byte blur next to transparent pixels.
template <class Impl>
void shrink_from_transparent_bpp4(image_unified<Impl>& img, int radius);

using image_8 = image_unified<image_simple<1, unsigned char>>;
using image_32 = image_unified<image_simple<4, unsigned char>>;
using image_fi = image_unified<image_freeimage>;
using image_qt = image_unified<image_crossbreed>;

// ---------------------------------------------------------------------------------------------------------------
// Workers: one per operation, pixel size, build and store. They test neither the radius (it must be 1 or more)
// nor the pixel size; the entries and members do. Same threads and failures as the entries.

void blur_box_bpp1_sse2(image_8& img, int radius, bool rows, bool columns);
void blur_box_bpp1_avx2(image_8& img, int radius, bool rows, bool columns);
void blur_box_bpp4_sse2_simple4(image_32& img, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_simple4(image_32& img, int radius, bool rows, bool columns);
void blur_transparent_adjacent_bpp1_sse2_simple1(image_8& img, int radius);
void blur_transparent_adjacent_bpp1_avx2_simple1(image_8& img, int radius);
void blur_transparent_adjacent_bpp4_sse2_simple4(image_32& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_simple4(image_32& img, int radius);
void shrink_from_transparent_bpp1_sse2_simple1(image_8& img, int radius);
void shrink_from_transparent_bpp1_avx2_simple1(image_8& img, int radius);
void shrink_from_transparent_bpp4_sse2_simple4(image_32& img, int radius);
void shrink_from_transparent_bpp4_avx2_simple4(image_32& img, int radius);

// FreeImage-backed images: rows are the bitmap's scan lines (pitch bytes apart); the temporary is always a 32-bit
// bitmap, of which the 8-bit workers use the first width bytes per row, so the image keeps its depth.
void blur_box_bpp4_sse2_freeimage(image_fi& img, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_freeimage(image_fi& img, int radius, bool rows, bool columns);
void blur_transparent_adjacent_bpp1_sse2_freeimage(image_fi& img, int radius);
void blur_transparent_adjacent_bpp1_avx2_freeimage(image_fi& img, int radius);
void blur_transparent_adjacent_bpp4_sse2_freeimage(image_fi& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_freeimage(image_fi& img, int radius);
void shrink_from_transparent_bpp1_sse2_freeimage(image_fi& img, int radius);
void shrink_from_transparent_bpp1_avx2_freeimage(image_fi& img, int radius);
void shrink_from_transparent_bpp4_sse2_freeimage(image_fi& img, int radius);
void shrink_from_transparent_bpp4_avx2_freeimage(image_fi& img, int radius);

// QImage-backed images: the image's buffer is detached from other QImages once, on the calling thread, before
// anything is written. A temporary that cannot be made shows the out-of-memory report and leaves the image as it was.
void blur_box_bpp4_sse2_crossbreed(image_qt& img, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_crossbreed(image_qt& img, int radius, bool rows, bool columns);
void blur_transparent_adjacent_bpp4_sse2_crossbreed(image_qt& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_crossbreed(image_qt& img, int radius);
void shrink_from_transparent_bpp4_sse2_crossbreed(image_qt& img, int radius);
void shrink_from_transparent_bpp4_avx2_crossbreed(image_qt& img, int radius);

// ---------------------------------------------------------------------------------------------------------------
// The 8-bit shrink and box blurs over one rectangle.

/// Writes into dst over rect (inclusive; clamped into the image) what `shrink_from_transparent(shrink)` followed by
/// `blur_box(r, true, true)` for each r of blurs (radii of 0 or less skipped), all run on the whole of src, would
/// leave there, byte for byte with the filters of the build the processor runs, striped as they stripe the whole
/// image. Reads src within rect widened by twice `shrink_blur_reach`; writes nothing of dst outside rect. Works
/// on small temporaries, tall rectangles in bands on the 8-bit pool. src and dst are distinct images of one
/// size. Call from one thread at a time per dst, never from a stripe of the 8-bit pool. Throws kv::exception
/// for images of different sizes and std::bad_alloc.
void shrink_blur_rect_bpp1(const image_8& src, image_8& dst, QRect rect, int shrink, const std::vector<int>& blurs);
/// How far a changed pixel of src reaches in the result of that chain, in pixels on each side: the shrink plus
/// the sum of the blur radii, each capped as the filters cap it.
int shrink_blur_reach(int shrink, const std::vector<int>& blurs);

// ---------------------------------------------------------------------------------------------------------------
// Artificial shadow.

/// The blur chains' results of one artificial shadow and what they were made from (two planes of one byte a
/// pixel). Filled and read by the shadow's builds alone.
struct shadow_steps {
    bool valid = false;
    bool avx2 = false;
    int stripes = 0;  ///< of the image pool when they were made
    int width = 0, height = 0;
    int shift = 0, row_radius = 0, mask_radius = 0, radius = 0;
    std::uint64_t alpha_sum = 0;
    image_8 mask;     ///< the shifted, blurred mask the shadow is cut by
    image_8 blurred;  ///< the alpha after its blurs before the strength
    /// The strength of the call that left the shadow in keep, and keep's buffer then; null when keep holds none.
    float strength = 0;
    const void* kept = nullptr;
    /// Calls that took the chains' results instead of blurring.
    int taken = 0;
};

/// Lays a soft shadow into the alpha of a 4-byte image and multiplies each colour by its old alpha.
/// Parameters: strength (factor on the blurred alpha), then shadow blur, mask blur, mask shift and mask row blur
/// as fractions of max(width, height) (each product truncated to whole pixels). The view's rows must follow each
/// other without a gap (reserved 0). Runs its two blur chains side by side (`detail::run_two_jobs`: without go_on
/// one on the calling thread, with go_on both on the shadow's two workers) and waits for both; an exception of either
/// chain is rethrown here after both have ended, with the image unchanged. Prints its step timings to standard
/// output. Call from one thread at a time, or again from inside go_on.
/// keep, when given, receives the amounts added to each pixel's alpha (one byte a pixel, the view's size; its
/// buffer is reused when it has that size), so that `shadow_apply_rect` can lay the same shadow again.
/// go_on, when given, is asked on the calling thread as the blur chains start and about every 2 ms while they
/// run, until it says false: the chains then leave their remaining passes out, and the function returns false
/// once both have ended, with the image unchanged and keep holding no shadow of the view's size (its buffer was
/// taken). What go_on throws stops the chains as false does and is rethrown once both have ended. Returns true
/// when the shadow was laid. The chains write only planes of the call's own: go_on may free or replace keep's buffer
/// and the planes of the steps below while they run. The view itself is read before the chains and written after
/// them, on the calling thread: go_on that frees or replaces its pixels must say false.
bool shadow_artificial_sse2(image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_row_blur, image_8* keep = nullptr,
                            const std::function<bool()>& go_on = {});
/// The AVX2 build: the strength and apply steps round to nearest inside whole 32-byte blocks of the buffers, counted
/// from each buffer's first byte (wherever it lies in memory).
bool shadow_artificial_avx2(image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_row_blur, image_8* keep = nullptr,
                            const std::function<bool()>& go_on = {});
/// The shadow of the AVX2 build (avx2 true) or the SSE2 one, with steps keeping the blur chains' results of the last
/// call that laid its shadow, keyed on a checksum of the view's alpha, its size, the build, the image pool's stripe
/// count and the blur sizes: a call with the same key takes them instead of blurring again (a change of the strength
/// alone then costs one blur), and one that also has that call's strength and keep lays keep's shadow again. The
/// picture is the same byte for byte either way. go_on is asked once when nothing is blurred. The chains' planes are
/// taken from steps before they run and handed back to it once the shadow is laid: a call that go_on stops leaves
/// steps without planes (and not valid).
bool shadow_artificial_kept(bool avx2, image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_row_blur, image_8* keep, const std::function<bool()>& go_on,
                            shadow_steps& steps);
/// The last step of the shadow over rect alone (inclusive, clamped into the view): each colour multiplied by its
/// alpha, then shadow's amount added to the alpha (saturating), as the SSE2 build lays it. Nothing when shadow has
/// not the view's size. Calling thread only.
void shadow_apply_rect(image_access<pixel_argb> img, const image_8& shadow, QRect rect);
/// Writes into shadow over rect (inclusive, clamped into the view) the amounts the shadow of the view's alpha as it
/// is now adds there, with the parameters of `shadow_artificial_sse2`: so a region whose alpha changed (a hole cut
/// into the subject) gets its own shadow without the whole shadow being made again. The alpha is read within
/// `shadow_rect_source` of rect, which must hold no shadow. The strength truncates, as the SSE2 build does; the box
/// blurs may round single bytes otherwise than over the whole view. Writes nothing else of shadow; false, with
/// nothing written, when shadow has not the view's size. Calling thread only (it blurs as the form below does).
/// Throws std::bad_alloc.
bool shadow_rect(image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur, float mask_shift,
                 float mask_row_blur, image_8& shadow, QRect rect);
/// Writes the alpha of a view over area (inclusive, within the view) into rows of pitch bytes, the first from
/// alpha, one byte a pixel from area's left side.
using shadow_alpha_source = std::function<void(QRect area, unsigned char* alpha, std::size_t pitch)>;
/// `shadow_rect` for a view of width x height whose alpha alpha gives: the same amounts to the bit as over a view
/// holding that alpha, without the view being there. alpha is asked, on the calling thread before any blur, for
/// two areas within `shadow_rect_source` of rect: the shadow's blurs around rect and the band of rows the cut mask
/// moves up into it, never for the rest of the rectangle around both. The shadow's chain runs on the calling thread
/// and the mask's on one of the shadow's two workers, or after it here when no worker has come to it by then; each
/// blurs on its thread alone with the image pool's stripes. An exception of either is rethrown once both have ended.
bool shadow_rect(int width, int height, const shadow_alpha_source& alpha, float strength, float shadow_blur,
                 float mask_blur, float mask_shift, float mask_row_blur, image_8& shadow, QRect rect);
/// The shadow of `shadow_rect` over rect made at a coarser grain, for a picture shown smaller than its pixels: it is
/// made on the grid of every step-th pixel, whose point (i, j) stands for the pixel (min(i x step, width - 1),
/// min(j x step, height - 1)), as over a view of (width - 1) / step + 2 by (height - 1) / step + 2 pixels (the
/// shadow's sizes are fractions of that view, as of any other), from samples, which gives the alpha at grid points as
/// a `shadow_alpha_source` over the grid; then each pixel of rect takes the amount interpolated (bilinear, rounded
/// to nearest) between the four grid points around it. Where the shadow's radii span many steps, each amount lies
/// within a few levels of `shadow_rect`'s. grid holds the grid's amounts (made afresh unless it has the grid's
/// size; only the grid points around rect are written). Writes nothing of shadow outside rect; false, with
/// nothing written, when shadow has not the view's size or step is below 2. Calling thread only. Throws
/// std::bad_alloc.
bool shadow_rect_sampled(int width, int height, int step, const shadow_alpha_source& samples, float strength,
                         float shadow_blur, float mask_blur, float mask_shift, float mask_row_blur, image_8& grid,
                         image_8& shadow, QRect rect);
/// The part of a view of that size whose alpha `shadow_rect` reads for rect: the shadow's blurs around it, and the
/// rows the cut mask moves up into it, widened by the mask's blurs and its blur along the rows. Null for a rect
/// outside the view.
QRect shadow_rect_source(int width, int height, float shadow_blur, float mask_blur, float mask_shift,
                         float mask_row_blur, QRect rect);

}  // namespace kv
