#pragma once

#include <QGraphicsView>

class kv_graphics_view;

/// The Navigator's overview of the main scene: shows the whole picture, marks the part the main view shows
/// and centres the main view where it is clicked or dragged. GUI thread only.
class kv_graphics_view_navigation : public QGraphicsView {
    Q_OBJECT
public:
    explicit kv_graphics_view_navigation(kv_graphics_view* main);

    kv_graphics_view* main_view;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void centre_main_view(const QPointF& position);
};
