#pragma once

#include <QColor>
#include <QLineEdit>

namespace kv {

/// The kit's line edit (also the base of the dial's text field, which shares its style sheet). The
/// border colour of its style sheet is `border_color`; a disabled line edit is greyed by its ":disabled"
/// rule, which reaches subclasses too. Return and Enter typed into an editable one are its own: they end its
/// editing as leaving it does (the validator's fix-up, `editingFinished`), also where the window binds those keys
/// to a shortcut. GUI thread only.
class lineedit : public QLineEdit {
    Q_OBJECT
public:
    explicit lineedit(const QString& text = QString(), QWidget* parent = nullptr);
    ~lineedit() override;

    /// `border_color` = colour, and the style sheet with it as border colour.
    void set_border_color(const QColor& color);

    QColor border_color_normal;
    QColor border_color;

protected:
    bool event(QEvent* event) override;
};

}  // namespace kv
