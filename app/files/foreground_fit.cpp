/*
 * Picks the fit by comparing the photo's width and height ratios to the background; scale 1 means
 * the photo fills the background's width.
 */
#include "files/foreground_fit.h"

foreground_fit fit_foreground(int pw, int ph, int bw, int bh) {
    foreground_fit fit;
    const float across = float(pw) / float(bw);
    const float down = float(ph) / float(bh);
    const float widen = float(bw) / float(pw);
    if (across < down) {
        fit.scale = across / down;
        // A 100 × 200 photo on 400 × 200 gets scale 0.25 and offset 200 - 50 = 150.
        fit.offset_x = int(float(bw / 2) - float(pw) * fit.scale * widen * 0.5f);
    } else {
        fit.offset_y = int(float(bh / 2) - float(ph) * widen * 0.5f);
    }
    return fit;
}
