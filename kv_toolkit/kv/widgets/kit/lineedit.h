#pragma once

#include <QColor>
#include <QLineEdit>

namespace kv {

/// The kit's line edit (also the base of the dial's text field, which shares its style sheet). The
/// border colour of its style sheet is `border_color`; a disabled line edit is greyed by its ":disabled"
/// rule, which reaches subclasses too. Return and Enter typed into an editable one are its own: they end its
/// editing as leaving it does (the validator's fix-up, `editingFinished`), also where the window binds those keys
/// to a shortcut. A number field (validated by a `kv::number_validator`) whose editing ends on an edited text the
/// rule does not take as it stands shows what the rule makes of it: a number brought into the range, or written
/// plainly, is applied as if typed (`textEdited`), so the owner's handle follows it; the handle's own text for
/// one that is no number is put back as the owner would put it. GUI thread only.
class lineedit : public QLineEdit {
    Q_OBJECT
public:
    explicit lineedit(const QString& text = QString(), QWidget* parent = nullptr);
    ~lineedit() override;

    /// `border_color` = colour, and the style sheet with it as border colour.
    void set_border_color(const QColor& color);

    /// Whether the end of an editing of a kit line edit is being delivered on this thread: its Return or Enter key,
    /// or the loss of its focus (a click elsewhere, Tab, another window). The owners' handlers then run inside the
    /// input event that ended the editing, which has yet to reach its own target (the click's button): work they
    /// start that lets queued input in (an update with event passes) belongs after that event, or the input
    /// behind it overtakes it.
    static bool editing_ends();

    QColor border_color_normal;
    QColor border_color;

signals:
    /// The editing ended: Return or Enter typed into the field, or its focus lost (not to a popup of its own), once
    /// the field has applied the number rule's ending. Sent whatever the text, also where `editingFinished` is not
    /// (a text the validator does not take, an emptied number field).
    void editing_ended();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    /// Applies the number rule's ending to an edited text that is not acceptable as it stands.
    void end_number_editing();
    /// Whether a loss of focus ends the editing: not when the focus goes to a popup of the field's own (its menu).
    bool focus_loss_ends_editing(const QFocusEvent* event) const;
};

}  // namespace kv
