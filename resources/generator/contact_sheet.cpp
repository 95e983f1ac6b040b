/*
 * Paints one tall picture showing the generated art roughly as the program uses it: icons on
 * buttons, stretched frames, fader and dial frames cut from their sprites. A `sheet` owns the
 * canvas and its painter, and its sections run one after another, each starting at the shared
 * height `y_` and moving it down past what it drew. `finish` then cuts the canvas to the height
 * used. Pictures are fetched by path from `output`, so everything shown must have been added there
 * as a PNG picture beforehand; a missing one ends the program.
 */
#include <algorithm>
#include <cstdlib>

#include <QFont>
#include <QPainter>

#include "art.h"

namespace art {

namespace {

// The two variants a kit button makes of an icon: a one-colour silhouette, or the icon's own shading
// moved so that its reference grey lands on the target colour.
QImage recolour(const QImage& icon, bool shaded, const QColor& target) {
    // Straight alpha is needed here, because shifting premultiplied channels would tint
    // translucent edges wrongly.
    QImage image = icon.convertToFormat(QImage::Format_ARGB32);
    int dr = 0, dg = 0, db = 0;
    if (shaded) {
        // 765 is 3 * 255, the largest possible sum of three channel differences, so the first
        // pixel is always accepted. The search stops early at an exact match.
        int best = 765;
        QRgb reference = 0;
        for (int y = 0; y < image.height() && best > 0; ++y) {
            for (int x = 0; x < image.width() && best > 0; ++x) {
                const QRgb c = image.pixel(x, y);
                const int d = std::abs(qRed(c) - icon_reference.red()) + std::abs(qGreen(c) - icon_reference.green()) +
                              std::abs(qBlue(c) - icon_reference.blue());
                if (d < best) {
                    best = d;
                    reference = c;
                }
            }
        }
        // One shift per channel for the whole icon keeps its shading. With the exact reference
        // grey 129,136,133 and a target of 240,240,240 the shifts are 111, 104 and 107.
        dr = target.red() - qRed(reference);
        dg = target.green() - qGreen(reference);
        db = target.blue() - qBlue(reference);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (shaded) {
                // Clamping keeps bright pixels in range: 200 + 111 would be 311 and becomes 255.
                // Alpha is carried over, so the outline does not change.
                image.setPixel(x, y,
                               qRgba(std::clamp(qRed(c) + dr, 0, 255), std::clamp(qGreen(c) + dg, 0, 255),
                                     std::clamp(qBlue(c) + db, 0, 255), qAlpha(c)));
            } else {
                image.setPixel(x, y, qRgba(target.red(), target.green(), target.blue(), qAlpha(c)));
            }
        }
    }
    return image;
}

// A 9 x 9 border image stretched over r with a 3-pixel border, as a style sheet's "3 stretch" does.
void border_image(QPainter& p, const QRect& r, const QImage& nine) {
    const int b = 3;
    // `QRect::right()` is the last pixel inside, hence the + 1 to get the outer edge. A rectangle
    // 96 wide at x = 10 is cut at 10, 13, 103 and 106.
    const int xs[] = {r.left(), r.left() + b, r.right() + 1 - b, r.right() + 1};
    const int ys[] = {r.top(), r.top() + b, r.bottom() + 1 - b, r.bottom() + 1};
    // Corners are copied at 3 x 3, edge pieces stretch in one direction and the middle piece in
    // both.
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const QRect target(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
            p.drawImage(target, nine, QRect(i * b, j * b, b, b));
        }
    }
}

// Holds the canvas and the running height. Callers only choose the order of the sections; nothing
// may be drawn after `finish`, which closes the painter.
class sheet {
public:
    sheet(const output& out, const QString& family)
        : out_(out), image_(blank(1480, 2400)), p_(&image_), family_(family) {
        p_.fillRect(image_.rect(), kit_background);
    }

    // The painter must end before the image is copied. The canvas is 2400 high, so sections that
    // run past that are clipped; 10 pixels are left below the last one.
    QImage finish() {
        p_.end();
        return image_.copy(0, 0, image_.width(), y_ + 10);
    }

    void title(const QString& text) {
        // Text is placed by its baseline, so the height moves down before drawing as well as
        // after: 36 pixels in total.
        y_ += 14;
        text_at(10, y_, text, 14, true);
        y_ += 22;
    }

