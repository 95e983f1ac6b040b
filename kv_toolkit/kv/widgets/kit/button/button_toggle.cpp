/*
 * Keeps a set of checkable buttons consistent through one shared vector of raw pointers. A change
 * of the checked state emits `toggled`, which runs the integrity check; that check may check this
 * button again or uncheck the others, whose own checks then run in turn. The chain ends because
 * setting a state a button already has emits nothing. The frame is painted separately, after the
 * normal button.
 */
#include "kv/widgets/kit/button/button_toggle.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <kv/widgets/style_dark.h>

namespace kv {

button_toggle::button_toggle(const QString& text, QWidget* parent)
    : QPushButton(text, parent), group(std::make_shared<std::vector<button_toggle*>>(1, this)) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::toggled, this, &button_toggle::group_integrity_check);
}

button_toggle::~button_toggle() { leave_group(); }

void button_toggle::leave_group() {
    // The others keep the vector; a pointer left behind would be followed at their next check.
    if (!group) return;
    group->erase(std::remove(group->begin(), group->end(), this), group->end());
    group.reset();
}

void button_toggle::join(button_toggle* member) {
    if (!member || member == this || member->group == group) return;
    // Only this button moves; its former mates keep the old vector among themselves.
    leave_group();
    group = member->group;
    group->push_back(this);
}

bool button_toggle::another_checked() const {
    if (!group) return false;
    return std::any_of(group->begin(), group->end(),
                       [this](const button_toggle* b) { return b != this && b->isChecked(); });
}

void button_toggle::uncheck_others() {
    if (!group) return;
    // A copy: unchecking runs the others' checks, which read the group again.
    const std::vector<button_toggle*> members = *group;
    for (button_toggle* b : members)
        if (b != this) b->set_checked_in_group(false);
}

void button_toggle::set_checked_in_group(bool checked) {
    // With A the only checked button, unchecking A stops here; if B has just been checked,
    // `another_checked` is true and A can go off.
    if (keep_one_checked && isChecked() && !another_checked()) return;
    setChecked(checked);
    if (isChecked()) uncheck_others();
    if (frame_follows_checked) show_frame = isChecked();
}

void button_toggle::group_integrity_check(bool) {
    // A click has already unchecked the button by now, so the rule is restored afterwards by
    // checking it again.
    if (keep_one_checked && !isChecked() && !another_checked()) set_checked_in_group(true);
    if (isChecked()) uncheck_others();
}

void button_toggle::mousePressEvent(QMouseEvent* event) {
    QPushButton::mousePressEvent(event);
    if (frame_follows_checked) show_frame = isChecked();
    repaint();
}

void button_toggle::mouseReleaseEvent(QMouseEvent* event) {
    QPushButton::mouseReleaseEvent(event);
    if (frame_follows_checked) show_frame = isChecked();
    repaint();
}

void button_toggle::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void button_toggle::paintEvent(QPaintEvent* event) {
    // Both corners are inclusive, so a 100 by 30 button gets a 100 by 30 rectangle starting at (1,
    // 1).
    if (frame_rect.width() == 0 && frame_rect.height() == 0)
        frame_rect = QRect(QPoint(1, 1), QPoint(width(), height()));
    if (frame_follows_checked) show_frame = isChecked();
    QPushButton::paintEvent(event);
    if (!show_frame) return;
    // Opened only after the base paint, so that the frame lies on top of the button.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(KV_DARK_FLASH_FRAME), 2));
    painter.drawRect(frame_rect);
}

}  // namespace kv
