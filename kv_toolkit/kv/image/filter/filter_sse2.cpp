// The SSE2 build of the filter kernels: instantiation only.
#include <kv/image/filter/filter_kernels.h>
#include <kv/image/filter/filter_simd.h>

namespace kv {
namespace sse2 {
namespace {

using isa = sse2_isa;

const filter_kernel_set kernels = {
    "sse2",
    &box_u8_rows<isa>,
    &box_u8_columns<isa>,
    &box_argb_rows<isa>,
    &box_argb_columns<isa>,
    &transparent_u8_rows<isa>,
    &transparent_u8_columns<isa>,
    &transparent_argb_rows<isa>,
    &transparent_argb_columns<isa>,
    &shrink_u8_rows<isa>,
    &shrink_u8_columns<isa>,
    &shadow_strength<isa>,
    &shadow_apply<isa>,
};

}  // namespace

const filter_kernel_set& filter_kernels() { return kernels; }

}  // namespace sse2
}  // namespace kv
