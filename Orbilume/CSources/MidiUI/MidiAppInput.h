#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Orbilume/CSources/App/AppInput.h"

class CMidiInManager;
class CMultiMidiInWin;
class MtcSource;
struct MidiInMessage;
struct SRecordEvent;

// The MIDI inputs over the run-time table (PREF field 52) and 'mirg', with the inputs window, the
// item "cMidiIn". A message goes to the MIDI timecode source first, then to the control-input hub;
// a table row whose "stat" becomes 0 releases the hub's held notes. Main thread, apart from
// OnMessage (the MIDI thread).
class MidiAppInput : public IAppInput {
public:
    // The timecode source is borrowed (null: none).
    MidiAppInput(const AppInputHost& host, MtcSource* mtc);
    ~MidiAppInput() override;

    // Follows the preferences' changes from now on.
    void Apply() override;
    void Stop() override;
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    CMidiInManager* Manager() const { return fManager.get(); }
    // The inputs window ("cMidiIn"); null until made.
    CMultiMidiInWin* Window() const { return fWindow.get(); }
    void OnMessage(const MidiInMessage& message);
    // A MIDI callback that takes the input as context.
    static void Proc(void* input, const MidiInMessage* message);

private:
    static void SettingProc(void* input, const SRecordEvent* event);
    void OnSettingChanged(const SRecordEvent& event);

    AppInputHost fHost;
    MtcSource* fMtc;
    std::unique_ptr<CMidiInManager> fManager;
    std::unique_ptr<CMultiMidiInWin> fWindow;
    std::vector<int32_t> fStats;  // each row's "stat" as last seen
    LCallbackConnection fSettingsObserver;
};