    // The two rows above the views, as the main window stacks them: header bar, then view-mode row.
    void header_rows() {
        const QImage dark = out_.image("gui/button/dark_normal.png");
        const QImage dark_pressed = out_.image("gui/button/dark_pressed.png");
        button(QRect(30, y_ + 5, 23, 22), dark, "icon_undo", false);
        button(QRect(63, y_ + 5, 23, 22), dark_pressed, "icon_settings", true);
        // Measured from the right edge: 53 is the button's 23 plus a margin of 30, mirroring the
        // left side.
        button(QRect(image_.width() - 86, y_ + 5, 23, 22), dark, "icon_about", false);
        button(QRect(image_.width() - 53, y_ + 5, 23, 22), dark, "icon_help", false);
        y_ += 32;

        const QImage tile = out_.image("images/head_medium_dark_without_shadow.png");
        const QRect row(0, y_, image_.width(), 66);
        // The tile is only 8 pixels wide and repeats sideways; its height matches the row's 66.
        p_.drawTiledPixmap(row, QPixmap::fromImage(tile));
        const QImage pressed = out_.image("gui/button/header_pressed.png");
        const QImage normal = out_.image("gui/button/header_normal.png");
        int x = 30;
        const QString modes[] = {"icon_mode_0", "icon_mode_1", "icon_mode_2", "icon_mode_3", "icon_mode_3"};
        for (int i = 0; i < 5; ++i) {
            const bool checked = i == 0;
            button(QRect(x, y_ + 10, 68, 46), checked ? pressed : normal, modes[i], checked);
            // The first three buttons are followed by a gap of 30 for a sign and the last two
            // touch, so they start at 30, 128, 226, 324 and 392.
            x += 68 + (i < 3 ? 30 : 0);
            // `x` already points at the next button, so - 22 puts the sign 8 pixels into the gap:
            // at 106 after the first button, which ends at 98.
            if (i < 3) text_at(x - 22, y_ + 42, i < 2 ? "+" : "=", 24, true, QColor(215, 215, 215));
        }
        button(QRect(x + 50, y_ + 10, 46, 46), normal, "icon_trash_big", false);
        button(QRect(x + 106, y_ + 10, 90, 46), normal, "icon_save_picture", false);
        button(QRect(x + 206, y_ + 10, 90, 46), pressed, "icon_save_folder", true);
        // The logo is 217 wide, which leaves 10 pixels at the right edge.
        p_.drawImage(QPoint(image_.width() - 227, y_ + 8), out_.image("images/logo_head.png"));
        y_ += 74;
    }

    void icons() {
        title("Icons: twice the size; on a button; highlighted on a pressed button (shaded icons marked *)");
        const int cell_w = 154;
        const int cell_h = 108;
        int x = 10;
        for (const icon_entry& icon : icon_table()) {
            // Wrapping is tested before a cell is drawn, so a full last row is not followed by an
            // empty one. Nine cells fit: the ninth ends at 1396, a tenth would end at 1550.
            if (x + cell_w > image_.width()) {
                x = 10;
                y_ += cell_h;
            }
            text_at(x, y_ + 11, icon.name + (icon.shaded ? " *" : ""), 10, false);
            const int top = y_ + 18;
            const QImage raw = out_.image("images/" + icon.name + ".png");
            p_.drawImage(QRect(x, top, raw.width() * 2, raw.height() * 2), raw);
            // Buttons grow with large icons but never shrink below 23 x 22.
            const int bw = std::max(23, raw.width() + 10);
            const int bh = std::max(22, raw.height() + 8);
            // The doubled icon gets the first 86 pixels of the cell; an icon wider than 43 would
            // run under its buttons.
            const int bx = x + 86;
            button(QRect(bx, top, bw, bh), out_.image("gui/button/dark_normal.png"), icon.name, false);
            button(QRect(bx, top + bh + 4, bw, bh), out_.image("gui/button/dark_pressed.png"), icon.name, true);
            x += cell_w;
        }
        // The loop moves down only when it wraps, so the last row's height is added here.
        y_ += cell_h + 4;
    }

