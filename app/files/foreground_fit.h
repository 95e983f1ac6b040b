#pragma once

/// Where the photo goes when a background is loaded with fitting asked for: the scale of the foreground and
/// its offset in background pixels.
struct foreground_fit {
    float scale = 1.0f;
    int offset_x = 0;
    int offset_y = 0;
};

/// Fits a photo of pw × ph into a background of bw × bh: a relatively taller photo is scaled to the
/// background's height and centred across; any other keeps scale 1, fills the width and is centred down.
/// The halves of the background are integer halves; the offsets are truncated. All sizes must be positive.
foreground_fit fit_foreground(int pw, int ph, int bw, int bh);
