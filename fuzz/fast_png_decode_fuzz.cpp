// The fast PNG reader on arbitrary bytes: it must refuse or decode, never read out of bounds, and a
// decoded image must re-encode and decode to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <kv/png/fast_png.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> out;
    std::uint32_t w = 0, h = 0, ch = 0;
    // Keep the fuzzer's memory bounded: skip headers that ask for huge images.
    if (size >= 24) {
        const std::uint64_t hw = (std::uint64_t(data[16]) << 24 | data[17] << 16 | data[18] << 8 | data[19]);
        const std::uint64_t hh = (std::uint64_t(data[20]) << 24 | data[21] << 16 | data[22] << 8 | data[23]);
        if (hw * hh > 4u * 1024 * 1024) return 0;
    }
    if (kv::fast_png::decode_memory(data, size, out, w, h, ch, 4) != kv::fast_png::ok) {
        return 0;
    }
    if (out.size() != std::size_t(w) * h * 4) std::abort();
    std::vector<std::uint8_t> again, back;
    if (!kv::fast_png::encode_to_memory(out.data(), w, h, 4, again, 0, 2)) std::abort();
    std::uint32_t w2, h2, ch2;
    if (kv::fast_png::decode_memory(again.data(), again.size(), back, w2, h2, ch2, 4) != kv::fast_png::ok ||
        back != out) {
        std::abort();
    }
    return 0;
}
