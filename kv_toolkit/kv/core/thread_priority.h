#pragma once

namespace kv {

/// Lowers the calling thread's scheduling priority below that of the window and the image pool's threads, so that
/// its work takes the cores they leave idle instead of competing with them. Threads it starts afterwards inherit the
/// lower priority. On Linux the thread's nice value becomes 10 (never lowered from a higher one); a system that
/// refuses leaves the thread as it was. True when the thread runs at the lower priority.
bool lower_thread_priority();

/// The calling thread's nice value on Linux (0 for the usual priority).
int thread_nice_value();

}  // namespace kv
