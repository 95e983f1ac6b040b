#pragma once

#include <kv/core/global_flags.h>
#include <kv/image/cpu/cpu_features.h>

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

/// Sets "custom_core_count" (the stripe and worker count) for the life of the object, then removes it again.
class core_count {
public:
    explicit core_count(int n) { kv::global_ints::set("custom_core_count", n); }
    ~core_count() { kv::global_ints::erase("custom_core_count"); }
    core_count(const core_count&) = delete;
    core_count& operator=(const core_count&) = delete;
};

}  // namespace kv_test
