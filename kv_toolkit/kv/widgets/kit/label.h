#pragma once

#include <functional>

#include <QLabel>

class QPainter;

namespace kv {

/// A label of the kit that its owner may paint itself. With `paint_callback` set, the callback gets a
/// painter on the label and nothing else is painted (no text, no frame); otherwise it paints as a
/// `QLabel`. GUI thread only.
class label : public QLabel {
public:
    explicit label(const QString& text = QString(), QWidget* parent = nullptr);
    ~label() override;

    std::function<void(QPainter&)> paint_callback;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
