#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/ipc/ipc_frame.h>
#include <kv/ipc/ipc_v2_client.h>
#include <kv/ipc/ipc_v2_server.h>

#include "allocation_failures.h"
#include "ipc_test_client.h"
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kv_test::ipc_frame_record;
using kv_test::ipc_test_client;

// Log lines of the code under test, captured while a test runs.
QStringList* captured = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (captured) captured->append(text);
}

int index_of(const QStringList& lines, const QString& start) {
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(start)) return i;
    }
    return -1;
}

class ipc_v2_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        captured = &log;
        previous_handler = qInstallMessageHandler(capture);
        port = ipc_test_client::free_port();
        name = ipc_test_client::name_for_port(port);
        server = std::make_unique<kv::ipc_v2_server>();
        server->register_command(
            "Query",
            [this](const QVariantMap& args) {
                started.push_back(clock.nsecsElapsed());
                ran.push_back("Query:" + args.value("Value").toString());
                finished.push_back(clock.nsecsElapsed());
                return QVariant(QStringLiteral("answer ") + args.value("Value").toString());
            },
            kv::ipc_v2::start::at_once);
        server->register_void_command(
            "DoAction",
            [this](const QVariantMap& args) {
                started.push_back(clock.nsecsElapsed());
                ran.push_back("DoAction:" + args.value("Name").toString());
                if (args.value("Name") == "Pause") server->pause();
                finished.push_back(clock.nsecsElapsed());
            },
            kv::ipc_v2::start::at_once);
        clock.start();
        ASSERT_TRUE(server->listen(name, false)) << server->error_string().toStdString();
        ASSERT_EQ(kv::ipc_v2::port_for_name(name), port);
    }
    void TearDown() override {
        server.reset();
        qInstallMessageHandler(previous_handler);
        captured = nullptr;
    }

    // "Open": a command that waits for the work under way.
    void register_open() {
        server->register_void_command(
            "Open", [this](const QVariantMap&) { ran.push_back("Open"); }, kv::ipc_v2::start::after_work_under_way);
    }
    static QString holding_open(qint32 id) {
        return QStringLiteral("<server>: Holding command 'Open' (%1) until the work under way has returned.").arg(id);
    }
    static qint64 now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // A test client connected and seen by the server.
    std::unique_ptr<ipc_test_client> connected_client() {
        auto client = std::make_unique<ipc_test_client>();
        EXPECT_TRUE(client->connect_to(port));
        EXPECT_TRUE(ipc_test_client::wait_until([this] { return server->is_connected(); }, 3000));
        return client;
    }

    QStringList log;
    QtMessageHandler previous_handler = nullptr;
    quint16 port = 0;
    QString name;
    std::unique_ptr<kv::ipc_v2_server> server;
    QElapsedTimer clock;
    QStringList ran;
    QVector<qint64> started;
    QVector<qint64> finished;
};

