#pragma once

#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>

namespace kv_test {

/// A green-screen photo made in code, and where its features lie.
struct green_screen_photo {
    QImage image;  ///< ARGB32, opaque
    QPoint subject_centre;
    int subject_radius_x = 0;
    int subject_radius_y = 0;
    int soft_edge = 0;          ///< width in pixels of the soft (blended) edge on the subject's right side
    std::vector<QRect> specks;  ///< dark specks in the backdrop, squares of 1, 2, 3, 5 and 8 pixels
    std::vector<QRect> holes;   ///< backdrop-coloured holes inside the subject, same sizes
    std::vector<QRect> hair;    ///< one-pixel hair lines above the subject (vertical)
};

/// Backdrop: a green gradient with noise; subject: an ellipse of warm colours with a hard left edge and a soft
/// right edge, green spill on its rim; hair lines, specks and holes of known sizes. high_diversity adds strong
/// per-pixel noise to the subject, so that nearly every pixel has a colour of its own; otherwise the subject
/// holds few distinct colours. Deterministic for a given seed. Sizes from 64 × 48 up.
green_screen_photo make_green_screen_photo(int width, int height, bool high_diversity = false, unsigned seed = 1);

}  // namespace kv_test
