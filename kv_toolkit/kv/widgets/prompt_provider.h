#pragma once

#include <functional>
#include <utility>

#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace kv {

/// What a prompt asks for.
enum class prompt_kind {
    message,     ///< a message box: the answer is a standard button
    open_file,   ///< one existing file
    open_files,  ///< several existing files
    save_file,   ///< a file name to write
    directory,   ///< an existing folder
    color,       ///< a colour
    input,       ///< a value typed or chosen in an input dialog
};

/// One question the program asks the user, as the prompt provider sees it before any window exists.
struct prompt_request {
    prompt_kind kind = prompt_kind::message;
    QWidget* parent = nullptr;
    QString title;  ///< window title or dialog caption
    QString text;   ///< the message, or the input dialog's label
    Qt::TextFormat text_format = Qt::AutoText;
    // Message boxes.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;                                 ///< as asked for
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;   ///< as asked for (NoButton: the box's rule)
    QList<std::pair<QMessageBox::StandardButton, QString>> button_texts;  ///< captions replacing standard ones
    bool memory_failure = false;  ///< reports running out of memory (`message_box::memory_failure`)
    // File dialogs: start folder or file, name filter.
    QString directory;
    QString filter;
    // Colour and input dialogs: the initial value.
    QVariant value;
    QStringList items;  ///< input dialogs offering a list: the items
    int options = 0;    ///< the dialog's option flags, as passed
};

/// The answer to a prompt.
struct prompt_answer {
    /// Message boxes: the clicked standard button (`QMessageBox::Cancel` when closed without one, as the
    /// box reports it). Other dialogs: `QMessageBox::Ok` when accepted, `QMessageBox::Cancel` when not.
    int button = QMessageBox::Cancel;
    QStringList files;        ///< file dialogs: the chosen paths, none when cancelled
    QString selected_filter;  ///< file dialogs: the filter in force when accepted
    QVariant value;           ///< colour and input dialogs: the value (an invalid colour when cancelled)
};

/// The one place through which every question reaches the user: the message box's static functions,
/// the file and colour dialogs below and the kit's input dialogs. The installed provider decides how a
/// question is answered; the default shows the real dialog (`show`). A test installs a provider that
/// records the requests and answers from a script without any window. GUI thread only.
class prompt_provider {
public:
    virtual ~prompt_provider();

    /// Answers `request`. The default runs `show`, which builds, runs and reads the real dialog.
    virtual prompt_answer ask(const prompt_request& request, const std::function<prompt_answer()>& show);

    /// The installed provider (the default one when none is installed).
    static prompt_provider& current();
    /// Installs `provider` (null: the default one) and returns the one installed before (null for the
    /// default). The caller keeps ownership and must reinstall the previous one before destroying it.
    static prompt_provider* install(prompt_provider* provider);
};

/// Asks through the installed provider.
prompt_answer ask(const prompt_request& request, const std::function<prompt_answer()>& show);

/// The file and colour dialogs of `QFileDialog` and `QColorDialog`, asked through the provider; same
/// arguments and results as Qt's static functions (an empty text or list, or an invalid colour, when
/// cancelled).
QString get_open_file_name(QWidget* parent = nullptr, const QString& caption = QString(),
                           const QString& directory = QString(), const QString& filter = QString(),
                           QString* selected_filter = nullptr, QFileDialog::Options options = QFileDialog::Options());
QStringList get_open_file_names(QWidget* parent = nullptr, const QString& caption = QString(),
                                const QString& directory = QString(), const QString& filter = QString(),
                                QString* selected_filter = nullptr,
                                QFileDialog::Options options = QFileDialog::Options());
QString get_save_file_name(QWidget* parent = nullptr, const QString& caption = QString(),
                           const QString& directory = QString(), const QString& filter = QString(),
                           QString* selected_filter = nullptr, QFileDialog::Options options = QFileDialog::Options());
QString get_existing_directory(QWidget* parent = nullptr, const QString& caption = QString(),
                               const QString& directory = QString(),
                               QFileDialog::Options options = QFileDialog::ShowDirsOnly);
QColor get_color(const QColor& initial = Qt::white, QWidget* parent = nullptr, const QString& title = QString(),
                 QColorDialog::ColorDialogOptions options = QColorDialog::ColorDialogOptions());

}  // namespace kv
