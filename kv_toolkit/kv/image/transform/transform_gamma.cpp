/*
 * Applies a gamma curve to an image in place through a lookup table computed once per call. The
 * run-time pixel size selects an 8-bit or a 16-bit table and the matching block kernel, which then
 * runs over separate pixel ranges on several threads. The threads only read the table, so they
 * share it without a lock.
 */
#include "kv/image/transform/transform_gamma.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include <kv/core/profiling_timer.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/transform/transform_access.h>

namespace kv {

std::array<unsigned char, 256> gamma_table_8bit(float g) {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // For g = 2 and i = 128, p is about 0.252 and the entry is 64. With g of 0 or more p stays
        // within 0 to 1, so the rounded product fits a byte.
        const float p = static_cast<float>(std::pow(static_cast<double>(float(i) / 255.0f), static_cast<double>(g)));
        table[i] = static_cast<unsigned char>(static_cast<int>(std::roundf(p * 255.0f)));
    }
    return table;
}

std::vector<int> gamma_table_16bit(float g) {
    // One entry for each possible 16-bit word, so the kernel can index with any pixel value
    // without a bounds check.
    std::vector<int> table(65536);
    for (int i = 0; i < 65536; ++i) {
        table[i] = static_cast<int>(std::round(std::pow(double(i) / 65535.0, static_cast<double>(g)) * 65535.0));
    }
    return table;
}

void gamma_block_bpp1(unsigned char* begin, unsigned char* end, const unsigned char* table) {
    for (unsigned char* p = begin; p < end; ++p) *p = table[*p];
}

void gamma_block_bpp4(unsigned char* begin, unsigned char* end, const unsigned char* table) {
    // Byte 3 of each pixel is stepped over and keeps its value.
    for (unsigned char* p = begin; p + 4 <= end; p += 4) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    }
}

void gamma_block_bpp8(unsigned char* begin, unsigned char* end, const int* table) {
    for (unsigned char* p = begin; p + 8 <= end; p += 8) {
        std::uint16_t w[3];
        // Copying through w avoids reading the byte buffer through a uint16_t pointer, with its
        // alignment and aliasing rules. Only 6 of the 8 bytes are loaded and stored, so the fourth
        // word stays as it was.
        std::memcpy(w, p, sizeof w);
        for (auto& v : w) v = static_cast<std::uint16_t>(table[v]);
        std::memcpy(p, w, sizeof w);
    }
}

namespace {

// Runs block(begin, end) over the image's pixel blocks on the pixel-range threads.
template <class Impl, class Block>
void for_pixel_blocks(image_unified<Impl>& image, Block block) {
    using iterator = unified_pixel_iterator<Impl>;
    // The kernels work on bytes because the real pixel size can differ from that of the iterator's
    // pixel type. Both block and the table behind it are locals of the callers, so they must
    // outlive every range processed here.
    image_threaded_process<Impl, 0>(image, [&block](image_unified<Impl>&, iterator begin, iterator end, unsigned) {
        if (!begin.ptr || !end.ptr) return;
        block(reinterpret_cast<unsigned char*>(begin.ptr), reinterpret_cast<unsigned char*>(end.ptr));
    });
}

}  // namespace

template <class Impl>
void image_unified<Impl>::gamma(float g) {
    profiling_timer timer("gamma", true);
    const int bpp = transform_access<Impl>::bytes_per_pixel(*this);
    // Tested ahead of the switch so that an image of an unsupported size is not prepared for a
    // write that never comes.
    if (bpp == 1 || bpp == 4 || bpp == 8) transform_access<Impl>::prepare_write(*this);
    switch (bpp) {
        case 1:
        case 4: {
            const std::array<unsigned char, 256> table = gamma_table_8bit(g);
            timer.step("calc gamma lut 8bit");
            const unsigned char* t = table.data();
            if (bpp == 1)
                for_pixel_blocks(*this, [t](unsigned char* b, unsigned char* e) { gamma_block_bpp1(b, e, t); });
            else
                for_pixel_blocks(*this, [t](unsigned char* b, unsigned char* e) { gamma_block_bpp4(b, e, t); });
            break;
        }
        case 8: {
            const std::vector<int> table = gamma_table_16bit(g);
            timer.step("calc gamma lut 16bit");
            const int* t = table.data();
            for_pixel_blocks(*this, [t](unsigned char* b, unsigned char* e) { gamma_block_bpp8(b, e, t); });
            break;
        }
        default:
            std::cout << "gamma"
                      << " does not support images with " << bpp
                      << " bytes per pixel. Only 1, 4 or 8 bytes per pixel are supported." << std::endl;
            return;
    }
    timer.step("apply lut");
}

template void image_unified<simple1>::gamma(float);
template void image_unified<simple3>::gamma(float);
template void image_unified<simple4>::gamma(float);
template void image_unified<image_freeimage>::gamma(float);
template void image_unified<image_crossbreed>::gamma(float);

}  // namespace kv
