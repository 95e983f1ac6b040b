#pragma once

#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPointer>

#include <kv/widgets/input_moment.h>

namespace kv {

/// What the application's net tells the window of an event whose handling ran out of memory.
struct out_of_memory_report {
    /// "It ran out of memory while <what ran>; M MB are available now.", as the log has it.
    std::string words;
    /// The event was the user's own input (a click, a key, a shortcut, a wheel turn).
    bool user_input = false;
    /// No other event's handling was under way on the thread: the failed one was dispatched from the event loop (or
    /// from code outside every event), not sent from inside another handler.
    bool outermost = true;
};

/// Counts, while it lives, one more event dispatch on the calling thread's stack (`application::notify`), of an event
/// to receiver (null: none named).
class dispatch_scope {
public:
    explicit dispatch_scope(const QObject* receiver = nullptr);
    /// Runs what waits for the dispatch's end (`when_returned`), in the order it was given.
    ~dispatch_scope();
    dispatch_scope(const dispatch_scope&) = delete;
    dispatch_scope& operator=(const dispatch_scope&) = delete;
    /// The dispatches on the calling thread's stack.
    static int depth();
    /// Runs f once the innermost dispatch on the calling thread's stack of an event to one of receivers has returned,
    /// before the code that dispatched it goes on. False, with f dropped, when no dispatch to them is on the stack.
    /// f must not throw.
    static bool when_returned(std::initializer_list<const QObject*> receivers, std::function<void()> f);

private:
    const QObject* receiver_;
    dispatch_scope* outer_;
    std::vector<std::function<void()>> at_end_;
};

/// The one net for failed allocations of every event the application dispatches (`application::notify`): a
/// std::bad_alloc that no handler below caught ends the event's handling there, is named in the log with the
/// memory words, and the process goes on. On the GUI thread the handler set here is then told, to give up the work
/// that was under way; events of other threads are only named. Empty removes the handler. GUI thread.
void set_out_of_memory_net(std::function<void(const out_of_memory_report&)> handler);
/// The net's work for an event whose handling threw error; never throws.
void caught_out_of_memory(QObject* receiver, const QEvent* e, const std::bad_alloc& error) noexcept;

/// The application object. Every event Qt delivers to the application itself (such as the system's
/// request to open a file) is handled by `QApplication` first and then, while the main window exists
/// and is visible, passed to the window, whose answer is returned. Every event of the process passes its net for
/// failed allocations (`set_out_of_memory_net`), and the user's input is timed (`input_moment`). One per process;
/// GUI thread.
template <typename W>
class application : public QApplication {
public:
    application(int& argc, char** argv) : QApplication(argc, argv) {}

    ~application() override { window.clear(); }

    bool notify(QObject* receiver, QEvent* e) override {
        const dispatch_scope dispatching(receiver);
        const input_moment::dispatch input(receiver, e);
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::bad_alloc& error) {
            out_of_memory(receiver, e, error);
            return true;
        }
    }

    bool event(QEvent* e) override {
        const bool handled = QApplication::event(e);
        if (window && window->isVisible()) {
            // QObject::event is public where QWidget::event is not; the call still reaches W's override.
            return static_cast<QObject*>(window.data())->event(e);
        }
        return handled;
    }

    /// The main window; null until the start-up creates it and again once it has been deleted.
    QPointer<W> window;

protected:
    /// The net's work for an event whose handling threw error (`caught_out_of_memory`); the suites' application
    /// object checks first whether a test made the allocation fail. Must not throw.
    virtual void out_of_memory(QObject* receiver, QEvent* e, const std::bad_alloc& error) noexcept {
        caught_out_of_memory(receiver, e, error);
    }
};

/// When the environment names a folder "PUBLIC" that holds "<organisation>/<application>.ini", makes
/// every default-constructed `QSettings` read and write that INI file; otherwise changes nothing.
/// Call after the names are set and before the first `QSettings` is made.
void use_device_global_config();

}  // namespace kv
