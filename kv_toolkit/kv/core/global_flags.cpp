/*
 * Keeps named values for the whole process in one mutex-guarded map per value type. The bool and
 * int functions forward to separate stores, so the same key can hold a flag and a number
 * independently. Each call locks on its own, so a get followed by a set is not atomic.
 */
#include "kv/core/global_flags.h"

#include <map>
#include <mutex>

namespace kv {

namespace {

template <typename T>
class store {
public:
    static store& instance() {
        // Built on first use, which C++ makes thread-safe, so static initialisers elsewhere can
        // call in too.
        static store s;
        return s;
    }

    T get(const std::string& key, T default_value) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = values_.find(key);
        // A missing key yields the default without being inserted.
        return it == values_.end() ? default_value : it->second;
    }

    void set(const std::string& key, T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_[key] = value;
    }

    void erase(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.erase(key);
    }

private:
    std::mutex mutex_;
    std::map<std::string, T> values_;
};

}  // namespace

bool global_flags::get(const std::string& key, bool default_value) {
    return store<bool>::instance().get(key, default_value);
}
void global_flags::set(const std::string& key, bool value) { store<bool>::instance().set(key, value); }
void global_flags::erase(const std::string& key) { store<bool>::instance().erase(key); }

int global_ints::get(const std::string& key, int default_value) {
    return store<int>::instance().get(key, default_value);
}
void global_ints::set(const std::string& key, int value) { store<int>::instance().set(key, value); }
void global_ints::erase(const std::string& key) { store<int>::instance().erase(key); }

}  // namespace kv
