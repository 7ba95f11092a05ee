#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace plat {

// Ends the process when a requested quit is still held, past its deadline, while a library is being
// opened on another thread. That load holds the loader's lock, which the main thread can wait on
// anywhere (a GL entry point resolved on first use, a thread it joins), so the quit's own code may not
// run until the load ends, however long its initialisers take.
//
// Only a quit that asks nothing ends so: one the delegate approved, or one requested while no change
// was made since the main thread last found that a quit would ask nothing. Every file the program
// writes survives an end at any point; what the teardown would store is not stored.
//
// It is also the teardown's backstop: once the teardown has done what must persist (Persisted), what
// is left of it is given until backstopSeconds after the quit's request, and then the process ends
// with the teardown's exit status, whatever the rest still waits on (a frame, a join, a finaliser).
//
// One watching thread, started by the constructor and stopped (joined) by the destructor; one kept
// after an approved quit ends with the process. Requested is async-signal-safe; the rest are
// main-thread calls.
class QuitDeadline {
public:
    struct Probe {
        bool (*loading)();                         // a library load is under way; any thread
        uint64_t (*changes)(const void* context);  // grows with every change a quit may ask about; any thread
        const void* context;
    };

    QuitDeadline(double seconds, double backstopSeconds, Probe probe);
    ~QuitDeadline();
    QuitDeadline(const QuitDeadline&) = delete;
    QuitDeadline& operator=(const QuitDeadline&) = delete;

    // Whether the thread runs (a pipe could be made).
    bool Watching() const { return fPipe[1] >= 0; }

    // A quit was requested (a signal, a menu); the deadline runs from the first request since the last
    // cancel.
    void Requested();
    // The delegate approved the quit, or it was cancelled (a question answered with Cancel).
    void Approved();
    void Cancelled();
    bool HasApproved() const { return fApproved.load(std::memory_order_acquire); }
    // At the loop's rest: whether a quit now would ask anything, with the change count read before
    // asking.
    void QuitWouldAsk(bool asks, uint64_t changesBefore);
    // The teardown of a requested quit has written all that must persist: from the backstop's time
    // (at once when it has passed) the process ends with status.
    void Persisted(int status);

private:
    static constexpr uint64_t kWouldAsk = UINT64_MAX;
    static constexpr int kNotPersisted = -1;

    void Watch();
    bool MayEnd() const;
    [[noreturn]] static void End();
    [[noreturn]] static void EndTeardown(int status);

    double fSeconds;
    double fBackstopSeconds;
    std::atomic<int> fPersistedStatus{kNotPersisted};
    std::atomic<int64_t> fRequestedAt{0};  // steady clock ticks of the first request since a cancel
    Probe fProbe;
    int fPipe[2] = {-1, -1};
    std::atomic<bool> fApproved{false};
    std::atomic<uint64_t> fQuietAt{kWouldAsk};
    std::thread fThread;
};

}  // namespace plat
