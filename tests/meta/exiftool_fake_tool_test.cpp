// Runs beside a stand-in "exiftool" script (tests/fake_exiftool/exiftool), which the worker's
// program lookup finds before the system's tool.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <kv/meta/exiftool.h>
#include <kv/meta/exiftool_worker.h>

#include "allocation_failures.h"
#include "exif_test_support.h"
#include <signal.h>

namespace {

using kv::exif_response_ptr;
using kv::exiftool;

// A fresh worker and stand-in process in the given mode.
void restart_with(const char* mode) {
    exiftool::shutdown_if_running();
    qputenv("KV_FAKE_EXIFTOOL", mode);
    kv::exiftool_worker_init();
}

class fake_tool : public ::testing::Test {
protected:
    void SetUp() override { exiftool::set_reply_timeout_ms(20000); }
    void TearDown() override {
        exiftool::shutdown_if_running();
        exiftool::set_reply_timeout_ms(60000);
        kv::exiftool_worker::set_shutdown_attempt_ms(200, 1000);
    }
};

bool process_exists(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Waits until the process is gone (ended and reaped), for as long as a loaded machine may take; true when it is.
bool process_gone(qint64 pid) {
    QElapsedTimer clock;
    clock.start();
    while (process_exists(pid) && clock.elapsed() < 20000) QThread::msleep(10);
    return !process_exists(pid);
}

// The lines of the worker's first shutdown run, up to its "Did <n> iterations" line: the worker's destructor runs
// shutdown once more, and what that run finds depends on how soon the system reaped the killed tool.
QStringList first_shutdown_run(const kv_test::log_capture& log) {
    QStringList run;
    for (const QString& line : log.lines()) {
        run << line;
        if (line.contains(QStringLiteral("Did ")) && line.contains(QStringLiteral(" iterations"))) break;
    }
    return run;
}

TEST_F(fake_tool, program_beside_the_executable_is_found_first) {
    EXPECT_EQ(kv::exiftool_worker::find_program(),
              QFileInfo(QCoreApplication::applicationDirPath() + "/exiftool").absoluteFilePath());
}

TEST_F(fake_tool, one_process_on_the_worker_thread_gets_framed_commands) {
    QCoreApplication::setApplicationName("OrvessaTest");
    restart_with("echo");
    std::vector<exif_response_ptr> responses;
    for (const QByteArray& command : {QByteArray("first\n"), QByteArray("-G1\n/a/b.jpg\n"), QByteArray("x\n")}) {
        responses.push_back(exiftool::start_task(command));
    }
    QSet<QString> pids;
    for (std::size_t i = 0; i < responses.size(); ++i) {
        ASSERT_TRUE(responses[i]->wait(20000));
        EXPECT_TRUE(responses[i]->succeeded());
        const exif_tag_map tags = exiftool::parse_reply(responses[i]->data());
        pids.insert(tags.at("Pid"));
        // The command text, the empty line before "-execute<id>": nothing else.
        if (i == 1) {
            EXPECT_EQ(tags.at("Count"), "3");
            EXPECT_EQ(tags.at("Line0"), "-G1");
            EXPECT_EQ(tags.at("Line1"), "/a/b.jpg");
            EXPECT_EQ(tags.at("Line2"), "");
        }
        // The reply ends right before the ready line.
        EXPECT_TRUE(responses[i]->data().endsWith(QByteArray("processOwner=OrvessaTest\n")));
    }
    EXPECT_EQ(pids.size(), 1);
    EXPECT_LT(responses[0]->id(), responses[1]->id());

    const exif_tag_map tags = exiftool::parse_reply(responses[0]->data());
    const QStringList expected_arguments = kv::exiftool_worker::program_arguments();
    ASSERT_EQ(expected_arguments.size(), 12);
    for (int i = 0; i < expected_arguments.size(); ++i) {
        EXPECT_EQ(tags.at(QString("Argv%1").arg(i)), expected_arguments[i]);
    }
    EXPECT_EQ(expected_arguments.last(), "processOwner=OrvessaTest");
}

TEST_F(fake_tool, both_line_ends_of_the_ready_line) {
    for (const char* mode : {"echo", "crlf"}) {
        SCOPED_TRACE(mode);
        restart_with(mode);
        const exif_tag_map tags = exiftool::read_tags("/photos/x.jpg", false, false);
        EXPECT_EQ(tags.at("Mode"), mode);
        EXPECT_EQ(tags.at("Line0"), "/photos/x.jpg");
        // A second request finds the buffer clean.
        EXPECT_EQ(exiftool::read_tags("/photos/y.jpg", false, false).at("Line0"), "/photos/y.jpg");
    }
}

TEST_F(fake_tool, ready_line_split_over_several_reads_completes_once) {
    restart_with("split");
    const exif_response_ptr r = kv::make_exif_response();
    int ready_count = 0;
    QObject::connect(
        r.get(), &kv::exif_response::ready, r.get(), [&ready_count] { ++ready_count; }, Qt::DirectConnection);
    exiftool::start_task(r, "piece\n");
    ASSERT_TRUE(r->wait(20000));
    EXPECT_TRUE(r->data().endsWith("\n"));
    EXPECT_FALSE(r->data().contains('{'));
    EXPECT_EQ(exiftool::parse_reply(r->data()).at("Line0"), "piece");
    // The next command is answered on its own, so nothing of the split line was left behind.
    exif_response_ptr next = exiftool::start_task("again\n");
    ASSERT_TRUE(next->wait(20000));
    EXPECT_TRUE(next->data().startsWith("-Pid="));
    EXPECT_EQ(ready_count, 1);
}

TEST_F(fake_tool, bytes_after_the_ready_line_begin_the_next_reply) {
    restart_with("trailing");
    exif_response_ptr first = exiftool::start_task("one\n");
    ASSERT_TRUE(first->wait(20000));
    exif_response_ptr second = exiftool::start_task("two\n");
    ASSERT_TRUE(second->wait(20000));
    EXPECT_FALSE(first->data().contains("Leftover"));
    EXPECT_TRUE(second->data().startsWith("-Leftover=" + QByteArray::number(first->id()) + "\n"));
    EXPECT_EQ(exiftool::parse_reply(second->data()).at("Line0"), "two");
}

TEST_F(fake_tool, late_reply_lands_in_the_timed_out_response_before_the_next_command_runs) {
    restart_with("slow_first");
    std::vector<int> completion_order;
    // Watched from before the command is handed over.
    auto watched_task = [&completion_order](const QByteArray& command) {
        const exif_response_ptr r = kv::make_exif_response();
        const int id = r->id();
        QObject::connect(
            r.get(), &kv::exif_response::ready, r.get(), [&completion_order, id] { completion_order.push_back(id); },
            Qt::DirectConnection);
        exiftool::start_task(r, command);
        return r;
    };
    exif_response_ptr slow = watched_task("slow\n");
    // The time-out is emitted by the wait, on this thread.
    int error_code = -1;
    QObject::connect(
        slow.get(), &kv::exif_response::error, slow.get(), [&error_code](kv::exif_error e) { error_code = int(e); },
        Qt::DirectConnection);
    EXPECT_FALSE(slow->wait(200));
    EXPECT_EQ(error_code, int(kv::exif_error::timeout));
    EXPECT_FALSE(slow->is_done());
    EXPECT_FALSE(slow->has_failed());

    // Queued behind the late one: answered only after it, with its own reply.
    exif_response_ptr next = watched_task("next\n");
    ASSERT_TRUE(next->wait(20000));
    EXPECT_TRUE(slow->is_done());
    EXPECT_EQ(exiftool::parse_reply(slow->data()).at("Line0"), "slow");
    EXPECT_EQ(exiftool::parse_reply(next->data()).at("Line0"), "next");
    // Once a later command is answered, the worker has left next's signal handlers.
    ASSERT_TRUE(exiftool::start_task("sync\n")->wait(20000));
    EXPECT_EQ(completion_order, (std::vector<int>{slow->id(), next->id()}));
}

TEST_F(fake_tool, late_reply_nobody_waits_for_releases_the_response) {
    restart_with("slow_first");
    std::weak_ptr<kv::exif_response> watched;
    {
        exif_response_ptr slow = exiftool::start_task("slow\n");
        watched = slow;
        EXPECT_FALSE(slow->wait(100));
    }
    EXPECT_FALSE(watched.expired());  // the worker still expects its reply
    exif_response_ptr next = exiftool::start_task("next\n");
    ASSERT_TRUE(next->wait(20000));
    EXPECT_TRUE(kv_test::released_soon(watched));
}

TEST_F(fake_tool, tool_that_dies_mid_reply_fails_every_request_at_once) {
    kv_test::log_capture log;
    restart_with("die_mid");
    // The failure may come before the wait begins: its cause is read from the response.
    exif_response_ptr first = exiftool::start_task("one\n");
    EXPECT_FALSE(first->wait(20000));
    EXPECT_TRUE(first->has_failed());
    EXPECT_EQ(first->failure(), kv::exif_error::not_running);
    EXPECT_TRUE(first->data().isEmpty());

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(exiftool::read_tags("/photos/a.jpg", false, false).empty());
    EXPECT_FALSE(exiftool::write_tags("/photos/a.jpg", {{"Artist", "x"}}));
    EXPECT_TRUE(exiftool::read_selected_tags("/photos/a.jpg", {"ColorType"}).empty());
    // Far below the 20 s limit: nothing waited for a reply that cannot come.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(log.count("Critical: void kv::exiftool_worker::fail_all_tasks(bool): exiftool is not running"), 1)
        << log.dump().toStdString();
}

TEST_F(fake_tool, standard_error_is_logged) {
    kv_test::log_capture log;
    restart_with("stderr");
    exif_response_ptr r = exiftool::start_task("x\n");
    ASSERT_TRUE(r->wait(20000));
    // Standard error may arrive a moment after the reply.
    for (int i = 0; i < 100 && !log.contains("exiftool cerr:"); ++i) {
        exiftool::start_task("y\n")->wait(20000);
    }
    EXPECT_TRUE(log.contains("Debug: exiftool cerr: 'Warning: fake warning for " + QString::number(r->id())))
        << log.dump().toStdString();
}

// Pid of the stand-in behind the current worker.
qint64 current_pid() {
    exif_response_ptr r = exiftool::start_task("pid\n");
    if (!r->wait(20000)) {
        return -1;
    }
    return exiftool::parse_reply(r->data()).at("Pid").toLongLong();
}

// The worker's thread cannot be started (its pthread_create fails): the start gives up at once instead of waiting for
// a worker that would never run, requests fail as they do without the tool, and the next start brings the worker up.
TEST_F(fake_tool, a_worker_thread_that_cannot_start_leaves_requests_failing_until_the_next_start) {
    if (!kv_test::allocation_failures_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    exiftool::shutdown_if_running();
    qputenv("KV_FAKE_EXIFTOOL", "echo");
    kv_test::log_capture log;
    const int failed_before = kv_test::thread_starts_failed();
    kv_test::fail_thread_starts(1);
    kv::exiftool_worker_init();
    kv_test::stop_failing();
    EXPECT_EQ(kv_test::thread_starts_failed(), failed_before + 1);
    EXPECT_TRUE(log.contains("The worker's thread could not be started.")) << log.dump().toStdString();
    const exif_response_ptr refused = exiftool::start_task("pid\n");
    EXPECT_TRUE(refused->has_failed());

    kv::exiftool_worker_init();
    EXPECT_GT(current_pid(), 0);
}

TEST_F(fake_tool, shutdown_of_a_tool_that_obeys_the_stop_command) {
    restart_with("echo");
    QPointer<QThread> worker_thread;
    QString thread_name;
    {
        const exif_response_ptr r = kv::make_exif_response();
        QObject::connect(
            r.get(), &kv::exif_response::ready, r.get(),
            [&worker_thread, &thread_name] {
                worker_thread = QThread::currentThread();
                thread_name = worker_thread->objectName();
            },
            Qt::DirectConnection);
        exiftool::start_task(r, "t\n");
        ASSERT_TRUE(r->wait(20000));
    }
    // Once a later command is answered, the worker has left the first one's signal handlers.
    const qint64 pid = current_pid();
    ASSERT_FALSE(worker_thread.isNull());
    EXPECT_EQ(thread_name, "Exiftol IO Worker");
    // The tool ends on the stop command by itself: the first attempt waits for that as long as a loaded machine
    // may need, instead of 200 ms, after which the tool would be terminated.
    kv::exiftool_worker::set_shutdown_attempt_ms(20000, 1000);
    kv_test::log_capture log;
    exiftool::shutdown();
    EXPECT_TRUE(log.contains("Process finished on iteration 0")) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("bool kv::exiftool_worker::shutdown(): Did 0 iterations, state: 0"));
    EXPECT_TRUE(log.contains("Info: static void kv::exiftool::shutdown(): Worker shutdown: Ok"));
    EXPECT_FALSE(log.contains("termination signal"));
    EXPECT_FALSE(log.contains("Critical:"));
    EXPECT_TRUE(worker_thread.isNull() || worker_thread->isFinished());
    EXPECT_TRUE(process_gone(pid));

    // The next request brings up a new thread and a new process.
    kv::exiftool_worker_init();
    const qint64 new_pid = current_pid();
    EXPECT_GT(new_pid, 0);
    EXPECT_NE(new_pid, pid);
}

// The tool ignores the stop command and ends on the termination signal. An attempt lasts 200 ms: on a loaded
// machine the terminated tool may take longer than one to end, and is then terminated again; it is never killed.
TEST_F(fake_tool, shutdown_terminates_a_tool_that_ignores_the_stop_command) {
    restart_with("ignore_stop");
    const qint64 pid = current_pid();
    kv_test::log_capture log;
    exiftool::shutdown();
    const QStringList run = first_shutdown_run(log);
    const int terminations = run.filter("Sending termination signal to process.").size();
    EXPECT_GE(terminations, 1) << log.dump().toStdString();
    EXPECT_TRUE(run.filter("Sending kill signal to process.").isEmpty());
    EXPECT_EQ(run.filter(QString("Process finished on iteration %1").arg(terminations)).size(), 1);
    EXPECT_EQ(run.filter(QString("Did %1 iterations, state: 0").arg(terminations)).size(), 1);
    EXPECT_TRUE(log.contains("Worker shutdown: Ok"));
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(fake_tool, shutdown_when_idle_makes_25_attempts_then_kills) {
    restart_with("stubborn");
    const qint64 pid = current_pid();
    kv_test::log_capture log;
    exiftool::shutdown();
    const QStringList run = first_shutdown_run(log);
    EXPECT_EQ(run.filter("Sending termination signal to process.").size(), 24) << log.dump().toStdString();
    EXPECT_EQ(run.filter("Sending kill signal to process.").size(), 1);
    EXPECT_TRUE(run.last().contains("Did 25 iterations"));
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(fake_tool, shutdown_with_a_command_in_flight_makes_5_attempts_then_kills) {
    restart_with("stubborn_hang");
    // Answered: the tool runs and ignores the termination signal from now on (one that came while the tool was
    // still starting would end it).
    const qint64 pid = current_pid();
    exif_response_ptr hanging = exiftool::start_task("never answered\n");
    EXPECT_FALSE(hanging->wait(100));
    kv_test::log_capture log;
    exiftool::shutdown();
    const QStringList run = first_shutdown_run(log);
    EXPECT_EQ(run.filter("Sending termination signal to process.").size(), 4) << log.dump().toStdString();
    EXPECT_EQ(run.filter("Sending kill signal to process.").size(), 1);
    EXPECT_TRUE(run.last().contains("Did 5 iterations"));
    EXPECT_TRUE(process_gone(pid));
    // Nobody will answer it now: it has failed rather than waiting on.
    EXPECT_TRUE(hanging->has_failed());
}

TEST_F(fake_tool, shutdown_without_a_running_process) {
    restart_with("die_mid");
    EXPECT_FALSE(exiftool::start_task("x\n")->wait(20000));
    kv_test::log_capture log;
    exiftool::shutdown();
    EXPECT_TRUE(log.contains("bool kv::exiftool_worker::shutdown(): Did 0 iterations, state: 0"))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains("Worker shutdown: Ok"));
}

TEST_F(fake_tool, thousand_requests_in_a_row_keep_order_and_release_their_responses) {
    restart_with("echo");
    std::vector<std::weak_ptr<kv::exif_response>> released;
    released.reserve(1000);
    // Queued all at once, answered strictly in order.
    {
        std::vector<exif_response_ptr> queued;
        for (int i = 0; i < 1000; ++i) {
            queued.push_back(exiftool::start_task("request " + QByteArray::number(i) + "\n"));
        }
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(queued[std::size_t(i)]->wait(20000)) << i;
            ASSERT_EQ(exiftool::parse_reply(queued[std::size_t(i)]->data()).at("Line0"), QString("request %1").arg(i));
            released.push_back(queued[std::size_t(i)]);
        }
    }
    for (const auto& w : released) {
        ASSERT_TRUE(kv_test::released_soon(w));
    }
}

}  // namespace
