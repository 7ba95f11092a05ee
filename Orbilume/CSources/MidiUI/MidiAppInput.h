#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/Midi/MidiLiveInput.h"

class CMidiInManager;
class CMultiMidiInWin;
class MtcSource;
struct SRecordEvent;

// The MIDI inputs over the run-time table (PREF field 52) and 'mirg', with the inputs window, the
// item "cMidiIn". Messages take Midi's MidiLiveInput (the timecode source, then the control-input
// hub); a table row whose "stat" becomes 0 releases the hub's held notes. Main thread only.
class MidiAppInput : public IAppInput {
public:
    // The timecode source is borrowed (null: none).
    MidiAppInput(const AppInputHost& host, MtcSource* mtc);
    ~MidiAppInput() override;

    // Lists the sources and connects the enabled ones (the first time), then follows the preferences'
    // changes.
    void Apply() override;
    void Stop() override;
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    // Null until the first Apply().
    CMidiInManager* Manager() const { return fManager.get(); }
    // The inputs window ("cMidiIn"); null until made.
    CMultiMidiInWin* Window() const { return fWindow.get(); }
    // The live path (tests hand it messages).
    MidiLiveInput& Live() { return fLive; }

private:
    static void SettingProc(void* input, const SRecordEvent* event);
    void OnSettingChanged(const SRecordEvent& event);

    AppInputHost fHost;
    MidiLiveInput fLive;
    std::unique_ptr<CMidiInManager> fManager;
    std::unique_ptr<CMultiMidiInWin> fWindow;
    std::vector<int32_t> fStats;  // each row's "stat" as last seen
    LCallbackConnection fSettingsObserver;
};