TEST_F(ipc_v2_fixture, exchanges_commands_and_replies_with_the_library_client) {
    kv::ipc_v2_client client;
    QSignalSpy ready(&client, &kv::ipc_v2::ready);
    ASSERT_TRUE(client.connect_to_server(name));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(client.is_connected());
    EXPECT_EQ(client.name(), name);
    ASSERT_TRUE(ipc_test_client::wait_until([this] { return server->is_connected(); }, 3000));

    EXPECT_EQ(client.call("Query", {{"Value", "Version"}}, 3000), QVariant("answer Version"));
    // A void command runs its handler and is answered with an invalid value.
    const QVariant reply = client.call("DoAction", {{"Name", "ActivateWindow"}}, 3000);
    EXPECT_FALSE(reply.isValid());
    EXPECT_EQ(ran, (QStringList{"Query:Version", "DoAction:ActivateWindow"}));

    // The server's own commands are numbered from 1, independently of the client's.
    client.register_command(
        "SetMetadata",
        [](const QVariantMap& args) {
            return QVariant(args.value("Value").value<QColor>() == QColor(10, 20, 30) ? 0 : 2);
        },
        kv::ipc_v2::start::at_once);
    kv::ipc_v2_response* first = server->send_command("SetMetadata", {{"Code", "c"}, {"Value", QColor(10, 20, 30)}});
    kv::ipc_v2_response* second = server->send_command("Unknown", {});
    EXPECT_EQ(first->command_id(), 1);
    EXPECT_EQ(second->command_id(), 2);
    EXPECT_EQ(first->parent(), server.get());
    EXPECT_FALSE(first->succeeded());
    QSignalSpy first_ready(first, &kv::ipc_v2_response::ready);
    QSignalSpy first_finished(first, &kv::ipc_v2_response::finished);
    ASSERT_TRUE(first->wait_for_reply(3000));
    EXPECT_EQ(first->result(), QVariant(0));
    ASSERT_TRUE(second->wait_for_reply(3000));
    EXPECT_FALSE(second->result().isValid());
    EXPECT_TRUE(log.filter("No handler registered for command 'Unknown' (2) .").size() == 1);
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return first_finished.count() == 1; }, 1000));
    EXPECT_EQ(first_ready.count(), 1);
    EXPECT_EQ(first_ready.at(0).at(0).value<kv::ipc_v2_response*>(), first);
    first->cancel();
    EXPECT_FALSE(first->succeeded());
}

TEST_F(ipc_v2_fixture, answers_split_and_batched_frames_once_each_in_order_5_ms_apart) {
    auto client = connected_client();
    // Three commands in one write, then one fed byte by byte.
    const QByteArray three = ipc_test_client::command_frame(1, "Query", {{"Value", "a"}}) +
                             ipc_test_client::command_frame(2, "DoAction", {{"Name", "b"}}) +
                             ipc_test_client::command_frame(3, "Query", {{"Value", "c"}});
    client->send_raw(three);
    client->send_raw(ipc_test_client::command_frame(4, "Query", {{"Value", "d"}}), 1);
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return client->frames().size() >= 4; }, 5000));
    ipc_test_client::wait_until([] { return false; }, 50);

    ASSERT_EQ(client->frames().size(), 4);
    const QVariant expected[] = {"answer a", QVariant(), "answer c", "answer d"};
    for (int i = 0; i < 4; ++i) {
        const ipc_frame_record& f = client->frames()[i];
        EXPECT_TRUE(f.is_reply());
        EXPECT_EQ(f.id, i + 1);
        EXPECT_EQ(f.value, expected[i]);
    }
    EXPECT_EQ(ran, (QStringList{"Query:a", "DoAction:b", "Query:c", "Query:d"}));
    // Queued commands start at least 5 ms after the previous one finished.
    for (int i = 1; i < 3; ++i) EXPECT_GE(started[i] - finished[i - 1], 5'000'000) << i;
}

TEST_F(ipc_v2_fixture, answers_unknown_commands_with_an_invalid_value) {
    auto client = connected_client();
    const auto unknown = client->call("Nonsense");
    const auto wrong_case = client->call("query", {{"Value", "x"}});
    ASSERT_TRUE(unknown && wrong_case);
    EXPECT_FALSE(unknown->value.isValid());
    EXPECT_FALSE(wrong_case->value.isValid());
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_GE(index_of(log, "<server>: No handler registered for command 'Nonsense' (1) ."), 0);
    EXPECT_GE(index_of(log, "<server>: No handler registered for command 'query' (2) ."), 0);
    // The exact bytes of a reply to a void command.
    EXPECT_EQ(unknown->payload, QByteArray::fromHex("0000000001"));
}

