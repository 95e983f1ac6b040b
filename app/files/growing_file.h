#pragma once

#include <chrono>
#include <functional>

#include <QString>

/// Waits for a file that another program may still be writing: remembers its size, then every 100 ms reads
/// it again and returns true as soon as it has not grown (so a finished file costs one 100 ms wait). A
/// folder returns true at once. Returns false, having waited about limit_ms, for a file that never stops
/// growing. Blocks the calling thread. sleep_until, when given, sleeps each turn until the time it is handed in
/// place of the standard sleep (a test's hand on the turns).
bool wait_until_complete(const QString& path, int limit_ms,
                         const std::function<void(std::chrono::steady_clock::time_point)>& sleep_until = {});
/// The length of one turn of that wait: a file that did not change for that long after it was first looked at
/// passes the wait at its first turn.
constexpr int growing_file_turn_ms = 100;

/// Waits until path has not been modified for quiet_ms: a file that arrives in a watched folder while a camera
/// still writes it in chunks with pauses between them would otherwise be read half-written. A file last modified
/// longer ago returns at once (nothing is waited for files that had time to settle), as does a missing file or a
/// folder. idle runs between the checks (every 50 ms), so the caller's event loop can go on. Gives up after
/// limit_ms; true when the file is quiet.
bool wait_until_quiet(const QString& path, int quiet_ms, int limit_ms, const std::function<void()>& idle);
