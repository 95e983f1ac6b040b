/*
 * Mirrors an image or swaps its rows and columns according to an orientation code from 2 to 8. The
 * pixels are copied into a second image of the same layout, which replaces the original once the
 * copy is done. Codes 2 to 4 keep the dimensions and walk the source rows, while 5 to 8 exchange
 * width and height and walk the result rows. Either way each stripe writes result rows that no
 * other stripe touches, so the threads need no lock.
 */
#include <cstring>
#include <iostream>

#include <FreeImage.h>

#include <kv/image/store/image_threaded_process.h>
#include <kv/image/transform/transform_access.h>

namespace kv {

namespace {

// Codes 2 to 4: the stripe holds rows of S; each is written whole to its row of R.
template <int B, class Impl>
void orient_from_source_rows(int code, const image_unified<Impl>& s, image_unified<Impl>& r, QRect stripe) {
    using pixels = transform_access<Impl>;
    const int w = s.width(), h = s.height();
    for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
        const unsigned char* from = pixels::row(s, y);
        // Codes 3 and 4 reverse the order of the rows. The mapping is one to one, so separate
        // source stripes land on separate result rows.
        unsigned char* to = pixels::row(r, code == 2 ? y : h - 1 - y);
        // Code 4 leaves the order within a row alone and can copy it in one go. Codes 2 and 3
        // reverse it pixel by pixel: with w = 4, pixel 0 goes to position 3.
        if (code == 4) {
            std::memcpy(to, from, std::size_t(w) * B);
        } else {
            for (int x = 0; x < w; ++x)
                std::memcpy(to + std::ptrdiff_t(w - 1 - x) * B, from + std::ptrdiff_t(x) * B, B);
        }
    }
}

// Codes 5 to 8: the stripe holds rows of R (H wide, W high); row y of R gathers column y of S.
template <int B, class Impl>
void orient_into_result_rows(int code, const image_unified<Impl>& s, image_unified<Impl>& r, QRect stripe) {
    using pixels = transform_access<Impl>;
    // These are the source's dimensions, so y runs up to w - 1 and x up to h - 1.
    const int w = s.width(), h = s.height();
    const std::ptrdiff_t source_stride = pixels::stride(s);
    const unsigned char* const source = pixels::row(s, 0);
    // Take a source 3 wide and 2 high and its pixel in column 0 of row 1. Code 5 puts it in column
    // 1 of row 0, code 6 in column 1 of row 2, code 7 in column 0 of row 2 and code 8 in column 0
    // of row 0.
    const bool mirror_rows = code == 6 || code == 7;
    const bool mirror_columns = code == 7 || code == 8;
    for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
        unsigned char* to = pixels::row(r, mirror_rows ? w - 1 - y : y);
        const unsigned char* column = source + std::ptrdiff_t(y) * B;
        for (int x = 0; x < h; ++x) {
            const int tx = mirror_columns ? h - 1 - x : x;
            // Moving x by one steps a full stride down the source column. The offset is computed
            // as ptrdiff_t because row times stride can exceed an int in a large image.
            std::memcpy(to + std::ptrdiff_t(tx) * B, column + std::ptrdiff_t(x) * source_stride, B);
        }
    }
}

// With B fixed at compile time, each per-pixel memcpy has a constant size.
template <int B, class Impl>
void orient(int code, image_unified<Impl>& s, image_unified<Impl>& r) {
    const image_unified<Impl>* source = &s;
    image_unified<Impl>* result = &r;
    if (code <= 4) {
        image_threaded_process<Impl, 0>(
            s, s.rect(),
            [code, result](image_unified<Impl>& src, QRect stripe) {
                orient_from_source_rows<B>(code, src, *result, stripe);
            },
            false);
    } else {
        image_threaded_process<Impl, 0>(
            r, r.rect(),
            [code, source](image_unified<Impl>& res, QRect stripe) {
                orient_into_result_rows<B>(code, *source, res, stripe);
            },
            false);
    }
}

}  // namespace

image_unified<image_freeimage> transform_access<image_freeimage>::make_same_layout(const store& s, int width,
                                                                                   int height) {
    image_unified<image_freeimage> r(width, height);
    // The caller takes the pixel size from the source alone, so the result has to match it, or
    // 8-byte pixels would run past the ends of narrower rows. A result whose bitmap is null skips
    // the conversion.
    if (s.bytes_per_pixel() == 8 && r.bitmap()) r.convert_to_bytes_per_pixel(8);
    // The result carries the source's profile data, and transforms made from it.
    r.set_icc_profile(s.get_icc_profile());
    return r;
}

bool transform_access<image_freeimage>::can_orient(const store& s) {
    const int bpp = s.bytes_per_pixel();
    // A size of 0 passes so that an image without pixels still reaches the branch that changes
    // only its dimensions. Bitmaps of 1 or 3 bytes per pixel are refused; those cases in the
    // switch below serve other stores.
    if (bpp == 0 || bpp == 4 || bpp == 8) return true;
    std::cout << "correct_orientation does not support images with " << bpp
              << " bytes per pixel; the image is left as it is." << std::endl;
    return false;
}

template <class Impl>
void image_unified<Impl>::correct_orientation(int code) {
    using pixels = transform_access<Impl>;
    // Code 1 and values outside the range leave the image unchanged.
    if (code < 2 || code > 8) return;
    if (!pixels::can_orient(*this)) return;
    const int w = this->width(), h = this->height();
    image_unified result = code <= 4 ? pixels::make_same_layout(*this, w, h) : pixels::make_same_layout(*this, h, w);
    // When only the result lacks pixels, the function returns with the original image still in
    // place.
    if (!pixels::has_pixels(*this) || !pixels::has_pixels(result)) {
        // Nothing to turn, or no memory for the result (its store has already said so): only the size
        // of an empty image changes, as the code asks.
        if (!pixels::has_pixels(*this)) pixels::replace(*this, std::move(result));
        return;
    }
    switch (pixels::bytes_per_pixel(*this)) {
        case 1:
            orient<1>(code, *this, result);
            break;
        case 3:
            orient<3>(code, *this, result);
            break;
        case 4:
            orient<4>(code, *this, result);
            break;
        case 8:
            orient<8>(code, *this, result);
            break;
        default:
            return;
    }
    // Only now is the source given up; orient was reading from it until the last stripe finished.
    pixels::replace(*this, std::move(result));
}

template void image_unified<simple1>::correct_orientation(int);
template void image_unified<simple3>::correct_orientation(int);
template void image_unified<simple4>::correct_orientation(int);
template void image_unified<image_freeimage>::correct_orientation(int);
template void image_unified<image_crossbreed>::correct_orientation(int);

}  // namespace kv
