// The AVX2 build of the keying kernels: instantiation only. Only the photo view's LUT blend has a body of its
// own here; the other kernels are the SSE2 bodies, as the two builds must give the same images.
#include "keying_kernels.h"

namespace kv {
namespace avx2 {
namespace {

const keying_kernel_set kernels = {
    "avx2",
    &mask_row_sse2,
    &merge_row_sse2,
    &photo_row<avx2_isa>,
    &mask_view_row_sse2,
    &composite_row_sse2,
    &overlay_row_sse2,
};

}  // namespace

const keying_kernel_set& keying_kernels() { return kernels; }

}  // namespace avx2
}  // namespace kv
