#pragma once

#include <memory>
#include <vector>

#include <QPushButton>
#include <QRect>

namespace kv {

/// A checkable push button that keeps its group consistent: a button that becomes checked unchecks the
/// others, and with `keep_one_checked` the only checked button of the group cannot be unchecked. It can draw
/// a light frame over `frame_rect`, which follows the checked state when `frame_follows_checked` is set.
///
/// A new button is a group of its own; `join` moves it into another button's group. The group is one vector
/// shared by its members, and a button leaves it when destroyed. Every change of the checked state (click or
/// code) runs `group_integrity_check`. Takes no keyboard focus. GUI thread only.
class button_toggle : public QPushButton {
    Q_OBJECT
public:
    explicit button_toggle(const QString& text = QString(), QWidget* parent = nullptr);
    ~button_toggle() override;

    /// Leaves this button's group and joins the group of `member`.
    void join(button_toggle* member);

    /// Sets the checked state under the group's rules: nothing happens while `keep_one_checked` holds this
    /// button as the group's only checked one; a button that ends checked unchecks the others.
    void set_checked_in_group(bool checked);

    std::shared_ptr<std::vector<button_toggle*>> group;
    bool keep_one_checked = false;
    QRect frame_rect;  ///< an empty rectangle becomes (1, 1) to (width, height) at the next paint
    bool show_frame = false;
    bool frame_follows_checked = false;

public slots:
    /// Re-checks this button when `keep_one_checked` finds no checked button in the group, and unchecks the
    /// others when this one is checked. The argument is not read.
    void group_integrity_check(bool);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool another_checked() const;
    void uncheck_others();
    void leave_group();
};

}  // namespace kv
