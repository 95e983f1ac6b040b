#include "files/task_thread.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QThread>

#include <kv/core/thread_priority.h>

struct task_thread::task {
    std::function<void()> work;
    bool done = false;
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
    thread_ = QThread::create([this] { run(); });
    thread_->setObjectName(name_);
    thread_->start();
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
        t->work();
        // What the work held (images, shared state) goes with its end, not with the handle's last owner.
        t->work = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            t->done = true;
        }
        changed_.notify_all();
    }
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
