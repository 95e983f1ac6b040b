/*
 * Lets the check box paint itself, then draws the image for its current state over the left edge.
 */
#include "kv/widgets/kit/checkbox_flat.h"

#include <QPainter>

namespace kv {

checkbox_flat::checkbox_flat(const QString& text, QWidget* parent, bool checked) : checkbox(text, parent, checked) {}

checkbox_flat::~checkbox_flat() = default;

void checkbox_flat::set_images(const QImage& checked, const QImage& unchecked, const QImage& disabled) {
    image_checked = checked;
    image_unchecked = unchecked;
    image_disabled = disabled;
    update();
}

QSize checkbox_flat::image_target_size(const QSize& size) {
    if (size.isEmpty()) return QSize();
    const double aspect = double(size.width()) / double(size.height());
    if (aspect > 9999.0 / 14.0) return QSize(9999, int(9999 / aspect));
    // A 20 by 10 image becomes 28 by 14, while 1 by 20 truncates to zero width, which `paintEvent`
    // treats as nothing to draw.
    return QSize(int(aspect * 14), 14);
}

void checkbox_flat::paintEvent(QPaintEvent* event) {
    QCheckBox::paintEvent(event);
    const QImage& image = !isEnabled() ? image_disabled : !isChecked() ? image_unchecked : image_checked;
    // Measured from the checked image in every state, so the drawn area stays the same and the
    // other images are stretched to it.
    const QSize target = image_target_size(image_checked.size());
    if (image.isNull() || target.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, height() / 2 - target.height() / 2), target), image, image.rect());
}

}  // namespace kv
