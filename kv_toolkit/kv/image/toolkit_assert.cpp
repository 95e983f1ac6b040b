/*
 * Turns a failed check into a thrown std::string, which handlers for std::exception do not catch;
 * null text arguments are replaced by empty strings.
 */
#include "kv/image/toolkit_assert.h"

#include <string>

namespace kv {

void toolkit_assert(bool condition, const char* file, int line, const char* function, const char* expression) {
    if (condition) return;
    std::string text = "assert \"";
    text += expression ? expression : "";
    text += "\" failed at ";
    text += file ? file : "";
    text += ":";
    text += std::to_string(line);
    text += " in ";
    text += function ? function : "";
    text += "\n";
    throw text;
}

}  // namespace kv
