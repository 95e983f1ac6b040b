#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <kv/image/store/thread.h>

namespace kv {

template <class R>
class thread_pool;

/// A fixed set of workers taking tasks, in queue order, from one shared queue. Tasks receive the
/// worker's own `kv::thread`. Any thread may queue tasks; construction and destruction happen on one.
/// Tasks must not throw: an exception that escapes one is reported on standard error and dropped (a failed
/// allocation in the memory words).
template <>
class thread_pool<void> {
public:
    /// Creates count workers (at least one; a pool without workers would never run its tasks).
    /// Throws `kv::thread_start_error` when a worker cannot be created; the workers already created are then
    /// stopped and joined before the exception leaves.
    explicit thread_pool(int count);

    /// Lets the workers finish every queued task, then joins them.
    ~thread_pool();

    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    /// Appends a copy of task to the queue and wakes one worker; returns at once.
    void add_task(const std::function<void(kv::thread&)>& task);

    /// Worker loop; runs on each worker until the pool stops. Not called directly.
    void work(kv::thread& self);

    /// True while a task is queued or running (running counts a task until it has returned and its
    /// copy has been released). Takes the mutex briefly.
    bool busy();

    /// The workers, in creation order; their number is fixed by the constructor.
    std::vector<std::unique_ptr<kv::thread_wait>> workers;
    /// Queued tasks, guarded by `mutex`.
    std::deque<std::function<void(kv::thread&)>> tasks;
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::condition_variable condition;
    /// Tasks taken from the queue that have not yet returned (and been released).
    std::atomic<std::int64_t> running{0};

private:
    void shut_down();
};

}  // namespace kv
