#include "kv/image/transform/transform_rotate_rows.h"

#include <cmath>

namespace kv {

float rotate_radians(float degrees) { return float(double(degrees / 180.0f) * 3.141592653589793); }

rotate_mapping make_rotate_mapping(float radians, int width, int height) {
    rotate_mapping m;
    // Double-precision cosine and sine of the float angle, rounded once to float.
    m.c = float(std::cos(double(radians)));
    m.s = float(std::sin(double(radians)));
    m.cx = float(width) * 0.5f;
    m.cy = float(height) * 0.5f;
    return m;
}

}  // namespace kv
