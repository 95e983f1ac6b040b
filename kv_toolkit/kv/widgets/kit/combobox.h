#pragma once

#include <QComboBox>

namespace kv {

/// The kit's combo box. `clicked()` follows every mouse release, whichever button. Built with
/// `no_wheel`, the mouse wheel does nothing at all over it (fixed at construction). GUI thread only.
class combobox : public QComboBox {
    Q_OBJECT
public:
    explicit combobox(QWidget* parent = nullptr, bool no_wheel = false);
    ~combobox() override;

    const bool no_wheel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace kv
