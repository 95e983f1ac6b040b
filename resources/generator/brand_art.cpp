/*
 * Draws the program's mark and wordmark from vector sources and combines them into the icon file,
 * two logos and two background bands. `draw_brand` renders the mark afresh at each size instead of
 * shrinking one bitmap, and `logo` places the mark and the fitted wordmark on a transparent
 * canvas. The results go into the shared `output` under the paths that the contact sheet later
 * reads.
 */
#include <cmath>
#include <stdexcept>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "art.h"

namespace art {

namespace {

QImage render_mark(const QString& svg_folder, int size) {
    QSvgRenderer renderer(svg_folder + "/program_mark.svg");
    if (!renderer.isValid()) throw std::runtime_error("program_mark.svg does not render");
    QImage image = blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    renderer.render(&p, QRectF(0, 0, size, size));
    return image;
}

// The wordmark scaled into the box, left-aligned and centred vertically.
void draw_wordmark(QPainter& p, const QRectF& box, const QString& family) {
    QFont font(family);
    // Only a working size: the outline is scaled to the box afterwards.
    font.setPixelSize(100);
    font.setBold(true);
    QPainterPath text;
    text.addText(0, 0, font, "Orvessa");
    const QRectF bounds = text.boundingRect();
    // The smaller ratio keeps the proportions and lets the text touch the box in one direction
    // without leaving it in the other.
    const double scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform place;
    // Points are scaled first and moved second, so the offsets of the outline's bounds must
    // already be multiplied by the scale.
    place.translate(box.left() - bounds.left() * scale,
                    box.center().y() - (bounds.top() + bounds.height() / 2) * scale);
    place.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(kit_text);
    p.drawPath(place.map(text));
}

QImage logo(const QString& svg_folder, const QString& family, QSize size, int mark_size, const QRectF& text_box) {
    QImage image = blank(size.width(), size.height());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The same margin serves left and top: (128 - 112) / 2 = 8 for the large logo, 4 for the small
    // one.
    const int inset = (size.height() - mark_size) / 2;
    p.drawImage(QPoint(inset, inset), render_mark(svg_folder, mark_size));
    draw_wordmark(p, text_box, family);
    return image;
}

// A band that tiles sideways: a vertical ramp between two greys, optionally closed by a dark line.
QImage band(int height, QColor top, QColor bottom, bool bottom_line) {
    QImage image(8, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        // Runs from 0 in the top row to 1 in the last; a single row would otherwise divide by
        // zero. In the 97-row band, row 48 has t = 0.5 and mixes 62 and 40 to 51.
        const double t = height > 1 ? double(y) / (height - 1) : 0.0;
        const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        QColor c(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
        if (bottom_line && y == height - 1) c = QColor(26, 26, 26);
        for (int x = 0; x < 8; ++x) image.setPixelColor(x, y, c);
    }
    return image;
}

}  // namespace

void draw_brand(output& out, const QString& svg_folder, const QString& wordmark_family) {
    std::vector<QImage> sizes;
    for (int s : {128, 64, 48, 32, 24, 16}) sizes.push_back(render_mark(svg_folder, s));
    out.add("OV.ico", ico_bytes(sizes));
    out.add_png("images/program_icon.png", render_mark(svg_folder, 256));

    out.add_png("images/logo.png", logo(svg_folder, wordmark_family, {480, 128}, 112, QRectF(140, 30, 330, 68)));
    out.add_png("images/logo_head.png", logo(svg_folder, wordmark_family, {217, 49}, 41, QRectF(52, 12, 160, 25)));
    out.add_png("images/Head.png", band(97, QColor(62, 62, 62), QColor(40, 40, 40), true));
    out.add_png("images/head_medium_dark_without_shadow.png", band(66, QColor(54, 54, 54), QColor(43, 43, 43), false));
}

}  // namespace art
