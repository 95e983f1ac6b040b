#pragma once

#include <sys/types.h>

namespace kv {

/// Closes every descriptor from `from` on. Async-signal-safe: callable in a child between fork and exec.
void close_descriptors_from(int from);

/// For a child process between fork and exec, with async-signal-safe calls only: forks a small watcher that never
/// executes anything. It waits until the last writer of the child's standard input is gone (the process that started
/// the child closed it or ended, however it ended: a crash, a kill) and then, while the child still runs, sends sig to
/// target (a process id, or minus a process group's id); with kill_after_ms, SIGKILL follows that many milliseconds
/// later for what is left of target, the watcher among it (it outlives the child meanwhile). The watcher keeps no
/// descriptor but the read end of that input, so that no copy of a pipe end it holds keeps the input open or an output
/// from ending, and otherwise ends with the child (the thread that forked it). Returns in the child; a fork that fails
/// only loses the watcher.
void fork_input_watcher(pid_t target, int sig, int kill_after_ms = 0);

}  // namespace kv
