#pragma once

#include <string>

namespace kv {

/// Reads a number written with either decimal mark, with or without digit grouping, as people
/// type them ("1,5", "1.234,5", "1,000,000", "0.5-", "1.5e3"). The rightmost separator is the
/// decimal mark unless the same separator occurs twice, which makes it a grouping mark. Blanks,
/// "+" and letters are ignored. Returns fallback when the text holds no digit (and no exponent).
/// Never fails; huge digit runs give infinity, never NaN. Independent of the locale.
double parse_real_lenient(const std::string& text, double fallback);

/// Copy of text with the ASCII letters A to Z turned into a to z; every other byte unchanged.
std::string text_to_lower(const std::string& text);

}  // namespace kv
