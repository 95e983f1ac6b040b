/*
 * Feeds each file of a fuzz corpus once to LLVMFuzzerTestOneInput as an ordinary GoogleTest case,
 * with no fuzzing engine. A second thread watches the time: begin() and end() bracket each call
 * under a mutex, and the watcher ends the process if one input exceeds the limit. Bad input
 * therefore shows as a crash or as that exit, not as a failed expectation.
 */
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A hang guard, as libFuzzer's -timeout is: an input that does not return within the limit ends the
// run with its name, since the call cannot be interrupted. KV_FUZZ_INPUT_SECONDS overrides the limit
// (slow sanitizer builds under load).
class input_watchdog {
public:
    input_watchdog() {
        const char* env = std::getenv("KV_FUZZ_INPUT_SECONDS");
        // atoi gives 0 for text that is not a number, so such a value keeps the default of 20 s.
        if (env && std::atoi(env) > 0) limit_ = std::chrono::seconds(std::atoi(env));
        thread_ = std::thread([this] { watch(); });
    }
    ~input_watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, so that the watcher cannot miss it between testing stop_ and
            // going to sleep.
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void begin(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        name_ = name;
        ++generation_;
        running_ = true;
        changed_.notify_all();
    }
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        changed_.notify_all();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!running_) {
                changed_.wait(lock);
                continue;
            }
            // Tells inputs apart: if end() and the next begin() both happen before the watcher
            // wakes, running_ is true again, but the number went from 3 to 4 and a fresh limit
            // starts.
            const unsigned long watched = generation_;
            // False only when the time is up with the same input still running; any other wake-up
            // goes round the loop again.
            if (!changed_.wait_for(lock, limit_, [&] { return stop_ || !running_ || generation_ != watched; })) {
                std::fprintf(stderr, "Fuzz input %s did not return within %lld s\n", name_.c_str(),
                             static_cast<long long>(limit_.count()));
                std::fflush(stderr);
                // Skips destructors and exit handlers, which could wait for the stuck call; hence
                // the explicit flush before it.
                std::_Exit(1);
            }
        }
    }

    std::chrono::seconds limit_{20};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string name_;
    unsigned long generation_ = 0;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

TEST(fuzz_replay, corpus_runs_without_crashing) {
    QDir dir(QString::fromUtf8(KV_FUZZ_CORPUS));
    ASSERT_TRUE(dir.exists()) << KV_FUZZ_CORPUS;
    const auto files = dir.entryInfoList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    input_watchdog watchdog;
    for (const QFileInfo& info : files) {
        QFile f(info.absoluteFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        SCOPED_TRACE(info.fileName().toStdString());
        watchdog.begin(info.fileName().toStdString());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        watchdog.end();
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
