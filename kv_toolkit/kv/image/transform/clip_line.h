#pragma once

namespace kv {

/// Region code of (x, y) against the rectangle of columns 0..xmax and rows 0..ymax (both inclusive):
/// 1 when x < 0, else 2 when x > xmax; plus 4 when y < 0, else 8 when y > ymax; 0 inside. Any thread.
int clip_outcode(int x, int y, int xmax, int ymax);

/// Clips the segment (x1, y1)-(x2, y2) in place to the rectangle 0..xmax, 0..ymax (inclusive; the drawing
/// members pass width - 1 and height - 1), the Cohen-Sutherland way: each step moves one end point onto the
/// edge it lies beyond, the crossing computed in single precision and truncated toward zero. Returns true when
/// no part of the segment lies inside (draw nothing; the end points may then hold partly clipped values), false
/// when both end points, moved or not, lie inside. Allocates nothing; any thread.
bool clip_line(int& x1, int& y1, int& x2, int& y2, int xmax, int ymax);

}  // namespace kv
