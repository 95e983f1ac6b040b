// The keying engine at 6000 x 4000: the mask from the key colour and the composite kernel on photos of low and
// high colour diversity, on 1, 2 and all cores, in megapixels per second and as a share of the memory bandwidth
// measured in the same binary; the 2^24-entry table fills on one thread and on all.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <kv/core/global_flags.h>
#include <kv/image/cpu/cpu_features.h>

#include "bench_support.h"
#include "keying_engine.h"
#include "keying_simd.h"
#include "pipeline_support.h"
#include "synthetic_photo.h"

namespace {

constexpr int width = 6000, height = 4000;
constexpr double pixels = double(width) * height;

using quiet_host = kv_test::null_host;

// One engine per diversity, keyed once so that the composite has a real mask. The profiling timers of the
// engine's steps print to standard output; benchmark output goes there too, so they are left as they are.
struct bench_engine {
    quiet_host host;
    keying_engine e{&host};
    std::unique_ptr<keying_engine::update_images_parameters> params;

    explicit bench_engine(bool high_diversity) {
        const QImage photo = kv_test::make_green_screen_photo(width, height, high_diversity).image;
        e.image_input_rotated = keying_engine::image_photo(width, height);
        for (int y = 0; y < height; ++y)
            std::memcpy(e.image_input_rotated.scanline(y), photo.constScanLine(y), std::size_t(width) * 4);
        for (keying_engine::image8* c : {&e.image_brush, &e.image_polygon_mask, &e.image_stain_mask}) {
            *c = keying_engine::image8(width, height);
            c->fill(keying_engine::correction_image_neutral);
        }
        e.image_mask_optimized = keying_engine::image8(width, height);
        e.image_output = keying_engine::image_argb(width, height);
        e.shrink_rect = QRectF(0, 0, width, height);
        e.controls.value_black = 0.6f;
        e.controls.value_white = 0.9f;
        params = e.standard_parameters();
        e.update_mask(QRect(), params->image_input, {}, e.image_mask_optimized.to_image_access_w8(), false);
        // Builds the output's stripe pool too, while every core counts.
        e.composite(*params, QRect(0, 0, width, height), keying_engine::kernels(false));
    }
};

bench_engine& engine(bool high_diversity) {
    // The pools are built at their first use with the stripe count of that moment: with every core.
    static const bool pools = [] {
        kv::global_ints::erase("custom_core_count");
        return true;
    }();
    (void)pools;
    static bench_engine low(false);
    static bench_engine high(true);
    return high_diversity ? high : low;
}

using kv_bench::set_threads;
using kv_bench::threads_label;

void report(benchmark::State& state, double bytes_per_pixel, std::int64_t threads) {
    kv_bench::report_bandwidth(state, double(pixels), bytes_per_pixel, threads);
}

// Arguments: diversity (0 low, 1 high), threads (0 = all cores).
void BM_update_mask(benchmark::State& state) {
    bench_engine& b = engine(state.range(0) == 1);
    set_threads(state.range(1));
    const kv::image_access_argb32 photo = b.params->image_input;
    const kv::image_access_w8 mask = b.e.image_mask_optimized.to_image_access_w8();
    for (auto _ : state) b.e.update_mask(QRect(), photo, {}, mask, false);
    // Four bytes of photo read, one of mask written.
    report(state, 5.0, state.range(1));
    state.SetLabel(std::string(state.range(0) ? "high" : "low") + " diversity " + threads_label(state.range(1)));
}

// Arguments: diversity, threads, build (0 SSE2, 1 AVX2), corrections (0 none, 1 recovery, desaturation and a
// 70 % user LUT).
void BM_composite(benchmark::State& state) {
    bench_engine& b = engine(state.range(0) == 1);
    const bool avx2 = state.range(2) == 1;
    if (avx2 && !kv::cpu_features::instance().avx2) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    set_threads(state.range(1));
    b.e.controls.chroma_factor = state.range(3) ? 5000 : 0;
    b.e.controls.desaturate_key = state.range(3) ? 40000 : 0;
    b.e.controls.dial_lut = state.range(3) ? 70000 : 0;
    b.e.controls.path_lut = state.range(3) ? "grade.cube" : "";
    if (state.range(3) && b.e.lut_full.count == 0) {
        b.e.lut = kv::lut3d(33);
        b.e.lut.set_identity(0.9f);
        b.e.calc_lut_full();
    }
    const kv::keying_kernel_set& build = keying_engine::kernels(avx2);
    const QRect whole(0, 0, width, height);
    b.e.composite(*b.params, whole, build);  // tables filled outside the timing
    for (auto _ : state) b.e.composite(*b.params, whole, build);
    // Photo 4 and mask and brush 1 each read, output 4 written.
    report(state, 10.0, state.range(1));
    state.SetLabel(std::string(state.range(0) ? "high" : "low") + " diversity " + threads_label(state.range(1)) +
                   (avx2 ? " avx2" : " sse2") + (state.range(3) ? " corrections" : " plain"));
}

// Arguments: table (0 user LUT of edge 33, 1 desaturation, 2 identity display table), threads.
void BM_table_fill(benchmark::State& state) {
    static quiet_host host;
    static keying_engine e(&host);
    set_threads(state.range(1));
    e.lut = kv::lut3d(33);
    e.lut.set_identity(1.0f);
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0:
                e.calc_lut_full();
                break;
            case 1:
                e.fill_desaturation_table();
                break;
            default:
                e.calc_external_view_lut();
                break;
        }
    }
    state.counters["Mentries/s"] =
        benchmark::Counter(double(state.iterations()) * double(1 << 24) / 1e6, benchmark::Counter::kIsRate);
    const char* names[] = {"calc_lut_full", "desaturation", "identity"};
    state.SetLabel(std::string(names[state.range(0)]) + " " + threads_label(state.range(1)));
}

void thread_args(benchmark::internal::Benchmark* b, bool with_build) {
    for (int diversity : {0, 1})
        for (int threads : {1, 2, 0}) {
            if (!with_build) {
                b->Args({diversity, threads});
                continue;
            }
            for (int build : {0, 1})
                for (int corrections : {0, 1}) b->Args({diversity, threads, build, corrections});
        }
}

BENCHMARK(BM_update_mask)
    ->Apply([](benchmark::internal::Benchmark* b) { thread_args(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_composite)
    ->Apply([](benchmark::internal::Benchmark* b) { thread_args(b, true); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_table_fill)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

const bool baseline = [] {
    kv_bench::register_memcpy_baseline(std::size_t(width) * height * 4);
    return true;
}();

}  // namespace
