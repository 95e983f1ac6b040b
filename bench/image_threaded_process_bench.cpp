// Overhead of the striped processing: an empty callback and a memory-bound copy over a 24-megapixel
// image on pools of 1, 2 and all cores, beside memcpy of the same bytes on one core.
#include <cstring>
#include <thread>

#include <benchmark/benchmark.h>

#include <kv/core/global_flags.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/store/image_unified.h>

#include "bench_support.h"

namespace {

// Each benchmark here is a template over a core count. It writes that count into the
// custom_core_count setting, builds images over bench_store<Cores>, and calls
// image_threaded_process in its timed loop. The setting goes in before the images and the first
// processing call, since a store type's pool keeps the stripe count it was built with. The memcpy
// baseline is registered apart from both, for the same number of bytes.
constexpr int width = 6000;
constexpr int height = 4000;  // 24 megapixels
constexpr std::size_t bytes = std::size_t(width) * height * 4;

// One store type per core count, so that each gets a pool of its own built with that count.
template <int Cores>
struct bench_store : kv::image_simple<4, unsigned char> {
    bench_store() = default;
    bench_store(kv::unified_construct_t, int w, int h) : kv::image_simple<4, unsigned char>(w, h) {}
};

}  // namespace

namespace kv {
// A specialization is not picked up through inheritance, so the derived store needs its own, which
// forwards to the traits of its base.
template <int Cores>
struct image_store_traits<bench_store<Cores>> : image_store_traits<image_simple<4, unsigned char>> {};
}  // namespace kv

namespace {

int cores_of(int cores) {
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0 when the count is unknown, hence the fallback to 1. With
    // 8 hardware threads, 0 gives 8 and 2 stays 2.
    return cores == 0 ? (all > 0 ? all : 1) : cores;
}

template <int Cores>
void empty_callback(benchmark::State& state) {
    using image = kv::image_unified<bench_store<Cores>>;
    kv::global_ints::set("custom_core_count", cores_of(Cores));
    image img(width, height);
    for (auto _ : state) {
        kv::image_threaded_process<bench_store<Cores>, 0>(
            img, img.rect(), [](image&, QRect) {}, false);
    }
    state.counters["stripes"] = cores_of(Cores);
}

template <int Cores>
void striped_copy(benchmark::State& state) {
    using image = kv::image_unified<bench_store<Cores>>;
    kv::global_ints::set("custom_core_count", cores_of(Cores));
    image src(width, height), dst(width, height);
    // Writing both images up front faults their pages in, so the timed copies do not pay for that.
    std::memset(static_cast<void*>(src.bits()), 1, bytes);
    std::memset(static_cast<void*>(dst.bits()), 0, bytes);
    for (auto _ : state) {
        kv::image_threaded_process<bench_store<Cores>, 0>(
            dst, dst.rect(),
            [&src](image& out, QRect r) {
                const std::size_t row_bytes = std::size_t(r.width()) * 4;
                // QRect::bottom() is inclusive (top + height - 1), hence <=. A full-width row is
                // 6000 * 4 = 24000 bytes.
                for (int y = r.top(); y <= r.bottom(); ++y)
                    std::memcpy(&out.get(r.left(), y), &src.get(r.left(), y), row_bytes);
            },
            false);
        benchmark::ClobberMemory();
    }
    // Doubled because a copy both reads and writes: 96,000,000 bytes of image count as 192,000,000
    // per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
    state.counters["stripes"] = cores_of(Cores);
}

}  // namespace

// Cores 0 stands for every hardware thread.
BENCHMARK_TEMPLATE(empty_callback, 1)
    ->Name("striped_empty_callback/cores:1")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(empty_callback, 2)
    ->Name("striped_empty_callback/cores:2")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(empty_callback, 0)
    ->Name("striped_empty_callback/cores:all")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(striped_copy, 1)->Name("striped_copy_24mp/cores:1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(striped_copy, 2)->Name("striped_copy_24mp/cores:2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(striped_copy, 0)->Name("striped_copy_24mp/cores:all")->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
// Registers during static initialization, as the BENCHMARK macros do; the comma expression only
// supplies a value to initialize with.
const int baseline_registered = (kv_bench::register_memcpy_baseline(bytes), 0);
}  // namespace
