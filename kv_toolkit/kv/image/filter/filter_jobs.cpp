#include "kv/image/filter/filter_jobs.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include <kv/image/store/thread.h>
#include <kv/image/store/thread_pool.h>

namespace kv {
namespace detail {
namespace {

// One call's two jobs. A worker may come to its offer after the call has returned: it holds the state, and reaches
// the job only when it took it, which the call then waits for.
struct two_jobs {
    std::atomic<bool> taken[2] = {{false}, {false}};
    std::mutex mutex;
    std::condition_variable ended;
    int done = 0;
    std::exception_ptr errors[2];

    void run(int index, const std::function<void()>& job) {
        std::exception_ptr e;
        try {
            job();
        } catch (...) {
            e = std::current_exception();
        }
        end(index, e);
    }
    void end(int index, std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex);
        errors[index] = e;
        ++done;
        ended.notify_all();
    }
    /// Runs the job here when no worker has taken it yet.
    void take_back(int index, const std::function<void()>& job) {
        if (!taken[index].exchange(true)) run(index, job);
    }
    /// Counts a job no worker has begun as ended without running it.
    void leave_out(int index) {
        if (!taken[index].exchange(true)) end(index, nullptr);
    }
};

thread_pool<void>& workers() {
    static thread_pool<void> pool(2);
    return pool;
}

void offer(const std::shared_ptr<two_jobs>& state, int index, const std::function<void()>& job) {
    workers().add_task([state, index, &job](kv::thread&) {
        if (state->taken[index].exchange(true)) return;
        state->run(index, job);
    });
}

}  // namespace

void run_two_jobs(const std::function<void()>& first, const std::function<void()>& second,
                  const std::function<bool()>& go_on, std::atomic<bool>* stop) {
    const auto state = std::make_shared<two_jobs>();
    std::exception_ptr thrown;
    if (go_on && stop) {
        offer(state, 0, first);
        offer(state, 1, second);
        const auto ask = [&] {
            try {
                if (!go_on()) stop->store(true);
            } catch (...) {
                thrown = std::current_exception();
                stop->store(true);
            }
        };
        ask();
        std::unique_lock<std::mutex> lock(state->mutex);
        while (state->done < 2) {
            if (stop->load()) {
                // Stopped: a job no worker has begun has nothing to finish.
                lock.unlock();
                state->leave_out(0);
                state->leave_out(1);
                lock.lock();
                state->ended.wait(lock, [&state] { return state->done == 2; });
                break;
            }
            const auto next_ask = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
            if (state->ended.wait_until(lock, next_ask, [&state] { return state->done == 2; })) break;
            lock.unlock();
            ask();
            lock.lock();
        }
    } else {
        offer(state, 1, second);
        state->take_back(0, first);
        state->take_back(1, second);
        std::unique_lock<std::mutex> lock(state->mutex);
        state->ended.wait(lock, [&state] { return state->done == 2; });
    }
    if (thrown) std::rethrow_exception(thrown);
    for (const std::exception_ptr& e : state->errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace detail
}  // namespace kv
