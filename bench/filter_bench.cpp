// The image filters at 6000 x 4000: box blurs, shrink and the artificial shadow, SSE2 and AVX2, on 1, 2 and all
// cores, beside the memory bandwidth of this machine measured in the same binary.
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <kv/core/global_flags.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/filter/filter.h>

#include "bench_support.h"
#include "instruction_set.h"

namespace {

constexpr int width = 6000, height = 4000;

// The pools are built at their first use with the stripe count of that moment: build them with every core
// before any benchmark lowers the count.
void warm_up_pools() {
    static const bool done = [] {
        kv::global_ints::erase("custom_core_count");
        kv::image_8 a(64, 64, true);
        kv::image_32 b(64, 64, true);
        kv::blur_box_bpp1_sse2(a, 1, true, true);
        kv::blur_box_bpp4_sse2_simple4(b, 1, true, true);
        return true;
    }();
    (void)done;
}

// Arguments: 0 = SSE2, 1 = AVX2; thread count (0 = all cores); radius.
bool set_up(benchmark::State& state) {
    warm_up_pools();
    const bool avx2 = state.range(0) == 1;
    if (avx2 && !kv::cpu_features::instance().avx2) {
        state.SkipWithError("no AVX2 on this processor");
        return false;
    }
    if (state.range(1) == 0)
        kv::global_ints::erase("custom_core_count");
    else
        kv::global_ints::set("custom_core_count", static_cast<int>(state.range(1)));
    state.SetLabel(
        std::string(avx2 ? "avx2" : "sse2") + " threads=" +
        (state.range(1) == 0 ? std::to_string(std::thread::hardware_concurrency()) : std::to_string(state.range(1))));
    return true;
}

template <class Image>
Image mask_like(unsigned seed) {
    // A soft-edged mask: large opaque and transparent areas with noise near their borders.
    Image img(width, height);
    auto* p = reinterpret_cast<std::uint8_t*>(img.bits());
    std::mt19937 rng(seed);
    const int bpp = static_cast<int>(img.bytes_per_pixel());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int dx = x - width / 2, dy = y - height / 2;
            const bool inside = dx * dx / 4 + dy * dy < 1400 * 1400;
            for (int c = 0; c < bpp; ++c)
                p[(static_cast<std::size_t>(y) * width + x) * bpp + c] =
                    inside ? static_cast<std::uint8_t>(200 + rng() % 56) : (rng() % 16 == 0 ? 7 : 0);
        }
    return img;
}

void finish(benchmark::State& state, std::size_t bytes_per_pixel) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height *
                            static_cast<std::int64_t>(bytes_per_pixel));
    state.counters["Mpx/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * width * height / 1e6, benchmark::Counter::kIsRate);
    state.counters["bandwidth GB/s"] = kv_bench::memcpy_bandwidth() / 1e9;
    kv::global_ints::erase("custom_core_count");
}

void box_blur_8bit(benchmark::State& state) {
    if (!set_up(state)) return;
    kv::image_8 img = mask_like<kv::image_8>(1);
    const auto run = state.range(0) == 1 ? &kv::blur_box_bpp1_avx2 : &kv::blur_box_bpp1_sse2;
    for (auto _ : state) run(img, static_cast<int>(state.range(2)), true, true);
    finish(state, 1);
}

void box_blur_4byte(benchmark::State& state) {
    if (!set_up(state)) return;
    kv::image_32 img = mask_like<kv::image_32>(2);
    const auto run = state.range(0) == 1 ? &kv::blur_box_bpp4_avx2_simple4 : &kv::blur_box_bpp4_sse2_simple4;
    for (auto _ : state) run(img, static_cast<int>(state.range(2)), true, true);
    finish(state, 4);
}

void shrink_8bit(benchmark::State& state) {
    if (!set_up(state)) return;
    const kv::image_8 input = mask_like<kv::image_8>(3);
    kv::image_8 img = input;
    const auto run = state.range(0) == 1 ? &kv::shrink_from_transparent_bpp1_avx2_simple1
                                         : &kv::shrink_from_transparent_bpp1_sse2_simple1;
    for (auto _ : state) {
        state.PauseTiming();
        img = input;
        state.ResumeTiming();
        run(img, static_cast<int>(state.range(2)));
    }
    finish(state, 1);
}

void artificial_shadow(benchmark::State& state) {
    if (!set_up(state)) return;
    const kv::image_32 input = mask_like<kv::image_32>(4);
    kv::image_32 img = input;
    const bool avx2 = state.range(0) == 1;
    // The shadow's blurs go through the entry, which follows the processor: force SSE2 for the SSE2 runs.
    const kv_test::instruction_set_scope build(!avx2);
    const auto run = avx2 ? &kv::shadow_artificial_avx2 : &kv::shadow_artificial_sse2;
    for (auto _ : state) {
        state.PauseTiming();
        img = input;
        state.ResumeTiming();
        // The keying pipeline's defaults: intensity 100, blur 150, vertical offset 50.
        run(img.to_image_access_argb32(), 1.0f, 0.015f, 0.666f * 0.015f, 0.05f, 3.5f * 0.05f, nullptr, {});
    }
    finish(state, 4);
}

void build_threads(benchmark::internal::Benchmark* b, std::initializer_list<int> radii) {
    for (int build : {0, 1})
        for (int threads : {1, 2, 0})
            for (int r : radii) b->Args({build, threads, r});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(box_blur_8bit)->Apply([](benchmark::internal::Benchmark* b) { build_threads(b, {1, 5, 40, 400}); });
BENCHMARK(box_blur_4byte)->Apply([](benchmark::internal::Benchmark* b) { build_threads(b, {5, 40}); });
BENCHMARK(shrink_8bit)->Apply([](benchmark::internal::Benchmark* b) { build_threads(b, {1, 10, 100}); });
BENCHMARK(artificial_shadow)->Apply([](benchmark::internal::Benchmark* b) { build_threads(b, {0}); });

const bool baseline = (kv_bench::register_memcpy_baseline(std::size_t(width) * height * 4), true);

}  // namespace
