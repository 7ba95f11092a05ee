/*
 * Runs an epoll loop on a thread of its own and turns what each wait returns into calls on the
 * owner. Open makes the epoll set and an eventfd, Start launches the loop, and Stop ends it and
 * closes both, so a restart needs Open again. The eventfd sits in the same set as the owner's
 * descriptors and is told apart by its tag, this object's own address. A pass runs Begin, Ready
 * for the owner's events, Woken if the eventfd fired, Settle, and then Tick when it is due.
 */
#include "Orbilume/CSources/Http/HttpServerThread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

constexpr int kTickMs = 1000;
constexpr int kEventsPerWait = 64;

// The steady clock keeps a change of the system time from delaying or bunching the ticks.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HttpServerThread::HttpServerThread(Owner& owner) : fOwner(owner) {}

HttpServerThread::~HttpServerThread() {
    Stop();
}

bool HttpServerThread::Open() {
    if (fEpoll >= 0) return true;
    fEpoll = epoll_create1(EPOLL_CLOEXEC);
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fWake.store(wake);
    if (fEpoll < 0 || wake < 0) return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = this;  // the wake descriptor's tag: never an owner's
    return epoll_ctl(fEpoll, EPOLL_CTL_ADD, wake, &e) == 0;
}

bool HttpServerThread::Start() {
    if (fThread.IsRunning()) return true;
    if (fEpoll < 0) return false;
    // Stop leaves the flag set, so without this a restarted loop would end at once.
    fStop.store(false);
    return fThread.Start(&Body, this, 0);
}

void HttpServerThread::Stop() {
    if (fThread.IsRunning()) {
        // The flag goes first: a thread woken before it was set could test it, find it false and
        // wait again until the next tick.
        fStop.store(true);
        Wake();
        fThread.Join();
    }
    // Closed only after the join, since the loop uses both descriptors. A Wake that loads -1 from
    // here on does nothing.
    const int wake = fWake.exchange(-1);
    if (wake >= 0) close(wake);
    if (fEpoll >= 0) close(fEpoll);
    fEpoll = -1;
}

void HttpServerThread::Wake() {
    const uint64_t one = 1;
    const int wake = fWake.load();
    // The eventfd adds up what is written, so several wakes before the thread reads it end in a
    // single Woken.
    if (wake >= 0) (void)!write(wake, &one, sizeof one);
}

bool HttpServerThread::Add(int fd, void* tag, uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.ptr = tag;
    return epoll_ctl(fEpoll, EPOLL_CTL_ADD, fd, &e) == 0;
}

void HttpServerThread::Change(int fd, void* tag, uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.ptr = tag;
    (void)epoll_ctl(fEpoll, EPOLL_CTL_MOD, fd, &e);
}

void HttpServerThread::Remove(int fd) {
    (void)epoll_ctl(fEpoll, EPOLL_CTL_DEL, fd, nullptr);
}

void HttpServerThread::Body(void* self) {
    static_cast<HttpServerThread*>(self)->Loop();
}

void HttpServerThread::Loop() {
    // sendfile(2) has no MSG_NOSIGNAL: a peer gone while a file is sent raises SIGPIPE on this
    // thread, whose default action ends the process. Blocked here, the call fails with EPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    epoll_event events[kEventsPerWait];
    int64_t nextTick = NowMs() + kTickMs;
    while (!fStop.load()) {
        // With the tick 250 ms away the wait is at most 250 ms; once it is overdue the timeout is
        // 0 and epoll_wait only polls.
        const int64_t wait = nextTick - NowMs();
        const int n = epoll_wait(fEpoll, events, kEventsPerWait, wait > 0 ? int(wait) : 0);
        // An interrupted wait (n is -1) runs no Ready but still goes through Settle and the tick
        // check.
        if (n < 0 && errno != EINTR) break;
        fOwner.Begin();
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            // Reading sets the counter back to zero; left unread, the level-triggered descriptor
            // would end every following wait at once.
            if (events[i].data.ptr == this) {
                uint64_t count;
                (void)!read(fWake.load(), &count, sizeof count);
                woken = true;
                continue;
            }
            fOwner.Ready(events[i].data.ptr, events[i].events);
        }
        if (fStop.load()) break;
        if (woken) fOwner.Woken();
        fOwner.Settle();
        if (NowMs() >= nextTick) {
            // Counted from now, not from the missed time, so a slow batch is followed by one tick
            // and not a burst.
            nextTick = NowMs() + kTickMs;
            fOwner.Tick();
            fOwner.Settle();
        }
    }
}
