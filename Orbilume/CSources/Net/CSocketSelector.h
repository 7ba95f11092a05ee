#pragma once

#include <cstdint>
#include <vector>

#include "Lib3/LSources/CoreData/LHandler.h"
#include "Platform/Foundation/Object.h"

class LAsyncLoop;
class LAsyncSignal;

namespace plat {
class FdSource;
}

// The process-wide readiness service of the main-thread ports (CUDPPort, CTCPPort). Each registered
// descriptor is a source of the main run loop (all common modes), watched only while an operation
// is armed, so readiness reaches the callbacks on the main thread with no thread in between. Each
// arming is one-shot: idle -> armed -> fired -> idle. A descriptor found invalid when armed is
// reported once, from the first user's loop, and never watched again. The first Acquire makes the
// service, the last Release ends it. Main thread only.
class CSocketSelector : public LHandler {
public:
    enum : int { kRead = 0, kWrite = 1 };
    using Callback = void (*)(void* object, int operation);

    static void Acquire(LAsyncLoop* loop);
    static void Release();
    // Makes the descriptor non-blocking and adds its idle read and write entries.
    static void Register(int fd, void* object, Callback callback);
    // Makes the descriptor blocking again and forgets its entries, fired ones included.
    static void Unregister(int fd);
    // Watches an idle entry; nothing when it is armed or fired already.
    static void Arm(int fd, int operation);
    // The same for a descriptor its owner holds open (a port's own socket): no check that it is.
    static void ArmOpen(int fd, int operation);

    // The service exists (tests).
    static bool IsRunning();

    LMessage Handle(const LMessage& msg) override;

private:
    enum class State : uint8_t { kIdle, kArmed, kDead };
    struct Entry {
        int fd;
        void* object;
        Callback callback;
        plat::Ref<plat::FdSource> source;
        State state[2] = {State::kIdle, State::kIdle};  // by operation
    };

    explicit CSocketSelector(LAsyncLoop* loop);
    ~CSocketSelector() override;
    static void Ready(plat::FdSource* source, int fd, uint32_t ready, void* self);
    void OnReady(int fd, uint32_t ready);
    static void Arm(int fd, int operation, bool check);
    void Watch(Entry& e);
    void Dispatch();
    Entry* Find(int fd);

    LAsyncSignal* fSignal;
    std::vector<Entry> fEntries;
    // Invalid descriptors to report: fd and operation, in arming order.
    std::vector<std::pair<int, int>> fDead;
    uint32_t fDispatching =
        0;                 // callbacks in progress (nested loops nest them): one may release the last user
    bool fDoomed = false;  // released during dispatch; freed when it ends
};
