#pragma once

#include <QString>

#include <kv/widgets/kit/lineedit.h>

class kv_dial;

namespace kv {
class number_validator;
}

/// A small kit line edit (with its look) that shows a dial's value through `format` (one %1 for the number, e.g. "%1°")
/// and lets the user type one, whole numbers under the kit's number rule (`kv::number_validator`): a number beyond
/// the range ends as its end, a sign it does not need is dropped. Typing never moves the dial while the field has
/// the keyboard focus; Return or Enter, or any other loss of focus, applies the typed number (an unreadable text
/// applies the dial's default) and the dial rewrites the text in its own format. GUI thread only.
class kv_dial_text : public kv::lineedit {
    Q_OBJECT
public:
    kv_dial* dial = nullptr;  ///< the dial this field drives, not owned; set by the owner before linking
    QString format;           ///< display format with one %1 for the number

    /// An empty field without parent for numbers from min to max without decimals.
    kv_dial_text(double min, double max, const QString& format);
    ~kv_dial_text() override;

    /// The range typed numbers end in; the dial sets its own text range when it is linked.
    void set_range(double min, double max);

public slots:
    /// Keeps only digits, ',', '-' and '.' in the field, then, unless the field has the focus or no dial is
    /// linked, applies the number to the dial with notification (its default when the text is no number).
    void text_changed(QString text);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    kv::number_validator* rule;  ///< the field's validator, owned by the field
};
