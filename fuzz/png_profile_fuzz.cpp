// The PNG profile reader on arbitrary bytes: it must find a profile or none, never read out of bounds, and a profile
// it hands back must be an RGB profile of the size its own header gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <kv/image/io/image_png_profile.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> profile = kv::png_embedded_profile(data, size);
    if (!profile.empty()) {
        const std::size_t own =
            std::size_t(profile[0]) << 24 | std::size_t(profile[1]) << 16 | std::size_t(profile[2]) << 8 | profile[3];
        if (profile.size() < 132 || own != profile.size() || std::memcmp(profile.data() + 16, "RGB ", 4) != 0)
            std::abort();
    }
    return 0;
}
