#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kv {

/// The kit's modal message box: dark style, fixed-size frame, the kit's rule for adding standard buttons
/// and choosing the default one, and a result that is always a standard button value. The static
/// functions ask through the prompt provider (`kv::prompt_provider`), whose default builds a box on the
/// stack, runs it modally and returns the clicked button; callers compare with `QMessageBox` values.
/// Texts from outside the program (file names, a peer's texts) are passed with `Qt::PlainText`.
/// GUI thread only.
class message_box : public QMessageBox {
public:
    message_box(QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                QWidget* parent = nullptr);
    ~message_box() override;

    /// Styles the icon label and adds each of the 18 standard buttons from Ok to RestoreDefaults set in
    /// `buttons`, in flag order. The default is `default_button` when given; without it, the first
    /// button of the accept role (Ok, Save, Open, Retry, ...; never Yes).
    void set_buttons(QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button);

    /// Runs the box modally. Returns the clicked standard button (`QMessageBox::NoButton` when the box
    /// was closed without one), or `QMessageBox::Cancel` when the dialog's own result is -1. With
    /// `log_results` on, writes one debug line with title, text and the clicked button's text.
    int exec() override;

    /// Makes every `exec` log its outcome. Read without locking.
    static bool log_results;

    static int information(QWidget* parent, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                           QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                           Qt::TextFormat format = Qt::AutoText);
    static int question(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                        Qt::TextFormat format = Qt::AutoText);
    static int warning(QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                       Qt::TextFormat format = Qt::AutoText);
    static int critical(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                        QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                        Qt::TextFormat format = Qt::AutoText);
    /// The critical box of a memory failure: the memory words (`kv/core/memory_words.h`), or a picture that could not
    /// be made. Asked as `critical` is without a parent (the request is marked `memory_failure`), and made so that the
    /// memory still short cannot end the program while the box is made: its window carries no icon (the platform
    /// would convert the program's icon for it at every size). A box that cannot be made or shown all the same (an
    /// allocation fails on the way) counts as answered as one closed without a button (`QMessageBox::Cancel`); its
    /// title and text then go to the log.
    static int memory_failure(const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                              QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                              Qt::TextFormat format = Qt::AutoText);
    /// Yes and No, captioned `yes_text` and `no_text`.
    static int question_yes_no(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
                               const QString& no_text,
                               QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                               Qt::TextFormat format = Qt::AutoText);
    static int critical_yes_no(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
                               const QString& no_text,
                               QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                               Qt::TextFormat format = Qt::AutoText);
    /// Yes, No and Cancel with the three captions.
    static int question_yes_no_cancel(QWidget* parent, const QString& title, const QString& text,
                                      const QString& yes_text, const QString& no_text, const QString& cancel_text,
                                      QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                      Qt::TextFormat format = Qt::AutoText);
    /// Yes, YesToAll, No and NoToAll with the four captions.
    static int question_yes_all_no_all(QWidget* parent, const QString& title, const QString& text,
                                       const QString& yes_text, const QString& no_text, const QString& yes_all_text,
                                       const QString& no_all_text,
                                       QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                       Qt::TextFormat format = Qt::AutoText);
};

/// Makes the image layer's out-of-memory report show the box of a memory failure (`message_box::memory_failure`)
/// "Out Of Memory while creating an image." naming width and height. Start-up calls it once; GUI thread only.
void install_out_of_memory_box();

}  // namespace kv
