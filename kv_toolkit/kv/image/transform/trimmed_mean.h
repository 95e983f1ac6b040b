#pragma once

#include <vector>

namespace kv {

/// Robust mean of values: sorts its own copy ascending and, with n values and a = n / 4 (integer division),
/// returns the single-precision sum of the sorted values at positions a .. 3a - 1, added in ascending order
/// from 0, divided by 2a. Fewer than four values have no middle half: their plain mean (sum in order / n) is
/// returned, and 0 for no value, so the result is never NaN for finite values. Values must not be NaN (they
/// would break the sort's ordering). Any thread.
float trimmed_mean(std::vector<float> values);

}  // namespace kv
