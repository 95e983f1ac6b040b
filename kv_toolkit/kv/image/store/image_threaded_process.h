#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include <QRect>

#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_store.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/store/thread.h>
#include <kv/image/store/thread_pool.h>
#include <kv/image/store/unified_pixel_iterator.h>

namespace kv {

namespace detail {

/// Stripe count of pool number N: 1 for N = 1; for N = 0 the run-time integer "custom_core_count",
/// else the hardware thread count, and never below 1.
int stripe_count(int pool_number);

/// Cuts rect into n stripes of rows (or columns), queues one task per stripe on pool, each holding its
/// own copy of stripe_callback, and returns once every stripe has ended. Stripes that come out empty
/// are not passed to the callback. The first exception thrown by a stripe is rethrown here after all
/// stripes have ended.
void run_stripes(thread_pool<void>& pool, const QRect& rect, const std::function<void(QRect)>& stripe_callback,
                 bool split_columns, int n);
/// The same stripes as run_stripes, run one after another on the calling thread; a throw passes on at once.
void run_stripes_here(const QRect& rect, const std::function<void(QRect)>& stripe_callback, bool split_columns, int n);
/// Stripe i (0 ... n - 1) of the n stripes run_stripes cuts rect into: each but the last spans extent / n rows (or
/// columns), the last takes the rest. Null when it is empty.
QRect stripe_of(const QRect& rect, bool split_columns, int n, int i);

/// Keeps the first exception of several threads.
class first_error {
public:
    void keep(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = e;
    }
    void rethrow() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

struct no_image {};

/// The pool of one instantiation of the rectangle forms: built at its first use with the count of that
/// moment (a throw leaves it unbuilt, so the next call tries again), kept until process exit.
template <class Key, int N>
thread_pool<void>& stripe_pool(int n) {
    static thread_pool<void> pool(N == 1 ? 1 : n);
    return pool;
}

}  // namespace detail

/// Runs callback over rect (inclusive corners) cut into n stripes of whole rows, or of whole columns
/// when split_columns is true, on this instantiation's worker pool, and returns when every stripe has
/// ended. n is "custom_core_count" (else the hardware thread count, at least 1) for N = 0, and 1 for
/// N = 1 (a pool of its own with one worker). Each stripe but the last spans extent / n rows or
/// columns; the last takes the rest. Empty stripes and empty rectangles never reach the callback.
/// The callback runs on worker threads, several at once on disjoint stripes. If it throws, the other
/// stripes still run and the first exception is rethrown here. Calls from several threads share the
/// pool, each returning when its own stripes have ended; never call from inside a callback of the
/// same instantiation (it would wait for itself).
template <int N>
void image_threaded_process(QRect rect, std::function<void(QRect)> callback, bool split_columns = false) {
    static_assert(N == 0 || N == 1, "pool number 0 or 1");
    const int n = detail::stripe_count(N);
    detail::run_stripes(detail::stripe_pool<detail::no_image, N>(n), rect, callback, split_columns, n);
}

/// As above, on the pool of Impl's instantiation, with the image passed to the callback.
template <class Impl, int N>
void image_threaded_process(image_unified<Impl>& image, QRect rect,
                            std::function<void(image_unified<Impl>&, QRect)> callback, bool split_columns = false) {
    static_assert(N == 0 || N == 1, "pool number 0 or 1");
    const int n = detail::stripe_count(N);
    // The stripe tasks copy this adapter, and with it their own copy of the callback.
    std::function<void(QRect)> stripe = [&image, callback](QRect r) { callback(image, r); };
    detail::run_stripes(detail::stripe_pool<Impl, N>(n), rect, stripe, split_columns, n);
}

/// The stripes the form above cuts rect into for pool N, run one after another on the calling thread: for work too
/// small to be worth waking the workers, or a caller that has a thread of its own for it. The same stripes give the
/// same results wherever a kernel's rounding depends on where its stripe starts.
template <class Impl, int N>
void image_stripes_here(image_unified<Impl>& image, QRect rect,
                        const std::function<void(image_unified<Impl>&, QRect)>& callback, bool split_columns = false) {
    static_assert(N == 0 || N == 1, "pool number 0 or 1");
    detail::run_stripes_here(
        rect, [&image, &callback](QRect r) { callback(image, r); }, split_columns, detail::stripe_count(N));
}

/// The rectangle form without image on the pool of the 8-bit instantiation (shared with its form with
/// image): runs that form over an empty 8-bit image with an adapter that refers to callback.
template <class Impl, int N>
void image_threaded_process(QRect rect, std::function<void(QRect)> callback, bool split_columns = false) {
    static_assert(std::is_same<Impl, image_simple<1, unsigned char>>::value,
                  "only the 8-bit instantiation has a form without image");
    image_unified<Impl> empty(0, 0);
    const std::function<void(QRect)>& cb = callback;
    image_threaded_process<Impl, N>(
        empty, rect, [&cb](image_unified<Impl>&, QRect r) { cb(r); }, split_columns);
}

/// Pixel-range form: cuts the whole image into n blocks of height / n rows (the last block takes the
/// rest, up to one row past the last row) and calls callback for each block on a fresh thread of its
/// own with the block's begin and end iterators and the byte offset of begin from row 0; also for empty
/// blocks. The calling thread only waits. Where a store pads its rows, a block includes that padding.
/// Throws `kv::thread_start_error` when a thread cannot be created (after joining those already started) and
/// rethrows the first exception of a callback once all blocks have ended.
template <class Impl, int N>
void image_threaded_process(
    image_unified<Impl>& image,
    std::function<void(image_unified<Impl>&, unified_pixel_iterator<Impl>, unified_pixel_iterator<Impl>, unsigned int)>
        callback) {
    static_assert(N == 0, "the pixel-range form uses pool number 0");
    using traits = image_store_traits<Impl>;
    using pixel_type = typename traits::pixel_type;
    using iterator = unified_pixel_iterator<Impl>;

    const int n = detail::stripe_count(N);
    Impl& store = image;
    const int width = traits::width(store);
    const int height = traits::height(store) > 0 ? traits::height(store) : 0;
    const int rows = height / n;
    unsigned char* const row0 = traits::row(store, 0);
    auto at_row = [&](int r) {
        unsigned char* p = row0 ? traits::row(store, r) : nullptr;
        return iterator{reinterpret_cast<pixel_type*>(p), row0, width};
    };

    detail::first_error error;
    std::vector<std::unique_ptr<kv::thread>> threads;
    threads.reserve(n);
    for (int i = 0; i < n; ++i) threads.push_back(std::make_unique<kv::thread>());
    for (int i = 0; i < n; ++i) {
        const iterator begin = at_row(i * rows);
        const iterator end = at_row(i == n - 1 ? height : (i + 1) * rows);
        const auto offset = static_cast<unsigned int>(reinterpret_cast<unsigned char*>(begin.ptr) - row0);
        // A failed start leaves through the destruction of threads, which joins those already running.
        threads[i]->start([&image, &callback, &error, begin, end, offset](kv::thread&) {
            try {
                callback(image, begin, end, offset);
            } catch (...) {
                error.keep(std::current_exception());
            }
        });
    }
    for (auto& t : threads) t->join();
    threads.clear();
    error.rethrow();
}

}  // namespace kv