TEST_F(ipc_v2_fixture, a_second_peer_replaces_the_first) {
    auto first = connected_client();
    ASSERT_TRUE(first->call("Query", {{"Value", "1"}}));
    log.clear();
    ipc_test_client second;
    ASSERT_TRUE(second.connect_to(port));
    EXPECT_TRUE(first->wait_for_disconnect());
    const auto reply = second.call("Query", {{"Value", "2"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, "answer 2");
    const int gone = index_of(log, "Peer 127.0.0.1:");
    const int came = index_of(log, "Peer connected from 127.0.0.1:");
    EXPECT_GE(gone, 0);
    EXPECT_GT(came, gone);
    // Only the current peer hears the server's commands.
    server->send_command_detached("ActionDone", {{"Name", "ImageSaved"}});
    ASSERT_TRUE(second.wait_for_command("ActionDone"));
    EXPECT_EQ(second.wait_for_command("ActionDone")->arguments.value("Name"), "ImageSaved");
    EXPECT_EQ(first->frames().size(), 1);
}

// A peer that leaves a long queue behind, replaced by one that asks a single thing under an id the queue also
// holds: the newcomer hears its own answer and nothing else, at once rather than after the whole queue.
TEST_F(ipc_v2_fixture, a_new_peer_hears_nothing_of_the_replaced_peers_queue) {
    constexpr int queued = 300;
    auto first = connected_client();
    QByteArray burst;
    for (int id = 1; id <= queued; ++id) burst += ipc_test_client::command_frame(id, "Query", {{"Value", id}});
    first->send_raw(burst);
    ASSERT_TRUE(first->wait_for_reply(1));

    ipc_test_client second;
    ASSERT_TRUE(second.connect_to(port));
    QElapsedTimer waited;
    waited.start();
    second.send_raw(ipc_test_client::command_frame(queued, "Query", {{"Value", "mine"}}));
    const auto own = second.wait_for_reply(queued, 5000);
    const qint64 wait_ms = waited.elapsed();
    ipc_test_client::wait_until([] { return false; }, 50);
    int foreign = 0;
    for (const ipc_frame_record& f : second.frames())
        if (f.is_reply() && f.value != "answer mine") ++foreign;
    ASSERT_TRUE(own);
    EXPECT_EQ(own->value, "answer mine");
    EXPECT_EQ(foreign, 0) << "after " << wait_ms << " ms";
    EXPECT_EQ(second.frames().size(), 1);
    EXPECT_LT(ran.size(), queued);
    EXPECT_GE(index_of(log, "<server>: Dropping "), 0);

    // A command still running when its peer is replaced (its handler runs the event loop) sends its reply
    // to nobody; a command the server had sent to the old peer fails instead of taking the new one's reply.
    std::unique_ptr<ipc_test_client> third;
    server->register_command(
        "Hold",
        [&](const QVariantMap&) {
            third = std::make_unique<ipc_test_client>();
            EXPECT_TRUE(third->connect_to(port));
            // Long enough for the server to take the new connection.
            ipc_test_client::wait_until([] { return false; }, 200);
            return QVariant(QStringLiteral("held"));
        },
        kv::ipc_v2::start::at_once);
    second.script_reply("SetMetadata", std::nullopt);
    kv::ipc_v2_response* sent = server->send_command("SetMetadata", {});
    QSignalSpy errors(sent, &kv::ipc_v2_response::error);
    const qint32 hold = second.send_command("Hold");
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return third && third->is_connected(); }, 3000));
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return errors.count() == 1; }, 3000));
    EXPECT_EQ(errors.at(0).at(0).value<kv::ipc_v2_response::ipc_v2_error>(), kv::ipc_v2_response::Aborted);
    third->send_raw(ipc_test_client::reply_frame(sent->command_id(), 0));
    const auto answer = third->call("Query", {{"Value", "third"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, "answer third");
    EXPECT_FALSE(second.wait_for_reply(hold, 100));
    EXPECT_EQ(third->frames().size(), 1);
    EXPECT_FALSE(sent->is_ready());
}

TEST_F(ipc_v2_fixture, pause_holds_commands_until_resume) {
    auto client = connected_client();
    // The handler of "Pause" pauses the server: the commands behind it wait.
    client->send_raw(ipc_test_client::command_frame(1, "DoAction", {{"Name", "Pause"}}) +
                     ipc_test_client::command_frame(2, "Query", {{"Value", "x"}}) +
                     ipc_test_client::command_frame(3, "Query", {{"Value", "y"}}));
    ASSERT_TRUE(client->wait_for_reply(1));
    client->send_raw(ipc_test_client::command_frame(4, "Query", {{"Value", "z"}}));
    ipc_test_client::wait_until([] { return false; }, 100);
    EXPECT_EQ(ran, QStringList{"DoAction:Pause"});
    EXPECT_TRUE(server->is_paused());

    server->resume();
    ASSERT_TRUE(client->wait_for_reply(4));
    EXPECT_EQ(ran, (QStringList{"DoAction:Pause", "Query:x", "Query:y", "Query:z"}));
    for (int i = 2; i < 4; ++i) EXPECT_GE(started[i] - finished[i - 1], 5'000'000) << i;
}

// A command registered to wait for the work under way is not started from an event pass of that work: it and the
// commands after it run, in order and answered then, once the work has returned; a command ahead of it runs in the
// pass. With no work on the stack it runs at once.
TEST_F(ipc_v2_fixture, commands_that_wait_for_work_under_way_run_after_it_in_order) {
    register_open();
    auto client = connected_client();
    qint64 returned_ns = 0;
    {
        const kv::event_wait work;
        client->send_raw(ipc_test_client::command_frame(1, "Query", {{"Value", "a"}}) +
                         ipc_test_client::command_frame(2, "Open", {}) +
                         ipc_test_client::command_frame(3, "Query", {{"Value", "b"}}));
        ASSERT_TRUE(client->wait_for_reply(1));
        // The hold is taken once the command's turn has come: from then on nothing behind it runs until the work
        // has returned.
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return index_of(log, holding_open(2)) >= 0; }, 3000));
        EXPECT_EQ(ran, QStringList{"Query:a"});
        returned_ns = now_ns();
    }
    ASSERT_TRUE(client->wait_for_reply(3));
    EXPECT_EQ(ran, (QStringList{"Query:a", "Open", "Query:b"}));
    // Answered in the order they came, the held ones after the work had returned.
    QVector<qint32> replies;
    for (const auto& f : client->frames()) {
        if (!f.is_reply()) continue;
        replies << f.id;
        if (f.id != 1) {
            EXPECT_GE(f.arrival_ns, returned_ns) << f.id;
        }
    }
    EXPECT_EQ(replies, (QVector<qint32>{1, 2, 3}));

    client->send_raw(ipc_test_client::command_frame(4, "Open", {}));
    ASSERT_TRUE(client->wait_for_reply(4));
    EXPECT_EQ(ran.last(), QStringLiteral("Open"));
}

