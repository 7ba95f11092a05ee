#pragma once

#include <atomic>
#include <cstdint>

#include "Common/Posix/CPsxThread.h"

// The thread an HttpServer's sockets are served on: it waits with epoll on the descriptors its
// owner adds, and calls the owner back on that thread for each readiness, for each Wake and about
// once a second (the idle check). Start and Stop on the owner's thread; Stop sets the stop flag,
// wakes the thread through its eventfd, joins it and closes the set. Add, Change and Remove on the thread
// itself (from a callback), or while it is stopped. SIGPIPE is blocked on the thread: a send to a
// peer that is gone fails with EPIPE there, even one without MSG_NOSIGNAL (sendfile).
class HttpServerThread {
public:
    class Owner {
    public:
        virtual ~Owner() = default;
        // Each time the wait returns, before the batch's callbacks.
        virtual void Begin() = 0;
        // The descriptor of tag is ready: epoll's events (EPOLLIN, EPOLLOUT, EPOLLERR, EPOLLHUP).
        virtual void Ready(void* tag, uint32_t events) = 0;
        // After a batch of readiness: the moment to delete what the callbacks closed.
        virtual void Settle() = 0;
        virtual void Woken() = 0;
        virtual void Tick() = 0;
    };

    explicit HttpServerThread(Owner& owner);
    ~HttpServerThread();
    HttpServerThread(const HttpServerThread&) = delete;
    HttpServerThread& operator=(const HttpServerThread&) = delete;

    // Makes the epoll set and the eventfd (descriptors may be added before Start); false when
    // they could not be made.
    [[nodiscard]] bool Open();
    // False when the thread could not be started.
    [[nodiscard]] bool Start();
    void Stop();
    bool IsRunning() const { return fThread.IsRunning(); }
    // Any thread: Woken follows on the thread.
    void Wake();

    bool Add(int fd, void* tag, uint32_t events);
    void Change(int fd, void* tag, uint32_t events);
    void Remove(int fd);

private:
    static void Body(void* self);
    void Loop();

    Owner& fOwner;
    int fEpoll = -1;
    std::atomic<int> fWake{-1};  // Wake may come from any thread
    std::atomic<bool> fStop{false};
    CPsxThread fThread;
};
