#pragma once

#include <cstdint>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/LHandler.h"

// One operation in flight on a main-thread port (its send, or its receive): the caller's buffer, how
// much of it is done, and the 0 ms loop timer that announces an operation completed inside the call,
// so a completion always comes from the loop, never from inside Send or Receive. The port starts it,
// tries it again when the selector finds the socket ready, and answers the timer (Completes) with its
// completion message. Byte is const for a send. Main thread only.
template <class Byte>
class PortOperation {
public:
    PortOperation(LHandler* port, LAsyncLoop* loop) : fLoop(loop), fTimer(new LAsyncTimer(port, loop)) {}
    ~PortOperation() {
        fLoop->Lock();
        fTimer->Stop();
        delete fTimer;
        fLoop->Unlock();
    }
    PortOperation(const PortOperation&) = delete;
    PortOperation& operator=(const PortOperation&) = delete;

    bool InFlight() const { return buffer != nullptr; }
    // Takes the caller's buffer and makes the first try (attempt: the port's, true when the operation
    // completed, which ends it); true when it completed at once, its completion following from the loop.
    template <class Attempt>
    bool Start(Byte* data, uint32_t length, Attempt attempt) {
        buffer = data;
        size = length;
        done = 0;
        fInCall = true;
        const bool complete = attempt();
        fInCall = false;
        if (complete) fTimer->Start(0);
        return complete;
    }
    // Inside Start's first try: no completion may be delivered.
    bool InCall() const { return fInCall; }
    // The message is the timer announcing a completion made inside Start.
    bool Completes(const LMessage& msg) const { return msg.Is(LAsyncTimer_Expire) && msg.sender == fTimer; }

    Byte* buffer = nullptr;  // null when none is in flight
    uint32_t size = 0;
    uint32_t done = 0;

private:
    LAsyncLoop* fLoop;
    LAsyncTimer* fTimer;
    bool fInCall = false;
};
