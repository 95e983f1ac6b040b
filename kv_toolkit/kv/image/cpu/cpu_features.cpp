/*
 * Finds out which SIMD instruction sets really work by executing a few instructions of each and
 * checking the result. The first call of instance() builds one shared record through detect(),
 * which hands the probes to run_guarded_probes and copies the outcomes into the flags. The test
 * override changes avx2 in that same record, so later readers of instance() see it. The remaining
 * functions format vector values as text for debugging.
 */
#include "kv/image/cpu/cpu_features.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <kv/image/cpu/cpuid_info.h>

namespace kv {

namespace {

// Each probe is compiled for its own instruction set only, and hides its input from the optimiser
// (empty asm) so that the instruction under test is really executed rather than folded away.

__attribute__((target("sse"), noinline)) bool probe_sse(cpu_features& f) {
    // The value is spread to all lanes, stored to scratch without an alignment demand, and the
    // first lane is read back through memcpy, which avoids aliasing trouble. Most other probes
    // follow this pattern.
    float one = 1.0f;
    __asm__ volatile("" : "+m"(one));
    __m128 v = _mm_load_ss(&one);
    v = _mm_shuffle_ps(v, v, 0);
    _mm_storeu_ps(reinterpret_cast<float*>(f.scratch), v);
    float first;
    std::memcpy(&first, f.scratch, 4);
    return first == 1.0f;
}

__attribute__((target("sse2"), noinline)) bool probe_sse2(cpu_features& f) {
    int one = 1;
    __asm__ volatile("" : "+r"(one));
    __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(one), 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f.scratch), v);
    std::int32_t first;
    std::memcpy(&first, f.scratch, 4);
    return first == 1;
}

__attribute__((target("sse3"), noinline)) bool probe_sse3(cpu_features& f) {
    float one = 1.0f;
    __asm__ volatile("" : "+m"(one));
    __m128 v = _mm_load_ss(&one);
    v = _mm_shuffle_ps(v, v, 0);
    // This is the SSE3 instruction; it copies odd lanes over even ones, which leaves four equal
    // lanes unchanged.
    v = _mm_movehdup_ps(v);
    _mm_storeu_ps(reinterpret_cast<float*>(f.scratch), v);
    float first;
    std::memcpy(&first, f.scratch, 4);
    return first == 1.0f;
}

__attribute__((target("ssse3"), noinline)) bool probe_ssse3(cpu_features& f) {
    int one = 1;
    __asm__ volatile("" : "+r"(one));
    // _mm_set_epi8 takes the highest byte first, so this mask repeats bytes 0 and 1 and copies the
    // lowest 16-bit word into all eight.
    const __m128i low_word = _mm_set_epi8(1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0);
    __m128i v = _mm_cvtsi32_si128(one);
    v = _mm_shuffle_epi8(v, low_word);
    v = _mm_shuffle_epi8(v, low_word);
    // Subtracts neighbouring words, 1 - 1, so the expected value is 0 and not 1 as in the probes
    // above.
    v = _mm_hsub_epi16(v, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f.scratch), v);
    std::int32_t first;
    std::memcpy(&first, f.scratch, 4);
    return first == 0;
}

__attribute__((target("sse2"), noinline)) bool probe_sse2_shuffle(cpu_features&) {
    int value = 42;
    __asm__ volatile("" : "+r"(value));
    const __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(value), 0);
    // Reads the lane straight from the register, without using scratch.
    return _mm_cvtsi128_si32(v) == 42;
}

__attribute__((target("sse2"), noinline)) bool probe_sse2_compare(cpu_features& f) {
    int two = 2, one = 1;
    __asm__ volatile("" : "+r"(two), "+r"(one));
    const __m128i v = _mm_cmpgt_epi32(_mm_set1_epi32(two), _mm_set1_epi32(one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f.scratch), v);
    std::uint32_t first;
    std::memcpy(&first, f.scratch, 4);
    // A true comparison sets all bits of the lane; 2 > 1 holds.
    return first == 0xFFFFFFFFu;
}

__attribute__((target("avx"), noinline)) bool probe_avx(cpu_features& f) {
    float one = 1.0f;
    __asm__ volatile("" : "+m"(one));
    const __m256 v = _mm256_broadcast_ss(&one);
    _mm256_storeu_ps(reinterpret_cast<float*>(f.scratch), v);
    float first;
    std::memcpy(&first, f.scratch, 4);
    return first == 1.0f;
}

