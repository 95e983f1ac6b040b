#include "kv/core/thread_priority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv {

namespace {

// On Linux the nice value belongs to a thread: PRIO_PROCESS with a thread id sets that thread's alone.
id_t own_thread_id() { return id_t(syscall(SYS_gettid)); }

constexpr int background_nice = 10;

}  // namespace

int thread_nice_value() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, own_thread_id());
    return errno == 0 ? nice : 0;
}

bool lower_thread_priority() {
    if (thread_nice_value() >= background_nice) return true;
    return setpriority(PRIO_PROCESS, own_thread_id(), background_nice) == 0;
}

}  // namespace kv
