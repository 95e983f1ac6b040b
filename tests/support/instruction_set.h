#pragma once

#include <kv/cpu_features.h>

namespace kv_test {

/// True when this processor runs the AVX2 builds.
inline bool has_avx2() { return __builtin_cpu_supports("avx2"); }

/// Runs the SSE2 builds while alive (force_sse2 true) or the probe's choice; puts the probe's choice back.
class instruction_set_scope {
public:
    explicit instruction_set_scope(bool force_sse2) { kv::cpu_features::force_sse2_for_testing(force_sse2); }
    ~instruction_set_scope() { kv::cpu_features::force_sse2_for_testing(false); }
    instruction_set_scope(const instruction_set_scope&) = delete;
    instruction_set_scope& operator=(const instruction_set_scope&) = delete;
};

}  // namespace kv_test
