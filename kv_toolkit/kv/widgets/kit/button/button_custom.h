#pragma once

#include <functional>

#include <QPushButton>

class QDropEvent;
class QPainter;

namespace kv {

/// A push button whose whole face is painted by `on_paint` (nothing is painted without it) and that hands
/// drops to `on_drop`; the owner sets the size, the style and `setAcceptDrops`. Takes no keyboard focus. GUI
/// thread only.
class button_custom : public QPushButton {
    Q_OBJECT
public:
    explicit button_custom(const QString& text = QString(), QWidget* parent = nullptr);
    ~button_custom() override;

    std::function<void(QPainter&)> on_paint;
    std::function<void(QDropEvent*)> on_drop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace kv
