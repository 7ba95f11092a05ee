#pragma once

#include <utility>

#include "Lib3/LSources/CoreData/LCallbackList.h"

// One entry of an LCallbackList held for as long as the connection lives: made by Connect, ended
// by Disconnect, by moving another connection in, or when it goes out of scope. The list must
// outlive the connection (or the connection be disconnected first), as for a hand-written
// Add/Remove pair. An entry the list already held is not the connection's: it stays. Same thread as
// the list's other changes.
//
// An owner that guards its list (a lock, a count of users) adds the entry itself and hands out
// Adopt<&Owner::Remove>(*this, entry): the connection ends it through that member, so the owner's
// rules hold for the removal too.
class [[nodiscard]] LCallbackConnection {
public:
    LCallbackConnection() = default;
    template <class F>
    LCallbackConnection(LCallbackList& list, void* context, F* function)
        : LCallbackConnection(list, LCallbackList::Entry::Of(context, function)) {}
    LCallbackConnection(LCallbackList& list, const LCallbackList::Entry& entry)
        : mOwner(list.Add(entry) ? &list : nullptr), mRemove(&RemoveFromList), mEntry(entry) {}
    ~LCallbackConnection() { Disconnect(); }

    // The entry the owner has just added; Remove(entry) is a member of the owner's that ends it.
    template <auto Remove, class Owner>
    static LCallbackConnection Adopt(Owner& owner, const LCallbackList::Entry& entry) {
        LCallbackConnection c;
        c.mOwner = &owner;
        c.mRemove = [](void* o, const LCallbackList::Entry& e) {
            (void)(static_cast<Owner*>(o)->*Remove)(e);
        };
        c.mEntry = entry;
        return c;
    }

    LCallbackConnection(LCallbackConnection&& other) noexcept
        : mOwner(std::exchange(other.mOwner, nullptr)), mRemove(other.mRemove), mEntry(other.mEntry) {}
    LCallbackConnection& operator=(LCallbackConnection&& other) noexcept {
        if (this != &other) {
            Disconnect();
            mOwner = std::exchange(other.mOwner, nullptr);
            mRemove = other.mRemove;
            mEntry = other.mEntry;
        }
        return *this;
    }
    LCallbackConnection(const LCallbackConnection&) = delete;
    LCallbackConnection& operator=(const LCallbackConnection&) = delete;

    bool IsConnected() const { return mOwner != nullptr; }
    void Disconnect() {
        if (void* owner = std::exchange(mOwner, nullptr)) mRemove(owner, mEntry);
    }

private:
    using RemoveFunction = void (*)(void* owner, const LCallbackList::Entry& entry);
    static void RemoveFromList(void* list, const LCallbackList::Entry& entry) {
        (void)static_cast<LCallbackList*>(list)->Remove(entry);
    }

    void* mOwner = nullptr;
    RemoveFunction mRemove = nullptr;
    LCallbackList::Entry mEntry;
};
