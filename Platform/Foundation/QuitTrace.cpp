/*
 * Writes timing lines for a quit to standard error when the environment variable is set.
 * SignalSeen only stores a time in gSignalNs; the next Mark writes it once, ahead of its own line,
 * which keeps formatting and locking out of the signal handler.
 */
#include "Platform/Foundation/QuitTrace.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat::QuitTrace {

namespace {

int64_t NowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool Enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("ORBILUME_QUIT_TRACE");
        return value && value[0];
    }();
    return enabled;
}

// Read before any signal can come (the handler must not run getenv).
const bool gEnabledAtStart = Enabled();
// Zero means no signal yet. The exchange succeeds only from zero, so the first of several signals
// keeps its time.
std::atomic<int64_t> gSignalNs{0};

void Write(const char* phase, int64_t ns, int64_t cpuNs) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "orbilume quit-trace %s %.3f %.3f\n", phase,
                                double(ns) / 1e6, double(cpuNs) / 1e6);
    if (n <= 0) return;
    const ssize_t wrote = write(2, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    (void)wrote;  // best effort
}

}  // namespace

void SignalSeen() {
    if (!gEnabledAtStart) return;
    int64_t expected = 0;
    (void)gSignalNs.compare_exchange_strong(expected, NowNs(CLOCK_MONOTONIC));
}

void Mark(const char* phase) {
    if (!Enabled()) return;
    static std::mutex mutex;
    // Both clocks are read before the lock, so waiting for another thread does not distort them.
    const int64_t now = NowNs(CLOCK_MONOTONIC);
    const int64_t cpu = NowNs(CLOCK_PROCESS_CPUTIME_ID);
    std::lock_guard<std::mutex> lock(mutex);
    static bool signalWritten = false;
    const int64_t signal = gSignalNs.load(std::memory_order_acquire);
    if (signal && !signalWritten) {
        signalWritten = true;
        Write("signal", signal, -1);
    }
    Write(phase, now, cpu);
}

}  // namespace plat::QuitTrace
