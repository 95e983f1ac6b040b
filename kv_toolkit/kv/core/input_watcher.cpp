#include "kv/core/input_watcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv {

void close_descriptors_from(int from) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(from), ~0U, 0U) == 0) return;
#endif
    struct rlimit limit {};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? std::min<rlim_t>(limit.rlim_cur, 65536)
                            : 65536;
    for (rlim_t fd = rlim_t(from); fd < last; ++fd) ::close(int(fd));
}

void fork_input_watcher(pid_t target, int sig, int kill_after_ms) {
    const pid_t child = ::getpid();
    if (::fork() != 0) return;  // the child goes on to exec
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The child ended before the request was made: the signal will never come.
    if (::getppid() != child) ::_exit(0);
    // Named as what it is in a process list, not as the thread it was forked from.
    ::prctl(PR_SET_NAME, "input watcher");
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    close_descriptors_from(3);
    struct pollfd input {
        STDIN_FILENO, 0, 0
    };
    // With no events asked for, poll wakes only when the last writer is gone (or the descriptor fails).
    while (::poll(&input, 1, -1) < 0 && errno == EINTR) {
    }
    if (::getppid() != child) ::_exit(0);
    if (kill_after_ms > 0) {
        // The watcher may be among the target, and stays until the SIGKILL, also once the child has ended.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(sig, &ignore, nullptr);
        ::prctl(PR_SET_PDEATHSIG, 0);
    }
    ::kill(target, sig);
    if (kill_after_ms > 0) {
        struct timespec left {
            kill_after_ms / 1000, long(kill_after_ms % 1000) * 1000000L
        };
        while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
        }
        ::kill(target, SIGKILL);
    }
    ::_exit(0);
}

}  // namespace kv
