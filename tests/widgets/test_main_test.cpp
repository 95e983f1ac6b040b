// The widget suites' test main: an event handler's std::bad_alloc that nothing below caught, which the application
// object's net would handle and the program would survive, fails the running test unless the allocation-failure shim
// made it. Seen from a child run of this suite, which runs one of the cases below that are left out otherwise.
#include <functional>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QProcess>

#include "allocation_failures.h"

namespace {

// A receiver whose handling of a User event runs what it is given.
class failing_receiver : public QObject {
public:
    explicit failing_receiver(std::function<void()> work) : work_(std::move(work)) {}
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        work_();
        return true;
    }

private:
    std::function<void()> work_;
};

// The event posted and handled from the event loop, as the program's own events are.
void handle_posted(const std::function<void()>& work) {
    failing_receiver receiver(work);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&receiver, QEvent::User);
}

TEST(test_main_child, DISABLED_an_event_handler_throws_bad_alloc) {
    handle_posted([] { throw std::bad_alloc(); });
}

TEST(test_main_child, DISABLED_the_shim_makes_an_event_handler_run_out_of_memory) {
    if (!kv_test::allocation_failures_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    const int failed_before = kv_test::allocations_failed();
    handle_posted([] {
        kv_test::fail_allocations(std::size_t(1) << 20, 1, std::size_t(1) << 20);
        std::vector<char> held(std::size_t(1) << 20);
        held[0] = 1;
    });
    kv_test::stop_failing();
    EXPECT_EQ(kv_test::allocations_failed(), failed_before + 1);
}

TEST(test_main, a_bad_alloc_from_an_event_handler_fails_the_test_unless_the_shim_made_it) {
    const struct {
        const char* child;
        bool fails;
    } cases[] = {
        {"DISABLED_an_event_handler_throws_bad_alloc", true},
        {"DISABLED_the_shim_makes_an_event_handler_run_out_of_memory", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        // A sanitizer build has no shim: its child would only skip.
        if (!c.fails && !kv_test::allocation_failures_available()) continue;
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=test_main_child.") + QLatin1String(c.child)});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode() != 0, c.fails) << output.toStdString();
        EXPECT_EQ(output.contains("[  FAILED  ] test_main_child."), c.fails) << output.toStdString();
        // Either way the net named it and the child went on to its end.
        EXPECT_TRUE(output.contains("kv::application: It ran out of memory while a User event was handled; "))
            << output.toStdString();
        if (c.fails) {
            EXPECT_TRUE(output.contains("std::bad_alloc (std::bad_alloc) from the handling of User to "))
                << output.toStdString();
        }
    }
}

}  // namespace
