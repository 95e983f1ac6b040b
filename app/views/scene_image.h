#pragma once

#include <QGraphicsItem>
#include <QRectF>

class QPainter;
class QStyleOptionGraphicsItem;
class QWidget;

/// The graphics item that shows the picture of the current view mode, read from `MainWindow::instance` at
/// every paint and size query; in the composite view with a background image it places the keyed photo over
/// the background by `scale` and the shown offsets. GUI thread only.
class scene_image : public QGraphicsItem {
    Q_GADGET
public:
    scene_image() = default;
    ~scene_image() override = default;

    /// By view mode: the photo's size (modes 0, 1; mode 3 without a background image), the background's
    /// (mode 2, mode 3 over an image), the output preview's (mode 4); (0, 0, 1 x 1) when that image holds no
    /// pixels, and the placeholder's (-80, -40, 160 x 80) in mode 2 without a background.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    /// Magnification of the photo over the background image; 1 spans the background's width.
    float scale = 1.0f;
    /// Photo's top-left corner in background pixels, as edited.
    int offset_x = 0;
    int offset_y = 0;
    /// The position that paint uses (`MainWindow::sync_scene_offsets` copies the edited one).
    int shown_offset_x = 0;
    int shown_offset_y = 0;
    /// Paint the external view's colour-managed copies.
    bool color_managed = false;

    /// The source rectangle of the photo for the composite placement (single-precision, truncated); pw, ph
    /// the photo picture's size and bw, bh the background's. Empty when either picture has no pixels.
    static QRect composite_source(float scale, int shown_x, int shown_y, int pw, int ph, int bw, int bh);
};
