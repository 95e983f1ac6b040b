#pragma once

#include <string>

#include <immintrin.h>

namespace kv {

/// The instruction sets that this processor and operating system really execute, each found by running
/// a short probe under a temporary illegal-instruction handler. Built once per process on first use.
/// Dispatch rule for every SSE2/AVX2 pair: take the AVX2 build exactly when `avx2` is true.
struct cpu_features {
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse2_shuffle = false;
    bool sse2_compare = false;
    bool avx = false;
    bool avx2 = false;
    /// The probes store their results here and read them back, so their instructions really run.
    alignas(32) unsigned char scratch[32] = {};

    /// Runs the probes (the two AVX probes only when the operating system saves the AVX state) and
    /// sets each flag whose probe ran to the end with the expected value. The previous SIGILL handler
    /// is in place again afterwards. A trapping probe writes "SIGNAL 4" to standard output.
    void detect();

    /// The process-wide record, built on first use (any thread; concurrent first calls wait).
    static const cpu_features& instance();

    /// Test support only: with force true, `instance().avx2` reads false so that the SSE2 builds run on
    /// an AVX2 machine; false restores the probed value. Call only while no image operation runs.
    static void force_sse2_for_testing(bool force);
};

/// Illegal-instruction handler of the probes: installs itself again and jumps back to the probe's jump
/// point, so that the probe counts as failed.
void on_sigill(int signal_number);

/// A probe: runs the instructions under test, returns whether they produced the expected value.
using instruction_probe = bool (*)(cpu_features& record);

/// Runs the probes in order under kv::on_sigill as the SIGILL handler and restores the previous handler
/// afterwards. results[i] is true when probe i ran to the end and returned true; a trap in one probe
/// prints "SIGNAL " and the signal number and goes on with the next. Serialised across threads.
void run_guarded_probes(const instruction_probe* probes, int count, cpu_features& record, bool* results);

/// Debugging aids: a 128- or 256-bit value as 32-bit lanes, first "0x" and each lane's bytes in memory
/// order as upper-case hex (further lanes after ",0x"), then a blank and the lanes as unsigned decimals
/// separated by ",".
std::string simd_text(const __m128i& value);
std::string simd_text(const std::string& label, const __m128i& value);
void simd_print(const __m128i& value);
std::string simd_text(const __m256i& value);
std::string simd_text(const std::string& label, const __m256i& value);
void simd_print(const __m256i& value);

}  // namespace kv
