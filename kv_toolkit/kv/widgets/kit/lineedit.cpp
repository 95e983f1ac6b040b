/*
 * Styles a line edit around a border colour and controls how an editing ends. Key presses and
 * focus losses enter through `event`, whose call to the base class leads to `keyPressEvent` or
 * `focusOutEvent`; there `end_number_editing` may rewrite the text before QLineEdit handles the
 * event. `event` emits `editing_ended` after that call returns, so receivers see the text as
 * settled. A thread-local depth count, raised for that whole span, is what `editing_ends` reads.
 */
#include "kv/widgets/kit/lineedit.h"

#include <QApplication>
#include <QKeyEvent>

#include <kv/widgets/kit/number_validator.h>
#include <kv/widgets/style_dark.h>

namespace kv {

namespace {

// Ends of editings being delivered (nested when one field's ending moves the focus of another).
thread_local int ending_editings = 0;

// Counting by scope lowers the depth on every way out; with a nested ending it goes 1, 2, 1, so
// the outer one still counts.
struct ending_editing {
    ending_editing() { ++ending_editings; }
    ~ending_editing() { --ending_editings; }
    ending_editing(const ending_editing&) = delete;
    ending_editing& operator=(const ending_editing&) = delete;
};

bool ends_editing(const QEvent* event) {
    if (event->type() == QEvent::FocusOut) return true;
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QString style_for(const QColor& border) {
    // clang-format off
    const QString sheet = QStringLiteral(
        "kv--lineedit{"
            "    background:" KV_DARK_RGB(KV_DARK_EDIT_FIELD) ";"
            "    color:" KV_DARK_RGB(KV_DARK_TEXT) ";"
            "    border: 1px solid rgb(%1);"
            "    selection-background-color:" KV_DARK_RGB(KV_DARK_TEXT) ";"
            "    selection-color: #000;}"
        "kv--lineedit:disabled{"
            "    border: 1px solid " KV_DARK_RGB(KV_DARK_DISABLED_BORDER) ";"
            "    background: " KV_DARK_RGB(KV_DARK_BACKGROUND) ";"
            "    color: " KV_DARK_RGB(KV_DARK_DISABLED_FIELD_TEXT) ";}"
        KV_DARK_TOOLTIP);
    // clang-format on
    const QString rgb =
        QStringLiteral("%1,%2,%3")
            .arg(QString::number(border.red()), QString::number(border.green()), QString::number(border.blue()));
    // The one placeholder takes the whole triple: pure red gives rgb(255,0,0).
    return sheet.arg(rgb);
}

}  // namespace

lineedit::lineedit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent), border_color_normal(KV_DARK_BORDER), border_color(KV_DARK_BORDER) {
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(style_for(border_color));
}

lineedit::~lineedit() = default;

bool lineedit::event(QEvent* event) {
    // A shortcut sees a key only when the focus widget lets it through: Return and Enter stay with the field.
    if (event->type() == QEvent::ShortcutOverride && !isReadOnly()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries the keypad modifier, so that one is masked out; Ctrl+Return still
        // goes to shortcuts.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    if (!isReadOnly() && ends_editing(event)) {
        // The owners' handlers reached from here can tell (`editing_ends`).
        const ending_editing ending;
        // Decided before the base class runs, since handlers called from there could open or close
        // a popup and change the answer.
        const bool ends =
            event->type() != QEvent::FocusOut || focus_loss_ends_editing(static_cast<const QFocusEvent*>(event));
        const bool handled = QLineEdit::event(event);
        if (ends) emit editing_ended();
        return handled;
    }
    return QLineEdit::event(event);
}

bool lineedit::editing_ends() { return ending_editings > 0; }

void lineedit::keyPressEvent(QKeyEvent* event) {
    // Must precede the base call, which checks the text against the validator before it emits
    // `editingFinished`.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) end_number_editing();
    QLineEdit::keyPressEvent(event);
}

bool lineedit::focus_loss_ends_editing(const QFocusEvent* event) const {
    const QWidget* popup = QApplication::activePopupWidget();
    return event->reason() != Qt::PopupFocusReason || !(popup && popup->parentWidget() == this);
}

void lineedit::focusOutEvent(QFocusEvent* event) {
    // Qt ends the editing here too, unless the focus went to a popup of the field's own.
    if (focus_loss_ends_editing(event)) end_number_editing();
    QLineEdit::focusOutEvent(event);
}

void lineedit::end_number_editing() {
    const auto* rule = qobject_cast<const number_validator*>(validator());
    // An unmodified text is the owner's own and stays, even outside the range.
    if (!rule || isReadOnly() || !isModified() || hasAcceptableInput()) return;
    const number_validator::ending_text end = rule->ending(text());
    if (end.text == text()) return;
    if (end.typed) {
        // Replacing the selection counts as an edit and emits `textEdited`: with a range of 10 to
        // 50, a typed 5 becomes 10 and the owner hears of it. `setText` below emits only
        // `textChanged` and clears the modified flag.
        selectAll();
        insert(end.text);
    } else {
        setText(end.text);
    }
}

void lineedit::set_border_color(const QColor& color) {
    border_color = color;
    setStyleSheet(style_for(border_color));
}

}  // namespace kv
