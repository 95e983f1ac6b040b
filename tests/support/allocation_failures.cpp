/*
 * Makes chosen malloc and pthread_create calls fail by defining both functions in front of the C
 * library's. The functions in kv_test set thread-local counters, which the two replacements read
 * and count down on the same thread, so other threads are unaffected. Without
 * KV_INTERPOSE_ALLOCATIONS the counters can still be set, but nothing reads them to fail a call.
 */
#include "allocation_failures.h"

#include <cerrno>
#include <cstdint>

#include <dlfcn.h>
#include <pthread.h>

namespace {

// What is armed on this thread; plain values, read by malloc before anything else.
thread_local int allocations_armed = 0;
thread_local int allocations_passing = 0;
thread_local std::size_t least = 0;
thread_local std::size_t most = ~std::size_t(0);
thread_local int allocations_failed_here = 0;
thread_local int starts_armed = 0;
thread_local int starts_failed_here = 0;
thread_local bool armed_until_stopped = false;

}  // namespace

#ifdef KV_INTERPOSE_ALLOCATIONS

extern "C" {

// glibc's own entry point; finding malloc through dlsym instead could allocate and so come back
// into malloc.
void* __libc_malloc(std::size_t size);

void* malloc(std::size_t size) {
    if (allocations_armed > 0 && size >= least && size <= most) {
        // Only calls within the size range count: with passed 2 and count 1, the first two
        // matching calls succeed and the third gets null.
        if (allocations_passing > 0) {
            --allocations_passing;
            return __libc_malloc(size);
        }
        --allocations_armed;
        ++allocations_failed_here;
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    using create_function = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<create_function>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (starts_armed > 0) {
        --starts_armed;
        ++starts_failed_here;
        // pthread_create returns its error code and does not report it through errno.
        return EAGAIN;
    }
    return real(thread, attributes, start, argument);
}

}  // extern "C"

#endif

namespace kv_test {

bool allocation_failures_available() {
#ifdef KV_INTERPOSE_ALLOCATIONS
    return true;
#else
    return false;
#endif
}

void fail_allocations(std::size_t least_bytes, int count, std::size_t most_bytes, int passed) {
    least = least_bytes;
    most = most_bytes;
    allocations_passing = passed;
    allocations_armed = count;
    armed_until_stopped = true;
}

void fail_thread_starts(int count) {
    starts_armed = count;
    armed_until_stopped = true;
}

// The failure totals stay as they are, so a caller counts new failures by comparing before and
// after.
void stop_failing() {
    allocations_armed = 0;
    allocations_passing = 0;
    starts_armed = 0;
    armed_until_stopped = false;
}

bool allocation_failures_armed() { return allocation_failures_available() && armed_until_stopped; }

int allocations_failed() { return allocations_failed_here; }

int thread_starts_failed() { return starts_failed_here; }

}  // namespace kv_test
