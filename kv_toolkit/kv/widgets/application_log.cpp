/*
 * Copies what the process writes to std::cout and std::cerr into one capture stream, which a 100
 * ms timer drains into the channel named after the application; other channels are filled through
 * add_data. Each channel keeps its complete text, and the text views are only renderings of it
 * through the filter line, so they can be rebuilt whenever needed. The filter line doubles as a
 * command prompt: editing it filters, Return runs a matching command. Tees and timer meet only at
 * the capture stream, under its mutex; everything else stays on the GUI thread. Saving writes the
 * channel texts, so an active filter does not shorten the file.
 */
#include "kv/widgets/application_log.h"

#include <iostream>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextOption>

#include <kv/widgets/message_box.h>

namespace kv {

namespace {

application_log* the_log = nullptr;
// Stays true after the log is destroyed, while the_log goes back to null, so a later create makes
// no second log.
bool log_created = false;
// Tees are installed once per process, even if a log is destroyed and another one made.
bool tees_installed = false;

const QString separator(80, QLatin1Char('-'));

// Bytes at the end of `bytes` that start a UTF-8 sequence the writer has not finished yet.
int incomplete_utf8_tail(const std::string& bytes) {
    // Walks back from the end to the nearest lead byte and compares the length it announces with
    // the bytes present. For "a" E2 82, the byte E2 is found at back = 2 and needs 3, so 2 bytes
    // are held back; with AC appended it is found at back = 3 and the result is 0.
    const int size = static_cast<int>(bytes.size());
    // Three steps are enough: the longest sequence has four bytes, so an unfinished one has at
    // most three.
    for (int back = 1; back <= 3 && back <= size; ++back) {
        const unsigned char c = static_cast<unsigned char>(bytes[size - back]);
        if ((c & 0xC0) == 0x80) {
            continue;  // continuation byte: look further back for the lead byte
        }
        // ASCII and bytes that cannot lead a sequence keep the value 1. The result is then 0, so
        // an invalid byte is never held back waiting for a continuation.
        int needed = 1;
        if ((c & 0xE0) == 0xC0)
            needed = 2;
        else if ((c & 0xF0) == 0xE0)
            needed = 3;
        else if ((c & 0xF8) == 0xF0)
            needed = 4;
        return needed > back ? back : 0;
    }
    // Reached for empty input or when the bytes looked at are all continuation bytes, as at the
    // end of a complete four-byte character; nothing is held back.
    return 0;
}

// The desktop may not exist on a Linux desktop-less session: make it, or use the home folder.
QString log_folder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty()) {
        // The result of mkpath is not needed, because the isDir test below decides. It also
        // rejects a plain file that sits at the desktop path.
        QDir().mkpath(desktop);
        if (QFileInfo(desktop).isDir()) {
            return desktop;
        }
    }
    return QDir::homePath();
}

void scroll_to_end(QTextEdit* view) { view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum()); }

}  // namespace

void application_log::create(QObject* parent) {
    if (log_created) {
        return;
    }
    log_created = true;
    the_log = new application_log(parent);
    the_log->install();
}

application_log* application_log::instance() { return the_log; }

application_log::application_log(QObject* parent) : QObject(parent) {
    refresh_timer_.setInterval(100);
    connect(&refresh_timer_, &QTimer::timeout, this, &application_log::refresh);
    // The first timeout needs a running event loop, so refresh cannot run before the widgets below
    // exist.
    refresh_timer_.start();

    auto* layout = new QGridLayout;
    // Has no parent, so the QObject tree does not delete it; the destructor has to.
    log_window_ = new QWidget;
    log_window_->resize(800, 300);
    log_window_->setWindowTitle(tr("Application Log"));
    // The log window must never end the program when it is the last one closed.
    log_window_->setAttribute(Qt::WA_QuitOnClose, false);
    log_window_->setLayout(layout);

    filter_edit_ = new QLineEdit;
    filter_edit_->setPlaceholderText(QStringLiteral("Filter..."));
    filter_edit_->setClearButtonEnabled(true);
    save_button_ = new QPushButton(QIcon::fromTheme(QStringLiteral("document-save")), tr("Save to disk"));
    clear_button_ = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-delete")), tr("Clear log"));
    network_button_ = new QPushButton(tr("Network report"));
    tabs_ = new QTabWidget;
    // With a single channel the tab bar is hidden and the window looks like one plain log.
    tabs_->setTabBarAutoHide(true);
    layout->addWidget(filter_edit_, 0, 0);
    layout->addWidget(save_button_, 0, 2);
    layout->addWidget(clear_button_, 0, 3);
    layout->addWidget(network_button_, 0, 4);
    layout->addWidget(tabs_, 1, 0, 1, 5);

    // Renders only the current tab again. The other tabs catch up through the currentChanged
    // connection below when they are selected.
    connect(filter_edit_, &QLineEdit::textChanged, this, [this] {
        if (tabs_->currentIndex() >= 0) {
            show_channel(tabs_->tabText(tabs_->currentIndex()));
        }
    });
    connect(filter_edit_, &QLineEdit::returnPressed, this, &application_log::run_typed_command);
    connect(save_button_, &QPushButton::clicked, this, &application_log::save_with_confirmation);
    connect(clear_button_, &QPushButton::clicked, this, &application_log::clear_with_confirmation);
    connect(network_button_, &QPushButton::clicked, this, &application_log::show_network_report);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0) {
            show_channel(tabs_->tabText(index));
        }
    });

    // Makes sure the application's own tab exists from the start. Adding the first tab emits
    // currentChanged, so this call already passes through show_channel.
    channel(QCoreApplication::applicationName());
}

