#include "kv/image/store/image_threaded_process.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <kv/core/global_flags.h>

namespace kv {
namespace detail {

int stripe_count(int pool_number) {
    if (pool_number == 1) return 1;
    // Asked once: the library reads the system's processor list on every call, and every striped call asks.
    static const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    const int n = global_ints::get("custom_core_count", hardware);
    // hardware_concurrency() may report 0 and a setting may hold 0: a call without stripes would never end.
    return n < 1 ? 1 : n;
}

namespace {

struct stripe_call {
    std::mutex mutex;
    std::condition_variable ended;
    int completed = 0;  // guarded by mutex
    first_error error;

    // Counts a stripe as ended. The waiter is woken under the lock, so it cannot return and take this call's
    // state away before the stripe has let go of it.
    void complete() {
        std::lock_guard<std::mutex> lock(mutex);
        ++completed;
        ended.notify_one();
    }
};

// Returns once this call's stripes have ended, whatever else the pool runs meanwhile: a pool shared with other
// threads' calls may stay busy for long after them. The last stripe wakes the caller: a caller polling at a fixed
// pace would add that pace to every striped step of a small image.
void wait_for(stripe_call& call, int queued) {
    std::unique_lock<std::mutex> lock(call.mutex);
    call.ended.wait(lock, [&call, queued] { return call.completed >= queued; });
}

}  // namespace

QRect stripe_of(const QRect& rect, bool split_columns, int n, int i) {
    if (n < 1) n = 1;
    const long long x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    const long long start = split_columns ? x1 : y1;
    const long long last = split_columns ? x2 : y2;
    const long long extent = last - start + 1;
    const long long size = n == 1 ? 0 : extent / n;
    const long long a = start + i * size, b = i == n - 1 ? last : start + (i + 1) * size - 1;
    // Only an empty stripe can reach beyond the int range, so test it before converting.
    if (a > b) return QRect();
    return split_columns ? QRect(QPoint(int(a), int(y1)), QPoint(int(b), int(y2)))
                         : QRect(QPoint(int(x1), int(a)), QPoint(int(x2), int(b)));
}

void run_stripes(thread_pool<void>& pool, const QRect& rect, const std::function<void(QRect)>& stripe_callback,
                 bool split_columns, int n) {
    if (n < 1) n = 1;
    stripe_call call;
    int queued = 0;
    auto queue = [&](QRect stripe) {
        pool.add_task([callback = stripe_callback, stripe, &call](kv::thread&) mutable {
            if (!stripe.isEmpty()) {
                try {
                    callback(stripe);
                } catch (...) {
                    call.error.keep(std::current_exception());
                }
            }
            // What the stripe's copy holds is released before the stripe counts as ended: once the caller
            // returns, nothing of its callback lives on in the pool.
            callback = nullptr;
            call.complete();
        });
        ++queued;
    };

    try {
        for (int i = 0; i < n; ++i) queue(stripe_of(rect, split_columns, n, i));
    } catch (...) {
        // The queued tasks refer to this call's state: they must end before it goes away.
        wait_for(call, queued);
        throw;
    }
    wait_for(call, queued);
    call.error.rethrow();
}

void run_stripes_here(const QRect& rect, const std::function<void(QRect)>& stripe_callback, bool split_columns, int n) {
    if (n < 1) n = 1;
    for (int i = 0; i < n; ++i) {
        const QRect stripe = stripe_of(rect, split_columns, n, i);
        if (!stripe.isEmpty()) stripe_callback(stripe);
    }
}

}  // namespace detail
}  // namespace kv
