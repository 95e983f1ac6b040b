#include "kv/image/transform/clip_line.h"

#include <cmath>
#include <cstdint>

namespace kv {

namespace {

// The crossing lies between the two end points, but single precision may round it just past the int range
// for end points near its limits; converting such a float would be undefined.
int truncate_to_int(float v) {
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return static_cast<int>(v);
}

// Differences of two ints can leave the int range; the float of the exact difference is what the
// arithmetic wants.
float difference(int a, int b) { return static_cast<float>(std::int64_t(a) - std::int64_t(b)); }

}  // namespace

int clip_outcode(int x, int y, int xmax, int ymax) {
    int code = 0;
    if (x < 0)
        code |= 1;
    else if (x > xmax)
        code |= 2;
    if (y < 0)
        code |= 4;
    else if (y > ymax)
        code |= 8;
    return code;
}

bool clip_line(int& x1, int& y1, int& x2, int& y2, int xmax, int ymax) {
    int c1 = clip_outcode(x1, y1, xmax, ymax);
    int c2 = clip_outcode(x2, y2, xmax, ymax);
    // Every step clears one edge bit of one end point, so eight steps always decide; the bound only guards
    // against rounding of extreme coordinates putting a point back beyond an edge it had left.
    for (int steps = 0; steps < 16; ++steps) {
        if ((c1 | c2) == 0) return false;
        if ((c1 & c2) != 0) return true;
        const bool first = c1 != 0;
        const int c = first ? c1 : c2;
        const float dx = difference(x2, x1);
        const float dy = difference(y2, y1);
        int x, y;
        if (c & 8) {
            y = ymax;
            x = truncate_to_int(difference(ymax, y1) * dx / dy + static_cast<float>(x1));
        } else if (c & 4) {
            y = 0;
            x = truncate_to_int(difference(0, y1) * dx / dy + static_cast<float>(x1));
        } else if (c & 2) {
            x = xmax;
            y = truncate_to_int(dy * difference(xmax, x1) / dx + static_cast<float>(y1));
        } else {
            x = 0;
            y = truncate_to_int(dy * difference(0, x1) / dx + static_cast<float>(y1));
        }
        if (first) {
            x1 = x;
            y1 = y;
            c1 = clip_outcode(x1, y1, xmax, ymax);
        } else {
            x2 = x;
            y2 = y;
            c2 = clip_outcode(x2, y2, xmax, ymax);
        }
    }
    return true;
}

}  // namespace kv