application_log::~application_log() {
    // The tees write into capture_ and lock capture_mutex_, so they must be gone before those
    // members are destroyed, which happens right after this body. Deleting a tee gives its stream
    // the previous buffer back.
    if (installed_) {
        delete cout_tee_;
        cout_tee_ = nullptr;
        delete cerr_tee_;
        cerr_tee_ = nullptr;
    }
    refresh_timer_.stop();
    // When the log dies with the application object, the widgets' application is already gone:
    // the window then only loses its native window, which Qt has destroyed anyway.
    if (QCoreApplication::instance()) {
        log_window_->close();
        log_window_->deleteLater();
    }
    if (the_log == this) {
        the_log = nullptr;
    }
}

void application_log::install() {
    if (installed_ || tees_installed) {
        return;
    }
    installed_ = true;
    tees_installed = true;
    delete cout_tee_;
    // Both tees share one capture stream and one mutex, so pieces from the two streams land in the
    // log in the order they were passed on, without mixing inside a piece.
    cout_tee_ = new copy_streambuf<char>(std::cout, capture_, capture_mutex_);
    delete cerr_tee_;
    cerr_tee_ = new copy_streambuf<char>(std::cerr, capture_, capture_mutex_);
    add_command(QStringLiteral("help"), [this](const QString&) { list_commands(); });
}

bool application_log::add_command(const QString& name, std::function<void(const QString&)> handler, bool hidden) {
    // The key is lowered because run_typed_command compares it with the lowered input line.
    // emplace leaves an existing entry alone, and its second value reports that as false.
    return commands_.emplace(name.toLower(), command{std::move(handler), hidden}).second;
}

void application_log::list_commands() {
    // Printed to std::cout rather than into a view: the text travels through the tee and shows up
    // in the application's channel at a later refresh. The names come out sorted, as the map keeps
    // them.
    std::cout << "List of commands:" << std::endl;
    for (const auto& [name, cmd] : commands_) {
        if (!cmd.hidden) {
            std::cout << "    " << name << std::endl;
        }
    }
}

application_log::channel_record& application_log::channel(const QString& name) {
    auto it = channels_.find(name);
    if (it == channels_.end()) {
        // The record goes into the map, and its view is set, before addTab runs. addTab emits
        // currentChanged for the first tab, which calls show_channel and so re-enters this method;
        // it must then find a complete entry, or it would create the channel again or use a null
        // view.
        it = channels_.insert(name, channel_record{});
        auto* view = new QTextEdit(log_window_);
        view->setReadOnly(true);
        // Log lines carry file names and tag texts from outside: never interpret them as markup.
        view->setAcceptRichText(false);
        view->setUndoRedoEnabled(false);
        it->name = name;
        it->view = view;
        it->tab = tabs_->addTab(view, name);
    }
    return *it;
}

void application_log::open_log_window() {
    if (log_window_->isVisible()) {
        log_window_->activateWindow();
    } else {
        log_window_->show();
    }
}

QString application_log::filtered_text(const QString& text) const {
    const QString filter = filter_edit_->text();
    QString result;
    // Blank lines are dropped and each kept line gets a newline: "Load a\n\nSave b\nload c"
    // filtered by "load" gives "Load a\nload c\n". An empty filter would match everything but
    // still lose the blank lines, which is why the callers use the raw text in that case.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.contains(filter, Qt::CaseInsensitive)) {
            result += line;
            result += QLatin1Char('\n');
        }
    }
    return result;
}

