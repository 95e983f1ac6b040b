#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

/// Times a piece of work and where its time goes. Create it at the start, mark named
/// checkpoints with `step`, and on destruction (when enabled) it prints to standard output
/// the total seconds and the seconds between checkpoints, with a throughput in GB/s
/// (GiB per second) where byte counts were given. Lives in one scope of one thread.
///
/// Report layout (numbers in the stream's current format, each line flushed):
///   <total> \t<- <name>[ \t<GB/s> GB/s]      or   timer time: <total>
///     <seconds> \t<- <n> <step name>[ \t<GB/s> GB/s]    one line per checkpoint
///     <seconds> to end                                  only when there were checkpoints
class profiling_timer {
public:
    /// One marked checkpoint.
    struct checkpoint {
        std::string label;   ///< its number from 0, a blank and its name (the number alone without a name)
        std::int64_t time;   ///< steady-clock reading in nanoseconds when it was marked
        std::int32_t bytes;  ///< data processed since the previous checkpoint, 0 when not given
    };

    std::string name;               ///< the timed work; may be empty
    std::vector<checkpoint> steps;  ///< in marking order
    bool enabled;                   ///< whether the destructor prints the report
    std::uint64_t bytes;            ///< data of the whole work, for the header's throughput; 0 when not given
    std::int64_t start;             ///< steady-clock reading in nanoseconds at construction; the owner may reset it

    /// Starts timing now. A disabled timer still records checkpoints but prints nothing.
    explicit profiling_timer(std::string name = std::string(), bool enabled = true, std::uint64_t bytes = 0);
    ~profiling_timer();
    profiling_timer(const profiling_timer&) = delete;
    profiling_timer& operator=(const profiling_timer&) = delete;

    /// Marks a checkpoint; `bytes` is the data processed since the previous one.
    void step(const std::string& name, int bytes = 0);

    /// The steady clock in nanoseconds, the time base of `start` and the checkpoints.
    static std::int64_t now_ns();
};

}  // namespace kv
