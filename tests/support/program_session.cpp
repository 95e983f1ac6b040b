#include "program_session.h"

#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <kv/core/input_watcher.h>

#include <unistd.h>

namespace kv_test {

namespace {

// Whether a process of the group still runs; one that has ended and waits for its parent to take its status does not.
bool group_runs(pid_t group) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        // After the name in parentheses: state, parent, process group.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z") return true;
    }
    return false;
}

}  // namespace

program_session::program_session(QObject* parent) : QProcess(parent) {
    connect(this, &QProcess::started, this, [this] { group_ = processId(); });
}

program_session::~program_session() { end_session(); }

void program_session::setupChildProcess() {
    // Between fork and exec: async-signal-safe calls only. The group's id is the program's process id. SIGTERM first,
    // so that a virtual X server takes its lock files away.
    ::setsid();
    kv::fork_input_watcher(-::getpid(), SIGTERM, 2000);
}

void program_session::end_session(int grace_ms) {
    // Also a program whose start was never waited for; one that has ended left its group's id behind.
    if (processId() != 0) group_ = processId();
    if (group_ == 0) return;
    const pid_t group = pid_t(group_);
    group_ = 0;
    ::kill(-group, SIGTERM);
    // Each process of the group ends in its own time (a virtual X server after its wrapper, taking its lock files
    // away); what still runs after grace_ms is killed.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < grace_ms) {
        if (state() != QProcess::NotRunning) waitForFinished(20);
        if (state() == QProcess::NotRunning && !group_runs(group)) break;
        if (state() == QProcess::NotRunning) QThread::msleep(20);
    }
    ::kill(-group, SIGKILL);
    if (state() != QProcess::NotRunning) waitForFinished(grace_ms);
}

}  // namespace kv_test