__attribute__((target("avx2"), noinline)) bool probe_avx2(cpu_features& f) {
    int minus_one = -1;
    __asm__ volatile("" : "+r"(minus_one));
    __m256i v = _mm256_broadcastd_epi32(_mm_cvtsi32_si128(minus_one));
    // Both the integer broadcast from a register and the 256-bit absolute value need AVX2; -1 must
    // come back as 1.
    v = _mm256_abs_epi32(v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f.scratch), v);
    std::int32_t first;
    std::memcpy(&first, f.scratch, 4);
    return first == 1;
}

cpu_features& mutable_instance() {
    // C++ makes concurrent first callers wait for this initialiser. Nothing that detect() runs may
    // call instance(), because that would re-enter the initialisation; the probes therefore get
    // the record as a parameter.
    static cpu_features features = [] {
        cpu_features f;
        f.detect();
        return f;
    }();
    return features;
}

// Remembers the avx2 flag as it is at the first call, so that call has to come before the flag is
// overridden.
bool probed_avx2() {
    static const bool value = mutable_instance().avx2;
    return value;
}

// Four lanes holding 1 give "0x01000000" four times, separated by commas, then " 1,1,1,1", because
// x86 stores the low byte first.
std::string lanes_text(const unsigned char* bytes, int lanes) {
    std::string text;
    char buf[16];
    for (int i = 0; i < lanes; ++i) {
        text += i == 0 ? "0x" : ",0x";
        for (int j = 0; j < 4; ++j) {
            std::snprintf(buf, sizeof buf, "%02X", bytes[i * 4 + j]);
            text += buf;
        }
    }
    text += " ";
    for (int i = 0; i < lanes; ++i) {
        std::uint32_t lane;
        std::memcpy(&lane, bytes + i * 4, 4);
        if (i > 0) text += ",";
        std::snprintf(buf, sizeof buf, "%u", lane);
        text += buf;
    }
    return text;
}

}  // namespace

void cpu_features::detect() {
    sse = sse2 = sse3 = ssse3 = sse2_shuffle = sse2_compare = avx = avx2 = false;
    const bool os_avx = cpuid_info::instance().os_avx;
    // The order must match the assignments from results below, and the two AVX probes must stay
    // last, since a count of 6 leaves them out.
    static const instruction_probe probes[8] = {probe_sse,          probe_sse2,         probe_sse3, probe_ssse3,
                                                probe_sse2_shuffle, probe_sse2_compare, probe_avx,  probe_avx2};
    // Starts as all false, so AVX probes that are not run count as unsupported.
    bool results[8] = {};
    run_guarded_probes(probes, os_avx ? 8 : 6, *this, results);
    sse = results[0];
    sse2 = results[1];
    sse3 = results[2];
    ssse3 = results[3];
    sse2_shuffle = results[4];
    sse2_compare = results[5];
    avx = results[6];
    avx2 = results[7];
}

const cpu_features& cpu_features::instance() { return mutable_instance(); }

void cpu_features::force_sse2_for_testing(bool force) {
    // Must come before the write below. Otherwise a first call with force true would remember
    // false, and a later call with false could not bring AVX2 back.
    const bool probed = probed_avx2();
    mutable_instance().avx2 = force ? false : probed;
}

std::string simd_text(const __m128i& value) {
    unsigned char bytes[16];
    std::memcpy(bytes, &value, sizeof bytes);
    return lanes_text(bytes, 4);
}

// The labelled form ends in a blank, so several values can be joined on one line.
std::string simd_text(const std::string& label, const __m128i& value) { return label + ": " + simd_text(value) + " "; }

void simd_print(const __m128i& value) { std::cout << simd_text(value) << std::endl; }

std::string simd_text(const __m256i& value) {
    unsigned char bytes[32];
    std::memcpy(bytes, &value, sizeof bytes);
    return lanes_text(bytes, 8);
}

std::string simd_text(const std::string& label, const __m256i& value) { return label + ": " + simd_text(value) + " "; }

void simd_print(const __m256i& value) { std::cout << simd_text(value) << std::endl; }

}  // namespace kv
