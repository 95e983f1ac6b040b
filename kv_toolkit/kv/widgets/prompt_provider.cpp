/*
 * Routes file, folder and colour questions through one replaceable provider. Each public function
 * packs its arguments into a prompt_request and wraps the real Qt dialog in a lambda, then passes
 * both to ask, which forwards them to the current provider. The default provider runs the lambda;
 * another may return an answer without calling it, so results are read from the prompt_answer
 * alone. The only shared state is the pointer to the installed provider.
 */
#include "kv/widgets/prompt_provider.h"

#include <kv/core/event_wait.h>

namespace kv {

namespace {

// Not owned; null stands for the default provider.
prompt_provider* installed = nullptr;

// Built on first use and kept until the program exits, so a reference from current() stays valid
// while nothing is installed.
prompt_provider& default_provider() {
    static prompt_provider provider;
    return provider;
}

// Flattens the arguments into the fields that file dialogs use. The option flags travel as a plain
// int because the same field also carries colour dialog options.
prompt_request file_request(prompt_kind kind, QWidget* parent, const QString& caption, const QString& directory,
                            const QString& filter, int options) {
    prompt_request request;
    request.kind = kind;
    request.parent = parent;
    request.title = caption;
    request.directory = directory;
    request.filter = filter;
    request.options = options;
    return request;
}

// Qt's file dialogs report cancelling only by an empty result, so the button is derived from the
// list: no files gives Cancel, one or more gives Ok.
prompt_answer files_answer(const QStringList& files, const QString& filter) {
    prompt_answer answer;
    answer.files = files;
    answer.selected_filter = filter;
    answer.button = files.isEmpty() ? QMessageBox::Cancel : QMessageBox::Ok;
    return answer;
}

}  // namespace

prompt_provider::~prompt_provider() = default;

prompt_answer prompt_provider::ask(const prompt_request&, const std::function<prompt_answer()>& show) { return show(); }

prompt_provider& prompt_provider::current() { return installed ? *installed : default_provider(); }

// Returns the raw pointer, null included, so passing the result back to install restores the
// earlier state exactly.
prompt_provider* prompt_provider::install(prompt_provider* provider) {
    prompt_provider* previous = installed;
    installed = provider;
    return previous;
}

prompt_answer ask(const prompt_request& request, const std::function<prompt_answer()>& show) {
    // The dialog runs the events in its own loop until it is answered.
    const event_wait waiting;
    // waiting lives until this call returns, so it spans the provider's whole answer, whether or
    // not a dialog is shown.
    return prompt_provider::current().ask(request, show);
}

QString get_open_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                           QString* selected_filter, QFileDialog::Options options) {
    const prompt_request request =
        file_request(prompt_kind::open_file, parent, caption, directory, filter, int(options));
    // The lambda captures by reference, so it may run only while this call is active; a provider
    // must not keep it for later.
    const prompt_answer answer = ask(request, [&] {
        // The dialog starts from the caller's filter but writes to a local copy, which keeps the
        // caller's string untouched when the user cancels.
        QString chosen_filter = selected_filter ? *selected_filter : QString();
        const QString file = QFileDialog::getOpenFileName(parent, caption, directory, filter, &chosen_filter, options);
        return files_answer(file.isEmpty() ? QStringList() : QStringList{file}, chosen_filter);
    });
    if (selected_filter && !answer.files.isEmpty()) *selected_filter = answer.selected_filter;
    // value(0) yields an empty string for an empty list, so cancelling needs no separate branch.
    return answer.files.value(0);
}

QStringList get_open_file_names(QWidget* parent, const QString& caption, const QString& directory,
                                const QString& filter, QString* selected_filter, QFileDialog::Options options) {
    const prompt_request request =
        file_request(prompt_kind::open_files, parent, caption, directory, filter, int(options));
    const prompt_answer answer = ask(request, [&] {
        QString chosen_filter = selected_filter ? *selected_filter : QString();
        const QStringList files =
            QFileDialog::getOpenFileNames(parent, caption, directory, filter, &chosen_filter, options);
        return files_answer(files, chosen_filter);
    });
    // Tests the files, not the button: a provider that fills only the button leaves the caller's
    // filter alone.
    if (selected_filter && !answer.files.isEmpty()) *selected_filter = answer.selected_filter;
    return answer.files;
}

QString get_save_file_name(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                           QString* selected_filter, QFileDialog::Options options) {
    const prompt_request request =
        file_request(prompt_kind::save_file, parent, caption, directory, filter, int(options));
    const prompt_answer answer = ask(request, [&] {
        QString chosen_filter = selected_filter ? *selected_filter : QString();
        const QString file = QFileDialog::getSaveFileName(parent, caption, directory, filter, &chosen_filter, options);
        return files_answer(file.isEmpty() ? QStringList() : QStringList{file}, chosen_filter);
    });
    if (selected_filter && !answer.files.isEmpty()) *selected_filter = answer.selected_filter;
    return answer.files.value(0);
}

QString get_existing_directory(QWidget* parent, const QString& caption, const QString& directory,
                               QFileDialog::Options options) {
    // Folders have no name filter, so the request carries an empty one and the answer's filter is
    // ignored.
    const prompt_request request =
        file_request(prompt_kind::directory, parent, caption, directory, QString(), int(options));
    const prompt_answer answer = ask(request, [&] {
        const QString folder = QFileDialog::getExistingDirectory(parent, caption, directory, options);
        return files_answer(folder.isEmpty() ? QStringList() : QStringList{folder}, QString());
    });
    return answer.files.value(0);
}

QColor get_color(const QColor& initial, QWidget* parent, const QString& title,
                 QColorDialog::ColorDialogOptions options) {
    prompt_request request;
    request.kind = prompt_kind::color;
    request.parent = parent;
    request.title = title;
    request.value = initial;
    request.options = int(options);
    const prompt_answer answer = ask(request, [&] {
        prompt_answer shown;
        const QColor color = QColorDialog::getColor(initial, parent, title, options);
        shown.value = color;
        // A cancelled colour dialog returns an invalid colour, which is stored as it is and also
        // decides the button.
        shown.button = color.isValid() ? QMessageBox::Ok : QMessageBox::Cancel;
        return shown;
    });
    // An answer whose value was never set converts to a default QColor, which is invalid and so
    // reads as cancelled.
    return answer.value.value<QColor>();
}

}  // namespace kv
