// Reads arbitrary bytes as a packet; whatever it holds must encode, list and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <kv/core/packet.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kv::packet p(std::string(reinterpret_cast<const char*>(data), size));
    (void)p.dump(true, false);
    for (bool per_element : {false, true}) {
        const kv::packet back(p.serialize(per_element));
        if (back.size() != p.size() || back.serialize(false) != p.serialize(false)) {
            std::abort();
        }
    }
    return 0;
}
