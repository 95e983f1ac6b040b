// SSE2 build of the 17-point LUT lookup (see lut17_u8_kernels.h).
#include <kv/image/lut/lut17_u8_kernels.h>

namespace kv {
namespace sse2 {

std::uint32_t lut17_lookup_one(const std::uint32_t* nodes, int red, int green, int blue) {
    std::uint32_t out;
    lut17_kernels::lookup_group<lut17_kernels::isa_sse2>(nodes, &red, &green, &blue, &out);
    return out;
}

void lut17_lookup_run(const std::uint32_t* nodes, std::uint32_t first, std::uint32_t count, std::uint32_t* out) {
    lut17_kernels::lookup_run<lut17_kernels::isa_sse2>(nodes, first, count, out);
}

}  // namespace sse2
}  // namespace kv