void application_log::show_new_text(channel_record& record, const QString& new_text) {
    if (filter_edit_->text().isEmpty()) {
        // A cursor of its own appends just the new piece, so the user's cursor is not moved to the
        // end and the cost does not grow with a full rebuild.
        QTextCursor cursor(record.view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(new_text);
    } else {
        // Filters the whole text, because a piece can start or stop in the middle of a line: "Lo"
        // followed by "ad" matches "load" only once joined. The caller must therefore have added
        // new_text to record.text already.
        record.view->setPlainText(filtered_text(record.text));
    }
    // A focused view is one the user is reading or selecting in, so its scroll position is left
    // alone.
    if (!record.view->hasFocus()) {
        scroll_to_end(record.view);
    }
}

void application_log::refresh() {
    // While the window is hidden, the captured bytes stay in capture_; the first tick after it is
    // shown takes them all at once.
    if (!log_window_->isVisible()) {
        return;
    }
    std::string taken;
    {
        // The lock covers only the exchange of bytes. The mutex is not recursive, so a write to
        // std::cout from the widget code below would deadlock if the lock were still held.
        std::lock_guard<std::mutex> lock(capture_mutex_);
        taken = capture_.str();
        // A piece may end inside a character; its rest arrives with the next piece.
        const int tail = incomplete_utf8_tail(taken);
        // Puts the unfinished bytes back as the new content. capture_ is opened with ate, so the
        // next piece is written after them; without that mode it would overwrite them.
        capture_.str(taken.substr(taken.size() - tail));
        taken.resize(taken.size() - tail);
    }
    if (taken.empty()) {
        return;
    }
    const QString text = QString::fromUtf8(taken.data(), static_cast<int>(taken.size()));
    channel_record& record = channel(QCoreApplication::applicationName());
    record.text += text;
    show_new_text(record, text);
}

void application_log::add_data(QString name, QString data) {
    channel_record& record = channel(name);
    record.text += data;
    show_new_text(record, data);
}

void application_log::show_channel(const QString& name) {
    channel_record& record = channel(name);
    // Rebuilds the view from the stored text, since it may have been rendered last under a
    // different filter.
    record.view->setPlainText(filter_edit_->text().isEmpty() ? record.text : filtered_text(record.text));
    scroll_to_end(record.view);
}

void application_log::run_typed_command() {
    if (tabs_->currentIndex() < 0) {
        return;
    }
    const QString line = filter_edit_->text();
    const QString lowered = line.toLower();
    const std::pair<const QString, command>* taken = nullptr;
    for (const auto& entry : commands_) {
        // The longest matching name wins: with "set" and "setup" registered, "Setup x" runs
        // "setup" with the argument " x". No blank is required after the name, so "helpme" runs
        // "help" with "me".
        if (lowered.startsWith(entry.first) && (!taken || entry.first.size() > taken->first.size())) {
            taken = &entry;
        }
    }
    if (!taken) {
        // Without a match the line stays in place and goes on working as a filter.
        return;
    }
    // Copy: the handler may register further commands.
    const auto handler = taken->second.handler;
    const int name_length = taken->first.size();
    // A command registered with an empty function is accepted but does nothing; calling it would
    // throw std::bad_function_call.
    if (handler) {
        handler(line.mid(name_length));
    }
    // Clearing emits textChanged, which brings the current tab back to its unfiltered text.
    filter_edit_->clear();
}

QString application_log::network_report() {
    QString report;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& net : interfaces) {
        report += QStringLiteral("Interface: ") + net.name() + QStringLiteral(" (") + net.humanReadableName() +
                  QStringLiteral(") HW: ") + net.hardwareAddress() + QLatin1Char('\n');
        const auto flags = net.flags();
        QStringList set;
        if (flags & QNetworkInterface::IsUp) set << QStringLiteral("IsUp");
        if (flags & QNetworkInterface::IsRunning) set << QStringLiteral("IsRunning");
        if (flags & QNetworkInterface::CanBroadcast) set << QStringLiteral("CanBroadcast");
        if (flags & QNetworkInterface::IsLoopBack) set << QStringLiteral("IsLoopBack");
        if (flags & QNetworkInterface::IsPointToPoint) set << QStringLiteral("IsPointToPoint");
        if (flags & QNetworkInterface::CanMulticast) set << QStringLiteral("CanMulticast");
        report += QLatin1Char('\t') + set.join(QLatin1Char('|')) + QLatin1Char('\n');
        const auto entries = net.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            report += QStringLiteral("\tAddress: ") + entry.ip().toString() + QLatin1Char('/') +
                      QString::number(entry.prefixLength()) + QLatin1Char('\n');
        }
    }
    return report;
}

