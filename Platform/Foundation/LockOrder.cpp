#include "Platform/Foundation/LockOrder.h"

#include <execinfo.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace plat::lockorder {

namespace {

std::atomic<FailureHandler> gHandler{nullptr};

#ifndef NDEBUG
constexpr int kFrames = 24;

struct SHeld {
    const void* lock;
    LockRank rank;
    const char* name;
    void* frames[kFrames];
    int depth;
};

// The locks this thread holds, in the order taken (a recursive entry once per entry). Plain storage
// without a destructor: a lock taken while the thread's other objects are destroyed (after its
// thread-local destructors ran, or at exit) still finds it. Entries past the last slot are not
// recorded.
constexpr size_t kMaxHeld = 48;
thread_local SHeld tHeld[kMaxHeld];
thread_local size_t tCount = 0;

std::string Stack(void* const* frames, int depth) {
    std::string out;
    char** symbols = backtrace_symbols(frames, depth);
    for (int i = 0; i < depth; ++i) {
        out += "    ";
        out += symbols ? symbols[i] : "?";
        out += '\n';
    }
    std::free(symbols);
    return out;
}
#endif

}  // namespace

void SetFailureHandler(FailureHandler handler) {
    gHandler.store(handler);
}

#ifndef NDEBUG
void Acquiring(const void* lock, LockRank rank, const char* name) {
    SHeld entry{lock, rank, name, {}, 0};
    entry.depth = backtrace(entry.frames, kFrames);
    bool recursive = false;
    for (size_t i = 0; i < tCount; ++i) recursive = recursive || tHeld[i].lock == lock;
    if (!recursive) {
        for (size_t i = 0; i < tCount; ++i) {
            const SHeld& h = tHeld[i];
            if (h.rank <= rank) continue;
            std::string report = std::string("lock order inversion: taking ") + name + " while holding " +
                                 h.name + ", which comes after it\n  " + h.name + " was taken at:\n" +
                                 Stack(h.frames, h.depth) + "  " + name + " is taken at:\n" +
                                 Stack(entry.frames, entry.depth);
            if (FailureHandler handler = gHandler.load()) {
                handler(report);
                break;
            }
            std::fputs(report.c_str(), stderr);
            std::abort();
        }
    }
    if (tCount < kMaxHeld) tHeld[tCount++] = entry;
}

void Released(const void* lock) {
    for (size_t i = tCount; i-- > 0;) {
        if (tHeld[i].lock != lock) continue;
        for (size_t j = i + 1; j < tCount; ++j) tHeld[j - 1] = tHeld[j];
        --tCount;
        return;
    }
}
#endif

}  // namespace plat::lockorder
