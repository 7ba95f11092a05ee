/*
 * Mirrors the system's sources into table rows, and table rows into ports. RefreshSources edits
 * only the table; the record events this causes come back through Observe to OnRecordChange, which
 * inserts or removes the port at the same index and lets SyncRow connect or disconnect it. A
 * change of the enabled set leads to UpdateUseFlags, which writes "use" and so reaches SyncRow by
 * the same path. The observers must therefore be connected before the first refresh, or rows would
 * appear without ports.
 */
#include "Orbilume/CSources/Midi/CMidiInManager.h"

#include <algorithm>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Orbilume/CSources/Midi/MidiSourceName.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Check.h"

namespace {

// The part of the path after the last slash: "/opt/bin/app" gives "app", and a path without a
// slash is used whole. An empty path or one ending in a slash falls back to "orbilume".
std::string ApplicationLeafName() {
    const std::string path = plat::MainExecutablePath();
    const size_t slash = path.rfind('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    return leaf.empty() ? std::string("orbilume") : leaf;
}

}  // namespace

CMidiInManager::CMidiInManager(CMidiClient* client, CRecordRef table, CRecordRef enabledInputs, void* context,
                               MidiInProc function)
    : fClient(client),
      fTable(table),
      fEnabled(enabledInputs),
      fTableHolder(table.GetHolder()),
      fEnabledHolder(enabledInputs.GetHolder()),
      fContext(context),
      fFunction(function),
      fPortName(ApplicationLeafName()) {
    PLAT_DCHECK_MAIN_THREAD();
    // Cleared before the observer is connected, so table and port array both start with no rows.
    fTable.Clear();
    if (fTableHolder) fTableObserver = LCallbackConnection(fTableHolder->Observers(), this, Observe);
    // When both records share a holder, the connection above already reports changes to either
    // one.
    if (fEnabledHolder && fEnabledHolder != fTableHolder)
        fEnabledObserver = LCallbackConnection(fEnabledHolder->Observers(), this, Observe);
    RefreshSources();
    if (fClient) fClientListener = LCallbackConnection(fClient->Listeners(), this, OnMidiNotify);
}

CMidiInManager::~CMidiInManager() {
    PLAT_DCHECK_MAIN_THREAD();
    // Disconnected first, so no setup change can start a refresh while the ports are being taken
    // down.
    fClientListener.Disconnect();
    {
        std::lock_guard<std::mutex> lock(fMutex);
        while (!fPorts.empty()) fPorts.pop_back();
    }
    fEnabledObserver.Disconnect();
    fTableObserver.Disconnect();
}

CMidiInPort* CMidiInManager::PortAt(uint32_t row) {
    // The lock covers the lookup only; the returned pointer is good until that row's port is
    // removed.
    std::lock_guard<std::mutex> lock(fMutex);
    return row < fPorts.size() ? fPorts[row].port.get() : nullptr;
}

void CMidiInManager::OnMidiNotify(int32_t notification, void* context) {
    if (notification == plat::kMidiNotifySetupChanged)
        static_cast<CMidiInManager*>(context)->RefreshSources();
}

void CMidiInManager::RefreshSources() {
    PLAT_DCHECK_MAIN_THREAD();
    std::vector<std::string> known;
    // Runs from the last row down, so a deletion does not shift the rows still to be visited. Rows
    // without a name are dropped, the others are collected as candidates for removal.
    for (uint32_t row = fTable.RowCount(); row-- > 0;) {
        const LString name = fTable.GetName(row);
        if (name.IsEmpty())
            fTable.DeleteRow(row);
        else
            known.emplace_back(name.CStr());
    }
    if (fClient && fClient->System()) {
        for (const MidiSourceEntry& source : ListMidiSources(*fClient->System())) {
            auto it = std::find(known.begin(), known.end(), source.name);
            // A source that already has a row strikes its name from the list, so what remains are
            // names no source bears. With rows A and B and sources B and C, B is struck, C is
            // appended, and A is left to be deleted below.
            if (it != known.end())
                known.erase(it);
            else
                fTable.AppendRow(LString(source.name.c_str()));
        }
    }
    for (const std::string& gone : known) {
        for (uint32_t row = fTable.RowCount(); row-- > 0;) {
            if (fTable.GetName(row) == gone.c_str()) {
                fTable.DeleteRow(row);
                break;
            }
        }
    }
    UpdateUseFlags();
}

void CMidiInManager::UpdateUseFlags() {
    for (uint32_t row = 0; row < fTable.RowCount(); ++row) {
        const LString name = fTable.GetName(row);
        const bool enabled = !name.IsEmpty() && CParamSet::Find(fEnabled, name) >= 0;
        // Written only on a difference: a write to "use" leads to SyncRow, which writes the
        // enabled set, which leads back here. Once the flags agree with the set, the circle ends.
        if (fTable.GetUse(row) != enabled) fTable.SetUse(row, enabled);
    }
}

void CMidiInManager::InsertPort(uint32_t row) {
    Row entry;
    entry.port = CMidiInPort::Create(fPortName);
    std::lock_guard<std::mutex> lock(fMutex);
    // An index past the end appends, which keeps the insert position valid.
    if (row > fPorts.size()) row = uint32_t(fPorts.size());
    fPorts.insert(fPorts.begin() + row, std::move(entry));
}

void CMidiInManager::RemovePort(uint32_t row) {
    // Declared outside the locked block so that the port is destroyed after fMutex is released:
    // its deletion waits for a read in progress, and that wait should not hold the mutex.
    std::unique_ptr<CMidiInPort> port;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (row >= fPorts.size()) return;
        port = std::move(fPorts[row].port);
        fPorts.erase(fPorts.begin() + row);
    }
}

