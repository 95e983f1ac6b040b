#include "kv/core/event_wait.h"

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kv {
namespace {

struct deferred {
    QPointer<QObject> context;
    std::function<void()> action;
};

// Per thread: only the GUI thread asks for deferred actions, and only its own waits count for them.
thread_local int waits = 0;
thread_local std::vector<deferred> due;
thread_local bool run_posted = false;

void run_due();

void post_run() {
    QCoreApplication* app = QCoreApplication::instance();
    if (run_posted || due.empty() || !app) return;
    run_posted = true;
    QTimer::singleShot(0, app, run_due);
}

void run_due() {
    run_posted = false;
    // A wait that began before this turn came round posts the run again when it ends.
    if (waits > 0) return;
    std::vector<deferred> now;
    now.swap(due);
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!now[i].context) continue;
        try {
            now[i].action();
        } catch (...) {
            // An action that failed (it ran out of memory, and the application's net names it) holds up none after
            // it: they run on the next turn, ahead of any asked meanwhile.
            due.insert(due.begin(), std::make_move_iterator(now.begin() + std::ptrdiff_t(i) + 1),
                       std::make_move_iterator(now.end()));
            post_run();
            throw;
        }
    }
}

}  // namespace

event_wait::event_wait() { ++waits; }

event_wait::~event_wait() {
    if (--waits == 0) post_run();
}

int event_wait::depth() { return waits; }

void event_wait::when_none(QObject* context, std::function<void()> action) {
    if (waits == 0) {
        action();
        return;
    }
    due.push_back({context, std::move(action)});
}

void process_events(QEventLoop::ProcessEventsFlags flags) {
    const event_wait waiting;
    QCoreApplication::processEvents(flags);
}

void process_events(QEventLoop::ProcessEventsFlags flags, int max_time_ms) {
    const event_wait waiting;
    QCoreApplication::processEvents(flags, max_time_ms);
}

}  // namespace kv
