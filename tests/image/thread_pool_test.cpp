/*
 * Checks the contract of a restartable thread object and of a worker pool whose tasks receive a
 * thread object as their argument. Jobs and callbacks report through atomics, or through plain
 * containers that are read only after a join or after the destructor has run. Where there is no
 * join to wait for, the tests poll with a ten-second limit. Several tests put the object in an
 * inner scope because they examine what its destructor does; the variables its jobs write to are
 * declared outside that scope, so they outlive it.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/store/thread.h>
#include <kv/image/store/thread_pool.h>

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until pred holds; a failing test must not hang the suite.
template <class P>
bool eventually(P pred) {
    // The steady clock does not jump when the system time is changed, so the limit holds. The
    // predicate is tried at least once, and success returns at the next 1 ms poll.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(thread, unstarted_thread_only_calls_destruction_callbacks_in_order) {
    std::vector<std::string> calls;
    {
        kv::thread t;
        EXPECT_TRUE(t.done);
        EXPECT_FALSE(t.stop);
        EXPECT_FALSE(t.handle);
        t.on_destroy.push_back([&] { calls.push_back("destroy 1"); });
        t.on_destroy.push_back([&] { calls.push_back("destroy 2"); });
        t.on_destroy_self.push_back(
            [&](kv::thread& self) { calls.push_back(self.stop ? "self stopped" : "self not stopped"); });
        t.on_finish.push_back([&] { calls.push_back("finish"); });
    }
    // "finish" must be absent because no job ran, and stop must still be false in the self
    // callback, which comes after the plain ones.
    EXPECT_EQ(calls, (std::vector<std::string>{"destroy 1", "destroy 2", "self not stopped"}));
}

TEST(thread, sequence_numbers_increase) {
    kv::thread a, b;
    EXPECT_GT(a.id, 0);
    // Holds only while no other thread object is constructed between a and b.
    EXPECT_EQ(b.id, a.id + 1);
}

TEST(thread, flags_are_set_before_after_job_callbacks) {
    std::atomic<bool> done_seen{false}, stop_seen{false}, job_saw_running{false};
    std::vector<int> order;
    std::mutex m;
    kv::thread t;
    t.on_finish.push_back([&] {
        done_seen = t.done.load();
        stop_seen = t.stop.load();
        std::lock_guard<std::mutex> l(m);
        order.push_back(1);
    });
    t.on_finish_self.push_back([&](kv::thread& self) {
        // By the time the self callbacks run, the finished job has been released, so whatever its
        // closure captured is no longer held.
        EXPECT_FALSE(self.job);
        std::lock_guard<std::mutex> l(m);
        order.push_back(2);
    });
    t.start([&](kv::thread& self) { job_saw_running = !self.done && !self.stop; });
    t.join();
    EXPECT_TRUE(job_saw_running);
    EXPECT_TRUE(done_seen);
    EXPECT_TRUE(stop_seen);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(thread, destroying_a_thread_stops_a_polling_job) {
    std::atomic<bool> ended{false};
    {
        kv::thread t;
        // Only stop ends this loop, so the destructor has to raise it before waiting; waiting
        // first would hang the test.
        t.start([&](kv::thread& self) {
            while (!self.stop) std::this_thread::sleep_for(1ms);
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

TEST(thread_wait, waits_for_the_job_without_raising_stop_first) {
    // Starts as true so that the final check passes only if the job really stored false. The 30 ms
    // sleep gives the destructor time to begin while the job is still running.
    std::atomic<bool> stop_seen_during_job{true};
    std::atomic<bool> ended{false};
    {
        kv::thread_wait t;
        t.start([&](kv::thread& self) {
            std::this_thread::sleep_for(30ms);
            stop_seen_during_job = self.stop.load();
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(stop_seen_during_job);
}

TEST(thread, a_throwing_job_does_not_end_the_process) {
    kv::thread t;
    std::atomic<bool> finished{false};
    t.on_finish.push_back([&] { finished = true; });
    // Capturing begins before the start, because the job may throw and its message be written
    // before start returns.
    testing::internal::CaptureStderr();
    t.start([](kv::thread&) { throw std::runtime_error("boom"); });
    t.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(t.done);
    EXPECT_NE(err.find("boom"), std::string::npos);
    // The object can run again after the join.
    std::atomic<int> runs{0};
    t.start([&](kv::thread&) { ++runs; });
    t.join();
    EXPECT_EQ(runs, 1);
}

TEST(thread_pool, one_worker_runs_tasks_in_queue_order) {
    std::vector<int> order;
    {
        kv::thread_pool<void> pool(1);
        ASSERT_EQ(pool.workers.size(), 1u);
        // No lock needed on order: a single worker runs the tasks one after the other.
        for (int i = 0; i < 20; ++i) pool.add_task([&order, i](kv::thread&) { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(thread_pool, tasks_queued_before_destruction_all_run) {
    std::atomic<int> ran{0};
    {
        kv::thread_pool<void> pool(3);
        // Three workers need at least 14 ms for 40 tasks of 1 ms, so many are still queued when
        // the destructor begins. It must drain the queue, not drop it.
        for (int i = 0; i < 40; ++i)
            pool.add_task([&](kv::thread&) {
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
    }
    EXPECT_EQ(ran, 40);
}

TEST(thread_pool, count_below_one_still_gets_a_worker) {
    for (int count : {0, -5}) {
        kv::thread_pool<void> pool(count);
        EXPECT_EQ(pool.workers.size(), 1u);
        std::atomic<bool> ran{false};
        pool.add_task([&](kv::thread&) { ran = true; });
        EXPECT_TRUE(eventually([&] { return ran.load(); }));
    }
}

TEST(thread_pool, a_task_may_queue_another_task_on_its_own_pool) {
    kv::thread_pool<void> pool(1);
    std::atomic<int> step{0};
    pool.add_task([&](kv::thread&) {
        // The only worker is busy with the outer task, so add_task must not wait for a free
        // worker. The inner task starts after the outer one returns, which makes 2 the final value
        // of step.
        pool.add_task([&](kv::thread&) { step = 2; });
        step = 1;
    });
    EXPECT_TRUE(eventually([&] { return step.load() == 2; }));
    EXPECT_TRUE(eventually([&] { return !pool.busy(); }));
}

TEST(thread_pool, a_throwing_task_leaves_the_pool_usable) {
    kv::thread_pool<void> pool(2);
    testing::internal::CaptureStderr();
    pool.add_task([](kv::thread&) { throw std::runtime_error("task failed"); });
    // Waiting for idle comes before reading the captured text, so that the failed task has been
    // dealt with. A throw must also lower the running count, or the pool would stay busy for good.
    EXPECT_TRUE(eventually([&] { return !pool.busy(); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("task failed"), std::string::npos);
    EXPECT_EQ(pool.running, 0);
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) pool.add_task([&](kv::thread&) { ++ran; });
    EXPECT_TRUE(eventually([&] { return ran.load() == 10; }));
}

TEST(thread_pool, busy_until_every_task_has_returned) {
    kv::thread_pool<void> pool(2);
    std::atomic<bool> release{false};
    pool.add_task([&](kv::thread&) {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    pool.add_task([&](kv::thread&) {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    pool.add_task([](kv::thread&) {});
    // Two tasks occupy both workers and the third waits. The check follows the queueing at once,
    // so busy must count queued tasks as well as running ones.
    EXPECT_TRUE(pool.busy());
    release = true;
    EXPECT_TRUE(eventually([&] { return !pool.busy(); }));
}

TEST(thread_pool, destroying_an_idle_pool_does_not_wait_long) {
    // The destructor may wake its workers; it must never take much more than the one-second idle wait.
    const auto start = std::chrono::steady_clock::now();
    { kv::thread_pool<void> pool(4); }
    // Half a second of slack over one idle wait. Four workers waited for in turn, one second each,
    // would take 4 s and fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

}  // namespace
