#pragma once

#include <QGraphicsView>

class kv_graphics_view;
class QGraphicsScene;

/// The external view: a window of its own (for a second monitor) that mirrors the picture, refits on resize,
/// zooms with the wheel and announces its moves for the monitor profile check. GUI thread only.
class kv_graphics_view_external : public QGraphicsView {
    Q_OBJECT
public:
    /// scene null: the main view's scene.
    kv_graphics_view_external(kv_graphics_view* main, QWidget* parent, QGraphicsScene* scene);

    kv_graphics_view* main_view;

signals:
    void moved(QWidget* widget);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
};

namespace kv {
/// Scene rectangle = the items' bounding rectangle, fitted into the view keeping the aspect ratio; the view
/// takes the style sheet of the first view of its scene.
void fit_view_to_scene(QGraphicsView* view);
/// Fits the items' bounding rectangle into the view keeping the aspect ratio; the scene rectangle stays.
void fit_view_to_items(QGraphicsView* view);
}  // namespace kv
