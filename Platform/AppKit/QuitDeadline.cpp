#include "Platform/AppKit/QuitDeadline.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "Platform/Foundation/QuitTrace.h"

namespace plat {

namespace {

constexpr char kRequest = 'q';
constexpr char kCancel = 'c';
constexpr char kStop = 'x';
// How often an expired deadline looks again for a quit it may end.
constexpr int kRecheckMs = 50;

void Send(int fd, char what) {
    if (fd < 0) return;
    const ssize_t n = write(fd, &what, 1);
    (void)n;  // a full pipe already holds a byte that wakes the thread
}

}  // namespace

QuitDeadline::QuitDeadline(double seconds, Probe probe) : fSeconds(seconds), fProbe(probe) {
    if (pipe2(fPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fPipe[0] = fPipe[1] = -1;
        return;
    }
    fThread = std::thread([this] { Watch(); });
}

QuitDeadline::~QuitDeadline() {
    if (fPipe[1] < 0) return;
    // Blocking for the stop: a pipe full of requests must not lose it.
    (void)fcntl(fPipe[1], F_SETFL, 0);
    Send(fPipe[1], kStop);
    fThread.join();
    close(fPipe[0]);
    close(fPipe[1]);
}

void QuitDeadline::Requested() {
    Send(fPipe[1], kRequest);
}

void QuitDeadline::Approved() {
    fApproved.store(true, std::memory_order_release);
}

void QuitDeadline::Cancelled() {
    fApproved.store(false, std::memory_order_release);
    Send(fPipe[1], kCancel);
}

void QuitDeadline::QuitWouldAsk(bool asks, uint64_t changesBefore) {
    fQuietAt.store(asks ? kWouldAsk : changesBefore, std::memory_order_release);
}

bool QuitDeadline::MayEnd() const {
    if (!fProbe.loading || !fProbe.loading()) return false;
    if (fApproved.load(std::memory_order_acquire)) return true;
    const uint64_t quietAt = fQuietAt.load(std::memory_order_acquire);
    return quietAt != kWouldAsk && fProbe.changes && quietAt == fProbe.changes(fProbe.context);
}

void QuitDeadline::End() {
    QuitTrace::Mark("deadline-ends");
    static const char kSaid[] = "orbilume: the quit ended the program while a library was still loading\n";
    const ssize_t n = write(2, kSaid, sizeof kSaid - 1);
    (void)n;
    ::_exit(0);
}

void QuitDeadline::Watch() {
    using Clock = std::chrono::steady_clock;
    bool armed = false;
    Clock::time_point due;
    for (;;) {
        int timeout = -1;
        if (armed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
            timeout = std::max<int>(int(left.count()), 0);
            if (timeout == 0) timeout = kRecheckMs;
        }
        pollfd p = {fPipe[0], POLLIN, 0};
        if (poll(&p, 1, timeout) > 0) {
            char got[32];
            ssize_t n;
            while ((n = read(fPipe[0], got, sizeof got)) > 0)
                for (ssize_t i = 0; i < n; ++i) {
                    if (got[i] == kStop) return;
                    if (got[i] == kCancel) armed = false;
                    if (got[i] == kRequest && !armed) {
                        armed = true;
                        due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(fSeconds));
                    }
                }
        }
        if (armed && Clock::now() >= due && MayEnd()) End();
    }
}

}  // namespace plat
