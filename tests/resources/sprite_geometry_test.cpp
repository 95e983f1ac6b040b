#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

namespace {

// Fader frames as the faders draw them: frame f's source rectangle is the first one moved by f pitches.
struct fader_sprite {
    const char* path;
    QRect first_frame;
    int pitch;
    bool vertical;  // frames run rightward and the knob rises with the value, as in a vertical slider
    QRgb knob;      // the colour of the knob's body
};

constexpr QRgb knob_enabled = 0xffc4ccc9;   // rgb(196, 204, 201)
constexpr QRgb knob_disabled = 0xff646866;  // rgb(100, 104, 102)

QRect frame_rect(const fader_sprite& s, int f) {
    return s.vertical ? s.first_frame.translated(s.pitch * f, 0) : s.first_frame.translated(0, s.pitch * f);
}

TEST(sprite_geometry, fader_knob_moves_monotonically_through_121_frames_inside_each_source_rectangle) {
    const fader_sprite sprites[] = {
        {":/gui/fader/fader_small.png", {2, 10, 81, 12}, 32, false, knob_enabled},
        {":/gui/fader/fader_small_disabled.png", {2, 10, 81, 12}, 32, false, knob_disabled},
        {":/gui/fader/fader_medium_no_center_mark.png", {8, 9, 185, 22}, 40, false, knob_enabled},
        {":/gui/fader/fader_normal_center_mark.png", {10, 9, 230, 22}, 40, false, knob_enabled},
        {":/gui/fader/fader_normal_no_center_mark.png", {10, 9, 230, 22}, 40, false, knob_enabled},
        {":/gui/fader/fader_normal_center_mark_vertical.png", {9, 10, 22, 230}, 40, true, knob_enabled},
        {":/gui/fader/fader_normal_no_center_mark_vertical.png", {9, 10, 22, 230}, 40, true, knob_enabled},
    };
    for (const fader_sprite& s : sprites) {
        SCOPED_TRACE(s.path);
        const QImage sprite = QImage(QString::fromLatin1(s.path)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(sprite.isNull());
        ASSERT_TRUE(sprite.rect().contains(frame_rect(s, 120)));

        // Position of the knob along the travel, per frame: the mean of its body pixels.
        std::vector<double> position(121, 0.0);
        std::vector<int> count(121, 0);
        int outside = 0;  // drawn pixels that no frame's source rectangle holds
        for (int y = 0; y < sprite.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(sprite.constScanLine(y));
            for (int x = 0; x < sprite.width(); ++x) {
                if (qAlpha(row[x]) == 0) continue;
                const int along = s.vertical ? x : y;
                const int f = (along - (s.vertical ? s.first_frame.left() : s.first_frame.top())) / s.pitch;
                if (f < 0 || f > 120 || !frame_rect(s, f).contains(x, y)) {
                    ++outside;
                    continue;
                }
                if (row[x] == s.knob) {
                    position[f] += s.vertical ? y - frame_rect(s, f).top() : x - frame_rect(s, f).left();
                    ++count[f];
                }
            }
        }
        EXPECT_EQ(outside, 0);
        for (int f = 0; f <= 120; ++f) {
            ASSERT_GT(count[f], 0) << "no knob in frame " << f;
            position[f] /= count[f];
            if (s.vertical) position[f] = s.first_frame.height() - position[f];  // distance from the bottom
        }
        for (int f = 1; f <= 120; ++f) {
            EXPECT_GE(position[f], position[f - 1]) << "frame " << f;
        }
        const int length = s.vertical ? s.first_frame.height() : s.first_frame.width();
        EXPECT_LT(position[0], 0.15 * length);
        EXPECT_GT(position[120], 0.85 * length);
        EXPECT_NEAR(position[60], 0.5 * length, 1.0);
    }
}

TEST(sprite_geometry, dial_pointer_turns_clockwise_across_the_range_in_61_frames) {
    const QImage sprite = QImage(QStringLiteral(":/gui/poti/gui.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(sprite.isNull());
    const auto frame = [](int n) { return QRect(13, 12 + 69 * n, 56, 59); };
    ASSERT_TRUE(sprite.rect().contains(frame(60)));

    std::vector<double> angle;
    int outside = 0;
    for (int n = 0; n <= 60; ++n) {
        // The knob's centre is the middle of everything the frame draws; the pointer is its bright part.
        double cx = 0, cy = 0, weight = 0, px = 0, py = 0;
        int bright = 0;
        for (int y = frame(n).top(); y <= frame(n).bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(sprite.constScanLine(y));
            for (int x = frame(n).left(); x <= frame(n).right(); ++x) {
                const int a = qAlpha(row[x]);
                cx += a * (x + 0.5);
                cy += a * (y + 0.5);
                weight += a;
                if (a >= 128 && std::min({qRed(row[x]), qGreen(row[x]), qBlue(row[x])}) >= 180) {
                    px += x + 0.5;
                    py += y + 0.5;
                    ++bright;
                }
            }
        }
        ASSERT_GT(weight, 0) << n;
        ASSERT_GT(bright, 0) << n;
        cx /= weight;
        cy /= weight;
        double degrees = std::atan2(-(py / bright - cy), px / bright - cx) * 180.0 / M_PI;
        if (degrees < -90) degrees += 360;  // lower left to lower right without a jump
        angle.push_back(degrees);
    }
    for (int y = 0; y < sprite.height(); ++y) {
        for (int x = 0; x < sprite.width(); ++x) {
            const int n = (y - 12) / 69;
            if (qAlpha(sprite.pixel(x, y)) && (y < 12 || n > 60 || !frame(n).contains(x, y))) ++outside;
        }
    }
    EXPECT_EQ(outside, 0);
    for (int n = 1; n <= 60; ++n) {
        EXPECT_LT(angle[n], angle[n - 1]) << "frame " << n;
    }
    // Like a non-wrapping dial: from lower left through the top to lower right.
    EXPECT_NEAR(angle[0], 210.0, 8.0);
    EXPECT_NEAR(angle[30], 90.0, 8.0);
    EXPECT_NEAR(angle[60], -30.0, 8.0);
}

}  // namespace
