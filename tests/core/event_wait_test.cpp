#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <kv/core/event_wait.h>

namespace {

// Runs the event loop until done() or 10 s have passed, as the outermost event loop of a program does.
bool run_loop_until(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace

// What is deferred runs only from the event loop with no wait on the stack: not inside a wait, not inside a wait that
// began after the last one ended and before the deferred run came round; in the order asked, and not for a context
// deleted meanwhile.
TEST(event_wait, deferred_actions_run_once_no_wait_is_on_the_stack) {
    std::vector<int> ran;
    kv::event_wait::when_none(qApp, [&] { ran.push_back(0); });
    EXPECT_EQ(ran, std::vector<int>{0});  // none on the stack: at once

    auto gone = std::make_unique<QObject>();
    std::vector<int> depths;
    bool inside_checked = false;
    {
        const kv::event_wait outer;
        kv::event_wait::when_none(qApp, [&] {
            ran.push_back(1);
            depths.push_back(kv::event_wait::depth());
        });
        kv::event_wait::when_none(gone.get(), [&] { ran.push_back(2); });
        kv::event_wait::when_none(qApp, [&] { ran.push_back(3); });
        kv::process_events();
        EXPECT_EQ(kv::event_wait::depth(), 1);
        // Work that the loop starts before the deferred run comes round, and that waits with events: nothing runs
        // inside it either.
        QTimer::singleShot(0, qApp, [&] {
            kv::process_events();
            kv::process_events(QEventLoop::AllEvents, 20);
            EXPECT_EQ(ran, std::vector<int>{0});
            inside_checked = true;
        });
    }
    gone.reset();
    EXPECT_EQ(ran, std::vector<int>{0});
    ASSERT_TRUE(run_loop_until([&] { return ran.size() == 3; }));
    EXPECT_TRUE(inside_checked);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(depths, std::vector<int>{0});
}
