/*
 * Appends a line to a log file when a text is first seen whole or cut on a named surface.
 * SurfaceScope sets the thread's surface name only if the log is open, so a non-empty name is all
 * Naming and Note need to check. Note then compares ink with the visible part, drops repeats
 * through a set shared by all threads, and writes under the lock.
 */
#include "Platform/Graphics/TextShownLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace plat::textlog {

namespace {
thread_local std::string tSurface;

struct Log {
    int fd = -1;
    std::mutex lock;
    std::set<std::string> seen;  // state, surface, ink and text of the lines written
};

// Never deleted, so text drawn during exit can still reach it. The variable is read once; fd stays
// -1 if it is unset or empty.
Log& TheLog() {
    static Log* log = [] {
        auto* l = new Log;
        if (const char* path = std::getenv("ORBILUME_TEXT_LOG"); path && path[0])
            l->fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        return l;
    }();
    return *log;
}

std::string Whole(const Rect& r) {
    char b[96];
    std::snprintf(b, sizeof b, "%ld %ld %ld %ld", std::lround(r.x), std::lround(r.y), std::lround(r.width),
                  std::lround(r.height));
    return b;
}
}  // namespace

bool Enabled() {
    return TheLog().fd >= 0;
}

SurfaceScope::SurfaceScope(int64_t number, const std::string& title, const char* part) {
    if (!Enabled()) return;
    fActive = true;
    // The outer name is put back by the destructor, so scopes nest; each must end on its own
    // thread, innermost first.
    fOuter = std::move(tSurface);
    tSurface = std::to_string(number) + "\t" + title + "\t" + part;
}

SurfaceScope::~SurfaceScope() {
    if (fActive) tSurface = std::move(fOuter);
}

bool Naming() {
    return !tSurface.empty();
}

void Note(const char* text, size_t length, const Rect& ink, const Rect& visible, bool onlyWhole) {
    if (tSurface.empty() || ink.IsEmpty()) return;
    constexpr double kSlack = 1;  // antialiasing reaches a pixel beyond the glyphs' boxes
    const bool whole = ink.x >= visible.x - kSlack && ink.y >= visible.y - kSlack &&
                       ink.MaxX() <= visible.MaxX() + kSlack && ink.MaxY() <= visible.MaxY() + kSlack;
    if (!whole && onlyWhole) return;
    std::string line = std::string(whole ? "whole" : "cut") + "\t" + tSurface + "\t" + Whole(ink) + "\t";
    // The key leaves out the visible rectangle, so the same text under another clip is not written
    // again.
    std::string key = line + std::string(text, length);
    line += Whole(visible) + "\t";
    for (size_t i = 0; i < length; ++i) line += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    line += "\n";
    Log& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    constexpr size_t kMostLines = 200000;  // a clock's text changes every frame
    if (log.seen.size() >= kMostLines || !log.seen.insert(std::move(key)).second) return;
    // write may take only part of the line, so the rest is sent in further calls.
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(log.fd, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace plat::textlog