// A peer whose command waits for the work under way connects again while that work still waits: the new connection
// drops the old peer's commands and their hold with them, and the new peer's commands are answered at once, in the
// same wait; a command of its own that waits is held in turn and runs, once, when the work has returned.
TEST_F(ipc_v2_fixture, a_peer_that_connects_again_is_answered_while_the_work_that_held_it_waits) {
    register_open();
    auto first = connected_client();
    ipc_test_client again;
    qint32 open = 0;
    {
        const kv::event_wait work;
        first->send_raw(ipc_test_client::command_frame(1, "Open", {}) +
                        ipc_test_client::command_frame(2, "Query", {{"Value", "left"}}));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return index_of(log, holding_open(1)) >= 0; }, 3000));
        first->disconnect_from_server();
        ASSERT_TRUE(again.connect_to(port));
        const auto answer = again.call("Query", {{"Value", "again"}});
        ASSERT_TRUE(answer.has_value()) << "the new peer got no answer while the old peer's command was held";
        EXPECT_EQ(answer->value, QVariant(QStringLiteral("answer again")));
        EXPECT_EQ(ran, QStringList{"Query:again"});

        open = again.send_command("Open");
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return index_of(log, holding_open(open)) >= 0; }, 3000));
        EXPECT_EQ(ran, QStringList{"Query:again"});
    }
    ASSERT_TRUE(again.wait_for_reply(open).has_value());
    EXPECT_EQ(ran, (QStringList{"Query:again", "Open"}));
    EXPECT_EQ(first->frames().size(), 0);
}

