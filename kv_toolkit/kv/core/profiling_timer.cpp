/*
 * Takes steady-clock readings while work runs and prints a report when the timer goes out of
 * scope. The constructor stores the start reading, step appends checkpoints, and the destructor
 * walks them in order, charging to each the time since the one before. Readings stay in
 * nanoseconds until seconds_between converts them for printing.
 */
#include "kv/core/profiling_timer.h"

#include <chrono>
#include <iostream>

#include <kv/core/misc.h>

namespace kv {

namespace {

// Whole microseconds, then seconds: the report never shows sub-microsecond noise.
double seconds_between(std::int64_t from_ns, std::int64_t to_ns) { return double((to_ns - from_ns) / 1000) / 1e6; }

double gib_per_second(double bytes, double seconds) {
    return bytes / seconds * (1.0 / 1024) * (1.0 / 1024) * (1.0 / 1024);
}

}  // namespace

std::int64_t profiling_timer::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Members are initialised in declaration order, which puts start last, so taking over the name is
// not counted as timed work.
profiling_timer::profiling_timer(std::string name_, bool enabled_, std::uint64_t bytes_)
    : name(std::move(name_)), enabled(enabled_), bytes(bytes_), start(now_ns()) {}

void profiling_timer::step(const std::string& step_name, int step_bytes) {
    // The number is the count of checkpoints so far: the first step, named "decode", gets the
    // label "0 decode".
    std::string label = string_printf(32, "%llu", static_cast<unsigned long long>(steps.size()));
    if (!step_name.empty()) {
        label += ' ';
        label += step_name;
    }
    steps.push_back(checkpoint{std::move(label), now_ns(), step_bytes});
}

profiling_timer::~profiling_timer() {
    if (!enabled) {
        return;
    }
    std::ostream& out = std::cout;
    const std::int64_t end = now_ns();
    const double total = seconds_between(start, end);
    if (!name.empty()) {
        out << total << " \t<- " << name;
        // seconds_between cuts a span under one microsecond to 0; the rate is then left out, as it
        // would divide by zero.
        if (bytes != 0 && total > 0) {
            out << " \t" << gib_per_second(double(bytes), total) << " GB/s";
        }
    } else {
        out << "timer time: " << total;
    }
    out << std::endl;
    if (steps.empty()) {
        return;
    }
    std::int64_t previous = start;
    for (const checkpoint& c : steps) {
        const double seconds = seconds_between(previous, c.time);
        out << "  " << seconds << " \t<- " << c.label;
        if (c.bytes != 0 && seconds > 0) {
            out << " \t" << gib_per_second(double(c.bytes), seconds) << " GB/s";
        }
        out << std::endl;
        previous = c.time;
    }
    out << "  " << seconds_between(previous, now_ns()) << " to end" << std::endl;
}

}  // namespace kv
