// The SSE2 build of the keying kernels: instantiation only.
#include "keying_kernels.h"

namespace kv {
namespace sse2 {
namespace {

const keying_kernel_set kernels = {
    "sse2",
    &mask_row_sse2,
    &merge_row_sse2,
    &photo_row<sse2_isa>,
    &mask_view_row_sse2,
    &composite_row_sse2,
    &overlay_row_sse2,
};

}  // namespace

const keying_kernel_set& keying_kernels() { return kernels; }

}  // namespace sse2
}  // namespace kv
