#pragma once

#include <QString>

#include <kv/widgets/kit/lineedit.h>

class kv_dial;

/// A small kit line edit (with its look) that shows a dial's value through `format` (one %1 for the number, e.g. "%1°")
/// and lets the user type one. Typing never moves the dial while the field has the keyboard focus; Return or Enter, or
/// any other loss of focus, applies the typed number (an unreadable text applies the dial's default) and the dial
/// rewrites the text in its own format. GUI thread only.
class kv_dial_text : public kv::lineedit {
    Q_OBJECT
public:
    kv_dial* dial = nullptr;  ///< the dial this field drives, not owned; set by the owner before linking
    QString format;           ///< display format with one %1 for the number

    /// An empty field without parent that accepts numbers from min to max without decimals while typing.
    kv_dial_text(double min, double max, const QString& format);
    ~kv_dial_text() override;

public slots:
    /// Keeps only digits, ',', '-' and '.' in the field, then, unless the field has the focus or no dial is
    /// linked, applies the number to the dial with notification (its default when the text is no number).
    void text_changed(QString text);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