// Acts on a row whose "use" differs from what was last done for it.
void CMidiInManager::SyncRow(uint32_t row) {
    CMidiInPort* port = nullptr;
    bool on = false;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (row >= fPorts.size() || !fPorts[row].port) return;
        port = fPorts[row].port.get();
        on = fPorts[row].on;
    }
    // The table is read, and the port used, without the mutex; the row itself changes only on the
    // main thread.
    const bool use = fTable.GetUse(row);
    if (use == on) return;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // Recorded before the writes below. If they come back here through the observers, "use"
        // already equals the recorded state and the nested call returns at once.
        fPorts[row].on = use;
    }
    const LString name = fTable.GetName(row);
    if (use) {
        const int result = port->Connect(name.CStr(), fContext, fFunction);
        fTable.SetStat(
            row, result == CMidiInPort::kConnected ? MidiInTable::kStatConnected : MidiInTable::kStatFailed);
        // The name is stored whether or not Connect succeeded, so a source that failed remains
        // enabled.
        if (!name.IsEmpty()) CParamSet::SetString(fEnabled, nullptr, name, LString("1"));
    } else {
        port->Disconnect();
        fTable.SetStat(row, MidiInTable::kStatOff);
        if (!name.IsEmpty()) CParamSet::SetString(fEnabled, nullptr, name, LString());
    }
}

void CMidiInManager::Observe(void* context, const SRecordEvent* event) {
    static_cast<CMidiInManager*>(context)->OnRecordChange(*event);
}

void CMidiInManager::OnRecordChange(const SRecordEvent& event) {
    CRecord* record = event.record.Get();
    CRecord* table = fTable.Ref().Get();
    CRecord* enabled = fEnabled.Get();
    if (!record) return;
    if (record == table) {
        uint32_t index = 0;
        switch (CParamTable::ParseChange(event, index)) {
            case CParamTable::kRowInserted:
                InsertPort(index);
                // A row may arrive with "use" already on, so it is synced as soon as its port
                // exists; SyncRow returns early for a row without a port.
                SyncRow(index);
                break;
            case CParamTable::kRowRemoved:
                RemovePort(index);
                break;
            default:
                break;
        }
        return;
    }
    // An entry removed from a set: the event comes on the set once the entry is gone.
    if (event.kind == SRecordEvent::kRemoved && event.field == CParamSet::kSetEntries) {
        if (record == enabled) {
            UpdateUseFlags();
        } else if (table && record->Parent() == table && record->ArrayIndex() >= 0) {
            // The key of the removed entry is not looked at; SyncRow compares "use" with the
            // recorded state and does nothing if another entry went.
            SyncRow(uint32_t(record->ArrayIndex()));  // one column: cell index = row
        }
        return;
    }
    if (event.kind == SRecordEvent::kDeleting) return;  // the entry is still there
    // In the table only the "use" key of column 0 matters, so the "name" and "stat" values written
    // by this class do not cause another sync.
    CParamSet::Change change;
    if (!CParamSet::ParseChange(event, change)) return;
    if (change.set == enabled) {
        UpdateUseFlags();
    } else if (change.table == table && change.column == 0 && change.key == "use") {
        SyncRow(change.row);
    }
}
