#pragma once

namespace kv {

/// Lowers the calling thread's scheduling priority below that of the window and the image pool's threads, so that
/// its work takes the cores they leave idle instead of competing with them. Threads it starts afterwards inherit the
/// lower priority. On Linux the thread's nice value becomes 10 (a thread already at 10 or more keeps its own); a
/// system that refuses leaves the thread as it was. True when the thread runs at the lower priority.
/// With the kernel's session groups (autogroup, on by default) nice values weigh only within a session: the thread
/// then also gives way to busy programs started in this program's session, and to none of other sessions.
bool lower_thread_priority();

/// The calling thread's nice value on Linux (0 for the usual priority).
int thread_nice_value();

}  // namespace kv
