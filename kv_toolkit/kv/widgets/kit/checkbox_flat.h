#pragma once

#include <QImage>

#include <kv/widgets/kit/checkbox.h>

namespace kv {

/// A kit check box that paints one of three images over itself at its left edge, vertically centred:
/// `image_disabled` while disabled, else `image_unchecked` or `image_checked`. The size comes from
/// `image_checked` (`image_target_size`). With a null checked image, or a null chosen image, it paints
/// as a plain check box. GUI thread only.
class checkbox_flat : public checkbox {
    Q_OBJECT
public:
    explicit checkbox_flat(const QString& text = QString(), QWidget* parent = nullptr, bool checked = false);
    ~checkbox_flat() override;

    /// Sets the three images and repaints.
    void set_images(const QImage& checked, const QImage& unchecked, const QImage& disabled);

    /// Drawn size of an image of `size`: 14 pixels high with the width following the aspect, or 9999
    /// wide for images wider than 9999 / 14 per pixel of height (conversions truncate). An empty size
    /// gives an empty size.
    static QSize image_target_size(const QSize& size);

    QImage image_checked;
    QImage image_unchecked;
    QImage image_disabled;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
