#pragma once

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "files/brush_file.h"
#include "files/brush_packet.h"

namespace brush_test {

using plane = brush_file::plane;

inline unsigned char* bytes(plane& p) { return reinterpret_cast<unsigned char*>(p.bits()); }
inline const unsigned char* bytes(const plane& p) { return reinterpret_cast<const unsigned char*>(p.bits()); }

/// A plane of w x h whose value at (x, y) is x * step + y, wrapped to a byte.
inline plane ramp(int w, int h, int step) {
    plane p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bytes(p)[y * w + x] = static_cast<unsigned char>((x * step + y) & 0xFF);
    return p;
}

inline bool same_pixels(const plane& a, const plane& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    return std::memcmp(bytes(a), bytes(b), std::size_t(a.width()) * std::size_t(a.height())) == 0;
}

/// A file's bytes and modification time: a file that was left alone keeps both.
struct file_state {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const file_state& o) const { return bytes == o.bytes && modified == o.modified; }
};

inline file_state state_of(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return {f.readAll(), QFileInfo(path).lastModified()};
}

/// A preview-sized PNG: a colour ramp, optionally with a text chunk in it.
inline std::string preview_png(int width = 75, int height = 37, const char* text = nullptr) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x * 3, y * 5, 200, x == 0 ? 0 : 255));
    if (text) image.setText(QStringLiteral("Comment"), QString::fromLatin1(text));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

/// Settings in which every value differs from the defaults.
inline brush_packet::brush_settings every_value() {
    brush_packet::brush_settings s;
    s.shrink_mask = true;
    s.auto_optimize = true;
    s.background_type = 3;
    s.chromakey_color = 3;
    s.mask_blur_alt = true;
    s.artificial_shadow = true;
    s.lut_on = false;
    s.mask_shift_x = -7;
    s.mask_shift_y = 12;
    s.shrink_rect = QRectF(10, 20, 300, 200);
    s.offset_x = -40;
    s.offset_y = 55;
    s.background_blur = 123456;
    s.recover_colors = 17;
    s.desaturate_key = -3;
    s.lut_intensity = 80;
    s.rotation_millidegrees = 2500;
    s.black_manual = 0.125f;
    s.white_manual = 0.875f;
    s.midrange = 0.375f;
    s.scale = 1.5f;
    s.stain_remover = 2.5f;
    s.hole_remover = 3.25f;
    s.mask_blur = 4.75f;
    s.mask_enlarge = -1.5f;
    s.shadow_blur = 12.0f;
    s.shadow_strength = 0.625f;
    s.shadow_vertical_offset = -8.0f;
    s.background_path = QString::fromUtf8("/backgrounds/Ström \xF0\x9F\x8C\x8A.jpg");
    s.lut_path = QStringLiteral("/luts/warm.cube");
    s.preview_png = preview_png();
    s.polygons = {{true, {{0.25, 0.5}, {0.75, 0.5}, {0.5, 0.125}}}, {false, {{-0.5, 1.5}, {0.0, 0.0}}}};
    return s;
}

/// Compares every packet value of two settings (the decoded preview image is left out).
inline void expect_same_values(const brush_packet::brush_settings& a, const brush_packet::brush_settings& b) {
    EXPECT_EQ(brush_packet::make_packet(a).serialize(false), brush_packet::make_packet(b).serialize(false));
    EXPECT_EQ(a.shrink_rect, b.shrink_rect);
    EXPECT_EQ(a.polygons, b.polygons);
    EXPECT_EQ(a.background_path, b.background_path);
    EXPECT_EQ(a.preview_png, b.preview_png);
}

}  // namespace brush_test
