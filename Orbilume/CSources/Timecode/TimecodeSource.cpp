/*
 * Keeps the current time, its two flags and the listener list under one borrowed lock. Notify
 * holds that lock through the whole round of calls, so a RemoveListener on another thread waits
 * until the round is over.
 */
#include "Orbilume/CSources/Timecode/TimecodeSource.h"

#include "Lib3/LSources/CoreData/LAsyncLoop.h"

TimecodeSource::TimecodeSource(LAsyncLoop* lock) : fLock(lock) {
    fTime.Init(30);
}

TimecodeSource::~TimecodeSource() = default;

Timecode TimecodeSource::GetTime(bool* located, bool* running) const {
    // A single hold of the lock makes the time and both flags come from the same update.
    fLock->Lock();
    Timecode t = fTime;
    if (located) *located = fLocated;
    if (running) *running = fRunning;
    fLock->Unlock();
    return t;
}

void TimecodeSource::AddListener(void* context, Listener function) {
    fLock->Lock();
    fListeners.Add(context, function);
    fLock->Unlock();
}

void TimecodeSource::RemoveListener(void* context, Listener function) {
    fLock->Lock();
    fListeners.Remove(context, function);
    fLock->Unlock();
}

LCallbackConnection TimecodeSource::Connect(void* context, Listener function) {
    const auto entry = LCallbackList::Entry::Of(context, function);
    // An entry already in the list was added by someone else; the empty connection returned here
    // leaves it in place.
    if (Holds(entry)) return {};
    AddListener(context, function);
    return LCallbackConnection::Adopt<&TimecodeSource::RemoveEntry>(*this, entry);
}

bool TimecodeSource::Holds(const LCallbackList::Entry& entry) const {
    fLock->Lock();
    bool found = false;
    for (uint32_t i = 0; i < fListeners.Count() && !found; ++i) found = fListeners[i] == entry;
    fLock->Unlock();
    return found;
}

// Goes through the virtual RemoveListener, so a derived source learns of a connection's end as of
// a direct removal.
bool TimecodeSource::RemoveEntry(const LCallbackList::Entry& entry) {
    RemoveListener(entry.context, entry.As<void(void*, TimecodeSource*)>());
    return true;
}

uint32_t TimecodeSource::ListenerCount() const {
    fLock->Lock();
    uint32_t n = fListeners.Count();
    fLock->Unlock();
    return n;
}

void TimecodeSource::Notify() {
    fLock->Lock();
    LCallbackList::Iterator it(fListeners);
    LCallbackList::Entry e;
    while (it.Next(e)) e.As<void(void*, TimecodeSource*)>()(e.context, this);
    fLock->Unlock();
}
