#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Lib3/LSources/CoreData/CAppBase.h"
#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/Fs/LFsSpec.h"
#include "Orbilume/CSources/App/PanelDocuments.h"
#include "Orbilume/CSources/CJsCostPatch.h"

class AppInputs;
class CAppPrefs;
class CCompoRepository;
class CCompoRepoWatch;
class CompositionAlerts;
class CDimAppLink;
class CDimInstruments;
class CMediaLoader;
class CMenuKeyDialogs;
class CMenuKeyRegistry;
class CObDoc;
class CPrefsRecord;
class CRecord;
class CVCapSlots;
class COpenGLContext_Cca;
class COpenGLPoolWarmer;
class COpenGLRequirement;
class LAsyncMainLoop;
class LAsyncWorkerLoop;
class LModalDialog;
class IMonitorWin;
class IDocWindow;
struct SRecordEvent;

// The application object: root of the main-thread handler chain, owner of the main loop, of the
// application-wide services (preferences, worker loop, media loader, the inputs with their
// control-input hub, video capture slots, composition repository, menu keys) and of the open
// documents (front first). The
// first open request checks OpenGL and starts up; quitting asks every document before changes are
// lost and remembers which shows were open, so that the next start reopens them.
// With ORBILUME_TEST_LOG naming a file, it appends one line per request it receives (for tests).
// Main thread only.
class CMainApp : public CAppBase, public IPanelDocuments {
public:
    CMainApp();
    ~CMainApp() override;

    LMessage Handle(const LMessage& msg) override;

    // The open request of the launch or the system: start-up on the first, then the files, or the
    // shows marked to reopen (unless Shift is held).
    void OpenRequest(const std::vector<LFsSpec>& files);
    // 1 when the file is open (loaded now, or already open and brought to the front), 0 when it
    // could not be loaded (the document stays open, empty).
    int OpenDocument(const LFsSpec& spec, CRecord* docPrefs);
    // A file handed over at launch or by the desktop: an LED layout opens in the LED window, anything
    // else as a show.
    int OpenFile(const LFsSpec& spec);
    void NewDocument();
    void OpenDocumentDialog();
    // The close checks of every document, in list order; false at the first refusal.
    bool CanQuit();
    // Whether CanQuit would ask anything (a show or the LED layout with changes), asking nothing.
    bool QuitWouldAsk() const;
    // The HTTP panel's document operations (IPanelDocuments).
    int OnPanelDocument(uint32_t operation, void* argument) override;

    uint32_t DocumentCount() const { return static_cast<uint32_t>(mDocs.size()); }
    CObDoc* DocumentAt(uint32_t i) const { return i < mDocs.size() ? mDocs[i].get() : nullptr; }
    CAppPrefs& Prefs() { return *mPrefs; }
    bool IsStarted() const { return mStarted; }
    // Waits until the GL contexts made ahead at start-up are in the pool.
    void WaitForStartContexts();
    const LTimer& ScreenModeTimer() const { return mScreenTimer; }
    CDimInstruments* Dimmer() const;  // the LED dimmer document

    // How the start-up GL check answers (COpenGLCheckDialog::Check unless a test sets its own):
    // 0 quit, 1 continue, 2 met.
    using GLCheckFunction = int (*)(LHandler* upper, COpenGLContext_Cca& context,
                                    const COpenGLRequirement& requirement);
    static void SetGLCheck(GLCheckFunction check);
    // How long the start-up window stays up from when it is shown (ORBILUME_STARTUP_HOLD_MS in the
    // environment sets it too).
    static constexpr uint32_t kStartupHoldMs = 5000;
    static void SetStartupHoldMs(uint32_t ms);

    // The inputs (DMX, OSC, sound, timecode, MIDI, the HTTP panel) and the hub they feed.
    AppInputs& Inputs() { return *mInputs; }
    // Opens, closes or re-aims every input from the preferences.
    void ApplyInputSettings();
    // Stores the settings and writes the preferences file now; a failure is shown (file and
    // reason) and answered false.
    bool SavePreferences();

    // A change of the preferences: the dimmer-source request follows the front document; 'mvra'
    // starts or stops the loopback capture. (The dimmer link follows 'dimp' itself; the MIDI input
    // follows its table.)
    void OnSettingChanged(const SRecordEvent& event);

    // The output adjustment window ("cOutAdj") and the video devices window ("cVideoIn"), made at
    // start-up when their factories are installed; null before, or without a factory.
    IDocWindow* OutputAdjustWin() const { return mOutAdjWin.get(); }
    // The shared text-edit window, made with the application when its factory is installed (the
    // global CTextEditWin instance while it lives) at PREF 'tewp' when that lies on a screen; its
    // frame goes back into 'tewp' when the application is deleted. Null without a factory.
    IDocWindow* TextEditWin() const { return mTextEditWin.get(); }
    IDocWindow* VideoDevicesWin() const { return mVideoWin.get(); }