    void kit() {
        title("Border images, indicators, optimiser");
        int x = 10;
        // The two loops build the file names, so each name needs both a normal and a pressed
        // picture.
        for (const char* name : {"dark", "header", "blank"}) {
            for (const char* state : {"normal", "pressed"}) {
                const QRect r(x, y_, 96, 26);
                border_image(p_, r, out_.image(QString("gui/button/%1_%2.png").arg(name, state)));
                text_in(r, QString("%1 %2").arg(name, state));
                x += 106;
            }
        }
        y_ += 40;
        x = 10;
        for (const char* name : {"border", "border_topless"}) {
            border_image(p_, QRect(x, y_, 180, 70), out_.image(QString("gui/panel/%1.png").arg(name)));
            text_at(x + 12, y_ + 24, QString("panel %1").arg(name), 11, false);
            x += 200;
        }
        y_ += 84;

        x = 10;
        const char* indicators[] = {"gui/checkbox/unchecked.png",
                                    "gui/checkbox/checked.png",
                                    "gui/checkbox/disabled_unchecked.png",
                                    "gui/checkbox/disabled_checked.png",
                                    "gui/radio/unchecked.png",
                                    "gui/radio/checked.png",
                                    "gui/radio/disabled_unchecked.png",
                                    "gui/radio/disabled_checked.png",
                                    "gui/checkbox/icon_arrow_down_2.png",
                                    "gui/checkbox/icon_arrow_up_2.png",
                                    "gui/fold_closed.png",
                                    "gui/fold_open.png",
                                    "gui/combobox/arrow.png",
                                    "images/Button_combo.png"};
        for (const char* path : indicators) {
            const QImage image = out_.image(path);
            p_.drawImage(QPoint(x, y_), image);
            // Shown at real size and then three times enlarged, without smoothing, so that single
            // pixels can be judged.
            p_.drawImage(QRect(x + 20, y_, image.width() * 3, image.height() * 3), image);
            x += 20 + image.width() * 3 + 14;
        }
        y_ += 54;

        const QImage backdrop = out_.image("gui/background_histogram_b_w.png");
        const QImage ball = out_.image("gui/ball.png");
        const QRect view(10, y_, 381, 122);
        p_.fillRect(view, kit_background);
        p_.drawImage(view.topLeft() + QPoint(8, 15), backdrop);
        p_.setPen(QColor(207, 207, 207));
        // The balls are shifted left by 7 to centre them on their lines; the third ball, below,
        // has no line.
        for (int knot : {60, 300}) {
            p_.drawLine(view.left() + knot, view.top() + 5, view.left() + knot, view.top() + 105);
            p_.drawImage(view.topLeft() + QPoint(knot - 7, 0), ball);
        }
        p_.drawImage(view.topLeft() + QPoint(180 - 7, 107), ball);
        p_.drawImage(QRect(410, y_, 60, 60), ball);
        p_.drawImage(QPoint(490, y_), out_.image("gui/graphics_view/background.png"));
        y_ += 130;
    }

    void faders() {
        title(
            "Fader sprites: frames 0, 30, 60, 90, 120 (long fader 0, 60, 120; vertical ones 0, 60, 120 on the right)");
        // `first` is the top left corner of frame 0 inside the sprite, `pitch` the distance from
        // one frame to the next, and `size` the part cut out.
        struct row {
            const char* path;
            QPoint first;
            int pitch;
            QSize size;
            std::vector<int> frames;
        };
        const std::vector<int> five = {0, 30, 60, 90, 120};
        const row rows[] = {
            {"gui/fader/fader_small.png", {2, 10}, 32, {81, 12}, five},
            {"gui/fader/fader_small_disabled.png", {2, 10}, 32, {81, 12}, five},
            {"gui/fader/fader_medium_no_center_mark.png", {8, 9}, 40, {185, 22}, five},
            {"gui/fader/fader_normal_center_mark.png", {10, 9}, 40, {230, 22}, five},
            {"gui/fader/fader_normal_no_center_mark.png", {10, 9}, 40, {230, 22}, five},
            {"gui/fader/fader_long_no_center_mark.png", {10, 9}, 40, {334, 22}, {0, 60, 120}},
        };
        // Remembered because the vertical faders are drawn beside these rows, not below them.
        const int top = y_;
        for (const row& r : rows) {
            const QImage sprite = out_.image(r.path);
            int x = 10;
            for (int f : r.frames) {
                // Frames lie below one another: frame 30 of the small fader is cut at y = 10 + 32
                // * 30 = 970.
                p_.drawImage(QPoint(x, y_), sprite, QRect(r.first + QPoint(0, r.pitch * f), r.size));
                x += r.size.width() + 12;
            }
            y_ += r.size.height() + 10;
        }
        // Clear of the widest row, whose five frames of 230 + 12 pixels end at 1220.
        int x = 1240;
        for (const char* path : {"gui/fader/fader_normal_center_mark_vertical.png",
                                 "gui/fader/fader_normal_no_center_mark_vertical.png"}) {
            const QImage sprite = out_.image(path);
            for (int f : {0, 60, 120}) {
                // In the vertical sprites the frames lie side by side, so the frame number moves
                // x: frame 60 starts at 40 * 60 + 9 = 2409.
                p_.drawImage(QPoint(x, top), sprite, QRect(40 * f + 9, 10, 22, 230));
                x += 32;
            }
            x += 16;
        }
        // Continues below the taller column: the rows take 172 pixels, the vertical faders 240.
        y_ = std::max(y_, top + 240);
    }

