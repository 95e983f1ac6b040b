#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kv {

/// A thread the system could not start (no memory for its stack, or no thread left under the process's limits).
/// A std::bad_alloc, so that it is handled as a failed allocation of the step that needed the thread: that step is
/// refused, and the program goes on.
class thread_start_error : public std::bad_alloc {
public:
    explicit thread_start_error(const std::system_error& cause);
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

/// One operating-system thread that runs one job, a function that receives this object. `done` is true
/// while no job runs; `stop` is set once the job has returned and when the object is destroyed, so a
/// job may poll it to end early. An exception that escapes the job or a callback is reported on standard error (a
/// failed allocation in the memory words) and the thread ends as if it had returned. The owner starts, joins and
/// destroys the object on one thread; the job runs on the new thread.
class thread {
public:
    /// Takes the next sequence number; no thread, no job, done, not stopped.
    thread();
    /// Calls the destruction callbacks, sets `stop`, joins a running job and releases everything.
    ~thread();

    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    /// Runs a copy of job on a new thread and returns at once. A previous run is joined first.
    /// Throws `thread_start_error` when the thread cannot be created (the object is then idle again).
    void start(const std::function<void(kv::thread&)>& job);

    /// Waits for the current run to end; does nothing when there is none.
    void join();

    /// Body of the thread: the job, then the after-job callbacks. Not called directly.
    void run();

    /// The thread of the current run; empty until the first start.
    std::shared_ptr<std::thread> handle;
    /// Sequence number taken at construction, counted from 1.
    int id = 0;
    std::atomic<bool> done{true};
    std::atomic<bool> stop{false};
    /// Called in order at destruction, before on_destroy_self.
    std::vector<std::function<void()>> on_destroy;
    std::vector<std::function<void(kv::thread&)>> on_destroy_self;
    /// Called in order on the thread after the job has returned, before on_finish_self.
    std::vector<std::function<void()>> on_finish;
    std::vector<std::function<void(kv::thread&)>> on_finish_self;
    /// The job of the current run; emptied on the thread as soon as it has returned.
    std::function<void(kv::thread&)> job;
};

/// A `kv::thread` whose destructor first waits for the job to end by itself and only then raises `stop`.
/// The pool holds its workers through this type.
class thread_wait : public thread {
public:
    thread_wait() = default;
    virtual ~thread_wait();
};

}  // namespace kv
