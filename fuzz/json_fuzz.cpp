// Reads arbitrary bytes as JSON text, writes what was read and reads that again.
#include <cstddef>
#include <cstdint>
#include <string>

#include <kv/core/json.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const kv::json::value v = kv::json::value::from_json(text);
    for (bool pretty : {true, false}) {
        std::string written = v.to_json(pretty, 0, "%f");
        kv::json::value::from_json(written);
    }
    return 0;
}
