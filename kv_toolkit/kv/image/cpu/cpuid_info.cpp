/*
 * Asks the processor through cpuid and xgetbv which instruction sets it reports and which register
 * state the operating system saves, and turns the answers into flags and a Yes/No report. The free
 * functions read raw registers, detect() decodes them into one record, and instance() runs
 * detect() once and keeps that record for print_report(). A hardware flag alone does not mean its
 * instructions can run: the wider registers also need the operating system's flag, and the
 * report's summary joins the two.
 */
#include "kv/image/cpu/cpuid_info.h"

#include <cstring>
#include <iostream>

#include <cpuid.h>

namespace kv {

void cpuid(std::uint32_t regs[4], std::uint32_t leaf) {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // Sub-leaf 0 is set explicitly because leaf 7 selects its table by ECX, which would otherwise
    // hold a leftover value.
    __cpuid_count(leaf, 0, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
}

std::uint64_t xgetbv(std::uint32_t xcr) {
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
    // The register comes back in two halves, EDX high and EAX low; hi is widened before the shift,
    // since shifting a 32-bit value by 32 is undefined.
    return (std::uint64_t(hi) << 32) | lo;
}

std::string cpu_vendor() {
    std::uint32_t r[4];
    cpuid(r, 0);
    char text[12];
    std::memcpy(text, &r[1], 4);
    std::memcpy(text + 4, &r[3], 4);
    std::memcpy(text + 8, &r[2], 4);
    // The text has no terminating zero, so the length must be passed.
    return std::string(text, 12);
}

bool detect_os_64bit() { return true; }

bool detect_os_avx() {
    std::uint32_t r[4];
    cpuid(r, 1);
    // Bits 1 and 2 of XCR0 (mask 6) stand for the SSE and AVX state and both must be set: 7 & 6 =
    // 6 passes, 3 & 6 = 2 does not.
    const bool osxsave = (r[2] >> 27) & 1;
    const bool avx = (r[2] >> 28) & 1;
    // xgetbv itself is an illegal instruction unless the operating system enabled XSAVE.
    return osxsave && avx && (xgetbv(0) & 6) == 6;
}

// Mask 0xE6 adds bits 5 to 7, the three AVX-512 state parts, to mask 6: XCR0 of 0xE7 passes, 0x07
// leaves 6 and fails. detect_os_avx() must come first, as it guards the xgetbv.
bool detect_os_avx512() { return detect_os_avx() && (xgetbv(0) & 0xE6) == 0xE6; }

namespace {
bool bit(std::uint32_t word, int n) { return (word >> n) & 1; }
}  // namespace

void cpuid_info::detect() {
    *this = cpuid_info();
    os_64bit = detect_os_64bit();
    os_avx = detect_os_avx();
    os_avx512 = detect_os_avx512();

    const std::string vendor = cpu_vendor();
    // Any other vendor leaves both flags false.
    if (vendor == "GenuineIntel") {
        intel = true;
    } else if (vendor == "AuthenticAMD") {
        amd = true;
    }

    std::uint32_t r[4];
    cpuid(r, 0);
    const auto highest = static_cast<std::int32_t>(r[0]);
    cpuid(r, 0x80000000u);
    // Kept unsigned: an answer such as 0x80000008 would be negative as a signed number and fail
    // the comparison below.
    const std::uint32_t highest_extended = r[0];

    if (highest > 0) {
        cpuid(r, 1);
        mmx = bit(r[3], 23);
        sse = bit(r[3], 25);
        sse2 = bit(r[3], 26);
        sse3 = bit(r[2], 0);
        ssse3 = bit(r[2], 9);
        fma3 = bit(r[2], 12);
        sse41 = bit(r[2], 19);
        sse42 = bit(r[2], 20);
        aes = bit(r[2], 25);
        avx = bit(r[2], 28);
        rdrand = bit(r[2], 30);
    }
    // Leaf 7 is read only when the processor reports it; otherwise its flags keep the false set at
    // the top.
    if (highest > 6) {
        cpuid(r, 7);
        bmi1 = bit(r[1], 3);
        avx2 = bit(r[1], 5);
        bmi2 = bit(r[1], 8);
        mpx = bit(r[1], 14);
        avx512_f = bit(r[1], 16);
        avx512_dq = bit(r[1], 17);
        adx = bit(r[1], 19);
        avx512_ifma = bit(r[1], 21);
        avx512_pf = bit(r[1], 26);
        avx512_er = bit(r[1], 27);
        avx512_cd = bit(r[1], 28);
        sha = bit(r[1], 29);
        avx512_bw = bit(r[1], 30);
        avx512_vl = bit(r[1], 31);
        prefetchwt1 = bit(r[2], 0);
        avx512_vbmi = bit(r[2], 1);
    }
    if (highest_extended > 0x80000000u) {
        cpuid(r, 0x80000001u);
        x64 = bit(r[3], 29);
        abm = bit(r[2], 5);
        sse4a = bit(r[2], 6);
        xop = bit(r[2], 11);
        fma4 = bit(r[2], 16);
    }
}

const cpuid_info& cpuid_info::instance() {
    // Filling a local copy first lets the shared record be const although detect() modifies its
    // object.
    static const cpuid_info info = [] {
        cpuid_info i;
        i.detect();
        return i;
    }();
    return info;
}

namespace {
void line(const char* label, bool value) { std::cout << label << (value ? "Yes" : "No") << std::endl; }
void heading(const char* text) { std::cout << text << std::endl; }
}  // namespace

void cpuid_info::print_report() {
    const cpuid_info& i = instance();
    heading("CPU Vendor:");
    line("    AMD         = ", i.amd);
    line("    Intel       = ", i.intel);
    heading("");
    heading("OS Features:");
    line("    64-bit      = ", i.os_64bit);
    line("    OS AVX      = ", i.os_avx);
    line("    OS AVX512   = ", i.os_avx512);
    heading("");
    heading("Hardware Features:");
    line("    MMX         = ", i.mmx);
    line("    x64         = ", i.x64);
    line("    ABM         = ", i.abm);
    line("    RDRAND      = ", i.rdrand);
    line("    BMI1        = ", i.bmi1);
    line("    BMI2        = ", i.bmi2);
    line("    ADX         = ", i.adx);
    line("    MPX         = ", i.mpx);
    line("    PREFETCHWT1 = ", i.prefetchwt1);
    heading("");
    heading("SIMD: 128-bit");
    line("    SSE         = ", i.sse);
    line("    SSE2        = ", i.sse2);
    line("    SSE3        = ", i.sse3);
    line("    SSSE3       = ", i.ssse3);
    line("    SSE4a       = ", i.sse4a);
    line("    SSE4.1      = ", i.sse41);
    line("    SSE4.2      = ", i.sse42);
    line("    AES-NI      = ", i.aes);
    line("    SHA         = ", i.sha);
    heading("");
    heading("SIMD: 256-bit");
    line("    AVX         = ", i.avx);
    line("    XOP         = ", i.xop);
    line("    FMA3        = ", i.fma3);
    line("    FMA4        = ", i.fma4);
    line("    AVX2        = ", i.avx2);
    heading("");
    heading("SIMD: 512-bit");
    line("    AVX512-F    = ", i.avx512_f);
    line("    AVX512-CD   = ", i.avx512_cd);
    line("    AVX512-PF   = ", i.avx512_pf);
    line("    AVX512-ER   = ", i.avx512_er);
    line("    AVX512-VL   = ", i.avx512_vl);
    line("    AVX512-BW   = ", i.avx512_bw);
    line("    AVX512-DQ   = ", i.avx512_dq);
    line("    AVX512-IFMA = ", i.avx512_ifma);
    line("    AVX512-VBMI = ", i.avx512_vbmi);
    heading("");
    heading("Summary:");
    line("    Safe to use AVX:     ", i.avx && i.os_avx);
    // os_avx512 tests only the saved state and the AVX bit, so the processor's own AVX512-F flag
    // is needed as well.
    line("    Safe to use AVX512:  ", i.avx512_f && i.os_avx512);
    heading("");
}

}  // namespace kv
