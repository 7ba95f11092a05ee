#pragma once

#include <utility>

#include "Lib3/LSources/CoreData/LCallbackList.h"

// One entry of an LCallbackList held for as long as the connection lives: made by Connect, ended
// by Disconnect, by moving another connection in, or when it goes out of scope. The list must
// outlive the connection (or the connection be disconnected first), as for a hand-written
// Add/Remove pair. An entry the list already held is not the connection's: it stays. Same thread as
// the list's other changes.
class [[nodiscard]] LCallbackConnection {
public:
    LCallbackConnection() = default;
    template <class F>
    LCallbackConnection(LCallbackList& list, void* context, F* function)
        : LCallbackConnection(list, LCallbackList::Entry::Of(context, function)) {}
    LCallbackConnection(LCallbackList& list, const LCallbackList::Entry& entry)
        : mList(list.Add(entry) ? &list : nullptr), mEntry(entry) {}
    ~LCallbackConnection() { Disconnect(); }

    LCallbackConnection(LCallbackConnection&& other) noexcept
        : mList(std::exchange(other.mList, nullptr)), mEntry(other.mEntry) {}
    LCallbackConnection& operator=(LCallbackConnection&& other) noexcept {
        if (this != &other) {
            Disconnect();
            mList = std::exchange(other.mList, nullptr);
            mEntry = other.mEntry;
        }
        return *this;
    }
    LCallbackConnection(const LCallbackConnection&) = delete;
    LCallbackConnection& operator=(const LCallbackConnection&) = delete;

    bool IsConnected() const { return mList != nullptr; }
    void Disconnect() {
        if (LCallbackList* list = std::exchange(mList, nullptr)) (void)list->Remove(mEntry);
    }

private:
    LCallbackList* mList = nullptr;
    LCallbackList::Entry mEntry;
};
