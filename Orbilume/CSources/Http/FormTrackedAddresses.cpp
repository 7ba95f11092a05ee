/*
 * Keeps a bounded table of client addresses: a list in order of arrival, and a hash index of
 * iterators into it. Both change together, and erasing one record leaves the iterators to the
 * others valid.
 */
#include "Orbilume/CSources/Http/FormTrackedAddresses.h"

FormTrackedAddresses::FormTrackedAddresses(size_t capacity, uint32_t lockMs)
    : fCapacity(capacity), fLockMs(lockMs) {
    fIndex.reserve(capacity);
}

FormTrackedAddress* FormTrackedAddresses::Find(uint32_t address) {
    const auto it = fIndex.find(address);
    return it == fIndex.end() ? nullptr : &*it->second;
}

FormTrackedAddresses::Order::iterator FormTrackedAddresses::FirstToGo(uint32_t nowMs, bool goodToo) {
    // Unsigned subtraction keeps a lock's age right when the clock wraps: locked at 0xFFFFFF00,
    // asked at 0x100, it is 512 ms old.
    for (auto it = fOrder.begin(); it != fOrder.end(); ++it)
        if ((!it->locked || nowMs - it->lockedFromMs >= fLockMs) && (goodToo || !it->good)) return it;
    return fOrder.end();
}

FormTrackedAddress* FormTrackedAddresses::Track(uint32_t address, uint32_t nowMs) {
    if (FormTrackedAddress* f = Find(address)) return f;
    if (fOrder.size() >= fCapacity) {
        // A lock is never dropped early, and an address that gave the password only when nothing
        // else can go.
        auto gone = FirstToGo(nowMs, false);
        if (gone == fOrder.end()) gone = FirstToGo(nowMs, true);
        if (gone == fOrder.end()) return nullptr;
        // The index goes first: its key is read from the record the next line frees.
        fIndex.erase(gone->address);
        fOrder.erase(gone);
    }
    fOrder.push_back(FormTrackedAddress{address, nowMs, 0, 0, false});
    fIndex.emplace(address, std::prev(fOrder.end()));
    return &fOrder.back();
}

void FormTrackedAddresses::Clear() {
    fOrder.clear();
    fIndex.clear();
}
