#pragma once

#include <cstdint>
#include <string>

namespace kv {

/// Runs cpuid for leaf and sub-leaf 0 into regs (EAX, EBX, ECX, EDX).
void cpuid(std::uint32_t regs[4], std::uint32_t leaf);
/// The extended control register xcr; only valid when cpuid reports OSXSAVE.
std::uint64_t xgetbv(std::uint32_t xcr);
/// The 12-byte vendor text of leaf 0 (EBX, EDX, ECX).
std::string cpu_vendor();
/// Always true: the program is a 64-bit program.
bool detect_os_64bit();
/// OSXSAVE and AVX reported, and the operating system saves the SSE and AVX register state.
bool detect_os_avx();
/// detect_os_avx, and the operating system also saves the AVX-512 state.
bool detect_os_avx512();

/// What the processor claims (cpuid and xgetbv), read once per process. Only `os_avx` is read by the
/// system, by the feature probe; the rest serves the report.
struct cpuid_info {
    bool amd = false;
    bool intel = false;
    bool os_64bit = false;
    bool os_avx = false;
    bool os_avx512 = false;
    bool mmx = false;
    bool x64 = false;
    bool abm = false;
    bool rdrand = false;
    bool bmi1 = false;
    bool bmi2 = false;
    bool adx = false;
    bool prefetchwt1 = false;
    bool mpx = false;
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool sse4a = false;
    bool aes = false;
    bool sha = false;
    bool avx = false;
    bool xop = false;
    bool fma3 = false;
    bool fma4 = false;
    bool avx2 = false;
    bool avx512_f = false;
    bool avx512_pf = false;
    bool avx512_er = false;
    bool avx512_cd = false;
    bool avx512_vl = false;
    bool avx512_bw = false;
    bool avx512_dq = false;
    bool avx512_ifma = false;
    bool avx512_vbmi = false;

    /// Sets every field to false, then fills them from cpuid and xgetbv.
    void detect();
    /// The process-wide record, built on first use (any thread; concurrent first calls wait).
    static const cpuid_info& instance();
    /// Writes the report of the process-wide record to standard output.
    static void print_report();
};

}  // namespace kv
