/*
 * Paints photos whose subject, holes, specks and hair lie at computed places, and writes image
 * files for tests. The painted pixels depend only on the arguments, with noise from a coordinate
 * hash or a seeded generator, so equal calls give equal pictures. make_green_screen_photo returns
 * its geometry with the image, while paint_photo takes its own from layout_of, which a caller can
 * ask for the same places. claiming_jpeg instead edits the bytes of a finished JPEG.
 */
#include "synthetic_photo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include <QBuffer>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

namespace kv_test {

namespace {

// The result depends on position and seed alone, so a pixel gets the same noise however often and
// in whatever order it is asked for. Unsigned products wrap, which is well defined.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

int clamp255(int v) { return std::min(255, std::max(0, v)); }

QRgb rgb(int r, int g, int b) { return qRgba(clamp255(r), clamp255(g), clamp255(b), 255); }

}  // namespace

// The geometry scales with the size: 800 x 600 gives centre (400, 375), radii 160 and 150 and a
// soft edge of 10 pixels. Both radii are divisors below, so width must be at least 5 and height at
// least 4.
green_screen_photo make_green_screen_photo(int width, int height, bool high_diversity, unsigned seed) {
    green_screen_photo p;
    p.image = QImage(width, height, QImage::Format_ARGB32);
    p.subject_centre = QPoint(width / 2, height * 5 / 8);
    p.subject_radius_x = width / 5;
    p.subject_radius_y = height / 4;
    p.soft_edge = std::max(2, width / 80);

    auto backdrop = [&](int x, int y) {
        // The noise runs from -6 to 6 and goes equally into all three channels, so it cancels out
        // of the green excess.
        const int noise = int(hash(std::uint32_t(x), std::uint32_t(y), seed) % 13) - 6;
        const int gx = 40 * x / std::max(1, width - 1), gy = 30 * y / std::max(1, height - 1);
        // Every backdrop pixel keys to a raw value of about 125 ... 140 (green excess over red and blue).
        return std::array<int, 3>{{35 + gy / 3 + noise, 175 + gx / 4 - gy / 4 + noise, 45 + gx / 3 + noise}};
    };
    auto subject = [&](int x, int y) {
        int r = 190 - (y - p.subject_centre.y()) / 8, g = 140, b = 115;
        if (high_diversity) {
            // One hash serves three channels through different bits, each offset from -30 to 30.
            // The shifted seed keeps this noise apart from the backdrop's.
            const std::uint32_t h = hash(std::uint32_t(x), std::uint32_t(y), seed + 17);
            r += int(h % 61) - 30;
            g += int((h >> 8) % 61) - 30;
            b += int((h >> 16) % 61) - 30;
        } else {
            // Bands of a few flat colours.
            const int band = ((x / 16) + (y / 16)) % 3;
            // Tiles of 16 x 16 pixels repeat along the diagonals, adding 0, 10 or 20 to red and 0,
            // 6 or 12 to blue.
            r += band * 10;
            b += band * 6;
        }
        return std::array<int, 3>{{r, g, b}};
    };

    const double cx = p.subject_centre.x(), cy = p.subject_centre.y();
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(p.image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto bg = backdrop(x, y);
            const double dx = (x - cx) / p.subject_radius_x, dy = (y - cy) / p.subject_radius_y;
            const double d = std::sqrt(dx * dx + dy * dy);  // 1 on the outline
            // Distance outside the outline in pixels, along x (good enough for a ramp).
            const double outside_px = (d - 1.0) * p.subject_radius_x;
            // Left of the centre the outline is hard; only the right side fades. With a soft edge
            // of 10, a pixel 4 outside the outline gets cover 0.6.
            double cover = d <= 1.0 ? 1.0 : 0.0;
            if (x > cx && outside_px > 0 && outside_px < p.soft_edge) cover = 1.0 - outside_px / p.soft_edge;
            if (cover <= 0.0) {
                row[x] = rgb(bg[0], bg[1], bg[2]);
                continue;
            }
            // The subject is also sampled outside its outline, where the fade needs a foreground
            // colour. The added green is 40 on the outline and goes on growing through the fade.
            auto fg = subject(x, y);
            // Spill on the rim: the backdrop's green bleeds into the outer tenth of the subject.
            if (d > 0.9) fg[1] += int((d - 0.9) * 400.0);
            row[x] = rgb(int(fg[0] * cover + bg[0] * (1 - cover)), int(fg[1] * cover + bg[1] * (1 - cover)),
                         int(fg[2] * cover + bg[2] * (1 - cover)));
        }
    }

    // Hair: dark one-pixel vertical lines rising from the subject's top.
    const int top = p.subject_centre.y() - p.subject_radius_y;
    // At 800 x 600 the hairs stand at x = 347, 373, 400, 427 and 453 and cover rows 165 to 226: 60
    // above the subject's top row and two from it on. QRect::bottom() is the last row inside,
    // hence <=.
    for (int i = 0; i < 5; ++i) {
        const int x = p.subject_centre.x() - p.subject_radius_x / 3 + i * p.subject_radius_x / 6;
        const int length = std::max(4, height / 10);
        const QRect line(x, std::max(0, top - length), 1, length + 2);
        p.hair.push_back(line);
        for (int y = line.top(); y <= line.bottom(); ++y) p.image.setPixel(x, y, rgb(70, 55, 40));
    }

