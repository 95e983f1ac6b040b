/*
 * Measures how fast this machine copies memory and sets a benchmark's own throughput against that
 * figure. Both bandwidth functions keep the best of three 256 MiB copies and count every byte
 * twice, once read and once written, so the bytes per pixel given to report_bandwidth should count
 * reads and writes too. The results are cached for the process. set_threads changes a global
 * setting that stays in force until it is changed again. CPU time and page faults are running
 * totals, so a caller needs the difference of two readings.
 */
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <kv/core/global_flags.h>

#include <sys/resource.h>

namespace kv_bench {

double memcpy_bandwidth() {
    static const double bandwidth = [] {
        const std::size_t bytes = std::size_t(256) << 20;
        // Filling both buffers touches their pages here, so the timed copies don't pay for
        // first-touch page faults.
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

double copy_bandwidth(int threads) {
    static std::mutex lock;
    static std::map<int, double> measured;
    // Resolved before the lookup, so that 0 and the explicit core count share one cache entry.
    // hardware_concurrency may return 0 when it can't tell, hence the floor of 1.
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Held through the measurement as well, so two callers never measure at once and disturb each
    // other's figures.
    const std::lock_guard<std::mutex> guard(lock);
    const auto known = measured.find(threads);
    if (known != measured.end()) return known->second;
    const std::size_t bytes = std::size_t(256) << 20;
    std::vector<unsigned char> a(bytes, 1), b(bytes, 0);
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> workers;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < threads; ++i) {
            const std::size_t from = bytes / std::size_t(threads) * std::size_t(i);
            // The last worker also takes the remainder of the division: with 3 threads the shares
            // are 89478485, 89478485 and 89478486 bytes.
            const std::size_t to = i + 1 == threads ? bytes : bytes / std::size_t(threads) * std::size_t(i + 1);
            workers.emplace_back([&, from, to] { std::memcpy(b.data() + from, a.data() + from, to - from); });
        }
        for (std::thread& w : workers) w.join();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(b.data());
        if (s > 0 && bytes / s > best) best = bytes / s;
    }
    return measured[threads] = best * 2;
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

std::string threads_label(std::int64_t threads) {
    return "threads=" + (threads == 0 ? std::to_string(std::thread::hardware_concurrency()) : std::to_string(threads));
}

void set_threads(std::int64_t threads) {
    // Erasing the entry restores the default; a stored 0 would be a value of its own.
    if (threads == 0)
        kv::global_ints::erase("custom_core_count");
    else
        kv::global_ints::set("custom_core_count", int(threads));
}

void report_bandwidth(benchmark::State& state, double pixels, double bytes_per_pixel, std::int64_t threads) {
    const double iterations = double(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(iterations * pixels / 1e6, benchmark::Counter::kIsRate);
    // kIsRate divides by the elapsed time, which turns the quotient into a share: 960 MB handled
    // in one second against 19.2 GB/s gives 0.05.
    state.counters["bandwidth_share"] = benchmark::Counter(
        iterations * pixels * bytes_per_pixel / copy_bandwidth(int(threads)), benchmark::Counter::kIsRate);
    state.counters["copy_GB/s"] = copy_bandwidth(int(threads)) / 1e9;
    state.SetBytesProcessed(std::int64_t(iterations * pixels * bytes_per_pixel));
}

std::uint64_t peak_resident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The number follows the six characters of the prefix, in kB: 2048 gives 2097152 bytes.
    // Without such a line the result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::uint64_t(std::stoull(line.substr(6))) * 1024u;
    return 0;
}

// The temporary stream closes at the end of the statement, which flushes the write.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::uint64_t(usage.ru_minflt);
}

}  // namespace kv_bench
