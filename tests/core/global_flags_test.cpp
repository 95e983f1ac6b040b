/*
 * Checks the process-wide flag and integer stores: the last write wins, erasing brings back the
 * caller's default, and threads can use the integers concurrently. Values outlive a test, so the
 * tests use different keys.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>

TEST(global_flags, get_set_erase_follow_the_last_write) {
    EXPECT_FALSE(kv::global_flags::get("gf_unset", false));
    EXPECT_TRUE(kv::global_flags::get("gf_unset", true));
    kv::global_flags::set("remote_auto_mode_t", true);
    kv::global_flags::set("remote_auto_mode_t", false);
    EXPECT_FALSE(kv::global_flags::get("remote_auto_mode_t", true));
    kv::global_flags::set("Case", true);
    // Keys are case-sensitive: "Case" is set, yet "case" still yields the default.
    EXPECT_FALSE(kv::global_flags::get("case", false));
    kv::global_flags::erase("never_set");
    EXPECT_TRUE(kv::global_flags::get("never_set", true));
}

TEST(global_ints, override_replaces_and_erase_restores_default) {
    kv::global_ints::set("custom_core_count_t", 3);
    kv::global_ints::set("custom_core_count_t", 1);
    EXPECT_EQ(kv::global_ints::get("custom_core_count_t", 8), 1);
    kv::global_ints::erase("custom_core_count_t");
    EXPECT_EQ(kv::global_ints::get("custom_core_count_t", 8), 8);
    // The two stores are separate even under one key.
    kv::global_flags::set("shared_key", true);
    // -1 can only be the default here, so a flag leaking into the integers would show.
    EXPECT_EQ(kv::global_ints::get("shared_key", -1), -1);
}

TEST(global_ints, concurrent_writers_and_readers) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                kv::global_ints::set("k" + std::to_string(t), i);
                // Each thread has its own key, so it must read back exactly what it just wrote;
                // the threads share only the store.
                EXPECT_EQ(kv::global_ints::get("k" + std::to_string(t), -1), i);
            }
        });
    }
    for (auto& th : threads) th.join();
}
