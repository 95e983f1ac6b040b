// The probes' trap handling on Linux: sigaction with sigsetjmp/siglongjmp, because a plain longjmp out of
// the handler would leave SIGILL blocked and the next trapping probe would kill the process.
#include <csetjmp>
#include <csignal>
#include <iostream>
#include <mutex>

#include <kv/image/cpu/cpu_features.h>

namespace kv {

namespace {

sigjmp_buf probe_jump;

void install_on_sigill(struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = &on_sigill;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGILL, &action, previous);
}

bool run_one(instruction_probe probe, cpu_features& record, int& trapped_signal) {
    const int jumped = sigsetjmp(probe_jump, 1);
    if (jumped == 0) return probe(record);
    trapped_signal = jumped;
    return false;
}

}  // namespace

void on_sigill(int signal_number) {
    install_on_sigill(nullptr);
    // The report is written after the jump, outside the handler, where writing to std::cout is safe.
    siglongjmp(probe_jump, signal_number != 0 ? signal_number : 1);
}

void run_guarded_probes(const instruction_probe* probes, int count, cpu_features& record, bool* results) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::cout.flush();
    struct sigaction previous {};
    install_on_sigill(&previous);
    for (int i = 0; i < count; ++i) {
        int trapped_signal = 0;
        results[i] = run_one(probes[i], record, trapped_signal);
        if (trapped_signal != 0) std::cout << "SIGNAL " << trapped_signal << std::endl;
    }
    sigaction(SIGILL, &previous, nullptr);
}

}  // namespace kv
