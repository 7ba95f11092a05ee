/*
 * A watching thread sleeps in poll on a pipe. The other methods set atomics and, where the thread
 * must wake, write one byte after the store, so the thread reads current values when it sees the
 * byte. A request byte arms Watch, which works out two moments from the time of the request, and a
 * cancel byte disarms it. While armed it leaves the process through End or EndTeardown once the
 * matching time has passed and the matching condition holds.
 */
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
constexpr char kPersisted = 'p';
// How often an expired deadline looks again for a quit it may end.
constexpr int kRecheckMs = 50;

void Send(int fd, char what) {
    if (fd < 0) return;
    const ssize_t n = write(fd, &what, 1);
    (void)n;  // a full pipe already holds a byte that wakes the thread
}

}  // namespace

QuitDeadline::QuitDeadline(double seconds, double backstopSeconds, Probe probe)
    : fSeconds(seconds), fBackstopSeconds(backstopSeconds), fProbe(probe) {
    if (pipe2(fPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fPipe[0] = fPipe[1] = -1;
        return;
    }
    // Started last, because Watch polls the pipe at once. Without a pipe there is no thread, and
    // Send drops what it is given.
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
    // The exchange succeeds only while the field holds 0, so a second request does not push the
    // deadline back.
    int64_t none = 0;
    (void)fRequestedAt.compare_exchange_strong(
        none, std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_acq_rel);
    Send(fPipe[1], kRequest);
}

void QuitDeadline::Approved() {
    fApproved.store(true, std::memory_order_release);
}

void QuitDeadline::Cancelled() {
    fApproved.store(false, std::memory_order_release);
    fRequestedAt.store(0, std::memory_order_release);
    Send(fPipe[1], kCancel);
}

void QuitDeadline::QuitWouldAsk(bool asks, uint64_t changesBefore) {
    fQuietAt.store(asks ? kWouldAsk : changesBefore, std::memory_order_release);
}

void QuitDeadline::Persisted(int status) {
    // A negative status is stored as 1, since -1 in this field means that nothing has been
    // persisted yet.
    fPersistedStatus.store(status < 0 ? 1 : status, std::memory_order_release);
    Send(fPipe[1], kPersisted);
}

// A load must be under way in every case. Without approval, the change count must also still equal
// the one stored when a quit was found to ask nothing: stored 7 and now 7 may end, now 8 may not.
bool QuitDeadline::MayEnd() const {
    if (!fProbe.loading || !fProbe.loading()) return false;
    if (fApproved.load(std::memory_order_acquire)) return true;
    const uint64_t quietAt = fQuietAt.load(std::memory_order_acquire);
    return quietAt != kWouldAsk && fProbe.changes && quietAt == fProbe.changes(fProbe.context);
}

// _exit runs no atexit handlers and no static destructors, so nothing on the way out can wait for
// the load.
void QuitDeadline::End() {
    QuitTrace::Mark("deadline-ends");
    static const char kSaid[] = "orbilume: the quit ended the program while a library was still loading\n";
    const ssize_t n = write(2, kSaid, sizeof kSaid - 1);
    (void)n;
    ::_exit(0);
}

void QuitDeadline::EndTeardown(int status) {
    QuitTrace::Mark("backstop-ends");
    ::_exit(status);
}

void QuitDeadline::Watch() {
    using Clock = std::chrono::steady_clock;
    const auto after = [](Clock::time_point from, double seconds) {
        return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    // Rounded up, so that poll does not wake just before the moment: 0.4 ms left gives 1, and a
    // moment already past gives 0.
    const auto msUntil = [](Clock::time_point at) {
        return std::max<int>(int(std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count()), 0);
    };
    bool armed = false;
    Clock::time_point due, backstop;
    for (;;) {
        const int persisted = fPersistedStatus.load(std::memory_order_acquire);
        // Tested before each poll, so a teardown that persists after the backstop has passed ends
        // on the next turn of the loop.
        if (armed && persisted != kNotPersisted && Clock::now() >= backstop) EndTeardown(persisted);
        int timeout = -1;
        if (armed) {
            timeout = msUntil(due);
            // Past the deadline but not allowed to end yet, a timeout of 0 would spin, so the
            // conditions are polled at a slow pace instead.
            if (timeout == 0) timeout = kRecheckMs;
            if (persisted != kNotPersisted) timeout = std::min(timeout, msUntil(backstop));
        }
        pollfd p = {fPipe[0], POLLIN, 0};
        if (poll(&p, 1, timeout) > 0) {
            char got[32];
            ssize_t n;
            // The read end is non-blocking, so this empties the pipe and then stops. Bytes are
            // taken in order: a cancel followed by a request leaves the thread armed with new
            // times.
            while ((n = read(fPipe[0], got, sizeof got)) > 0)
                for (ssize_t i = 0; i < n; ++i) {
                    if (got[i] == kStop) return;
                    if (got[i] == kCancel) armed = false;
                    if (got[i] == kRequest && !armed) {
                        armed = true;
                        // From the signal's arrival, not from this thread's turn to see it.
                        const int64_t at = fRequestedAt.load(std::memory_order_acquire);
                        const Clock::time_point requested =
                            at > 0 ? Clock::time_point(Clock::duration(at)) : Clock::now();
                        due = after(requested, fSeconds);
                        backstop = after(requested, fBackstopSeconds);
                    }
                }
        }
        if (armed && Clock::now() >= due && MayEnd()) End();
    }
}

}  // namespace plat
