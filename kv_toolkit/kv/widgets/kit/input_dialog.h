#pragma once

#include <QInputDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>

class QWidget;

namespace kv {

/// The kit's dark forms of `QInputDialog`'s static functions: same arguments (plus button texts for plain
/// text), the entered value when accepted, the initial value when cancelled (`value`, the initial item, or a
/// null text), with `*ok` telling which. Every question goes through the prompt provider as an input prompt
/// (title, label as text, initial value, the items of `get_item`), so tests can answer it without a window.
/// The dialogs carry the bordered or the flat style sheet (`flat_style`) and no context-help button. A dialog
/// that is destroyed while open (with its parent) counts as cancelled. GUI thread only.
class input_dialog {
public:
    /// false: the bordered style (the start value); true: the flat style. Read by every function.
    static bool flat_style;

    static double get_double(QWidget* parent, const QString& title, const QString& label, double value = 0,
                             double min = -2147483647, double max = 2147483647, int decimals = 1, bool* ok = nullptr,
                             Qt::WindowFlags flags = Qt::WindowFlags());
    static int get_int(QWidget* parent, const QString& title, const QString& label, int value = 0,
                       int min = -2147483647, int max = 2147483647, int step = 1, bool* ok = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());
    static QString get_item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                            int current = 0, bool editable = true, bool* ok = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags(), Qt::InputMethodHints hints = Qt::ImhNone);
    static QString get_multi_line_text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& text = QString(), bool* ok = nullptr,
                                       Qt::WindowFlags flags = Qt::WindowFlags(),
                                       Qt::InputMethodHints hints = Qt::ImhNone);
    /// Empty `ok_text` or `cancel_text` keep the standard button texts.
    static QString get_text(QWidget* parent, const QString& title, const QString& label,
                            QLineEdit::EchoMode mode = QLineEdit::Normal, const QString& text = QString(),
                            bool* ok = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                            Qt::InputMethodHints hints = Qt::ImhNone, const QString& ok_text = QString(),
                            const QString& cancel_text = QString());

    /// Switch off the context-help button and set the bordered (flat) style sheet.
    static void set_bordered_style(QInputDialog* dialog);
    static void set_flat_style(QInputDialog* dialog);
};

}  // namespace kv
