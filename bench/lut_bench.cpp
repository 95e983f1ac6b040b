// Refilling a 2^24-entry desaturation table from a 17-point LUT (what a key-colour change costs),
// SSE2 and AVX2, and sampling a float LUT for every colour, beside the memory bandwidth.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <kv/image/cpu/cpu_features.h>
#include <kv/image/lut/lut17_u8.h>
#include <kv/image/lut/lut3d.h>

#include "bench_support.h"

namespace {

// One entry for each 24-bit colour: 256 * 256 * 256 = 16,777,216, so a table of 4-byte entries
// takes 64 MiB.
constexpr std::uint32_t all_colours = 1u << 24;

void lut17_fill(benchmark::State& state, bool use_avx2) {
    if (use_avx2 && !kv::cpu_features::instance().avx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    kv::lut17_u8 lut;
    // The fixed seed gives the SSE2 and AVX2 cases the same LUT values, so their times compare.
    std::mt19937 rng(1);
    for (auto& v : lut.values) v = rng();
    // Allocated and zeroed before the timed loop, so the first touch of its pages is not measured.
    std::vector<std::uint32_t> table(all_colours);
    for (auto _ : state) {
        lut.lookup_range(0, all_colours, table.data(), use_avx2);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * all_colours);
    // Counts only the 4 bytes written per entry, not the reads from the LUT.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * all_colours * 4);
}

void lut3d_sample_all(benchmark::State& state) {
    kv::lut3d lut(int(state.range(0)));
    lut.set_identity(1.0f);
    std::vector<std::uint32_t> table(all_colours);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < all_colours; ++i) {
            // The index is the colour itself, split from its high byte down: 0x102030 samples (16,
            // 32, 48).
            const kv::lut3d::node v = lut.sample(int(i >> 16), int((i >> 8) & 255), int(i & 255));
            // Widened to unsigned before the shift, as an alpha of 128 or more shifted by 24 would
            // not fit a signed int.
            table[i] = std::uint32_t(kv::lut_component_to_byte(v.alpha)) << 24 |
                       std::uint32_t(kv::lut_component_to_byte(v.red)) << 16 |
                       std::uint32_t(kv::lut_component_to_byte(v.green)) << 8 | kv::lut_component_to_byte(v.blue);
        }
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * all_colours);
}

// The constant exists for its initializer, which registers the cases during static initialization.
// The baseline copies as many bytes as one table holds.
const bool registered = [] {
    kv_bench::register_memcpy_baseline(std::size_t(all_colours) * 4);
    benchmark::RegisterBenchmark("lut17_u8_fill/sse2", lut17_fill, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lut17_u8_fill/avx2", lut17_fill, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lut3d_sample_all", lut3d_sample_all)->Arg(17)->Arg(33)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
