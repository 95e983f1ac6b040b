#pragma once

#include <string>

namespace kv {

/// Process-wide switches shared across distant parts of the program; never persisted.
/// Any thread may call; each store has its own mutex and never touches the other.
struct global_flags {
    static bool get(const std::string& key, bool default_value);
    static void set(const std::string& key, bool value);
    static void erase(const std::string& key);
};

/// Process-wide integer overrides ("custom_core_count"); same rules as `global_flags`.
struct global_ints {
    static int get(const std::string& key, int default_value);
    static void set(const std::string& key, int value);
    static void erase(const std::string& key);
};

}  // namespace kv
