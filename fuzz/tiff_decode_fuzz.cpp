// The TIFF reader on arbitrary bytes: it must decode or refuse, never read or write out of bounds, and a
// decoded bitmap must have the size its header names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <kv/image/io/image_tiff_reader.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small pixel limit keeps the fuzzer's memory bounded; larger headers are refused before allocating.
    kv::tiff_image t = kv::read_tiff(data, size, 1u << 22);
    if (t.bitmap) {
        if (FreeImage_GetWidth(t.bitmap) != t.width || FreeImage_GetHeight(t.bitmap) != t.height) std::abort();
        FreeImage_Unload(t.bitmap);
    }
    return 0;
}
