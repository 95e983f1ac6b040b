/*
 * Checks what is known about the processor from two sources, the CPUID record and probes that run
 * instructions under a guard, against the compiler's builtins, and then the text forms of the
 * report and of SIMD registers. Two things here are shared by the whole process: the feature
 * record, which can be forced down to SSE2, and the handler for SIGILL. The tests that change them
 * put them back, because later tests in the same run depend on both.
 */
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/cpu/cpu_features.h>
#include <kv/image/cpu/cpuid_info.h>

namespace {

// Each row sets a field of the record beside the builtin's answer, so the test holds on processors
// with and without the feature, and a failure names the row.
TEST(cpuid_info, agrees_with_the_compiler_builtins) {
    __builtin_cpu_init();
    const kv::cpuid_info& i = kv::cpuid_info::instance();
    struct row {
        const char* name;
        bool ours;
        bool builtin;
    };
    const row table[] = {
        {"sse", i.sse, bool(__builtin_cpu_supports("sse"))},
        {"sse2", i.sse2, bool(__builtin_cpu_supports("sse2"))},
        {"sse3", i.sse3, bool(__builtin_cpu_supports("sse3"))},
        {"ssse3", i.ssse3, bool(__builtin_cpu_supports("ssse3"))},
        {"sse4.1", i.sse41, bool(__builtin_cpu_supports("sse4.1"))},
        {"sse4.2", i.sse42, bool(__builtin_cpu_supports("sse4.2"))},
        {"fma", i.fma3, bool(__builtin_cpu_supports("fma"))},
        {"bmi", i.bmi1, bool(__builtin_cpu_supports("bmi"))},
        {"bmi2", i.bmi2, bool(__builtin_cpu_supports("bmi2"))},
        {"avx512f", i.avx512_f, bool(__builtin_cpu_supports("avx512f"))},
        {"intel", i.intel, bool(__builtin_cpu_is("intel"))},
        {"amd", i.amd, bool(__builtin_cpu_is("amd"))},
    };
    for (const row& r : table) EXPECT_EQ(r.ours, r.builtin) << r.name;
    // The builtins report AVX and AVX2 only when the operating system saves the AVX state.
    EXPECT_EQ(i.avx && i.os_avx, bool(__builtin_cpu_supports("avx")));
    // The record keeps what the processor can do apart from what the system supports. Code that is
    // about to run AVX instructions has to look at both fields, since avx alone can be true where
    // the registers are not saved.
    EXPECT_EQ(i.avx2 && i.os_avx, bool(__builtin_cpu_supports("avx2")));
    EXPECT_TRUE(i.os_64bit);
    EXPECT_TRUE(i.x64);
}

// Unlike the CPUID record, this avx needs no second field: it is compared directly with the
// builtin, which already takes the operating system into account.
TEST(cpu_features, probes_agree_with_the_processor) {
    __builtin_cpu_init();
    const kv::cpu_features& f = kv::cpu_features::instance();
    EXPECT_TRUE(f.sse);
    EXPECT_TRUE(f.sse2);
    EXPECT_TRUE(f.sse2_shuffle);
    EXPECT_TRUE(f.sse2_compare);
    EXPECT_EQ(f.sse3, bool(__builtin_cpu_supports("sse3")));
    EXPECT_EQ(f.ssse3, bool(__builtin_cpu_supports("ssse3")));
    EXPECT_EQ(f.avx, bool(__builtin_cpu_supports("avx")));
    EXPECT_EQ(f.avx2, bool(__builtin_cpu_supports("avx2")));
}

// The override shows in what instance() returns at once and is undone without a trace, so avx2
// must come back as it was first found. Left on, it would keep the tests that follow on the SSE2
// build.
TEST(cpu_features, test_override_forces_the_sse2_build) {
    const bool probed = kv::cpu_features::instance().avx2;
    kv::cpu_features::force_sse2_for_testing(true);
    EXPECT_FALSE(kv::cpu_features::instance().avx2);
    kv::cpu_features::force_sse2_for_testing(false);
    EXPECT_EQ(kv::cpu_features::instance().avx2, probed);
}

// ud2 is defined to raise an invalid opcode, which arrives as SIGILL, so the return is not
// reached. It stands for an instruction the processor lacks.
bool illegal_instruction(kv::cpu_features&) {
    __asm__ volatile("ud2");
    return true;
}

// Writes into the record it is given, as a probe whose instructions work.
bool fine(kv::cpu_features& f) {
    f.scratch[0] = 1;
    return true;
}

// A volatile sig_atomic_t is what a signal handler may write portably. The count has to stay 0,
// since the traps must go to the guard's handler and not to this one.
volatile sig_atomic_t own_handler_calls = 0;
void own_handler(int) { own_handler_calls = own_handler_calls + 1; }

// A trapping probe must give false and let the next one run: the good probe stands between two bad
// ones. The second round shows that the guard works again after it has caught signals, which would
// fail if SIGILL stayed blocked or the handler were lost.
TEST(cpu_features, a_trapping_probe_is_survived_and_the_previous_handler_restored) {
    struct sigaction own {};
    own.sa_handler = &own_handler;
    sigemptyset(&own.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGILL, &own, &saved), 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const kv::instruction_probe probes[] = {illegal_instruction, fine, illegal_instruction};
        // Each starts as the opposite of what is expected, so a result that was not written fails.
        bool results[3] = {true, false, true};
        kv::cpu_features record;
        testing::internal::CaptureStdout();
        kv::run_guarded_probes(probes, 3, record, results);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(results[0]);
        EXPECT_TRUE(results[1]);
        EXPECT_FALSE(results[2]);
        // SIGILL is signal 4 on Linux; there is one line for each of the two traps and none for
        // the good probe.
        EXPECT_EQ(out, "SIGNAL 4\nSIGNAL 4\n");

        struct sigaction now {};
        // A null new action only asks for the handler in place, without changing it.
        ASSERT_EQ(sigaction(SIGILL, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, &own_handler);
    }
    EXPECT_EQ(own_handler_calls, 0);
    sigaction(SIGILL, &saved, nullptr);
}

// Headings and their positions are fixed, while most values depend on the machine, so only those
// true of any x86-64 processor are compared. Adding a field moves the numbers of all lines after
// it.
TEST(cpuid_info, report_lists_every_field_in_its_section) {
    testing::internal::CaptureStdout();
    kv::cpuid_info::print_report();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 53u);
    EXPECT_EQ(lines[0], "CPU Vendor:");
    EXPECT_EQ(lines[4], "OS Features:");
    EXPECT_EQ(lines[5], "    64-bit      = Yes");
    EXPECT_EQ(lines[9], "Hardware Features:");
    EXPECT_EQ(lines[20], "SIMD: 128-bit");
    EXPECT_EQ(lines[22], "    SSE2        = Yes");
    EXPECT_EQ(lines[31], "SIMD: 256-bit");
    EXPECT_EQ(lines[38], "SIMD: 512-bit");
    EXPECT_EQ(lines[49], "Summary:");
    // Found at position 0, so the line begins with this text; the answer after it is left open.
    EXPECT_EQ(lines[50].rfind("    Safe to use AVX:     ", 0), 0u);
    // getline gives no extra line for a final newline, so this is an empty line that the report
    // prints itself.
    EXPECT_EQ(lines[52], "");
}

// The hex part shows the bytes in memory order, lowest first, so 0x01020304 appears as 0x04030201,
// while the decimal part gives the lane's value, 16909060. _mm_set_epi32 takes the highest lane
// first, so its last argument is printed first. The form with a label also ends in a space.
TEST(simd_text, dumps_lanes_in_hex_and_decimal) {
    const __m128i v = _mm_set_epi32(4, 3, 0x01020304, 0xFFFFFFFF);
    EXPECT_EQ(kv::simd_text(v), "0xFFFFFFFF,0x04030201,0x03000000,0x04000000 4294967295,16909060,3,4");
    EXPECT_EQ(kv::simd_text("v", v), "v: 0xFFFFFFFF,0x04030201,0x03000000,0x04000000 4294967295,16909060,3,4 ");
    __m256i w;
    const unsigned int lanes[8] = {1, 2, 3, 4, 5, 6, 7, 0x80};
    std::memcpy(&w, lanes, sizeof w);
    EXPECT_EQ(kv::simd_text(w),
              "0x01000000,0x02000000,0x03000000,0x04000000,0x05000000,0x06000000,0x07000000,0x80000000 "
              "1,2,3,4,5,6,7,128");
}

}  // namespace
