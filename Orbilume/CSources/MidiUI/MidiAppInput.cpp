/*
 * Creates the MIDI input manager on the first Apply, opens the inputs window on its command, and
 * watches the preferences for rows that go silent. Incoming messages go from the manager to fLive
 * through MidiLiveInput::Proc. Setting changes come through SettingProc to OnSettingChanged, which
 * compares each row's "stat" with the one kept in fStats.
 */
#include "Orbilume/CSources/MidiUI/MidiAppInput.h"

#include <string>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Orbilume/CSources/Midi/CMidiInManager.h"
#include "Orbilume/CSources/MidiUI/CMultiMidiInWin.h"

MidiAppInput::MidiAppInput(const AppInputHost& host, MtcSource* mtc)
    : fHost(host), fLive(mtc, host.hub, &CCtlInHub::MidiProc) {}

MidiAppInput::~MidiAppInput() {
    // The observer goes first, so no setting event arrives while the window and the manager are
    // being destroyed. The manager was given a pointer to fLive, so it must go before that member
    // does.
    fSettingsObserver.Disconnect();
    fWindow.reset();
    fManager.reset();  // no MIDI callback after this
}

void MidiAppInput::Apply() {
    // Made here rather than with the input: listing the sources waits for the MIDI system, which is
    // opened aside while the rest of the application starts.
    if (!fManager) {
        CRecord* prefs = fHost.prefs->Root();
        fManager = std::make_unique<CMidiInManager>(
            CMidiClient::Get(), CRecordRef(&prefs->Slot(CAppPrefs::kPrefMidiTable).record),
            CRecordRef(&prefs->Slot(CAppPrefs::kPrefMidiIn).record), &fLive, &MidiLiveInput::Proc);
    }
    if (!fSettingsObserver.IsConnected())
        fSettingsObserver = LCallbackConnection(fHost.prefs->Observers(), this, &SettingProc);
}

void MidiAppInput::Stop() {
    // The manager and the window are kept, so a later Apply only connects the observer again.
    fSettingsObserver.Disconnect();
}

void MidiAppInput::MenuReady(LMenuBar& bar) {
    bar.EnableCommand("cMidiIn");
}

bool MidiAppInput::RunCommand(const char* command) {
    if (std::string(command) != "cMidiIn") return false;
    if (!fWindow) {
        // Before the first Apply there is no manager; the reference then comes from the same
        // preference slot that the manager is given.
        CRecordRef table = fManager
                               ? fManager->Table().Ref()
                               : CRecordRef(&fHost.prefs->Root()->Slot(CAppPrefs::kPrefMidiTable).record);
        fWindow =
            std::make_unique<CMultiMidiInWin>(fHost.app, nullptr, table, inputdialogs::ToolWindowSpec(),
                                              CMidiClient::Get() ? CMidiClient::Get()->System() : nullptr);
    }
    fWindow->ShowWindow();
    return true;
}

void MidiAppInput::SettingProc(void* input, const SRecordEvent* event) {
    static_cast<MidiAppInput*>(input)->OnSettingChanged(*event);
}

void MidiAppInput::OnSettingChanged(const SRecordEvent& event) {
    CRecord* record = event.record.Get();
    if (!record || !fManager) return;
    // Inside the MIDI input table: a row switched off releases every held note.
    CRecord* table = fManager->Table().Ref().Get();
    bool inTable = false;
    // The event may name the table or a record at some depth below it, so the parents are climbed
    // until the table or the root is reached.
    for (CRecord* r = record; r && !inTable; r = r->Parent()) inTable = r == table;
    if (!inTable) return;
    const MidiInTable& t = fManager->Table();
    std::vector<int32_t> stats(t.RowCount());
    bool off = false;
    for (uint32_t i = 0; i < stats.size(); ++i) {
        stats[i] = t.GetStat(i);
        // Rows are compared by index, and only a change from non-zero to 0 counts: {1, 1} becoming
        // {1, 0} resets the hub. fStats starts empty, so the first event in the table only records
        // the values.
        if (stats[i] == 0 && i < fStats.size() && fStats[i] != 0) off = true;
    }
    fStats = std::move(stats);
    if (off) fHost.hub->ResetMidi();
}
