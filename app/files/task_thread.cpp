#include "files/task_thread.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <utility>

#include <QThread>

#include <kv/core/memory_words.h>
#include <kv/core/thread_priority.h>
#include <kv/image/store/thread.h>

struct task_thread::task {
    std::function<void()> work;
    bool done = false;
    bool ran_out_of_memory = false;
};

task_thread::~task_thread() {
    if (!thread_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (const handle& t : queued_) {
            t->work = nullptr;
            t->done = true;
        }
        queued_.clear();
    }
    changed_.notify_all();
    thread_->wait();
    delete thread_;
}

void task_thread::ensure_thread() {
    if (thread_) return;
    // A QThread has an event dispatcher of its own, which the wait for the metadata tool's reply runs.
    std::unique_ptr<QThread> started(QThread::create([this] { run(); }));
    started->setObjectName(name_);
    started->start();
    // Qt only logs a thread it could not create ("QThread::start: Thread creation error"); its loop here never ends by
    // itself, so a thread that is not running now never ran. The next post tries again.
    if (!started->isRunning() && !started->isFinished())
        throw kv::thread_start_error(
            std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), name_.toStdString()));
    thread_ = started.release();
}

void task_thread::run() {
    if (priority_ == priority::background) kv::lower_thread_priority();
    for (;;) {
        handle t;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (queued_.empty()) return;
            t = std::move(queued_.front());
            queued_.pop_front();
        }
        // Nothing above this thread could catch what escapes its work: work that runs out of memory is given up
        // here and named, and the thread goes on with the next.
        bool ran_out = false;
        try {
            t->work();
        } catch (const std::bad_alloc& e) {
            ran_out = true;
            qWarning("task_thread: %s: %s (%s)", qUtf8Printable(name_),
                     kv::ran_out_of_memory_text("its task ran").c_str(), e.what());
        }
        // What the work held (images, shared state) goes with its end, not with the handle's last owner.
        t->work = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            t->ran_out_of_memory = ran_out;
            t->done = true;
        }
        changed_.notify_all();
    }
}

bool task_thread::ran_out_of_memory(const handle& t) {
    if (!t) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return t->done && t->ran_out_of_memory;
}

task_thread::handle task_thread::post(std::function<void()> work) {
    ensure_thread();
    auto t = std::make_shared<task>();
    t->work = std::move(work);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(t);
    }
    changed_.notify_all();
    return t;
}

bool task_thread::take_back(const handle& t) {
    if (!t) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(queued_.begin(), queued_.end(), t);
    if (it == queued_.end()) return false;
    queued_.erase(it);
    t->work = nullptr;
    t->done = true;
    return true;
}

void task_thread::wait(const handle& t) {
    if (!t) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&t] { return t->done; });
}

bool task_thread::wait_for(const handle& t, int timeout_ms) {
    if (!t) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&t] { return t->done; });
}
