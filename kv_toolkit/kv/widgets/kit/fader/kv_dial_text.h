#pragma once

#include <QString>

#include <kv/widgets/kit/lineedit.h>

class kv_dial;

namespace kv {
class number_validator;
}

/// A small kit line edit (with its look) that shows a dial's value through `format` (one %1 for the number, e.g. "%1°")
/// and lets the user type one under the kit's number rule (`kv::number_validator`), with a decimal point or comma
/// ("2,5" is 2.5) and as many decimals as the dial's text shows: a number beyond the range ends as its end, a sign it
/// does not need is dropped, and an emptied field ends showing the dial's value again. Typing never moves the dial
/// while the field has the keyboard focus; Return or Enter, or any other loss of focus, applies the typed number (a
/// text that is still no number applies the dial's default) and the dial rewrites the text in its own format. GUI
/// thread only.
class kv_dial_text : public kv::lineedit {
    Q_OBJECT
public:
    kv_dial* dial = nullptr;  ///< the dial this field drives, not owned; set by the owner before linking
    QString format;           ///< display format with one %1 for the number

    /// An empty field without parent for numbers from min to max with up to 2 decimals.
    kv_dial_text(double min, double max, const QString& format);
    ~kv_dial_text() override;

    /// The range typed numbers end in and the decimals they may have; the dial sets its own when it is linked.
    void set_range(double min, double max, int decimals);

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
