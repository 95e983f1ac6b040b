#include "kv/image/store/thread.h"

#include <exception>
#include <iostream>
#include <mutex>
#include <new>
#include <string>

#include <kv/core/memory_words.h>

namespace kv {

namespace {

int next_thread_number() {
    static std::mutex mutex;
    static int counter = 0;
    std::lock_guard<std::mutex> lock(mutex);
    return ++counter;
}

// Nothing above a worker could catch an escaping exception: std::thread would end the whole program.
// Report it, so it reaches the application log, and let the worker carry on. Work that ran out of memory is given up
// in the memory words.
template <class F>
void call_reporting(F&& f, const char* what) {
    try {
        f();
    } catch (const std::bad_alloc& e) {
        std::cerr << "ERROR: " << ran_out_of_memory_text(std::string(what) + " ran") << " (" << e.what() << ")"
                  << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << what << " threw an exception: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "ERROR: " << what << " threw an exception" << std::endl;
    }
}

}  // namespace

thread_start_error::thread_start_error(const std::system_error& cause)
    : what_(std::string("a thread could not be started: ") + cause.what()) {}

thread::thread() : id(next_thread_number()) {}

thread::~thread() {
    for (auto& f : on_destroy) call_reporting(f, "a thread destruction callback");
    for (auto& f : on_destroy_self) call_reporting([&] { f(*this); }, "a thread destruction callback");
    stop = true;
    join();
    job = nullptr;
    on_destroy.clear();
    on_destroy_self.clear();
    on_finish.clear();
    on_finish_self.clear();
    handle.reset();
}

void thread::start(const std::function<void(kv::thread&)>& new_job) {
    // Replacing a joinable std::thread would end the program; wait for the previous run instead.
    join();
    done = false;
    stop = false;
    job = new_job;
    const auto idle_again = [this] {
        job = nullptr;
        done = true;
        stop = true;
    };
    try {
        handle = std::make_shared<std::thread>([this] { run(); });
    } catch (const std::system_error& e) {
        idle_again();
        throw thread_start_error(e);
    } catch (...) {
        idle_again();
        throw;
    }
}

void thread::join() {
    if (handle && handle->joinable()) handle->join();
}

void thread::run() {
    if (job) call_reporting([this] { job(*this); }, "a thread job");
    job = nullptr;
    done = true;
    stop = true;
    for (auto& f : on_finish) call_reporting(f, "a thread finish callback");
    for (auto& f : on_finish_self) call_reporting([&] { f(*this); }, "a thread finish callback");
}

thread_wait::~thread_wait() { join(); }

}  // namespace kv
