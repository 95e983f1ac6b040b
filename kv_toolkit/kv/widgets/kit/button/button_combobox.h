#pragma once

#include <functional>

#include <QComboBox>
#include <QWidget>

class QPainter;

namespace kv {

/// A combo box used as a button: `on_paint` paints its whole face, every press emits `clicked`, and each
/// opening toggles a panel of its own (`popup`, filled by the owner) just below the combo box, together with
/// the usual list. `skip_popup` makes the next opening leave the panel alone. The panel belongs to the combo
/// box's window only while it is shown. Takes no keyboard focus. GUI thread only.
class button_combobox : public QComboBox {
    Q_OBJECT
public:
    /// The panel under the combo box.
    class combo_box_widget : public QWidget {
    public:
        using QWidget::QWidget;
    };

    explicit button_combobox(QWidget* parent = nullptr);
    ~button_combobox() override;

    /// Shows the list and shows the panel when it is hidden; hides both when the panel is showing.
    void showPopup() override;

    std::function<void(QPainter&)> on_paint;
    bool skip_popup = false;
    combo_box_widget popup;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
