#pragma once

// The transforms time their work with kv::profiling_timer of the core layer. Until that layer provides it
// in this build, a silent stand-in with the same constructor keeps the members compiling.
#if __has_include(<kv/profiling_timer.h>)
#include <kv/profiling_timer.h>
namespace kv {
using transform_timer = profiling_timer;
}
#else
#include <cstdint>
#include <string>
namespace kv {
struct transform_timer {
    explicit transform_timer(const std::string&, bool = true, std::uint64_t = 0) {}
};
}  // namespace kv
#endif
