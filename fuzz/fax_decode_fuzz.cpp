// The raw fax reader on arbitrary bytes: it must decode or refuse, never read or write out of bounds, and a decoded
// bitmap must have the size it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <kv/image/io/image_fax_reader.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small pixel limit keeps the fuzzer's memory bounded; longer pages are refused from their row count.
    kv::fax_image page = kv::read_fax_g3(data, size, 1u << 22);
    if (page.bitmap) {
        if (FreeImage_GetWidth(page.bitmap) != page.width || FreeImage_GetHeight(page.bitmap) != page.height ||
            FreeImage_GetBPP(page.bitmap) != 1 || page.too_large || !page.error.empty())
            std::abort();
        FreeImage_Unload(page.bitmap);
    } else if (!page.too_large && page.error.empty()) {
        std::abort();
    }
    return 0;
}