    // How the setting dialogs run (tests answer them): null runs them modally.
    using DialogRunner = uint32_t (*)(LModalDialog* dialog);
    static void SetDialogRunner(DialogRunner runner);
    // The input's dialog or window of the command ("cArtIn", "cSAcnIn", "cOscIn", "cSceneSelSend",
    // "cSoundIn", "cDmxIn", "cDeadZone", "cMidiIn", "cSMPTEIn", "cFormSvr") and what its answer
    // changes; false for other commands.
    bool RunSettingDialog(const char* command);

    // Screen modes (PREF 'mnmd': 0 none, 1 full, 2 sub screens, 3 all screens, 4 part screen).
    void ApplyScreenMode();
    // Every monitor back to its window.
    void ScreenOff();
    // Each monitor full screen on the display it overlaps most (part: at its windowed size from the
    // display's corner); a later monitor on a taken display is hidden.
    void ScreenFull(bool part);
    // The front monitor over the union of the displays (without the main one: skipMain); the
    // others hidden.
    void ScreenSpan(bool skipMain);

private:
    void Log(const char* what, const char* detail);
    bool StartUp();
    void LoadPlugIns();
    // Runs the main loop's window work (drawing, the server's answers) until then, input left queued.
    static void PumpWindowEvents(std::chrono::steady_clock::time_point until);
    void StoreSettings();
    void TellSetAsidePreferences();
    void MenuReady(LHandler* bar);
    bool HandleCommand(LHandler* item);
    void FrontDocument(CObDoc* doc);
    // Whether bringing the show forward shows its console.
    static bool ConsoleWanted(CObDoc* doc);
    // A front show's console held back while a menu was open: shown once it closed.
    static void MenuEnded(const char* name, const void* menu, void* app);
    void CloseDocument(CObDoc* doc);
    CObDoc* FindOpen(const LFsSpec& spec) const;
    std::vector<CObDoc*> DocumentsInOrder() const;
    void DimmerFollowFront();
    void MakeTextEditWindow();
    void StoreTextEditPlace();
    // Moves a new show's monitor or console diagonally off the other shows' (shown monitors, every
    // console) whose corner is within a step: a title bar and a menu strip, so the one below keeps
    // both in reach.
    static constexpr int32_t kCascadeStep = 48;
    void Cascade(IDocWindow* window, bool console) const;
    static void SettingProc(void* app, const SRecordEvent* event);

    int mLog = -1;
    // The offscreen contexts the first show takes, made while the start-up window comes up.
    std::unique_ptr<COpenGLPoolWarmer> mPoolWarmer;
    CJsCostPatch mJsCostPatch;                    // 1
    std::unique_ptr<LAsyncWorkerLoop> mWorker;    // 2
    std::unique_ptr<CAppPrefs> mPrefs;            // 3
    std::unique_ptr<CPrefsRecord> mPrefsBinding;  // 4
    std::unique_ptr<CMediaLoader> mMediaLoader;   // 5
    std::unique_ptr<CMenuKeyDialogs> mMenuKeyUI;  // 6
    std::unique_ptr<CMenuKeyRegistry> mMenuKeys;
    // The main thread's loop for the network endpoints (their completions come on the main thread).
    std::unique_ptr<LAsyncMainLoop> mAsyncMain;
    std::unique_ptr<AppInputs> mInputs;      // 7, 8, 23, 24
    std::unique_ptr<IDocWindow> mOutAdjWin;  // 25: output adjustment
    std::unique_ptr<IDocWindow> mVideoWin;   // 25: video devices
    LCallbackConnection mSettingsObserver;
    std::unique_ptr<CVCapSlots> mCapSlots;          // 14
    std::unique_ptr<CCompoRepository> mRepository;  // 19
    std::unique_ptr<CCompoRepoWatch> mRepositoryWatch;
    std::unique_ptr<CompositionAlerts> mCompositionAlerts;
    std::unique_ptr<IDocWindow> mTextEditWin;    // 20
    std::vector<std::unique_ptr<CObDoc>> mDocs;  // 26
    CObDoc* mConsoleAfterMenu = nullptr;         // one of mDocs
    bool mStarted = false;                       // 28
    LTimer mScreenTimer{this};                   // 33
    std::unique_ptr<CDimAppLink> mDimmer;        // LED dimmer document and its source
};
