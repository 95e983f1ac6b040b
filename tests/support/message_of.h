#pragma once

#include <functional>
#include <string>

#include <kv/core/exception.h>

namespace kv_test {

/// What f throws, as "kv::exception: <what>" or "string: <text>", or "nothing".
inline std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const kv::exception& e) {
        return std::string("kv::exception: ") + e.what();
    } catch (const std::string& s) {
        return "string: " + s;
    }
    return "nothing";
}

}  // namespace kv_test
