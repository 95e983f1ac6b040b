#pragma once

#include <functional>

#include <QEventLoop>

class QObject;

namespace kv {

/// Marks, while it lives, a wait of the calling thread that runs the thread's events from inside other work: the
/// event processing of `process_events` below, a dialog's or message box's own loop, a wait for another program or
/// thread. On the GUI thread, whatever those events run (a timer, a click, a remote command, a close) finds the work
/// below it unfinished and must not delete what that work uses. Every such wait of the GUI thread is marked, so that
/// a depth of 0 there means: nothing but the event loop itself is on the stack. Waits nest.
class event_wait {
public:
    event_wait();
    ~event_wait();
    event_wait(const event_wait&) = delete;
    event_wait& operator=(const event_wait&) = delete;

    /// The marked waits on the calling thread's stack.
    static int depth();

    /// Calls `action` once no marked wait is on the GUI thread's stack: at once when none is, otherwise from the
    /// event loop after the outermost wait has returned, in the order asked; not at all once `context` is deleted,
    /// nor when the event loop ends before. An action that throws passes its exception on, and the actions after it
    /// still run, from the next turn of the event loop. GUI thread only.
    static void when_none(QObject* context, std::function<void()> action);
};

/// `QCoreApplication::processEvents` as a marked wait.
void process_events(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
/// `QCoreApplication::processEvents` for at most `max_time_ms`, as a marked wait.
void process_events(QEventLoop::ProcessEventsFlags flags, int max_time_ms);

}  // namespace kv
