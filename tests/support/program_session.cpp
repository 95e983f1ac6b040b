#include "program_session.h"

#include <csignal>

#include <kv/core/input_watcher.h>

#include <unistd.h>

namespace kv_test {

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
    if (state() != QProcess::NotRunning) waitForFinished(grace_ms);
    // What did not end on SIGTERM, or outlived the program (its metadata tool).
    ::kill(-group, SIGKILL);
    if (state() != QProcess::NotRunning) waitForFinished(grace_ms);
}

}  // namespace kv_test
