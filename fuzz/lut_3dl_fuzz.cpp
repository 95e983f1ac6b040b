// Reads arbitrary bytes as a ".3dl" LUT, into both table forms, and samples what was read.
#include <cstddef>
#include <cstdint>

#include <kv/image/lut/lut17_u8.h>

#include "lut_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kv_fuzz::fuzz_lut_file(data, size, "input.3dl", [](kv::lut3d& lut, const QString& path) {
        lut.load_3dl(path);
        kv::lut17_u8 fast;
        fast.load_3dl(path);
        fast.lookup(255, 128, 7);
    });
}
