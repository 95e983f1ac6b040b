#pragma once

#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include "keying_engine.h"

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

/// The block photo: a second scene, for the stain and subject searches, whose features lie on known rows.
/// Geometry of the synthetic photo, as fractions of its size so that any size shows the same scene.
struct block_photo_layout {
    QRect subject;  ///< opaque grey block
    QPoint speck;   ///< grey pixels in the backdrop: a speck of `speck_pixels` in a row
    int speck_pixels;
    QPoint hole;  ///< green pixels in the subject: a hole of `hole_pixels` in a row
    int hole_pixels;
};

block_photo_layout layout_of(int w, int h);

/// Fills a 32-bit photo: green backdrop with a gradient and noise, a grey subject with a soft left edge and a
/// green cast (spill) near it, fine hair lines above it, a speck and a hole of known sizes.
void paint_photo(keying_engine::image_photo& photo, unsigned seed = 1);

/// A plain key-colour backdrop with one subject rectangle of one colour: every pixel inside `subject` is
/// `subject_colour`, every other one `backdrop`, so a keyed result can be checked pixel by pixel.
struct key_colour_photo {
    QImage image;  ///< ARGB32, opaque
    QRect subject;
    QRgb backdrop;
    QRgb subject_colour;
};

/// key: 1 red, 2 green, 3 blue backdrop. An empty subject takes the middle half of the photo.
key_colour_photo make_key_colour_photo(int width, int height, int key = 2, QRect subject = QRect());

/// Writes photo through FreeImage, pixels only, in the format named ("JPEG" at quality 100, "PNG", "TIFF").
/// False when the write fails.
bool save_photo(const QImage& photo, const QString& path, const QString& format);

/// A JPEG of a few hundred bytes (16 x 16 pixels of the backdrop's green, progressive or baseline) whose start of
/// frame claims width x height pixels: its header names a picture its data never fill.
QByteArray claiming_jpeg(bool progressive, quint16 width, quint16 height);

/// Writes tags into the file in place with the real exiftool, each assignment as exiftool takes it on its
/// command line (for instance "-Orientation#=6"). False when the tool is missing or reports a failure.
bool write_tags_with_exiftool(const QString& path, const QStringList& assignments);

}  // namespace kv_test
