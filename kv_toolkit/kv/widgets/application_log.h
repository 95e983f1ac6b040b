#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <kv/widgets/copy_streambuf.h>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace kv {

/// The process's application log: captures everything written to standard output and standard error,
/// keeps it per named channel, shows the channels in the "Application Log" window, saves them to a log
/// file on the desktop and runs the console commands typed into the window's filter line.
///
/// Exactly one exists per process (`create`). Its channels, commands and widgets belong to the GUI
/// thread; any thread may write to the two standard streams.
class application_log : public QObject {
    Q_OBJECT
public:
    /// One tab of the window and the text it has received since it was last cleared.
    struct channel_record {
        QString name;
        QTextEdit* view = nullptr;  ///< owned by the log window
        QString text;
        int tab = -1;
    };

    /// A console command; `handler` receives the rest of the typed line, case and blanks kept.
    struct command {
        std::function<void(const QString& argument)> handler;
        bool hidden = false;  ///< runs, but "help" does not list it
    };

    /// Constructs the log as a child of `parent` and installs its stream tees; later calls do nothing.
    /// GUI thread; needs the application object.
    static void create(QObject* parent);

    /// The log, or null before `create` (and after its destruction).
    static application_log* instance();

    /// Installs the tees on std::cout and std::cerr and registers "help". Does nothing when this log
    /// or any earlier log of the process already installed them.
    void install();

    /// The channel of that name, created with its read-only view and tab on first use.
    channel_record& channel(const QString& name);

    /// Registers a console command under `name` in lower case. A name that is already registered
    /// keeps its first command; returns whether this one was added.
    bool add_command(const QString& name, std::function<void(const QString& argument)> handler, bool hidden = false);

    /// The log window (top-level, hidden until opened; closing it only hides it).
    QWidget* window() const { return log_window_; }

    /// One block per network interface: name, flags, addresses with prefix lengths.
    static QString network_report();

    ~application_log() override;

public slots:
    /// Shows the log window, or activates it when it is already visible.
    void open_log_window();

    /// Writes all channels and a network report to "<application> Log <seconds since 1970>.log" in the
    /// desktop folder (created if missing; the home folder when it cannot be). Returns the file's path,
    /// or an empty string after a warning box when the file could not be opened or written completely.
    QString save_log();

    /// Appends `data` to the channel `name` (created on first use) and shows it at once.
    void add_data(QString name, QString data);

private:
    explicit application_log(QObject* parent);

    void refresh();
    void show_channel(const QString& name);
    void run_typed_command();
    void save_with_confirmation();
    void clear_with_confirmation();
    void show_network_report();
    void show_new_text(channel_record& record, const QString& new_text);
    QString filtered_text(const QString& text) const;
    void list_commands();

    QWidget* log_window_ = nullptr;
    QLineEdit* filter_edit_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QPushButton* network_button_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    // Guards `capture_` between the tees (any thread) and the refresh (GUI thread).
    std::mutex capture_mutex_;
    std::ostringstream capture_{std::ios_base::out | std::ios_base::ate};
    QTimer refresh_timer_;
    bool installed_ = false;
    copy_streambuf<char>* cout_tee_ = nullptr;
    copy_streambuf<char>* cerr_tee_ = nullptr;
    QMap<QString, channel_record> channels_;
    std::map<QString, command> commands_;
};

}  // namespace kv

/// Writes the UTF-8 bytes of `text`; prints paths and other texts on the standard streams.
std::ostream& operator<<(std::ostream& stream, const QString& text);
