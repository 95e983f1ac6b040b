#pragma once

#include <QString>

/// Waits for a file that another program may still be writing: remembers its size, then every 100 ms reads
/// it again and returns true as soon as it has not grown (so a finished file costs one 100 ms wait). A
/// folder returns true at once. Returns false, having waited about limit_ms, for a file that never stops
/// growing. Blocks the calling thread.
bool wait_until_complete(const QString& path, int limit_ms);
