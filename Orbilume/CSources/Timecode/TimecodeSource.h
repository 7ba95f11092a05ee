#pragma once

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreData/LCallbackList.h"
#include "Orbilume/CSources/Timecode/Timecode.h"

class LAsyncLoop;

// Base of the timecode sources: the current time and the listeners, guarded by the lock of the loop
// that owns the sources (recursive, so a listener may read the time from inside a notification).
// Listeners run on the thread that updates the source and read the time with GetTime.
class TimecodeSource {
public:
    using Listener = void (*)(void* context, TimecodeSource* source);

    explicit TimecodeSource(LAsyncLoop* lock);
    virtual ~TimecodeSource();
    TimecodeSource(const TimecodeSource&) = delete;
    TimecodeSource& operator=(const TimecodeSource&) = delete;

    // A copy of the current time, taken under the lock. *located (when given) is true when a locate
    // set it (an MTC full frame: the place to go to at once) rather than running code; *running (when
    // given) is true when the time comes from code seen to run (false for a lone LTC frame).
    Timecode GetTime(bool* located = nullptr, bool* running = nullptr) const;
    // No pair is added twice.
    virtual void AddListener(void* context, Listener function);
    virtual void RemoveListener(void* context, Listener function);
    // The listener for as long as the connection lives, added and removed through the two above;
    // not connected when it was there already.
    LCallbackConnection Connect(void* context, Listener function);

    uint32_t ListenerCount() const;
    LAsyncLoop* LockObject() const { return fLock; }

protected:
    // Calls every listener in order; a listener removed meanwhile is not called.
    void Notify();
    // Caller holds the lock.
    void SetTimeLocked(const Timecode& time, bool located = false, bool running = true) {
        fTime = time;
        fLocated = located;
        fRunning = running && !located;
    }
    const Timecode& TimeLocked() const { return fTime; }

    LAsyncLoop* fLock;

private:
    bool Holds(const LCallbackList::Entry& entry) const;
    bool RemoveEntry(const LCallbackList::Entry& entry);

    Timecode fTime;
    bool fLocated = false;
    bool fRunning = true;
    LCallbackList fListeners;
};
