#pragma once

namespace kv {

/// Consistency check of the image code. Does nothing when condition holds; otherwise throws, by value,
/// a std::string "assert \"<expression>\" failed at <file>:<line> in <function>\n". Nothing in the
/// image core catches it: it travels to whoever called the image operation. Any thread.
void toolkit_assert(bool condition, const char* file, int line, const char* function, const char* expression);

}  // namespace kv

/// Checks expr with kv::toolkit_assert, naming the source file, line, full function signature and the
/// expression as written.
#define KV_TOOLKIT_ASSERT(expr) \
    ::kv::toolkit_assert(static_cast<bool>(expr), __FILE__, __LINE__, __PRETTY_FUNCTION__, #expr)