// The program quits while a command waits for the work under way, with another behind it: both are dropped and named
// in one line, a command received later is dropped with a line of its own, and none of them runs or is answered, not
// when the work returns nor on a resume.
TEST_F(ipc_v2_fixture, a_stop_for_the_quit_drops_the_held_queued_and_later_commands_and_names_them) {
    register_open();
    auto client = connected_client();
    {
        const kv::event_wait work;
        client->send_raw(ipc_test_client::command_frame(1, "Open", {}) +
                         ipc_test_client::command_frame(2, "Query", {{"Value", "a"}}));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return index_of(log, holding_open(1)) >= 0; }, 3000));
        server->stop_for_quit();
        EXPECT_GE(index_of(log, "<server>: Dropping 2 command(s) at the quit: 'Open' (1), 'Query' (2)."), 0)
            << log.join('\n').toStdString();
        client->send_raw(ipc_test_client::command_frame(3, "Query", {{"Value", "b"}}));
        EXPECT_TRUE(ipc_test_client::wait_until(
            [&] { return index_of(log, "<server>: Dropping command 'Query' (3): the program quits.") >= 0; }, 3000));
    }
    server->resume();
    ipc_test_client::wait_until([] { return false; }, 100);
    EXPECT_TRUE(ran.isEmpty()) << ran.join(' ').toStdString();
    EXPECT_EQ(client->frames().size(), 0);
    EXPECT_EQ(server->queued_commands(), 0);
}

// Work that is to end after the commands received so far: with none waiting it goes on at once; otherwise once the
// last of them has been answered, one held for the work under way among them, and not after a command received
// later; commands dropped at the quit count as ended. The mark of the last waiting command of a kind, and of the
// command running.
TEST_F(ipc_v2_fixture, when_done_waits_for_the_commands_received_up_to_its_mark_and_no_later_ones) {
    std::vector<quint64> open_ran_as;
    server->register_void_command(
        "Open",
        [&](const QVariantMap&) {
            ran.push_back("Open");
            open_ran_as.push_back(server->running_command());
        },
        kv::ipc_v2::start::after_work_under_way);
    auto client = connected_client();
    QObject context;
    bool at_once = false;
    server->when_done(server->commands_received(), &context, [&] { at_once = true; });
    EXPECT_TRUE(at_once);

    std::optional<QStringList> ran_when_done;
    {
        const kv::event_wait work;
        client->send_raw(ipc_test_client::command_frame(1, "Query", {{"Value", "a"}}) +
                         ipc_test_client::command_frame(2, "Open", {}));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return server->commands_received() == 2; }, 3000));
        server->when_done(server->commands_received(), &context, [&] { ran_when_done = ran; });
        client->send_raw(ipc_test_client::command_frame(3, "Query", {{"Value", "b"}}));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return index_of(log, holding_open(2)) >= 0; }, 3000));
        ASSERT_TRUE(client->wait_for_reply(1));
        EXPECT_FALSE(ran_when_done) << "called while the held command waits";
        // The marks of the commands not started yet, the held one among them, picked by name and arguments.
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return server->commands_received() == 3; }, 3000));
        const auto named = [&](const QString& name, const QString& value) {
            return server->last_waiting([&](const QString& command, const QVariantMap& arguments) {
                return command == name && arguments.value("Value").toString() == value;
            });
        };
        EXPECT_EQ(named("Open", QString()), 2u);
        EXPECT_EQ(named("Query", "b"), 3u);
        EXPECT_EQ(named("Query", "a"), 0u) << "it has run";
    }
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return ran_when_done.has_value(); }, 3000));
    EXPECT_EQ(*ran_when_done, (QStringList{"Query:a", "Open"}));
    ASSERT_TRUE(client->wait_for_reply(3));

    bool done_at_quit = false;
    {
        const kv::event_wait work;
        client->send_raw(ipc_test_client::command_frame(4, "Open", {}));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return index_of(log, holding_open(4)) >= 0; }, 3000));
        server->when_done(server->commands_received(), &context, [&] { done_at_quit = true; });
        server->stop_for_quit();
        EXPECT_TRUE(ipc_test_client::wait_until([&] { return done_at_quit; }, 3000));
    }
    EXPECT_EQ(ran.count(QStringLiteral("Open")), 1);
    EXPECT_EQ(open_ran_as, std::vector<quint64>{2}) << "the held Open, the second command received";
    EXPECT_EQ(server->running_command(), 0u);
}

