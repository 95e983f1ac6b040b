// The optimiser's histogram of a 6000 x 4000 photo in each of its three forms: the key-colour dominance of a
// green-screen photo, the same of a photo without key colour (no pass separates the automatic points, so every
// threshold step runs), the bytes of a mask and all bytes of a 4-byte view, beside the memory bandwidth of this
// machine. It runs at every key-colour click and photo load.
#include <iostream>
#include <sstream>
#include <vector>

#include <benchmark/benchmark.h>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_unified.h>
#include <kv/widgets/kit/optimizer/black_white_histogram.h>

#include "bench_support.h"
#include "synthetic_photo.h"

namespace {

using fimage = kv::image_unified<kv::image_freeimage>;

constexpr int width = 6000, height = 4000;
constexpr std::int64_t pixels = std::int64_t(width) * height;

const fimage& green_screen_photo() {
    static const fimage photo(kv_test::make_green_screen_photo(width, height).image);
    return photo;
}

const fimage& grey_photo() {
    static const fimage photo = [] {
        fimage p(width, height);
        p.fill(kv::pixel_argb{100, 100, 100, 255});
        return p;
    }();
    return photo;
}

// The mask the green-screen photo's dominance gives: the key colour's share of every pixel.
std::vector<kv::pixel_w>& photo_mask() {
    static std::vector<kv::pixel_w> mask = [] {
        std::vector<kv::pixel_w> m(pixels);
        const unsigned char* p = green_screen_photo().bits();
        for (std::int64_t i = 0; i < pixels; ++i, p += 4) {
            const int d = 2 * p[1] - p[0] - p[2];
            m[i].w = static_cast<unsigned char>(d < 0 ? 0 : d / 2);
        }
        return m;
    }();
    return mask;
}

// The calculation prints its time on standard output; the benchmark's report must stay readable.
template <class F>
void quietly(F&& f) {
    static std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    f();
    std::cout.rdbuf(saved);
    sink.str(std::string());
}

void key_colour_photo(benchmark::State& state) {
    const fimage& photo = green_screen_photo();
    kv::black_white_histogram h;
    for (auto _ : state) {
        quietly([&] { h.calculate(photo, 2); });
        benchmark::DoNotOptimize(h.bins.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetLabel("white " + std::to_string(h.auto_white) + " black " + std::to_string(h.auto_black));
}
BENCHMARK(key_colour_photo)->Unit(benchmark::kMillisecond);

void key_colour_photo_without_key_no_separating_pass(benchmark::State& state) {
    const fimage& photo = grey_photo();
    kv::black_white_histogram h;
    for (auto _ : state) {
        quietly([&] { h.calculate(photo, 2); });
        benchmark::DoNotOptimize(h.bins.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetLabel("white " + std::to_string(h.auto_white) + " black " + std::to_string(h.auto_black));
}
BENCHMARK(key_colour_photo_without_key_no_separating_pass)->Unit(benchmark::kMillisecond);

void mask_bytes(benchmark::State& state) {
    std::vector<kv::pixel_w>& mask = photo_mask();
    kv::black_white_histogram h;
    for (auto _ : state) {
        h.calculate(kv::image_access_w8{mask.data(), width, height, 0});
        benchmark::DoNotOptimize(h.bins.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(mask_bytes)->Unit(benchmark::kMillisecond);

void four_byte_view(benchmark::State& state) {
    fimage photo = green_screen_photo();
    const kv::image_access_argb32 view = photo.to_image_access_argb32();
    kv::black_white_histogram h;
    for (auto _ : state) {
        quietly([&] { h.calculate(view); });
        benchmark::DoNotOptimize(h.bins.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(four_byte_view)->Unit(benchmark::kMillisecond);

const bool baseline = (kv_bench::register_memcpy_baseline(std::size_t(pixels) * 4), true);

}  // namespace
