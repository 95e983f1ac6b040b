#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>

class QThread;

/// A thread of its own that runs handed tasks one at a time, in the order they were handed over. It is a QThread
/// because a task may wait for the metadata tool's reply, which is awaited by handling the calling thread's
/// events. The thread starts with the first task and ends with the object, after the task in progress; tasks not
/// begun by then never run. Post, take back and wait are called from one thread; what a task wrote is visible
/// to that thread once `wait` has returned. A task that runs out of memory (throws std::bad_alloc) is given up
/// there, named in the log with the memory words, and counts as ended (`ran_out_of_memory`).
class task_thread {
public:
    struct task;
    using handle = std::shared_ptr<task>;

    /// How the thread's work is scheduled beside the window's: `background` work takes the cores the window and the
    /// image pool leave idle (see `kv::lower_thread_priority`).
    enum class priority { normal, background };

    explicit task_thread(QString name, priority p = priority::normal) : name_(std::move(name)), priority_(p) {}
    ~task_thread();
    task_thread(const task_thread&) = delete;
    task_thread& operator=(const task_thread&) = delete;

    /// Queues work and returns at once. Throws `kv::thread_start_error` (a std::bad_alloc) when the thread it would
    /// run on cannot be started: nothing is queued, and the caller does the work itself or goes without it.
    handle post(std::function<void()> work);
    /// Takes back a task that has not begun; true when it was (it never runs). False once it has begun.
    bool take_back(const handle& t);
    /// Waits for the task to end or be taken back; nothing for an empty handle.
    void wait(const handle& t);
    /// The same for at most timeout_ms milliseconds; true when the task has ended (or the handle is empty).
    bool wait_for(const handle& t, int timeout_ms);
    /// Whether the task has ended by running out of memory.
    bool ran_out_of_memory(const handle& t);

private:
    void ensure_thread();
    void run();

    QString name_;
    priority priority_;
    QThread* thread_ = nullptr;
    /// Guarded by mutex_: the tasks not begun, the end of the object and each task's end.
    std::deque<handle> queued_;
    bool stopping_ = false;
    std::mutex mutex_;
    /// Signalled when a task is queued or ends, or the object ends.
    std::condition_variable changed_;
};
