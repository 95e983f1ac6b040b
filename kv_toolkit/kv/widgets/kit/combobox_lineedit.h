#pragma once

#include <QLineEdit>

namespace kv {

/// The editable line of a kit combo box: gaining focus selects the whole text once control is back in
/// the event loop (so the click that gave focus does not undo the selection). GUI thread only.
class combobox_lineedit : public QLineEdit {
    Q_OBJECT
public:
    explicit combobox_lineedit(QWidget* parent = nullptr);
    explicit combobox_lineedit(const QString& text, QWidget* parent = nullptr);
    ~combobox_lineedit() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace kv
