#include "synthetic_photo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kv_test {

namespace {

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

green_screen_photo make_green_screen_photo(int width, int height, bool high_diversity, unsigned seed) {
    green_screen_photo p;
    p.image = QImage(width, height, QImage::Format_ARGB32);
    p.subject_centre = QPoint(width / 2, height * 5 / 8);
    p.subject_radius_x = width / 5;
    p.subject_radius_y = height / 4;
    p.soft_edge = std::max(2, width / 80);

    auto backdrop = [&](int x, int y) {
        const int noise = int(hash(std::uint32_t(x), std::uint32_t(y), seed) % 13) - 6;
        const int gx = 40 * x / std::max(1, width - 1), gy = 30 * y / std::max(1, height - 1);
        // Every backdrop pixel keys to a raw value of about 125 ... 140 (green excess over red and blue).
        return std::array<int, 3>{{35 + gy / 3 + noise, 175 + gx / 4 - gy / 4 + noise, 45 + gx / 3 + noise}};
    };
    auto subject = [&](int x, int y) {
        int r = 190 - (y - p.subject_centre.y()) / 8, g = 140, b = 115;
        if (high_diversity) {
            const std::uint32_t h = hash(std::uint32_t(x), std::uint32_t(y), seed + 17);
            r += int(h % 61) - 30;
            g += int((h >> 8) % 61) - 30;
            b += int((h >> 16) % 61) - 30;
        } else {
            // Bands of a few flat colours.
            const int band = ((x / 16) + (y / 16)) % 3;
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
            double cover = d <= 1.0 ? 1.0 : 0.0;
            if (x > cx && outside_px > 0 && outside_px < p.soft_edge) cover = 1.0 - outside_px / p.soft_edge;
            if (cover <= 0.0) {
                row[x] = rgb(bg[0], bg[1], bg[2]);
                continue;
            }
            auto fg = subject(x, y);
            // Spill on the rim: the backdrop's green bleeds into the outer tenth of the subject.
            if (d > 0.9) fg[1] += int((d - 0.9) * 400.0);
            row[x] = rgb(int(fg[0] * cover + bg[0] * (1 - cover)), int(fg[1] * cover + bg[1] * (1 - cover)),
                         int(fg[2] * cover + bg[2] * (1 - cover)));
        }
    }

    // Hair: dark one-pixel vertical lines rising from the subject's top.
    const int top = p.subject_centre.y() - p.subject_radius_y;
    for (int i = 0; i < 5; ++i) {
        const int x = p.subject_centre.x() - p.subject_radius_x / 3 + i * p.subject_radius_x / 6;
        const int length = std::max(4, height / 10);
        const QRect line(x, std::max(0, top - length), 1, length + 2);
        p.hair.push_back(line);
        for (int y = line.top(); y <= line.bottom(); ++y) p.image.setPixel(x, y, rgb(70, 55, 40));
    }

    const int sizes[] = {1, 2, 3, 5, 8};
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
                const auto bg = backdrop(hole.x() + x, hole.y() + y);
                p.image.setPixel(hole.x() + x, hole.y() + y, rgb(bg[0], bg[1], bg[2]));
            }
    }
    return p;
}

}  // namespace kv_test
