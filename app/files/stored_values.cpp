/*
 * Turns stored settings variants into numbers, points and colours that stay within given bounds.
 * The numeric readers start from number_of, directly or through whole, and differ in what they do
 * with an outlying value: some clamp it, others give the fallback.
 */
#include "files/stored_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stored_values {
namespace {

// The stored value as a finite number, when it is one.
bool number_of(const QVariant& stored, double& out) {
    if (!stored.isValid() || stored.isNull()) return false;
    bool ok = false;
    const double v = stored.toDouble(&ok);
    // Text such as "nan" or "inf" converts with ok true, so finiteness is checked apart.
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

int whole(const QVariant& stored, int fallback, int low, int high) {
    double v = 0;
    if (!number_of(stored, v)) return fallback;
    // Clamped before the cast, since converting a double beyond int's range is undefined: with
    // bounds 0 and 100, 1e12 gives 100 and 7.9 gives 7.
    return int(std::trunc(std::clamp(v, double(low), double(high))));
}

int choice(const QVariant& stored, int fallback, int low, int high) {
    double v = 0;
    if (!number_of(stored, v) || v != std::trunc(v) || v < low || v > high) return fallback;
    return int(v);
}

int background_type(const QVariant& stored) {
    double v = 0;
    if (!number_of(stored, v) || v != std::trunc(v)) return 0;
    // Whole numbers outside 0 to 2 all become 3, so -1 and 7 do, while 1.5 has already given 0.
    return v >= 0 && v <= 2 ? int(v) : 3;
}

double real(const QVariant& stored, double fallback, double low, double high) {
    double v = 0;
    if (!number_of(stored, v)) return fallback;
    return std::clamp(v, low, high);
}

double real_within(const QVariant& stored, double fallback, double low, double high) {
    double v = 0;
    if (!number_of(stored, v) || v < low || v > high) return fallback;
    return v;
}

std::int64_t megabytes(const QVariant& stored) {
    // Widened before multiplying: 4096 times 1048576 is already too large for a 32-bit int.
    return std::int64_t(whole(stored, 0, 0, std::numeric_limits<int>::max())) * 1048576;
}

QPointF point(const QVariant& stored, QPointF fallback, double limit) {
    if (!stored.canConvert<QPointF>()) return fallback;
    const QPointF p = stored.toPointF();
    const auto sane = [limit](double c) { return std::isfinite(c) && std::fabs(c) <= limit; };
    return sane(p.x()) && sane(p.y()) ? p : fallback;
}

unsigned argb(const QVariant& stored, unsigned fallback) {
    double v = 0;
    if (!number_of(stored, v) || v != std::trunc(v) || v < 0 || v > 4294967295.0) return fallback;
    return unsigned(v);
}

}  // namespace stored_values