QString application_log::save_log() {
    const QString app_name = QCoreApplication::applicationName();
    // The name has a resolution of one second, so a second save within the same second replaces
    // the first file.
    const QString file_name = app_name + QStringLiteral(" Log ") + QString::number(QDateTime::currentSecsSinceEpoch()) +
                              QStringLiteral(".log");
    const QString path = log_folder() + QLatin1Char('/') + file_name;

    QString text = QStringLiteral("Application: ") + app_name + QStringLiteral(" (") +
                   QCoreApplication::applicationVersion() + QStringLiteral(")\n");
    text += QStringLiteral("Installed at: ") + QCoreApplication::applicationDirPath() + QLatin1Char('\n');
    text += QStringLiteral("Date: ") + QDateTime::currentDateTime().toString(Qt::TextDate) + QLatin1Char('\n');
    text += separator + QLatin1Char('\n');
    text += network_report();
    text += separator + QStringLiteral("\n\n");
    // The application's own channel comes first and without a heading of its own; the loop skips
    // it so that it is not written twice.
    text += channel(app_name).text;
    for (auto it = channels_.cbegin(); it != channels_.cend(); ++it) {
        if (it.key() == app_name) {
            continue;
        }
        text += QStringLiteral("\n\n") + separator + QStringLiteral("\nApplication: ") + it.key() + QLatin1Char('\n') +
                it->text;
    }
    // Converted before writing so that the expected size is in bytes, the unit the result of write
    // is compared in.
    const QByteArray bytes = text.toUtf8();

    // Unbuffered, so that a full disk shows in the byte count of the write itself.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered)) {
        message_box::warning(log_window_, tr("Failed to save application logs"),
                             tr("Can't save the application logs to\n%1\n\nYou might not have write permission or "
                                "the disk might be full.")
                                 .arg(path),
                             QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        return QString();
    }
    // A failed write returns -1, which differs from the size and is reported as 0 in the warning.
    const qint64 written = file.write(bytes);
    bool complete = written == bytes.size();
    if (!file.flush()) {
        qDebug("Failed to flush logfile QFile instance.");
        complete = false;
    }
    file.close();
    if (!complete) {
        message_box::warning(log_window_, tr("Failed to save application logs"),
                             tr("Failed to write the complete application logs to\n%1\n\nCould only write %2/%3 "
                                "bytes. The disk might be full.")
                                 .arg(path)
                                 .arg(qMax<qint64>(written, 0))
                                 .arg(bytes.size()),
                             QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        return QString();
    }
    return path;
}

void application_log::save_with_confirmation() {
    const QString path = save_log();
    // An empty path means save_log has already shown its warning, so no second box follows.
    if (!path.isEmpty()) {
        message_box::information(log_window_, tr("Application logs saved"),
                                 tr("The application logs were saved to\n%1").arg(path), QMessageBox::Ok,
                                 QMessageBox::NoButton, Qt::PlainText);
    }
}

void application_log::clear_with_confirmation() {
    const int answer = message_box::question(log_window_, tr("Clear application logs"),
                                             tr("Do you really want to clear the application logs?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        return;
    }
    // Text and view are cleared together: a view cleared alone would fill again from the stored
    // text at the next filter edit or tab change.
    for (channel_record& record : channels_) {
        record.text.clear();
        record.view->clear();
    }
}

void application_log::show_network_report() {
    // Has no parent and deletes itself on closing. show returns at once, so the pointer must not
    // be kept; the text is a snapshot taken now.
    auto* view = new QTextEdit;
    view->setReadOnly(true);
    view->setWindowTitle(tr("Network report"));
    view->setWindowModality(Qt::ApplicationModal);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWordWrapMode(QTextOption::NoWrap);
    view->setFontFamily(QStringLiteral("monospace"));
    view->setPlainText(network_report());
    view->setMinimumSize(view->sizeHint());
    view->show();
}

}  // namespace kv

std::ostream& operator<<(std::ostream& stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // An unformatted write: field width and fill set on the stream do not apply, and the byte
    // count is explicit instead of relying on a terminator.
    return stream.write(bytes.constData(), bytes.size());
}