// Commands that have reached the connection while the event loop did not run (the program was busy) are counted, in
// their order, by `take_in_waiting`, and run only from the event loop, as any. The number of the command running is 0
// again in the event pass after its reply.
TEST_F(ipc_v2_fixture, commands_waiting_on_the_connection_are_counted_before_the_event_loop_reads_them) {
    std::vector<quint64> after_reply;
    server->register_void_command(
        "Open",
        [&](const QVariantMap&) {
            ran.push_back("Open");
            QTimer::singleShot(0, [&] { after_reply.push_back(server->running_command()); });
        },
        kv::ipc_v2::start::at_once);
    auto client = connected_client();
    server->take_in_waiting();
    EXPECT_EQ(server->commands_received(), 0u) << "nothing waits";
    client->write_now(ipc_test_client::command_frame(1, "Query", {{"Value", "a"}}) +
                      ipc_test_client::command_frame(2, "Open", {}));
    // Until the bytes have reached the server's side of the loopback connection; its event loop does not run
    // meanwhile.
    const QDeadlineTimer deadline(10000);
    while (server->commands_received() < 2 && !deadline.hasExpired()) {
        QThread::yieldCurrentThread();
        server->take_in_waiting();
    }
    EXPECT_EQ(server->commands_received(), 2u);
    EXPECT_TRUE(ran.isEmpty()) << ran.join(' ').toStdString();
    ASSERT_TRUE(client->wait_for_reply(2));
    EXPECT_EQ(ran, (QStringList{"Query:a", "Open"}));
    EXPECT_EQ(server->commands_received(), 2u);
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return !after_reply.empty(); }, 3000));
    EXPECT_EQ(after_reply, std::vector<quint64>{0});
}

TEST_F(ipc_v2_fixture, call_gives_up_after_its_timeout_and_drops_the_late_reply) {
    auto client = connected_client();
    client->script_reply("SetMetadata", std::nullopt);
    QElapsedTimer waited;
    waited.start();
    const QVariant result = server->call("SetMetadata", {{"Code", "x"}}, 200);
    EXPECT_FALSE(result.isValid());
    EXPECT_GE(waited.elapsed(), 200);
    EXPECT_GE(index_of(log, "<server>: Command 'SetMetadata' (1) timed out after 200ms"), 0);
    // The reply that comes after all is dropped.
    client->send_raw(ipc_test_client::reply_frame(1, 0));
    ipc_test_client::wait_until([] { return false; }, 50);

    // A response from send_command fails with Timeout when waited for in vain; a reply under an id
    // that was never sent is ignored.
    kv::ipc_v2_response* response = server->send_command("SetMetadata", {});
    QSignalSpy errors(response, &kv::ipc_v2_response::error);
    QSignalSpy finished_spy(response, &kv::ipc_v2_response::finished);
    EXPECT_FALSE(response->wait_for_reply(50));
    EXPECT_EQ(errors.count(), 0);  // queued: never inside the call
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return finished_spy.count() == 1; }, 1000));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<kv::ipc_v2_response::ipc_v2_error>(), kv::ipc_v2_response::Timeout);
    client->send_raw(ipc_test_client::reply_frame(77, 1));
    EXPECT_TRUE(client->call("Query", {{"Value", "still"}}));
}

