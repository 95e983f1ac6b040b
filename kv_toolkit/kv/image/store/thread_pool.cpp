#include "kv/image/store/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <new>

#include <kv/core/memory_words.h>

namespace kv {

thread_pool<void>::thread_pool(int count) {
    const int n = std::max(1, count);
    try {
        for (int i = 0; i < n; ++i) {
            workers.push_back(std::make_unique<kv::thread_wait>());
            workers.back()->start([this](kv::thread& self) { work(self); });
        }
    } catch (...) {
        // The members are destroyed in reverse order without the destructor: stop and join the workers
        // while the mutex and the condition variable still exist.
        shut_down();
        throw;
    }
}

thread_pool<void>::~thread_pool() {
    shut_down();
    tasks.clear();
}

void thread_pool<void>::shut_down() {
    {
        // Under the mutex, so no worker can miss the wake-up between its look at the queue and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        condition.notify_all();
    }
    for (auto& w : workers) w.reset();
    workers.clear();
}

void thread_pool<void>::add_task(const std::function<void(kv::thread&)>& task) {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(task);
    condition.notify_one();
}

bool thread_pool<void>::busy() {
    // Under the mutex a task is always either queued or counted as running (a worker counts it in the
    // same locked step that takes it), so the look cannot fall between the two.
    std::lock_guard<std::mutex> lock(mutex);
    return running != 0 || !tasks.empty();
}

void thread_pool<void>::work(kv::thread& self) {
    using clock = std::chrono::steady_clock;
    for (;;) {
        if (self.stop) return;
        std::unique_lock<std::mutex> lock(mutex);
        if (!tasks.empty()) {
            ++running;
            std::function<void(kv::thread&)> task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            try {
                if (task) task(self);
            } catch (const std::bad_alloc& e) {
                std::cerr << "ERROR: " << ran_out_of_memory_text("a thread pool task ran") << " (" << e.what() << ")"
                          << std::endl;
            } catch (const std::exception& e) {
                std::cerr << "ERROR: a thread pool task threw an exception: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "ERROR: a thread pool task threw an exception" << std::endl;
            }
            // Release what the task captured before it counts as finished, so that a caller who sees
            // the pool idle may drop whatever the task referred to.
            task = nullptr;
            --running;
            continue;
        }
        if (stop) return;
        // An idle worker looks at the stop flag at least once a second even if nobody wakes it.
        condition.wait_until(lock, clock::now() + std::chrono::seconds(1), [this] { return !tasks.empty() || stop; });
    }
}

}  // namespace kv
