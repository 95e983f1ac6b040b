/*
 * Shows modal message boxes in one dark style and reports the choice as a standard button value.
 * The public helpers differ in icon, buttons and captions and pass straight to run, which builds
 * the box, picks the default button, blocks until the user answers and maps the outcome to a
 * return value. No state is kept between calls. The out-of-memory hook stands apart: it registers
 * a callback with the image layer that opens a plain Qt critical box without this style.
 */
#include "message_box.h"

#include <QAbstractButton>
#include <QObject>
#include <QPushButton>
#include <QSize>

#include <kv/image_crossbreed.h>

namespace kv {

namespace {

const char* const dark_style =
    "QMessageBox { background-color: rgb(47,47,47); }"
    "QMessageBox QLabel { color: rgb(198,213,210); }"
    "QMessageBox QPushButton { background-color: rgb(64,64,64); color: rgb(198,213,210);"
    " border: 1px solid rgb(90,90,90); padding: 4px 14px; min-width: 60px; }"
    "QMessageBox QPushButton:default { border-color: rgb(198,213,210); }";

// The captions apply to Yes and No only. A null caption keeps Qt's own text, whereas an empty but
// non-null string would blank the button.
int run(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
        const QString& yes_text = QString(), const QString& no_text = QString()) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setStyleSheet(QString::fromLatin1(dark_style));
    QPushButton* first_accept = nullptr;
    // StandardButton values are single bits, so doubling from Ok to LastButton visits each one
    // once. Adding the buttons singly gives a pointer to each for its caption and role.
    for (uint bit = QMessageBox::Ok; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (!(buttons & bit)) {
            continue;
        }
        const auto standard = static_cast<QMessageBox::StandardButton>(bit);
        QPushButton* button = box.addButton(standard);
        if (standard == QMessageBox::Yes && !yes_text.isNull()) button->setText(yes_text);
        if (standard == QMessageBox::No && !no_text.isNull()) button->setText(no_text);
        if (!first_accept && box.buttonRole(button) == QMessageBox::AcceptRole) {
            first_accept = button;
        }
    }
    // A requested default that is not among the buttons falls through to the first accept button.
    // Yes has the yes role, not the accept role, so a Yes/No box without a valid request leaves
    // the default to Qt.
    if (default_button != QMessageBox::NoButton && box.button(default_button)) {
        box.setDefaultButton(default_button);
    } else if (first_accept) {
        box.setDefaultButton(first_accept);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Callers can get Cancel even from a box that offers no Cancel button.
    if (!clicked) {
        return QMessageBox::Cancel;
    }
    const QMessageBox::StandardButton result = box.standardButton(clicked);
    return result == QMessageBox::NoButton ? QMessageBox::Cancel : result;
}

}  // namespace

int message_box::information(QWidget* parent, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    return run(parent, QMessageBox::Information, title, text, buttons, default_button);
}

int message_box::question(QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    return run(parent, QMessageBox::Question, title, text, buttons, default_button);
}

int message_box::question_yes_no(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
                                 const QString& no_text, QMessageBox::StandardButton default_button) {
    return run(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, default_button, yes_text,
               no_text);
}

int message_box::warning(QWidget* parent, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    return run(parent, QMessageBox::Warning, title, text, buttons, default_button);
}

void install_out_of_memory_box() {
    image_crossbreed::set_out_of_memory_handler([](QSize size) {
        // The handler knows no window, so the box has no parent. For a size of 8000 by 6000 the
        // text ends in "8000 6000".
        QMessageBox::critical(
            nullptr, QObject::tr("Out Of Memory while creating an image."),
            QObject::tr("There seems to be not enough usable memory.\nYou can work with smaller images or use a "
                        "64-bit version of this program to avoid this problem. %1 %2")
                .arg(size.width())
                .arg(size.height()),
            QMessageBox::Ok);
    });
}

}  // namespace kv
