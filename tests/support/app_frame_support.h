#pragma once

#include <functional>
#include <string>

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace kv {
class application_log;
}

namespace kv_test {

/// Gives the process the application's identity and creates its application log once.
kv::application_log* frame_log();

/// Writes a unique marker line to std::cout and waits until the visible log window has moved it into
/// the application channel; afterwards everything written before is in the channel.
void drain_log(kv::application_log* log);

/// Points HOME and XDG_CONFIG_HOME at `folder` (and its ".config"), so that settings, the desktop and
/// the home folder of the code under test live in a temporary place.
void set_home(const QString& folder);

/// Sends file descriptors 1 and 2 into a temporary file while it lives, so that tests that write a
/// lot or inspect the process's own streams keep the test output clean; `text()` reads what arrived.
class std_streams_to_file {
public:
    std_streams_to_file();
    ~std_streams_to_file();
    std::string text() const;

private:
    std::string path_;
    int saved_out_;
    int saved_err_;
};

/// Answers every modal message box that appears while it lives: records title and text and clicks
/// `answer` (or rejects the box without a button when it has no such button).
class box_answerer {
public:
    explicit box_answerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    QStringList titles;
    QStringList texts;
    QStringList button_texts;     ///< of the last box
    QString default_button_text;  ///< of the last box
    QMessageBox::StandardButton answer;

private:
    QTimer timer_;
};

}  // namespace kv_test
