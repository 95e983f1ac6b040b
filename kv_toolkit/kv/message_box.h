#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kv {

/// Modal, dark-styled message box with static helpers that return the clicked standard button.
/// Buttons appear in increasing bit order of `QMessageBox::StandardButton`; without a default button
/// the first added button of the accept role is the default. A dialog closed without a button returns
/// `QMessageBox::Cancel`. GUI thread only.
class message_box {
public:
    static int information(QWidget* parent, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                           QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    static int question(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    /// Yes and No with the captions `yes_text` and `no_text`.
    static int question_yes_no(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
                               const QString& no_text,
                               QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    static int warning(QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton default_button = QMessageBox::NoButton);
};

/// Makes the image layer's out-of-memory report show the critical box "Out Of Memory while creating an
/// image." naming width and height. Start-up calls it once; GUI thread only.
void install_out_of_memory_box();

}  // namespace kv