    void dials() {
        title("Dial frames 0, 15, 30, 45, 60 on the panels' scale; grey dial at 0, 30, 60; round fader knob");
        const QImage sprite = out_.image("gui/poti/gui.png");
        const QImage scale = out_.image("gui/poti/raster.png");
        const QImage backdrop = out_.image("gui/poti/background.png");
        int x = 10;
        for (int n : {0, 15, 30, 45, 60}) {
            // Composed at real size first, so that the canvas edge clips the dial frame, and then
            // drawn doubled. The inner block ends the painter before the image is used.
            QImage widget = blank(39, 41);
            {
                QPainter w(&widget);
                w.drawImage(QPoint(0, 0), scale);
                // Frame tops are 69 pixels apart: frame 15 is cut at y = 12 + 69 * 15 = 1047.
                w.drawImage(QPoint(-2, 0), sprite, QRect(13, 12 + 69 * n, 56, 59));
            }
            p_.drawImage(QRect(x, y_, 78, 82), widget);
            x += 90;
        }
        for (int n : {0, 30, 60}) {
            QImage widget = blank(77, 61);
            {
                QPainter w(&widget);
                w.drawImage(QPoint(0, 0), backdrop);
                w.drawImage(QPoint(16, 0), sprite, QRect(13, 12 + 69 * n, 56, 59));
            }
            p_.drawImage(QRect(x, y_, 154, 122), widget);
            x += 164;
        }
        p_.drawImage(QPoint(x, y_), out_.image("gui/fader/slider_knob.png"));
        y_ += 130;
    }

    void brand() {
        title("About band, logo and program icon");
        const QRect band(10, y_, 700, 97);
        p_.drawTiledPixmap(band, QPixmap::fromImage(out_.image("images/Head.png")));
        const QImage logo = out_.image("images/logo.png");
        const int h = 87;
        // The cast avoids integer division: 480 / 128 * 87 gives 326, whereas a truncated ratio of
        // 3 would give 261.
        const int w = int(double(logo.width()) / logo.height() * h);
        // Smoothing is on only while the logo and icon are scaled; the other sections rely on hard
        // pixel edges.
        p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p_.drawImage(QRect(band.center().x() - w / 2, band.top() + 5, w, h), logo);
        const QImage icon = out_.image("images/program_icon.png");
        int x = 730;
        for (int s : {128, 64, 48, 32, 16}) {
            p_.drawImage(QRect(x, y_, s, s), icon);
            x += s + 12;
        }
        p_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        y_ += 140;
    }

private:
    void button(const QRect& r, const QImage& nine, const QString& icon_name, bool highlighted) {
        border_image(p_, r, nine);
        const auto& table = icon_table();
        const auto it =
            std::find_if(table.begin(), table.end(), [&](const icon_entry& e) { return e.name == icon_name; });
        const QImage raw = out_.image("images/" + icon_name + ".png");
        // An icon missing from the table counts as unshaded and is recoloured by its alpha.
        const bool shaded = it != table.end() && it->shaded;
        // A shaded icon is left as drawn unless highlighted, because it already holds the
        // reference grey; a plain one is recoloured in both states.
        QImage shown =
            highlighted ? recolour(raw, shaded, icon_highlight) : (shaded ? raw : recolour(raw, false, icon_reference));
        p_.drawImage(QPoint(r.left() + (r.width() - shown.width()) / 2, r.top() + (r.height() - shown.height()) / 2),
                     shown);
    }

    // `y` is the text's baseline, not its top.
    void text_at(int x, int y, const QString& text, int pixels, bool bold, QColor colour = kit_text) {
        QFont font(family_);
        font.setPixelSize(pixels);
        font.setBold(bold);
        p_.setFont(font);
        p_.setPen(colour);
        p_.drawText(QPoint(x, y), text);
    }

    void text_in(const QRect& r, const QString& text) {
        QFont font(family_);
        font.setPixelSize(11);
        p_.setFont(font);
        p_.setPen(kit_text);
        p_.drawText(r, Qt::AlignCenter, text);
    }

    // Held by reference, so the `output` must outlive the sheet.
    const output& out_;
    // Must stay declared before `p_`: members are built in this order, and the painter opens on
    // this image.
    QImage image_;
    QPainter p_;
    QString family_;
    // Top of the free space below what has been drawn so far.
    int y_ = 0;
};

}  // namespace

QImage contact_sheet(const output& out, const QString& label_family) {
    sheet s(out, label_family);
    // Comes first because it has no title and starts at the canvas's top edge; the other sections
    // can follow in another order.
    s.header_rows();
    s.icons();
    s.kit();
    s.faders();
    s.dials();
    s.brand();
    return s.finish();
}

}  // namespace art
