#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace kv {

/// The magnifier shown beside the cursor during a pick: the sampled square enlarged to blocks of `cell_size`
/// pixels on a grid, framed in the sampled colour. A frameless, translucent tool window that mouse events pass
/// through. GUI thread only.
class colorpicking_overlay : public QWidget {
public:
    colorpicking_overlay();

    /// Shows pixmap (one block per pixel) framed in color; resizes the window to the pixmap's width.
    void set_content(const QPixmap& pixmap, const QColor& color);

    QPixmap pixmap;
    QColor color;
    int side;
    int cells = 5;
    int margin = 10;
    int cell_size = 11;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
