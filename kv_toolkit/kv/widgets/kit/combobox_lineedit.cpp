/*
 * Queues `selectAll` with a zero timer instead of calling it during the focus event; the timer is
 * bound to this object, so destroying it cancels the call.
 */
#include "kv/widgets/kit/combobox_lineedit.h"

#include <QTimer>

namespace kv {

combobox_lineedit::combobox_lineedit(QWidget* parent) : QLineEdit(parent) {}

combobox_lineedit::combobox_lineedit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

combobox_lineedit::~combobox_lineedit() = default;

void combobox_lineedit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

}  // namespace kv
