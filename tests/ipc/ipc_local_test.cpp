/*
 * Runs a real IPC server and its clients over a Unix socket, in one process and one thread. Calls
 * therefore arrive only while wait_until runs the event loop, and each test sends first, waits
 * next and checks last. The fixture points XDG_RUNTIME_DIR at a temporary folder, where the socket
 * file appears, and collects the log lines, which some tests use as evidence. The tests cover
 * calls in both directions, a second client queueing behind the first, a leftover socket file, and
 * access by another user.
 */
#include <cstring>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <kv/ipc/ipc_client.h>
#include <kv/ipc/ipc_server.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A Qt message handler is a plain function and cannot carry a pointer to the fixture, so the
// current test's log is reached through this global. It is null between tests.
QStringList* captured = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (captured) captured->append(text);
}

// Returns as soon as the condition holds. With a condition that is never true it serves as a fixed
// pause during which events still run.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 3000) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        // Checks once more at the deadline, in case the last event pass made the condition true.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(500);
    }
    return true;
}

// Every test gets its own runtime folder, as the session manager would give it.
class ipc_local_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        // Has to be set before a test creates its server or client, since the socket path is built
        // from it.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        captured = &log;
        previous_handler = qInstallMessageHandler(capture);
    }
    void TearDown() override {
        // The handler goes first, so that no message is captured while the pointer to the log is
        // being cleared.
        qInstallMessageHandler(previous_handler);
        captured = nullptr;
        qputenv("XDG_RUNTIME_DIR", saved_runtime);
    }
    bool logged(const QString& part) const {
        for (const QString& line : log) {
            if (line.contains(part)) return true;
        }
        return false;
    }

    QTemporaryDir runtime;
    QByteArray saved_runtime;
    // Filled through the global captured, which must not outlive this fixture.
    QStringList log;
    QtMessageHandler previous_handler = nullptr;
};

TEST_F(ipc_local_fixture, calls_arrive_both_ways_in_order) {
    kv::ipc_server server;
    ASSERT_TRUE(server.listen("orvessa-test"));
    EXPECT_EQ(server.server_path(), runtime.path() + "/orvessa-test");
    QStringList got;
    server.register_callback("Open", [&](const QVariantMap& a) { got << "Open " + a.value("Path").toString(); });
    server.register_callback("Close", [&](const QVariantMap&) { got << "Close"; });

    kv::ipc_client client;
    client.use("orvessa-test");
    ASSERT_TRUE(client.is_connected());
    client.call("Open", {{"Path", "/a.jpg"}});
    client.call("Close", {});
    // No callback has this name. The log line it causes shows that the third call arrived too and
    // did not disturb the first two.
    client.call("Missing", {});
    ASSERT_TRUE(wait_until([&] { return got.size() == 2 && logged("No callback found for command"); }));
    EXPECT_EQ(got, (QStringList{"Open /a.jpg", "Close"}));

    QVariantMap back;
    client.register_callback("Done", [&](const QVariantMap& a) { back = a; });
    // The server can call back only once it has accepted the client.
    ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));
    server.call("Done", {{"Count", 2}});
    ASSERT_TRUE(wait_until([&] { return !back.isEmpty(); }));
    EXPECT_EQ(back.value("Count").toInt(), 2);
}

TEST_F(ipc_local_fixture, a_second_client_waits_until_the_first_has_gone) {
    kv::ipc_server server;
    ASSERT_TRUE(server.listen("orvessa-test"));
    QStringList got;
    server.register_callback("Hello", [&](const QVariantMap& a) { got << a.value("From").toString(); });

    // Held by pointer so that the test can end this connection while the second client lives on.
    auto first = std::make_unique<kv::ipc_client>();
    first->use("orvessa-test");
    first->call("Hello", {{"From", "first"}});
    ASSERT_TRUE(wait_until([&] { return got.size() == 1; }));

    kv::ipc_client second;
    second.use("orvessa-test");
    second.call("Hello", {{"From", "second"}});
    // Nothing signals that a call was held back, so the test gives it 100 ms to arrive wrongly.
    wait_until([] { return false; }, 100);
    EXPECT_EQ(got, QStringList{"first"});
    EXPECT_TRUE(logged("Already have a peer. Skipping"));

    // Destroying the first client closes its connection. The second client's call, sent before
    // that, must still be delivered and not lost.
    first.reset();
    ASSERT_TRUE(wait_until([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (QStringList{"first", "second"}));
}

TEST_F(ipc_local_fixture, a_stale_name_is_cleaned_up_but_a_live_one_is_not_taken) {
    // A socket file whose server died without removing it.
    const QByteArray path = QFile::encodeName(runtime.path() + "/orvessa-test");
    // Binding creates the file and closing the descriptor does not remove it, which leaves the
    // same trace as a server that died.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromUtf8(path)));

    kv::ipc_server server;
    // The first attempt fails on the leftover file and is logged; listen then clears the file and
    // succeeds.
    ASSERT_TRUE(server.listen("orvessa-test"));
    EXPECT_TRUE(logged("Failed to listen on endpoint"));

    // This time a live server holds the name, so it must be left alone. The ping below shows that
    // the path still leads to the first server.
    kv::ipc_server intruder;
    EXPECT_FALSE(intruder.listen("orvessa-test"));
    QStringList got;
    server.register_callback("Ping", [&](const QVariantMap&) { got << "ping"; });
    kv::ipc_client client;
    client.use("orvessa-test");
    client.call("Ping", {});
    EXPECT_TRUE(wait_until([&] { return got.size() == 1; }));
}

TEST_F(ipc_local_fixture, the_socket_admits_only_its_user) {
    kv::ipc_server server;
    ASSERT_TRUE(server.listen("orvessa-test"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(server.server_path()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // No permission bit may be set for the group or for others.
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
    EXPECT_EQ(info.st_uid, ::getuid());

    // Only root can start a process as another user; for anyone else the test ends here as passed.
    if (::getuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return;
    // Another user cannot connect, even when the folder above would let it through.
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0711);
    // Path and ids are prepared before the fork, so the child has only system calls and a plain
    // copy left to do.
    const QByteArray path = QFile::encodeName(server.server_path());
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, because the process loses the right to change it once it
        // has given up root. The child leaves with _exit so that it does not run the parent's
        // cleanup: 3 means the switch failed, 1 that it connected, 0 that it was kept out.
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::strncpy(to.sun_path, path.constData(), sizeof to.sun_path - 1);
        ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 1 : 0);
    }
    int status = -1;
    // Polls with WNOHANG while events run, so the server would have accepted a connection had one
    // got through. If the child does not end in time, status stays -1, which does not count as a
    // normal exit, and the assertion below fails.
    wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(server.is_connected());
}

}  // namespace
