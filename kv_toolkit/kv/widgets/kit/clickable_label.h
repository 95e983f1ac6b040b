#pragma once

#include <QLabel>

namespace kv {

/// A label that acts as a link: a left press emits `clicked()` at once (before the release), with the
/// press's modifiers readable in `pressed_modifiers` until the release. While `underline_on_hover` is
/// set, entering underlines the text and leaving removes the underline by replacing the style sheet.
/// Owners may pass rich text; text from outside the program should be set with `Qt::PlainText`.
/// GUI thread only.
class clickable_label : public QLabel {
    Q_OBJECT
public:
    explicit clickable_label(const QString& text = QString(), QWidget* parent = nullptr);
    ~clickable_label() override;

    /// The style sheet with the given text decoration ("none" or "underline").
    static QString style_for(const QString& decoration);

    bool underline_on_hover = true;
    Qt::KeyboardModifiers pressed_modifiers = Qt::NoModifier;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

}  // namespace kv
