// Pictures that window tests compare the views with.
#pragma once

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace {

// What the screen shows of a widget now: the pixels its window last painted (not a fresh paint of the widget).
inline QImage on_screen(QWidget* widget) {
    QWidget* top = widget->window();
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    const QPixmap shot = top->screen()->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height());
    return shot.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Share of the pixels inside the scene's picture (less a rim where two resamplings differ) that are off by more
// than the tolerance in a channel from the scene as the view's transform places it.
inline double mismatch(const QImage& shown, QGraphicsView* view, const QImage& scene, int tolerance = 48) {
    QImage expected(shown.size(), QImage::Format_ARGB32);
    expected.fill(Qt::black);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setTransform(view->viewportTransform());
        p.drawImage(QPointF(0, 0), scene);
    }
    const QRect inside =
        view->viewportTransform().mapRect(QRectF(scene.rect())).toAlignedRect().adjusted(3, 3, -3, -3) & shown.rect();
    if (inside.isEmpty() || shown.size() != view->viewport()->size()) return 1.0;
    long long off = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
                std::abs(qBlue(a) - qBlue(b)) > tolerance)
                ++off;
        }
    return double(off) / double(std::int64_t(inside.width()) * inside.height());
}

// A background in vertical bands of red and blue, 20 pixels wide, so that a wrong placement or size shows.
inline QString banded_background(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, (x / 20) % 2 ? qRgb(200, 40, 40) : qRgb(40, 60, 200));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

}  // namespace
