#pragma once

#include <QPushButton>
#include <QRect>

namespace kv {

/// A frameless push button that flashes a light frame for 200 ms after each click: drawn over
/// `highlight_rect` when that is set, else made by the style sheet (no margin, a 2-pixel light border). It
/// clicks on the release, so the flash and the click come together; a release away from the button only
/// lets the button up. Every release starts its own 200 ms timer and the first to fire ends the flash.
/// Takes no keyboard focus. GUI thread only.
class button : public QPushButton {
    Q_OBJECT
public:
    explicit button(const QString& text = QString(), QWidget* parent = nullptr);
    /// An empty text and a frame drawn from (r.left + 4, r.top + 4) to (r.right + 1, r.bottom + 1); an empty r
    /// stays empty, so the flash goes through the style sheet.
    button(QWidget* parent, const QRect& r);
    ~button() override;

    bool highlighted = false;  ///< the click flash is showing
    QRect highlight_rect;      ///< where the flash frame is drawn; empty: the style sheet shows it

public slots:
    /// Ends the flash.
    void deaktivate_highlight();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
