/*
 * Filters what is typed into a dial's number field and hands the number to the dial once the field
 * has lost the focus. Edits and focus loss both go through text_changed, which cleans the text but
 * returns before the dial while the field still has the focus. Return and Enter merely drop the
 * focus and so take the same path.
 */
#include "kv/widgets/kit/fader/kv_dial_text.h"

#include <QKeyEvent>

#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/number_validator.h>

namespace {

bool allowed(QChar c) { return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.'; }

}  // namespace

kv_dial_text::kv_dial_text(double min, double max, const QString& format_) : kv::lineedit(QString(), nullptr) {
    format = format_;
    // textEdited fires for user edits only, so setText calls, here or from the dial, do not come
    // back into this slot.
    connect(this, &QLineEdit::textEdited, this, &kv_dial_text::text_changed);
    rule = new kv::number_validator(min, max, 2, this);
    // An emptied field shows the value the dial applies, which it keeps.
    rule->in_use = [this] { return dial && dial->text_field == this ? dial->text_for(dial->value) : QString(); };
    setValidator(rule);
}

kv_dial_text::~kv_dial_text() = default;

void kv_dial_text::set_range(double min, double max, int decimals) {
    rule->set_range(min, max);
    rule->set_decimals(decimals);
}

void kv_dial_text::text_changed(QString text) {
    bool removed = false;
    for (int i = 0; i < text.size();) {
        if (allowed(text[i])) {
            ++i;
        } else {
            text.remove(i, 1);
            removed = true;
        }
    }
    if (removed) {
        const int cursor = cursorPosition();
        setText(text);
        setCursorPosition(cursor);
    }
    if (validator()) {
        // Corrects the local copy only; a linked field gets its final text from the dial's
        // set_value, which restores it even when the value is unchanged.
        validator()->fixup(text);
    }
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!dial || hasFocus()) {
        return;
    }
    dial->set_value(ok ? static_cast<float>(number) : dial->default_value, true);
}

void kv_dial_text::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        clearFocus();
    }
    QWidget::keyReleaseEvent(event);
}

void kv_dial_text::focusOutEvent(QFocusEvent* event) {
    kv::lineedit::focusOutEvent(event);
    text_changed(text());
}