TEST_F(ipc_v2_fixture, wait_for_reply_returns_once_the_reply_is_handed_out) {
    auto client = connected_client();
    client->script_reply("SetMetadata", QVariant(2));
    kv::ipc_v2_response* response = server->send_command("SetMetadata", {{"Value", QColor(Qt::red)}});
    QSignalSpy finished_spy(response, &kv::ipc_v2_response::finished);
    ASSERT_TRUE(response->wait_for_reply(3000));
    EXPECT_TRUE(response->succeeded());
    EXPECT_EQ(response->result().toInt(), 2);
    const auto sent = client->wait_for_command("SetMetadata");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->arguments.value("Value").value<QColor>(), QColor(Qt::red));
    // A cancelled response stops waiting at once.
    kv::ipc_v2_response* cancelled = server->send_command("SetMetadata", {});
    cancelled->cancel();
    EXPECT_FALSE(cancelled->wait_for_reply(3000));
    EXPECT_TRUE(ipc_test_client::wait_until([&] { return finished_spy.count() == 1; }, 1000));
}

TEST_F(ipc_v2_fixture, sends_nothing_without_a_peer) {
    kv::ipc_v2_response* response = server->send_command("ActionDone", {{"Name", "ImageSaved"}});
    EXPECT_FALSE(server->is_connected());
    EXPECT_FALSE(response->wait_for_reply(30));
    auto client = connected_client();
    ipc_test_client::wait_until([] { return false; }, 30);
    EXPECT_TRUE(client->frames().isEmpty());
}

QByteArray nested_argument(int depth) {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << QStringLiteral("Query");
    return ipc_test_client::frame(">", 1, payload + ipc_test_client::nested_map_value(depth));
}

