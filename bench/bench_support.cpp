#include "bench_support.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kv_bench {

double memcpy_bandwidth() {
    static const double bandwidth = [] {
        const std::size_t bytes = std::size_t(256) << 20;
        std::vector<unsigned char> a(bytes, 1), b(bytes, 0);
        double best = 0;
        for (int i = 0; i < 3; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            std::memcpy(b.data(), a.data(), bytes);
            auto t1 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(b.data());
            double s = std::chrono::duration<double>(t1 - t0).count();
            if (s > 0 && bytes / s > best) best = bytes / s;
        }
        // A copy reads and writes each byte.
        return best * 2;
    }();
    return bandwidth;
}

void register_memcpy_baseline(std::size_t bytes) {
    benchmark::RegisterBenchmark(("memcpy_baseline/" + std::to_string(bytes)).c_str(),
                                 [bytes](benchmark::State& state) {
                                     std::vector<unsigned char> a(bytes, 1), b(bytes, 0);
                                     for (auto _ : state) {
                                         std::memcpy(b.data(), a.data(), bytes);
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace kv_bench
