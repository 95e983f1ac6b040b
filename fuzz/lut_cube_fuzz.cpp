// Reads arbitrary bytes as a ".cube" LUT and samples what was read.
#include <cstddef>
#include <cstdint>

#include "lut_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kv_fuzz::fuzz_lut_file(data, size, "input.cube",
                                  [](kv::lut3d& lut, const QString& path) { lut.load_cube(path); });
}
