#pragma once

#include <QCheckBox>
#include <QColor>

namespace kv {

/// The kit's check box: default indicator images, text in the kit's text colour, 4 pixels between
/// indicator and text. `set_style` rebuilds the whole style sheet (the last call wins). GUI thread only.
class checkbox : public QCheckBox {
    Q_OBJECT
public:
    explicit checkbox(const QString& text = QString(), QWidget* parent = nullptr, bool checked = false);
    ~checkbox() override;

    /// Indicator look: with `checked_image` given, image indicators (`unchecked_image` is used only
    /// then; without it the default unchecked images); without images, the default image indicators
    /// when `indicator_color` is rgba(0,0,0,0), else squares filled with that colour.
    void set_style(int spacing, const QColor& indicator_color, const QString& checked_image,
                   const QString& unchecked_image, const QColor& text_color);
};

}  // namespace kv
