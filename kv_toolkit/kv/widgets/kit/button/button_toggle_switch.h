#pragma once

#include <QString>

#include <kv/widgets/kit/button/button_toggle.h>

namespace kv {

/// A toggle button whose background image follows the checked state (`image_on` while checked, `image_off`
/// otherwise). With `toggle_on_press` a right or middle press toggles it at once, and a left press switches an
/// unchecked switch on only while it is held (the release's click switches it off again). GUI thread only.
class button_toggle_switch : public button_toggle {
    Q_OBJECT
public:
    button_toggle_switch(const QString& image_off, const QString& image_on, QWidget* parent = nullptr);
    ~button_toggle_switch() override;

    /// Schedules a repaint and sets the style sheet for the current state.
    void update_switch_style();

    QString image_off;
    QString image_on;
    bool toggle_on_press = false;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString switch_style() const;
};

}  // namespace kv
