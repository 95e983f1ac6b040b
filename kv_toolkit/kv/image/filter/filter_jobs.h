#pragma once

// The two blur chains of the artificial shadow, run side by side: the whole shadow's and the region shadow's.

#include <atomic>
#include <functional>

namespace kv {
namespace detail {

/// Runs two jobs that read and write nothing of each other's, side by side, and returns once both have ended (or,
/// stopped, will never begin). Each must write only memory of its caller's frame: whatever go_on runs meanwhile may
/// free or replace anything else, and the caller hands the results on only after this returns.
///
/// Without go_on, first runs on the calling thread while second is offered to a worker of a pool of two shared by
/// every caller; whichever of the two threads comes to second first runs it, so a worker that a loaded machine (or
/// another caller) keeps busy costs no more than running both here. The calling thread waits on a condition
/// variable, never polling.
///
/// With go_on (and stop), both are offered to the workers and the calling thread asks go_on at once and about every
/// 2 ms while they run, until it first says false or throws; then stop is set for the jobs to see, and a job that no
/// worker has begun by then is left out. go_on may run an event pass: a call of this function inside it runs its own
/// jobs on that thread rather than waiting behind these.
///
/// Rethrows what go_on threw, else the first job's exception, else the second's, once both have ended.
void run_two_jobs(const std::function<void()>& first, const std::function<void()>& second,
                  const std::function<bool()>& go_on = {}, std::atomic<bool>* stop = nullptr);

}  // namespace detail
}  // namespace kv
