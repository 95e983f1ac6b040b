/*
 * Draws the widget kit's images from constants in the code, reading no source files. draw_kit is
 * the entry point: it runs the functions for the groups and single images, and the results go to
 * the output object under paths relative to the staging folder. The images do not depend on one
 * another, while the frames of a sprite come from one routine called with a changing position.
 * Sheet size, frame pitch, margins and knob geometry must be changed together, or frames overlap
 * or run off the sheet.
 */
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include "art.h"

namespace art {

namespace {

// --- 9 x 9 border images, used with a 3-pixel border: rings of single pixels around a flat centre.

struct ring_colours {
    // The brace lists below fill these by position: outer, top, left, bottom, right, fill. Two
    // swapped colours still compile and show only in the picture.
    QColor outer;
    QColor top, left, bottom, right;  // the second ring, side by side
    QColor fill;
    bool round = true;  // outer corner pixels left out
    bool topless = false;
};

// A pixel's ring is its distance to the nearest edge: (4, 0) gives 0 and takes outer, (1, 4) gives
// 1 and takes left, (2, 4) gives 2 and takes fill. The 3-pixel border therefore holds two coloured
// rings and one of the fill colour.
QImage nine(const ring_colours& c) {
    QImage image(9, 9, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            int ring = std::min({x, 8 - x, 8 - y});
            // A topless image leaves out the distance to the top edge, so (4, 0) has ring 4 and
            // takes the fill, and the side rings run up through row 0.
            if (!c.topless) ring = std::min(ring, y);
            QColor colour = c.fill;
            if (ring == 0) {
                colour = c.outer;
            } else if (ring == 1) {
                // Rows are tested before columns, so top and bottom own the corners of the second
                // ring: (1, 1) is top and (1, 7) is bottom.
                if (y == 1 && !c.topless) {
                    colour = c.top;
                } else if (y == 7) {
                    colour = c.bottom;
                } else {
                    colour = x == 1 ? c.left : c.right;
                }
            }
            const bool corner = (x == 0 || x == 8) && (y == 8 || (y == 0 && !c.topless));
            if (c.round && corner) colour = Qt::transparent;
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

void draw_border_images(output& out) {
    const QColor none = Qt::transparent;
    out.add_png("gui/button/dark_normal.png", nine({QColor(22, 22, 22), QColor(86, 86, 86), QColor(74, 74, 74),
                                                    QColor(52, 52, 52), QColor(60, 60, 60), QColor(64, 64, 64)}));
    out.add_png("gui/button/dark_pressed.png", nine({QColor(18, 18, 18), QColor(28, 28, 28), QColor(32, 32, 32),
                                                     QColor(50, 50, 50), QColor(46, 46, 46), QColor(38, 38, 38)}));
    // Header buttons sit on the header band, so they only darken or lighten what is behind them.
    out.add_png("gui/button/header_normal.png",
                nine({QColor(0, 0, 0, 110), QColor(255, 255, 255, 30), QColor(255, 255, 255, 18), QColor(0, 0, 0, 30),
                      QColor(0, 0, 0, 30), QColor(255, 255, 255, 10)}));
    // A checked view mode shows an accent line along its bottom edge.
    out.add_png("gui/button/header_pressed.png", nine({QColor(0, 0, 0, 150), QColor(0, 0, 0, 70), QColor(0, 0, 0, 50),
                                                       kit_accent, QColor(0, 0, 0, 20), QColor(0, 0, 0, 70)}));
    out.add_png("gui/button/blank_normal.png", nine({none, none, none, none, none, none}));
    const QColor shade(0, 0, 0, 60);
    out.add_png("gui/button/blank_pressed.png", nine({QColor(0, 0, 0, 40), shade, shade, shade, shade, shade}));

    ring_colours panel{QColor(28, 28, 28), QColor(66, 66, 66), QColor(60, 60, 60),
                       QColor(40, 40, 40), QColor(42, 42, 42), kit_background};
    out.add_png("gui/panel/border.png", nine(panel));
    // The struct is reused, so a colour changed above changes both panel images.
    panel.topless = true;
    out.add_png("gui/panel/border_topless.png", nine(panel));
}

// --- Indicators.

QPainter& smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    return p;
}

QImage check_box(bool checked, bool enabled) {
    QImage image = blank(14, 14);
    QPainter p(&image);
    smooth(p);
    p.setPen(QPen(enabled ? kit_border : QColor(70, 70, 70), 1.0));
    p.setBrush(enabled ? kit_field : QColor(44, 44, 44));
    // With a 1-pixel pen, straight edges on half coordinates cover whole pixels, here 0 and 13 of
    // 14. On whole coordinates antialiasing would spread them over two pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 2, 2);
    if (checked) {
        p.setPen(QPen(enabled ? kit_text : QColor(110, 110, 110), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = {{3.6, 7.2}, {6.0, 9.6}, {10.4, 4.4}};
        p.drawPolyline(tick, 3);
    }
    return image;
}

QImage radio(bool checked, bool enabled) {
    QImage image = blank(14, 14);
    QPainter p(&image);
    smooth(p);
    p.setPen(QPen(enabled ? kit_border : QColor(70, 70, 70), 1.0));
    p.setBrush(enabled ? kit_field : QColor(44, 44, 44));
    p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? kit_text : QColor(110, 110, 110));
        p.drawEllipse(QPointF(7, 7), 3.2, 3.2);
    }
    return image;
}

// Draws an open line of three points. At 14 x 14 with a 2-pixel pen they are (2, 2), (7, 12), (12,
// 2) when down is true and (2, 12), (7, 2), (12, 12) when it is false.
QImage chevron(int width, int height, bool down, QColor colour, qreal pen_width) {
    QImage image = blank(width, height);
    QPainter p(&image);
    smooth(p);
    p.setPen(QPen(colour, pen_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal m = pen_width;  // keep the round caps inside the image
    const qreal top = down ? m : height - m;
    const qreal bottom = down ? height - m : m;
    const QPointF line[] = {{m, top}, {width / 2.0, bottom}, {width - m, top}};
    p.drawPolyline(line, 3);
    return image;
}

QImage triangle(bool open) {
    QImage image = blank(14, 14);
    QPainter p(&image);
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kit_text);
    if (open) {
        const QPointF down[] = {{2.5, 4.5}, {11.5, 4.5}, {7, 10}};
        p.drawPolygon(down, 3);
    } else {
        const QPointF right[] = {{4.5, 2.5}, {10, 7}, {4.5, 11.5}};
        p.drawPolygon(right, 3);
    }
    return image;
}

void draw_indicators(output& out) {
    out.add_png("gui/checkbox/unchecked.png", check_box(false, true));
    out.add_png("gui/checkbox/checked.png", check_box(true, true));
    out.add_png("gui/checkbox/disabled_unchecked.png", check_box(false, false));
    out.add_png("gui/checkbox/disabled_checked.png", check_box(true, false));
    out.add_png("gui/checkbox/icon_arrow_up_2.png", chevron(14, 14, false, kit_text, 2.0));
    out.add_png("gui/checkbox/icon_arrow_down_2.png", chevron(14, 14, true, kit_text, 2.0));
    out.add_png("gui/radio/unchecked.png", radio(false, true));
    out.add_png("gui/radio/checked.png", radio(true, true));
    out.add_png("gui/radio/disabled_unchecked.png", radio(false, false));
    out.add_png("gui/radio/disabled_checked.png", radio(true, false));
    out.add_png("gui/combobox/arrow.png", chevron(11, 7, true, kit_text, 1.6));
    out.add_png("images/Button_combo.png", chevron(11, 7, true, kit_text, 1.6));
    out.add_png("gui/fold_open.png", triangle(true));
    out.add_png("gui/fold_closed.png", triangle(false));
}

// --- Fader sprites: 121 frames, the knob of frame f at f / 120 of the travel.

struct fader_look {
    int handle;  // the slider's handle length: the knob's centre travels from handle / 2 to size - handle / 2
    int knob_width;
    int knob_height;
    bool center_mark;
    // Selects colours but no geometry, so enabled and disabled sprites line up.
    bool enabled;
};

// A width of zero paints nothing, which the accent relies on when the knob stands at its starting
// point.
void fill(QPainter& p, int x, int y, int w, int h, const QColor& c) { p.fillRect(QRect(x, y, w, h), c); }

// One frame of a horizontal fader inside r; pixel-aligned so that the knob's body has one exact colour.
void draw_fader_frame(QPainter& p, const QRect& r, double t, const fader_look& look) {
    const int w = r.width();
    const int h = r.height();
    // A 22-pixel frame gets a 4-pixel track from row 9, a 12-pixel frame a 3-pixel track from row
    // 4.
    const int track_height = h >= 20 ? 4 : 3;
    const int track_top = r.top() + (h - track_height) / 2;
    fill(p, r.left() + 2, track_top, w - 4, track_height, QColor(24, 24, 24));
    fill(p, r.left() + 2, track_top + track_height, w - 4, 1, QColor(64, 64, 64));

    // For a 230-pixel frame at left edge 0 and a handle of 35, the centre runs from 17.5 at t = 0
    // through 115 to 212.5 at t = 1.
    const double centre = r.left() + look.handle / 2.0 + t * (w - look.handle);
    const int knob_left = int(std::lround(centre - look.knob_width / 2.0));
    // Taken from the rounded left edge, so that grip and accent move in step with the knob. In the
    // same frame with an 11-pixel knob, t = 0 gives knob_left 12 and knob_mid 17; without a centre
    // mark start is 35 / 2 = 17 too, so no accent shows.
    const int knob_mid = knob_left + look.knob_width / 2;
    // The accent runs from the centre mark, or from the knob's lowest position, to the knob.
    const int start = look.center_mark ? r.left() + w / 2 : r.left() + look.handle / 2;
    const QColor accent = look.enabled ? kit_accent : QColor(74, 80, 78);
    // The knob can lie on either side of start: with a centre mark, t = 0 fills the 98 pixels from
    // 17 up to the middle at 115.
    fill(p, std::min(start, knob_mid), track_top, std::abs(knob_mid - start), track_height, accent);

    if (look.center_mark) {
        const int x = r.left() + w / 2;
        // In a 22-pixel frame a tick is 9 - 2 - 1 = 6 pixels long, in rows 1 to 6 above the track
        // and 16 to 21 below it. The 3 in the lower offset skips the light line under the track
        // and then the same two-pixel gap as above.
        const int tick = track_top - 2 - (r.top() + 1);
        const QColor mark(110, 116, 114);
        fill(p, x, r.top() + 1, 1, tick, mark);
        fill(p, x, track_top + track_height + 3, 1, tick, mark);
    }

    const int knob_top = r.top() + (h - look.knob_height) / 2;
    const QColor outline = look.enabled ? QColor(20, 20, 20) : QColor(30, 30, 30);
    const QColor body = look.enabled ? QColor(196, 204, 201) : QColor(100, 104, 102);
    const QColor light = look.enabled ? QColor(236, 240, 238) : QColor(118, 122, 120);
    const QColor grip = look.enabled ? QColor(120, 128, 125) : QColor(78, 82, 80);
    // The knob comes last so that it covers the track, the accent and the inner ends of the ticks.
    fill(p, knob_left, knob_top, look.knob_width, look.knob_height, outline);
    fill(p, knob_left + 1, knob_top + 1, look.knob_width - 2, look.knob_height - 2, body);
    fill(p, knob_left + 1, knob_top + 1, look.knob_width - 2, 1, light);
    fill(p, knob_mid, knob_top + 3, 1, look.knob_height - 6, grip);
}

// Stacks the frames downward, pitch pixels apart. The sheet's height is 121 pitches: 121 x 40 =
// 4840 or 121 x 32 = 3872. With frame_top 9 and pitch 40, the last 22-pixel frame covers rows 4809
// to 4830.
QImage horizontal_sprite(QSize size, int frame_left, int frame_top, int pitch, QSize frame, const fader_look& look) {
    QImage image = blank(size.width(), size.height());
    QPainter p(&image);
    // The bound is inclusive because 120 steps need 121 frames to show both ends of the travel.
    for (int f = 0; f <= 120; ++f) {
        draw_fader_frame(p, QRect(QPoint(frame_left, frame_top + pitch * f), frame), f / 120.0, look);
    }
    return image;
}

// The vertical sprite's frames run rightward; each is a horizontal frame turned a quarter to the left,
// so the minimum sits at the bottom as in a vertical slider.
QImage vertical_sprite(const fader_look& look) {
    // 121 frames of 40 pixels make the width; a turned frame is 22 x 230 and leaves 10 rows free
    // above and below.
    QImage image = blank(4840, 250);
    QPainter p(&image);
    for (int f = 0; f <= 120; ++f) {
        QImage lying = blank(230, 22);
        {
            QPainter q(&lying);
            draw_fader_frame(q, QRect(0, 0, 230, 22), f / 120.0, look);
        }
        // Positive angles turn clockwise on the screen, so 270 is the quarter turn to the left; 90
        // would put the minimum at the top.
        p.drawImage(QPoint(40 * f + 9, 10), lying.transformed(QTransform().rotate(270)));
    }
    return image;
}

QImage slider_knob() {
    QImage image = blank(40, 40);
    QPainter p(&image);
    smooth(p);
    QRadialGradient shade(QPointF(15, 13), 26);
    shade.setColorAt(0, QColor(236, 240, 238));
    shade.setColorAt(1, QColor(140, 148, 145));
    p.setPen(QPen(QColor(22, 22, 22), 2));
    p.setBrush(shade);
    p.drawEllipse(QRectF(2, 2, 36, 36));
    return image;
}

void draw_faders(output& out) {
    const fader_look small{11, 7, 10, false, true};
    out.add_png("gui/fader/fader_small.png", horizontal_sprite({85, 3872}, 2, 10, 32, {81, 12}, small));
    fader_look small_off = small;
    small_off.enabled = false;
    out.add_png("gui/fader/fader_small_disabled.png", horizontal_sprite({85, 3872}, 2, 10, 32, {81, 12}, small_off));
    out.add_png("gui/fader/fader_medium_no_center_mark.png",
                horizontal_sprite({200, 4840}, 8, 9, 40, {185, 22}, {28, 11, 18, false, true}));
    for (bool mark : {true, false}) {
        const fader_look normal{35, 11, 18, mark, true};
        const QString infix = mark ? "" : "no_";
        out.add_png(QString("gui/fader/fader_normal_%1center_mark.png").arg(infix),
                    horizontal_sprite({250, 4840}, 10, 9, 40, {230, 22}, normal));
        out.add_png(QString("gui/fader/fader_normal_%1center_mark_vertical.png").arg(infix), vertical_sprite(normal));
    }
    out.add_png("gui/fader/fader_long_no_center_mark.png",
                horizontal_sprite({354, 4840}, 10, 9, 40, {334, 22}, {35, 11, 18, false, true}));
    out.add_png("gui/fader/slider_knob.png", slider_knob());
}

// --- Dial: 61 knob frames, the pointer turning clockwise from lower left (210 degrees) to lower right
// (-30 degrees) like a non-wrapping QDial; the knob's centre is where the panels' scales expect it.

const QPointF knob_centre(21.5, 20.5);  // inside a 56 x 59 frame
constexpr double pi = 3.14159265358979323846;

// Angles run counter-clockwise from three o'clock, as in Qt's arcs; the sine is subtracted because
// y grows downward. Radius 10 at 210 degrees lies about 8.7 left of the centre and 5 below it.
QPointF polar(QPointF centre, double radius, double degrees) {
    const double a = degrees * pi / 180.0;
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

void draw_knob(QPainter& p, QPointF c, double degrees) {
    QLinearGradient rim(c.x(), c.y() - 13, c.x(), c.y() + 13);
    rim.setColorAt(0, QColor(88, 88, 88));
    rim.setColorAt(1, QColor(44, 44, 44));
    p.setPen(QPen(QColor(20, 20, 20), 1.0));
    p.setBrush(rim);
    p.drawEllipse(c, 13, 13);
    QLinearGradient face(c.x(), c.y() - 10, c.x(), c.y() + 10);
    face.setColorAt(0, QColor(52, 52, 52));
    face.setColorAt(1, QColor(72, 72, 72));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawEllipse(c, 10, 10);
    p.setPen(QPen(QColor(222, 230, 227), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(polar(c, 3.5, degrees), polar(c, 9.0, degrees));
}

QImage dial_sprite() {
    // The height is the top margin of 12, 60 pitches of 69 and a last frame of 59; the width is
    // the margin of 13 plus a frame of 56.
    QImage image = blank(69, 4211);
    QPainter p(&image);
    smooth(p);
    for (int n = 0; n <= 60; ++n) {
        // Four degrees a frame: n = 0 points to 210, n = 30 straight up at 90, n = 60 to -30.
        draw_knob(p, QPointF(13, 12 + 69 * n) + knob_centre, 210.0 - 4.0 * n);
    }
    return image;
}

// The scale behind the panels' dials, which draw their knob two pixels to the left.
QImage dial_scale() {
    QImage image = blank(39, 41);
    QPainter p(&image);
    smooth(p);
    // The shift gives (19.5, 20.5), the middle of this 39 x 41 image.
    const QPointF c = knob_centre - QPointF(2, 0);
    for (int k = 0; k <= 12; ++k) {
        // 13 ticks, 20 degrees apart, span the pointer's 240 degrees, so a tick falls on every
        // fifth dial frame. They start at radius 15, outside the knob's 13.
        const double a = 210.0 - 20.0 * k;
        const bool end = k == 0 || k == 12;
        p.setPen(QPen(end ? QColor(150, 156, 153) : QColor(105, 110, 108), 1.2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(polar(c, 15.0, a), polar(c, 18.5, a));
    }
    return image;
}

// The grey-level dial draws its knob 16 pixels to the right: a ring of greys from black to white shows
// what the knob's range does.
QImage grey_dial_backdrop() {
    QImage image = blank(77, 61);
    QPainter p(&image);
    smooth(p);
    const QPointF c = knob_centre + QPointF(16, 0);
    const int steps = 24;
    const double inner = 15.5;
    const double outer = 19.5;
    for (int k = 0; k < steps; ++k) {
        // A wedge covers 10 degrees: k = 0 runs from 210 to 200, where k = 1 begins.
        const double a0 = 210.0 - 240.0 * k / steps;
        const double a1 = 210.0 - 240.0 * (k + 1) / steps;
        QPainterPath wedge;
        wedge.moveTo(polar(c, inner, a0));
        // arcTo first joins the current point to the arc's start with a straight line, which makes
        // the wedge's radial edges. The sweep is -10 degrees, clockwise, along the outer edge and
        // +10 back along the inner one.
        wedge.arcTo(QRectF(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer), a0, a1 - a0);
        wedge.arcTo(QRectF(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner), a1, a0 - a1);
        wedge.closeSubpath();
        // Dividing by steps - 1 lets the last wedge reach white: k = 0 gives 0, k = 12 gives 133,
        // k = 23 gives 255.
        const int g = int(std::lround(255.0 * k / (steps - 1)));
        p.setPen(QPen(QColor(g, g, g), 0.6));  // closes the hairline seams between wedges
        p.setBrush(QColor(g, g, g));
        p.drawPath(wedge);
    }
    return image;
}

// --- Black/white point optimiser.

QImage ball() {
    QImage image = blank(15, 15);
    QPainter p(&image);
    smooth(p);
    QRadialGradient shade(QPointF(5.5, 5), 9);
    shade.setColorAt(0, QColor(236, 240, 238));
    shade.setColorAt(1, QColor(140, 148, 145));
    p.setPen(QPen(QColor(26, 26, 26), 1.0));
    p.setBrush(shade);
    p.drawEllipse(QPointF(7.5, 7.5), 6.5, 6.5);
    return image;
}

// Drawn at (8, 15) behind the histogram, which spans x 10 to 368 and y 20 (a full bin) to 94 (empty).
QImage histogram_backdrop() {
    QImage image = blank(363, 80);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(33, 33, 33));
    p.setPen(QColor(62, 62, 62));
    p.drawRect(QRect(0, 0, 362, 79));
    // The histogram's x of 10 less the backdrop's offset of 8; the width is 368 - 10.
    const int left = 2;
    const int width = 358;
    p.setPen(QColor(48, 48, 48));
    for (int k = 1; k < 4; ++k) {
        const int x = left + width * k / 4;
        p.drawLine(x, 2, x, 77);
    }
    // Bins of a half and a tenth, on the histogram's logarithmic height.
    for (double share : {0.5, 0.1}) {
        // The logarithm runs from 0 for an empty bin to 1 for a full one, giving rows 79 (94 - 15)
        // and 5 (20 - 15). A share of 0.5 lands at row 24 and 0.1 at row 58.
        const int y = int(std::lround((1.0 - std::log10(9.0 * share + 1.0)) * 74.0 + 5.0));
        p.drawLine(2, y, 360, y);
    }
    return image;
}

QImage view_tile() {
    QImage image(40, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            // (0, 0) and (20, 20) fall in grey squares, (20, 0) and (0, 20) in white ones. Two
            // squares each way make a full period, so copies laid side by side continue the
            // pattern.
            const bool odd = ((x / 20) + (y / 20)) % 2;
            image.setPixel(x, y, odd ? 0xffffffffu : 0xff808080u);
        }
    }
    return image;
}

}  // namespace

// Each step paints images of its own, so their order matters only for the order in which the
// output receives them.
void draw_kit(output& out) {
    draw_border_images(out);
    draw_indicators(out);
    draw_faders(out);
    out.add_png("gui/poti/gui.png", dial_sprite());
    out.add_png("gui/poti/raster.png", dial_scale());
    out.add_png("gui/poti/background.png", grey_dial_backdrop());
    out.add_png("gui/ball.png", ball());
    out.add_png("gui/background_histogram_b_w.png", histogram_backdrop());
    out.add_png("gui/graphics_view/background.png", view_tile());
}

}  // namespace art
