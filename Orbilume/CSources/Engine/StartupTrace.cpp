/*
 * Appends one line per distinct mark name to a trace file, with elapsed and CPU milliseconds. The
 * first mark builds the shared state, which reads the environment, opens the file and fixes the
 * zero point; later marks reuse it.
 */
#include "Orbilume/CSources/Engine/StartupTrace.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

uint64_t NowNs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct Trace {
    Trace() {
        const char* path = std::getenv("ORBILUME_STARTUP_TRACE");
        if (!path || !path[0]) return;
        // Appends to what is there; "e" closes the file in programs this process executes.
        file = std::fopen(path, "ae");
        const char* t0 = std::getenv("ORBILUME_STARTUP_T0_NS");
        start = t0 && t0[0] ? std::strtoull(t0, nullptr, 10) : NowNs();
    }
    std::mutex mutex;
    std::FILE* file = nullptr;
    uint64_t start = 0;
    std::set<std::string> marked;
};

Trace& Shared() {
    static Trace trace;
    return trace;
}

}  // namespace

void StartupTrace::Mark(const char* name) {
    Trace& trace = Shared();
    if (!trace.file) return;
    // Both clocks are read before the lock, so waiting for another thread's mark does not count.
    const uint64_t now = NowNs();
    const uint64_t cpu = NowNs(CLOCK_PROCESS_CPUTIME_ID);
    std::lock_guard<std::mutex> lock(trace.mutex);
    if (!trace.marked.insert(name).second) return;
    std::fprintf(trace.file, "%s %.3f %.3f\n", name, static_cast<double>(now - trace.start) / 1e6,
                 static_cast<double>(cpu) / 1e6);
    // Flushed at once, so the line can be read from outside while the program runs.
    std::fflush(trace.file);
}