TEST_F(ipc_v2_fixture, hostile_input_closes_that_peer_and_the_next_is_served) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray random(4096, 0);
    QRandomGenerator generator(28);
    for (char& c : random) c = char(generator.bounded(256));
    random[3] = 0x7F;  // never a marker length of 2

    struct row {
        const char* what;
        QByteArray bytes;
        bool flood;  // keep sending after the frame's start
    };
    const row rows[] = {
        {"announced length of 4 GiB",
         QByteArray::fromHex("00000002003E"
                             "00000001"
                             "FFFFFFF0"),
         true},
        {"wrong marker", ipc_test_client::frame("?", 1, "x"), false},
        {"odd-length string", ipc_test_client::frame(">", 1, QByteArray::fromHex("00000005414243444500000000")), false},
        {"image argument", ipc_test_client::command_frame(1, "Query", {{"Value", image}}), false},
        {"deeply nested argument", nested_argument(60000), false},
        {"random bytes", random, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const int handlers_before = ran.size();
        auto hostile = connected_client();
        if (r.flood) {
            // A reading server would take all 64 MiB; one that stopped at the header leaves them undelivered.
            const qint64 taken = hostile->send_raw(r.bytes + QByteArray(64 << 20, 'x'), 1 << 20);
            EXPECT_LT(taken, 16 << 20);
        } else {
            hostile->send_raw(r.bytes);
        }
        EXPECT_TRUE(hostile->wait_for_disconnect());
        EXPECT_TRUE(hostile->frames().isEmpty());
        EXPECT_EQ(ran.size(), handlers_before);
        EXPECT_GE(index_of(log, "<server>: Closing peer 127.0.0.1:"), 0);
        log.clear();

        auto next = connected_client();
        const auto reply = next->call("Query", {{"Value", "next"}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value, "answer next");
    }
}

// Frames that cannot be held (the reader's allocation of a frame's worth of bytes fails) drop that connection with a
// line naming the cause; the command is not run, nothing else ends, and the next peer is served.
TEST_F(ipc_v2_fixture, a_read_that_runs_out_of_memory_drops_that_peer_and_the_next_is_served) {
    if (!kv_test::allocation_failures_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    auto client = connected_client();
    // The reader takes the socket's bytes a frame's worth (1 MiB) at a time, in a buffer that may round it up.
    kv_test::fail_allocations(std::size_t(kv::ipc_frame::max_frame_bytes), 1,
                              2 * std::size_t(kv::ipc_frame::max_frame_bytes) + 4096);
    client->send_command("Query", {{"Value", "lost"}});
    const bool dropped = client->wait_for_disconnect();
    kv_test::stop_failing();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(kv_test::allocations_failed(), 1);
    EXPECT_TRUE(ran.empty());
    const int line = index_of(log, "<server>: Closing peer 127.0.0.1:");
    ASSERT_GE(line, 0) << log.join('\n').toStdString();
    EXPECT_TRUE(log[line].endsWith(": out of memory while reading its data.")) << log[line].toStdString();

    auto next = connected_client();
    const auto reply = next->call("Query", {{"Value", "next"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, "answer next");
}

TEST_F(ipc_v2_fixture, a_peer_of_another_user_is_refused_and_the_current_one_stays) {
    auto own = connected_client();
    server->set_peer_uid_lookup([](const QHostAddress&, quint16, quint16) { return uint(::getuid()) + 1; });
    ipc_test_client stranger;
    ASSERT_TRUE(stranger.connect_to(port));
    stranger.send_command("Query", {{"Value", "stolen"}});
    EXPECT_TRUE(stranger.wait_for_disconnect());
    EXPECT_TRUE(stranger.frames().isEmpty());
    EXPECT_GE(index_of(log, "<server>: Refused peer 127.0.0.1:"), 0);
    EXPECT_TRUE(own->is_connected());
    const auto reply = own->call("Query", {{"Value", "mine"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(ran, QStringList{"Query:mine"});

    // A peer whose user cannot be found is refused as well.
    server->set_peer_uid_lookup([](const QHostAddress&, quint16, quint16) { return std::nullopt; });
    ipc_test_client unknown;
    ASSERT_TRUE(unknown.connect_to(port));
    EXPECT_TRUE(unknown.wait_for_disconnect());
}

TEST_F(ipc_v2_fixture, a_process_of_user_nobody_is_refused_by_the_socket_table) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const QByteArray frame = ipc_test_client::command_frame(1, "Query", {{"Value", "stolen"}});

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls here. Exit 0: closed without a byte; 1: got data; 2: no close in time.
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(4);
        if (::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) < 0) ::_exit(0);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) ::_exit(2);
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        ::_exit(n > 0 ? 1 : 0);
    }
    int status = -1;
    ipc_test_client::wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_GE(index_of(log, "<server>: Refused peer 127.0.0.1:"), 0);
    // Our own connections pass the same real lookup.
    auto own = connected_client();
    EXPECT_TRUE(own->call("Query", {{"Value", "mine"}}));
}

TEST_F(ipc_v2_fixture, listening_on_a_taken_port_fails_with_the_reason) {
    kv::ipc_v2_server second;
    EXPECT_FALSE(second.listen(name, false));
    EXPECT_FALSE(second.is_listening());
    EXPECT_EQ(second.error(), int(QAbstractSocket::AddressInUseError));
    EXPECT_FALSE(second.error_string().isEmpty());
}

}  // namespace
