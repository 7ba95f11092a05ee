#include "Platform/Foundation/LockOrder.h"

#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// The locks this thread holds, in the order taken (a recursive entry once per entry).
thread_local std::vector<SHeld> tHeld;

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
    for (const SHeld& h : tHeld)
        recursive = recursive || h.lock == lock;
    if (!recursive) {
        for (const SHeld& h : tHeld) {
            if (h.rank <= rank) continue;
            std::string report = std::string("lock order inversion: taking ") + name + " while holding " + h.name +
                                 ", which comes after it\n  " + h.name + " was taken at:\n" +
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
    tHeld.push_back(entry);
}

void Released(const void* lock) {
    for (size_t i = tHeld.size(); i-- > 0;) {
        if (tHeld[i].lock != lock) continue;
        tHeld.erase(tHeld.begin() + std::ptrdiff_t(i));
        return;
    }
}
#endif

}  // namespace plat::lockorder