    const int sizes[] = {1, 2, 3, 5, 8};
    // Speck i and hole i share a size. They are painted after the main pass, which would otherwise
    // cover them.
    for (int i = 0; i < 5; ++i) {
        const int s = sizes[i];
        // Specks in the backdrop's top band, holes in the subject's middle row.
        const QRect speck(width / 12 + i * width / 14, height / 10, s, s);
        const QRect hole(p.subject_centre.x() - p.subject_radius_x / 2 + i * p.subject_radius_x / 5,
                         p.subject_centre.y(), s, s);
        p.specks.push_back(speck);
        p.holes.push_back(hole);
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                p.image.setPixel(speck.x() + x, speck.y() + y, rgb(60, 50, 45));
                // Asking backdrop again at the hole's own position gives exactly the colours the
                // main pass would have put there without a subject.
                const auto bg = backdrop(hole.x() + x, hole.y() + y);
                p.image.setPixel(hole.x() + x, hole.y() + y, rgb(bg[0], bg[1], bg[2]));
            }
    }
    return p;
}

// QRect built from two points includes both corners: 100 x 100 gives a subject from (30, 20) to
// (70, 90), which is 41 x 71 pixels.
block_photo_layout layout_of(int w, int h) {
    return {QRect(QPoint(w * 3 / 10, h / 5), QPoint(w * 7 / 10, h * 9 / 10)), QPoint(w / 10, h / 10), 3,
            QPoint(w / 2, h / 2), 4};
}

void paint_photo(keying_engine::image_photo& photo, unsigned seed) {
    const int w = photo.width(), h = photo.height();
    const block_photo_layout l = layout_of(w, h);
    std::mt19937 rng(seed);
    const kv::image_access_argb32 a = photo.to_image_access_argb32();
    for (int y = 0; y < h; ++y) {
        kv::pixel_argb* row = a.data + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            // Drawn for every pixel, even where the subject or hair replaces it, so the noise
            // elsewhere does not depend on the layout.
            const int noise = int(rng() & 7);
            unsigned char r = static_cast<unsigned char>(20 + noise),
                          g = static_cast<unsigned char>(150 + 60 * x / std::max(w, 1) + noise),
                          b = static_cast<unsigned char>(30 + noise);
            if (l.subject.contains(x, y)) {
                // Only the left edge is soft. Columns 0, 1 and 2 have red and blue 60, 90, 120
                // with green 180, 174, 168; green then falls to 138 at column 7 and stays at 132
                // from column 8.
                const int edge = x - l.subject.left();
                r = b = 128;
                g = static_cast<unsigned char>(edge < 8 ? 180 - edge * 6 : 132);  // soft edge with spill
                if (edge < 3) r = b = static_cast<unsigned char>(60 + edge * 30);
            } else if (y < l.subject.top() && y > l.subject.top() - h / 20 && x % 37 == 0) {
                r = g = b = 90;  // hair
            }
            row[x] = kv::pixel_argb{b, g, r, 255};
        }
    }
    for (int i = 0; i < l.speck_pixels; ++i)
        a.data[std::size_t(l.speck.y()) * w + l.speck.x() + i] = {128, 128, 128, 255};
    for (int i = 0; i < l.hole_pixels; ++i) a.data[std::size_t(l.hole.y()) * w + l.hole.x() + i] = {30, 220, 20, 255};
}

// Key 1 gives a red backdrop, 3 a blue one and any other value green. An empty subject becomes the
// centred half: for 200 x 100, a 100 x 50 rectangle at (50, 25).
key_colour_photo make_key_colour_photo(int width, int height, int key, QRect subject) {
    key_colour_photo p;
    p.subject = subject.isEmpty() ? QRect(width / 4, height / 4, width / 2, height / 2) : subject;
    p.backdrop = key == 1 ? rgb(255, 0, 0) : key == 3 ? rgb(0, 0, 255) : rgb(0, 255, 0);
    p.subject_colour = rgb(150, 110, 140);
    p.image = QImage(width, height, QImage::Format_ARGB32);
    p.image.fill(p.backdrop);
    for (int y = p.subject.top(); y <= p.subject.bottom(); ++y)
        for (int x = p.subject.left(); x <= p.subject.right(); ++x) p.image.setPixel(x, y, p.subject_colour);
    return p;
}

bool save_photo(const QImage& photo, const QString& path, const QString& format) {
    const keying_engine::image_photo image(photo.convertToFormat(QImage::Format_ARGB32));
    // The comparison is case-sensitive: only the exact name "JPEG" passes 100, any other spelling
    // or format 0.
    return image.save(path, format, format == QLatin1String("JPEG") ? 100 : 0, 0);
}

// False covers a tool that is not installed as well as a failed run or one longer than 60 seconds.
// -overwrite_original keeps exiftool from leaving a backup copy beside the photo.
bool write_tags_with_exiftool(const QString& path, const QStringList& assignments) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (tool.isEmpty()) return false;
    QProcess run;
    run.start(tool, QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} + assignments +
                        QStringList{path});
    return run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// Encodes a real 16 x 16 picture and then changes only the size in its header, so the file claims
// width x height while its image data stays small. An empty array means that encoding failed or no
// frame marker was found.
QByteArray claiming_jpeg(bool progressive, quint16 width, quint16 height) {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(QColor(20, 180, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(small)) return QByteArray();
    // The start of frame: marker, length, precision, then height and width.
    const int frame = bytes.indexOf(progressive ? QByteArray("\xFF\xC2", 2) : QByteArray("\xFF\xC0", 2));
    if (frame < 0) return QByteArray();
    // JPEG stores both sizes high byte first: a height of 40000 (0x9C40) becomes 0x9C, 0x40.
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

}  // namespace kv_test
