/*
 * Finds the destination IPv4 address for a universe: a listed range wins, then the multicast group
 * if that mode is on, then the default broadcast address. The ranges come from a followed record:
 * Follow and RecordChanged arm a timer, whose callback reads the list and has Rebuild swap in a
 * new table. Lookup and that swap share fMutex, while the default address and the multicast switch
 * are loaded apart from it.
 */
#include "Orbilume/CSources/DmxIn/CUvAdTable.h"

#include <vector>

#include "Common/Internet/CURLU.h"
#include "Common/Mac/CRunLoopThread.h"
#include "Common/Mac/CRunLoopTimer.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Orbilume/CSources/DmxIn/CUvAdTypes.h"
#include "Orbilume/CSources/Net/NetIfIterator.h"
#include "Orbilume/CSources/Net/NetInterfaceWatcher.h"

CUvAdTable::CUvAdTable(bool watchInterfaces, CRunLoopThread* loop)
    : fRanges(std::make_unique<CRangeList>()),
      fTimer(std::make_unique<CRunLoopTimer>(loop ? loop : CMainRunLoopSource::Get(), this, &RebuildTimer)) {
    if (watchInterfaces) {
        fWatcher = std::make_unique<NetInterfaceWatcher>();
        fWatcherListener = LCallbackConnection(fWatcher->Listeners(), this, &InterfacesChanged);
        RefreshDefault();
    }
}

CUvAdTable::~CUvAdTable() {
    Follow(nullptr, nullptr);
    fWatcherListener.Disconnect();
}

bool CUvAdTable::Lookup(uint32_t universe, uint32_t& address) {
    uint32_t listed;
    {
        CPsxMutex::Locker lock(fMutex);
        listed = fRanges->Lookup(universe);
    }
    uint32_t def = fDefault.load();
    // Zero means not listed, which works because Rebuild skips entries whose address parses to 0.
    if (listed) {
        address = listed;
        return listed == 0xFFFFFFFF || listed == def;
    }
    if (fMulticast.load()) {
        address = 0xEFFF0000u | ((universe + 1) & 0xFFFF);
        return true;
    }
    address = def;
    return true;
}

bool CUvAdTable::Rebuild(const UvAdRecord* records, uint32_t count) {
    // Built aside, so a failing Add leaves the table in use untouched.
    auto list = std::make_unique<CRangeList>();
    for (uint32_t i = 0; i < count; ++i) {
        const UvAdRecord& r = records[i];
        uint32_t address = CURLU::StrToAddr(reinterpret_cast<const unsigned char*>(r.ipad ? r.ipad : ""));
        if (address == 0) continue;
        // univ + flws + 1 in 64 bits, kept inside the 32-bit universe space.
        int64_t start = r.univ;
        // The end is exclusive and computed before start is clamped: univ 5 with flws 3 covers 5
        // to 8, and univ -2 with flws 4 is cut to 0 to 2.
        int64_t end = start + int64_t(r.flws) + 1;
        if (start < 0) start = 0;
        if (end > int64_t(0xFFFFFFFF)) end = 0xFFFFFFFF;
        if (end <= start) continue;
        if (!list->Add(uint32_t(start), uint32_t(end), address)) return false;
    }
    CPsxMutex::Locker lock(fMutex);
    // The old ranges end up in list, which is destroyed after the lock is released.
    fRanges.swap(list);
    return true;
}

// The first suitable interface with a broadcast address decides; with none, it is 255.255.255.255.
uint32_t CUvAdTable::ComputeDefaultAddress() {
    NetIfIterator it;
    while (it.Next()) {
        if (!it.IsRunning() || it.IsLoopback() || it.IsPointToPoint() || !it.IsEthernet()) continue;
        uint32_t broadcast;
        if (it.GetBroadcast(broadcast)) return broadcast;
    }
    return 0xFFFFFFFF;
}

void CUvAdTable::RefreshDefault() {
    fDefault.store(ComputeDefaultAddress());
}

int CUvAdTable::InterfacesChanged(void* self, int, void*) {
    static_cast<CUvAdTable*>(self)->RefreshDefault();
    return 0;
}

void CUvAdTable::Follow(CRecordHolder* holder, CRecord* uvas) {
    fHolderObserver.Disconnect();
    fHolder = holder;
    // A record of another type is treated as none, and the rebuild armed below then empties the
    // table.
    fUvas = holder && uvas && uvas->IsOfType(CUvAdTypes::kDomain, CUvAdTypes::kUVAS) ? uvas : nullptr;
    if (fHolder) fHolderObserver = LCallbackConnection(fHolder->Observers(), this, &RecordChanged);
    fTimer->FireAfter(0);
}

void CUvAdTable::RecordChanged(void* self, const SRecordEvent* event) {
    auto* t = static_cast<CUvAdTable*>(self);
    CRecord* r = event->record.Get();
    if (!t->fUvas || !r) return;
    if (event->kind == SRecordEvent::kDeleting) {
        // The followed record, or a tree holding it, is going (perhaps with the holder): stop
        // following.
        for (const CRecord* p = t->fUvas; p; p = p->Parent()) {
            // Walking up from the followed record finds a deleted ancestor too. A deleted list
            // entry is not on this path and falls through to the check below.
            if (p == r) {
                t->fHolderObserver.Disconnect();
                t->fHolder = nullptr;
                t->fUvas = nullptr;
                t->fTimer->FireAfter(0);
                return;
            }
        }
    }
    // Changes of the list itself, or of a value of one of its records.
    if (r == t->fUvas || r->Parent() == t->fUvas) t->fTimer->FireAfter(0);
}

// A failed rebuild needs no handling, since the previous ranges stay.
void CUvAdTable::RebuildTimer(void* self) {
    (void)static_cast<CUvAdTable*>(self)->RebuildFromRecord();
}

bool CUvAdTable::RebuildFromRecord() {
    std::vector<UvAdRecord> records;
    if (fUvas) {
        uint32_t count = fUvas->ArrayCount(CUvAdTypes::kUvasList);
        records.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const CRecord* r = fUvas->GetElement(CUvAdTypes::kUvasList, i);
            if (!r || !r->IsOfType(CUvAdTypes::kDomain, CUvAdTypes::kUVAD)) continue;
            records.push_back({r->GetInt(CUvAdTypes::kUvadUniverse), r->GetInt(CUvAdTypes::kUvadFollowing),
                               r->GetString(CUvAdTypes::kUvadAddress).CStr()});
        }
    }
    return Rebuild(records.data(), uint32_t(records.size()));
}
