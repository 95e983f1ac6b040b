// AVX2 build of the 17-point LUT lookup (see lut17_u8_kernels.h): two colours per register.
#include <kv/image/lut/lut17_u8_kernels.h>

namespace kv {
namespace avx2 {

void lut17_lookup_run(const std::uint32_t* nodes, std::uint32_t first, std::uint32_t count, std::uint32_t* out) {
    lut17_kernels::lookup_run<lut17_kernels::isa_avx2>(nodes, first, count, out);
}

}  // namespace avx2
}  // namespace kv
