// A program a test starts, in a session of its own that ends with the test, however the test ends.
#pragma once

#include <QProcess>

namespace kv_test {

/// A program a test starts (the built program, a test-side tool, under a virtual X server or not) in a session and
/// process group of its own: the processes it starts (the virtual X server and its wrapper, the program's metadata
/// tool) are in that group, and the program's decoder programs end with the program. The whole group ends with this
/// object (`end_session`) and also when the test process ends in any other way (a failed assertion that leaves the
/// test, a crash, ctest's timeout killing it): a watcher in the session waits for the test's end of the program's
/// standard input to close and then ends the group (SIGTERM, SIGKILL 2 s later), so that nothing started by a test
/// outlives it and holds a port or a display. The write channel stays open while the program is to run: closing it ends
/// the session. GUI thread.
class program_session : public QProcess {
public:
    explicit program_session(QObject* parent = nullptr);
    ~program_session() override;
    program_session(const program_session&) = delete;
    program_session& operator=(const program_session&) = delete;

    /// Ends every process of the session started last: SIGTERM to the group, then SIGKILL to what is left once the
    /// program has ended or grace_ms have passed; waits for the program. Nothing when none was started.
    void end_session(int grace_ms = 5000);

protected:
    void setupChildProcess() override;

private:
    qint64 group_ = 0;
};

}  // namespace kv_test
