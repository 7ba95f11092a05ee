#include "Orbilume/CSources/CMainApp.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Common/Mac/CPrefsRecord.h"
#include "Common/ObjC/CExtCmd.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Common/ObjC/CMenuKeyDialog.h"
#include "Common/OpenGL/COpenGLCheckDialog.h"
#include "Common/OpenGL/COpenGLContextPool.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLPoolWarmer.h"
#include "Common/OpenGL/COpenGLRequirement.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Lib3/LSources/CoreUI/CMenuKeyRegistry.h"
#include "Lib3/LSources/CoreUI/LDialog.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/Mac/UDisplay.h"
#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/CompositionAlerts.h"
#include "Orbilume/CSources/App/DocDialogs.h"
#include "Orbilume/CSources/App/DocWindows.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/AppInputs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Editors/CAppWindows.h"
#include "Orbilume/CSources/Editors/CDimWindowFactories.h"
#include "Orbilume/CSources/Editors/CMonitorWin.h"
#include "Orbilume/CSources/Editors/CTextEditWin.h"
#include "Orbilume/CSources/Engine/CCompoRepoWatch.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Orbilume/CSources/Engine/CMediaLoader.h"
#include "Orbilume/CSources/Engine/StartupTrace.h"
#include "Orbilume/CSources/Http/FormDocumentProvider.h"
#include "Orbilume/CSources/Led/CDimAppLink.h"
#include "Orbilume/CSources/Led/CDimInstruments.h"
#include "Orbilume/CSources/Led/DimWindows.h"
#include "Orbilume/CSources/Led/LedLayoutFile.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Orbilume/CSources/Media/CVCapSlots.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Orbilume/CSources/Schedule/CSchEdWin.h"
#include "Orbilume/CSources/Sound/CLoopbackCapture.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/MenuTracker.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Composer/Repository.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileIO.h"
#include "Platform/Foundation/QuitTrace.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/ShiftedWallClock.h"
#include "Platform/Foundation/WallClock.h"
#include "Platform/Preferences/Preferences.h"

namespace {

using P = CAppPrefs;

CMainLoopBase* MakeLoop(CAppBase* root) {
    return new CMacMainLoop(root);
}

int RealGLCheck(LHandler* upper, COpenGLContext_Cca& context, const COpenGLRequirement& requirement) {
    return COpenGLCheckDialog::Check(upper, context, requirement);
}

CMainApp::GLCheckFunction gGLCheck = &RealGLCheck;

// Contexts a new show takes before its first picture: two window contexts (the monitor's output;
// the console's previews, which share one). The engine's target, its layers' renderers and its mix
// buffer draw with the common context.
constexpr size_t kStartContexts = 2;

uint32_t gStartupHoldMs = CMainApp::kStartupHoldMs;

std::string PathText(const LFsSpec& spec) {
    return spec.IsEmpty() ? std::string() : std::string(CMacFileU::PathFromLFsSpec(spec).CStr());
}

// The path with symbolic links and ".." resolved; a missing file resolves through its folder.
std::string Canonical(const std::string& path) {
    if (path.empty()) return path;
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string out = real;
        free(real);
        return out;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return path;
    if (char* real = realpath(path.substr(0, slash).c_str(), nullptr)) {
        std::string out = std::string(real) + path.substr(slash);
        free(real);
        return out;
    }
    return path;
}

const char* const kToggles[][2] = {
    {"cFaderDigital", nullptr},    {"cShowLyrName", nullptr}, {"cSilentAdd", nullptr},
    {"cMvTimeMon", nullptr},       {"cMvTimeRem", nullptr},   {"cScnClrImg", nullptr},
    {"cScnClrPrm", nullptr},       {"cScnClrByp", nullptr},   {"cAdjUpdRate", nullptr},
    {"CAppCmd_Better3D", nullptr},
};
const uint32_t kToggleFields[] = {P::kPrefFaderDigital,    P::kPrefShowLayerNames,   P::kPrefSilentAdd,
                                  P::kPrefMovieTimeMon,    P::kPrefMovieTimeRem,     P::kPrefSceneClearImage,
                                  P::kPrefSceneClearParam, P::kPrefSceneClearBypass, P::kPrefAdjUpdRate,
                                  P::kPrefBetter3D};
const char* const kControlModes[] = {"cCtlBoth", "cCtlSwitch", "cCtlExternal"};
// The screen-mode commands and the 'mnmd' each sets.
const char* const kScreenModes[] = {"CAppCmd_NoScreen", "CAppCmd_FullScreen", "CAppCmd_SubScreens",
                                    "CAppCmd_AllScreens", "CAppCmd_PartScreen"};
const char* const kResolutions[] = {"CAppCmd_ResoFull", "CAppCmd_ResoHalf", "CAppCmd_ResoQuater",
                                    "CAppCmd_ResoEighth"};

void SetFolderFromPref(LFsSpec& folder, CRecord* prefs, uint32_t field) {
    const LString& text = prefs->GetString(field);
    folder = text.IsEmpty() ? LFsSpec() : CMacFileU::LFsSpecFromPath(text);
}

// While a document opens for a remote request, its messages wait for the loop (the request is
// answered first, and no message runs its loop inside the server's handler); nobody is there to
// answer a question, so any is cancelled.
CompositionAlerts* gRemoteMessages = nullptr;

void PostRemoteMessage(LPane*, const LString& text) {
    if (gRemoteMessages) gRemoteMessages->Post(text.CStr());
}

// Restores, when it ends, the stacking of the windows that were in front of every window that went
// meanwhile (a show a remote request replaced): those stay in front of the windows that came, in
// their order, and the key window among them stays key.
class FrontWindowsKept {
public:
    FrontWindowsKept() : fBefore(plat::Application::Shared()->WindowNumbers()) {
        if (plat::Window* key = plat::Application::Shared()->KeyWindow()) fKey = key->Number();
    }
    ~FrontWindowsKept() {
        plat::Application* app = plat::Application::Shared();
        const std::vector<int64_t> shown = app->WindowNumbers();
        size_t firstGone = 0;
        while (firstGone < fBefore.size() &&
               std::find(shown.begin(), shown.end(), fBefore[firstGone]) != shown.end())
            ++firstGone;
        if (firstGone == fBefore.size()) return;  // nothing went
        for (size_t i = firstGone; i > 0; --i)
            if (plat::Window* w = app->WindowWithNumber(fBefore[i - 1]); w && w->IsVisible()) w->OrderFront();
        for (size_t i = 0; i < firstGone; ++i)
            if (fBefore[i] == fKey)
                if (plat::Window* w = app->WindowWithNumber(fKey)) w->MakeKeyAndOrderFront();
    }
    FrontWindowsKept(const FrontWindowsKept&) = delete;
    FrontWindowsKept& operator=(const FrontWindowsKept&) = delete;

private:
    std::vector<int64_t> fBefore;  // front to back
    int64_t fKey = 0;
};

class RemoteDialogsScope {
public:
    explicit RemoteDialogsScope(CompositionAlerts* alerts) : fSaved(&DocDialogs()), fTable(*fSaved) {
        if (!alerts) return;
        gRemoteMessages = alerts;
        fTable.showMessage = &PostRemoteMessage;
        fTable.askConfirm = nullptr;
        SetDocDialogs(&fTable);
    }
    ~RemoteDialogsScope() {
        if (&DocDialogs() == &fTable) SetDocDialogs(fSaved);
    }
    RemoteDialogsScope(const RemoteDialogsScope&) = delete;
    RemoteDialogsScope& operator=(const RemoteDialogsScope&) = delete;

private:
    const SDocDialogs* fSaved;
    SDocDialogs fTable;
};

}  // namespace

void CMainApp::SetStartupHoldMs(uint32_t ms) {
    gStartupHoldMs = ms;
}

void CMainApp::SetGLCheck(GLCheckFunction check) {
    gGLCheck = check ? check : &RealGLCheck;
}

CMainApp::CMainApp() : CAppBase(&MakeLoop) {
    PLAT_DCHECK_MAIN_THREAD();
    StartupTrace::Mark("app-constructing");
    plat::NotificationCenter::Default().AddObserver(this, &CMainApp::MenuEnded,
                                                    plat::kMenuDidEndTrackingNotification, nullptr);
    const char* log = std::getenv("ORBILUME_TEST_LOG");
    if (log && log[0]) mLog = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Tests of the program shorten the start-up window's hold.
    if (const char* hold = std::getenv("ORBILUME_STARTUP_HOLD_MS"); hold && hold[0])
        gStartupHoldMs = static_cast<uint32_t>(std::strtoul(hold, nullptr, 10));
    // Tests of the program move its calendar time (a schedule's minute) by the seconds in a file.
    if (const char* shift = std::getenv("ORBILUME_CLOCK_SHIFT_FILE"); shift && shift[0]) {
        static const plat::ShiftedWallClock gShiftedClock{std::string(shift)};
        plat::SetWallClock(&gShiftedClock);
    }
    // Every context made from now on shares objects with the common one.
    COpenGLContext_Cca::SetShared(COpenGLCommonCtx::Use());
    mPoolWarmer = std::make_unique<COpenGLPoolWarmer>(kStartContexts);
    StartupTrace::Mark("gl-shared-context");
    mWorker = std::make_unique<LAsyncWorkerLoop>(MainLoop());
    mPrefs = std::make_unique<CAppPrefs>();
    mPrefsBinding = std::make_unique<CPrefsRecord>(mPrefs.get(), LString("prefs"));
    mMediaLoader = std::make_unique<CMediaLoader>();
    mMenuKeyUI = std::make_unique<CMenuKeyDialogs>(this);
    mMenuKeys = std::make_unique<CMenuKeyRegistry>(this, mMenuKeyUI.get());
    // The main thread's loop for the network endpoints, then the inputs on it.
    mAsyncMain = std::make_unique<LAsyncMainLoop>();
    AppInputHost host;
    host.app = this;
    host.prefs = mPrefs.get();
    host.mainLoop = mAsyncMain.get();
    host.worker = mWorker.get();
    host.documents = this;
    mInputs = std::make_unique<AppInputs>(host);
    StartupTrace::Mark("control-inputs");
    mCapSlots = std::make_unique<CVCapSlots>(CVCapSlots::kSlotCount, mPrefs.get());
    StartupTrace::Mark("capture-slots");
    mRepository = std::make_unique<CCompoRepository>();
    mDimmer = std::make_unique<CDimAppLink>(this, mPrefs.get(), mAsyncMain.get(), &InstallDimWindowFactories);
    mDimmer->SetUsbManager(&mInputs->UsbManager());
    MakeTextEditWindow();
}

void CMainApp::WaitForStartContexts() {
    if (mPoolWarmer) mPoolWarmer->Wait();
}

CMainApp::~CMainApp() {
    PLAT_DCHECK_MAIN_THREAD();
    plat::NotificationCenter::Default().RemoveObserver(this);
    mPoolWarmer.reset();
    // A movie still opening on the loader and the documents' frames in progress end now, together,
    // not each at its own join.
    if (mMediaLoader) mMediaLoader->Abandon();
    for (const auto& doc : mDocs) doc->StopRendering();
    Log("CMainApp_Destructing", nullptr);
    mScreenTimer.Stop();
    CLoopbackCapture::Shared().Stop();
    mSettingsObserver.Disconnect();
    for (IAppInput* input : mInputs->All()) input->Stop();
    plat::QuitTrace::Mark("inputs-stopped");
    // They store their places and whether they show into the preferences.
    mVideoWin.reset();
    mOutAdjWin.reset();
    plat::QuitTrace::Mark("app-windows-closed");
    StoreSettings();
    mDimmer.reset();  // stores its settings and leaves the front engine, releases its USB claims
    plat::QuitTrace::Mark("dimmer-stopped");
    // Last to first.
    while (!mDocs.empty()) mDocs.pop_back();
    plat::QuitTrace::Mark("documents-closed");
    // No pane can be lent the text window any more.
    StoreTextEditPlace();
    mTextEditWin.reset();
    mRepositoryWatch.reset();
    if (CCompoRepository::Global() == mRepository.get()) CCompoRepository::SetGlobal(nullptr);
    // The documents' render threads, which report, are gone.
    mCompositionAlerts.reset();
    mInputs.reset();
    mAsyncMain.reset();
    plat::QuitTrace::Mark("inputs-released");
    mRepository.reset();
    mCapSlots.reset();
    mMenuKeys.reset();
    mMenuKeyUI.reset();
    mMediaLoader.reset();
    plat::QuitTrace::Mark("media-loader-stopped");
    mPrefsBinding.reset();  // writes "prefs"
    CAppWindows::Stop();    // the view preferences and text styles read the preferences until here
    mPrefs.reset();
    mWorker.reset();
    plat::QuitTrace::Mark("worker-joined");
    // The preferences are written, recordings finished, the outputs closed and the worker's jobs done:
    // the rest of the teardown only gives back what the process's end gives back too.
    plat::Application::Shared()->TeardownPersisted();
    COpenGLContext_Cca::SetShared(nullptr);
    COpenGLContextPool::KeepOnly(nullptr);  // the kept contexts go before the display
    plat::QuitTrace::Mark("gl-contexts-released");
    if (mLog >= 0) close(mLog);
}

void CMainApp::Log(const char* what, const char* detail) {
    if (mLog < 0) return;
    std::string line = what;
    if (detail) {
        line += ' ';
        line += detail;
    }
    line += '\n';
    // The log is best effort: a failed write loses the line.
    (void)plat::WriteAllToFd(mLog, line.data(), line.size());
}

// ---- messages

LMessage CMainApp::Handle(const LMessage& msg) {
    if (mMenuKeys && mMenuKeys->HandleMenuMessage(msg)) return LMessage();
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        MenuReady(msg.sender);
        return CAppBase::Handle(msg);
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender) {
        if (HandleCommand(msg.sender)) return LMessage();
        return CAppBase::Handle(msg);
    }
    if (msg.Is(CExtCmd_Open) && msg.sender) {
        // The sender is the external-command record the delegate built.
        auto* cmd = static_cast<const CExtCmd*>(msg.sender);
        std::vector<LFsSpec> files;
        LFsSpec spec;
        for (uint32_t i = 0; cmd->GetFile(i, &spec); ++i) files.push_back(spec);
        if (files.empty()) Log("CExtCmd_Open", nullptr);
        for (const LFsSpec& f : files) Log("CExtCmd_Open", CMacFileU::PathFromLFsSpec(f).CStr());
        OpenRequest(files);
        return LMessage();
    }
    // Messages still come while the application is made and taken down.
    if (mInputs)
        for (IAppInput* input : mInputs->All())
            if (input->Handle(msg)) return LMessage();
    if (msg.Is(LTimer_Expire) && msg.sender == &mScreenTimer) {
        ApplyScreenMode();
        return LMessage();
    }
    if (msg.Is(LKeyboard_Char) && msg.sender && static_cast<const LKeyboard*>(msg.sender)->Char() == 27) {
        (void)mPrefs->RootRef().SetByte(nullptr, P::kPrefScreenMode, 0);
        ScreenOff();
        return LMessage();
    }
    if (msg.Is(CObDoc_Front) && msg.sender) {
        FrontDocument(static_cast<CObDoc*>(msg.sender));
        return LMessage();
    }
    if (msg.Is(CObDoc_Close) && msg.sender) {
        CloseDocument(static_cast<CObDoc*>(msg.sender));
        return LMessage();
    }
    // The LED window closed while no show is open is the last window: the program quits as after the
    // last show, asking about a changed layout first; kept open when the operator cancels.
    if (msg.Is(LFrame_Close) && mDocs.empty() && mDimmer && mDimmer->IsWindow(msg.sender)) {
        plat::Application::Shared()->Terminate();
        return LMessage();
    }
    if (msg.Is(CMainLoopBase_Quit)) {
        if (msg.sender == MainLoop() && !CanQuit()) return LMessage();
        Log("CMainLoopBase_Quit", nullptr);
        SavePreferences();
    }
    return CAppBase::Handle(msg);
}

void CMainApp::MenuReady(LHandler* sender) {
    auto* bar = static_cast<LMenuBar*>(sender);
    static const char* const kAlways[] = {"CAppCmd_MenuKey", "LStdCmd_New", "LStdCmd_Open",
                                          "LStdCmd_Quit",    "cCtlBoth",    "cCtlSwitch",
                                          "cCtlExternal",    "cOutAdj",     "cVideoIn"};
    for (const char* c : kAlways) bar->EnableCommand(c);
    if (mInputs)
        for (IAppInput* input : mInputs->All()) input->MenuReady(*bar);
    CRecord* prefs = mPrefs->Root();
    for (size_t i = 0; i < std::size(kToggleFields); ++i) {
        bar->EnableCommand(kToggles[i][0]);
        if (prefs->GetByte(kToggleFields[i])) bar->CheckCommand(kToggles[i][0]);
    }
    const uint8_t mode = prefs->GetByte(P::kPrefExtControl);
    if (mode < 3) bar->CheckCommand(kControlModes[mode]);
    if (!mDocs.empty()) {
        for (const char* c : {"CAppCmd_NoScreen", "CAppCmd_FullScreen", "CAppCmd_PartScreen"})
            bar->EnableCommand(c);
        if (gWindowMgr && gWindowMgr->HasSecondDisplay())
            for (const char* c : {"CAppCmd_SubScreens", "CAppCmd_AllScreens"}) bar->EnableCommand(c);
    }
    for (const char* c : kResolutions) bar->EnableCommand(c);
    const uint32_t reso = prefs->GetUInt(P::kPrefResolution);
    bar->CheckCommand(kResolutions[reso >= 1 && reso <= 3 ? reso : 0]);
    if (mDimmer && DimWindowFactories().window) {
        bar->EnableCommand("CAppCmd_DMatx");
        if (UDimPrefs::GetUse(CRecordRef(&mPrefs->Root()->Slot(P::kPrefDimmer).record)))
            bar->CheckCommand("CAppCmd_DMatx");
    }
}

bool CMainApp::HandleCommand(LHandler* sender) {
    auto* item = static_cast<LMenuItem*>(sender);
    if (item->HasCommand("CAppCmd_MenuKey")) {
        mMenuKeys->Arm();
        return true;
    }
    if (item->HasCommand("LStdCmd_New")) {
        NewDocument();
        return true;
    }
    if (item->HasCommand("LStdCmd_Open")) {
        OpenDocumentDialog();
        return true;
    }
    if (item->HasCommand("cOutAdj")) {
        if (mOutAdjWin) mOutAdjWin->Select();
        return true;
    }
    if (item->HasCommand("cVideoIn")) {
        if (mVideoWin) mVideoWin->Select();
        return true;
    }
    if (item->HasCommand("CAppCmd_DMatx")) {
        if (mDimmer) mDimmer->OpenWindow();
        return true;
    }
    if (item->HasCommand("LStdCmd_Quit")) {
        plat::Application::Shared()->Terminate();
        return true;
    }
    if (RunSettingDialog(item->GetFirstCommand().CStr())) return true;
    CRecordRef prefs = mPrefs->RootRef();
    for (size_t i = 0; i < std::size(kToggleFields); ++i)
        if (item->HasCommand(kToggles[i][0])) {
            (void)prefs.SetByte(nullptr, kToggleFields[i], prefs->GetByte(kToggleFields[i]) ? 0 : 1);
            return true;
        }
    for (uint8_t m = 0; m < 3; ++m)
        if (item->HasCommand(kControlModes[m])) {
            (void)prefs.SetByte(nullptr, P::kPrefExtControl, m);
            return true;
        }
    for (size_t m = 0; m < std::size(kScreenModes); ++m)
        if (item->HasCommand(kScreenModes[m])) {
            (void)prefs.SetByte(nullptr, P::kPrefScreenMode, static_cast<uint8_t>(m));
            ApplyScreenMode();
            return true;
        }
    for (uint32_t r = 0; r < 4; ++r)
        if (item->HasCommand(kResolutions[r])) {
            (void)prefs.SetUInt(nullptr, P::kPrefResolution, r);
            return true;
        }
    return false;
}

void CMainApp::SetDialogRunner(DialogRunner runner) {
    inputdialogs::SetRunner(runner);
}

bool CMainApp::RunSettingDialog(const char* command) {
    if (!mInputs) return false;
    for (IAppInput* input : mInputs->All())
        if (input->RunCommand(command)) return true;
    return false;
}

// ---- start-up

bool CMainApp::StartUp() {
    std::unique_ptr<IDocWindow> startup = MakeAppWindow(EAppWindow::kStartup, this);
    const auto shown = std::chrono::steady_clock::now();
    if (startup) {
        startup->Show();
        // What the server and the manager answered to the mapping (its exposure) is drawn now.
        PumpWindowEvents(std::chrono::steady_clock::now());
    }
    StartupTrace::Mark("startup-window");
    mInputs->PublishHub();
    LoadPlugIns();
    StartupTrace::Mark("plugins");
    mCompositionAlerts = std::make_unique<CompositionAlerts>(plat::RunLoop::Main());
    // The user's folder exists from the first start on, so the watch sees files dropped into it.
    if (const std::string user = plat::Repository::UserFolder(); !user.empty()) (void)plat::MakeFolders(user);
    mRepository->Scan();
    StartupTrace::Mark("repository-scan");
    CCompoRepository::SetGlobal(mRepository.get());
    mRepositoryWatch = std::make_unique<CCompoRepoWatch>(*mRepository);
    (void)mRepositoryWatch->Attach(plat::RunLoop::Main());
    StartupTrace::Mark("repository-watch");
    // Shows' schedule runners open the real editor window (Window > Schedule, the stored "shown").
    CSchEdWin::InstallAsEditor();
    mSettingsObserver = LCallbackConnection(mPrefs->Observers(), this, &SettingProc);
    // The view preferences first: the timecode window that the input settings make uses them.
    CAppWindows::Start(mPrefs.get());
    StartupTrace::Mark("app-windows");
    ApplyInputSettings();
    StartupTrace::Mark("input-settings");
    if (mDimmer) mDimmer->StartUp();
    StartupTrace::Mark("startup-done");
    // The start-up window stays up for its hold from when it was shown, then closes.
    if (startup) {
        // The hold answers exposures, so a window the manager mapped late is drawn all the same.
        PumpWindowEvents(shown + std::chrono::milliseconds(gStartupHoldMs));
        startup->Hide();
    }
    return true;
}

void CMainApp::PumpWindowEvents(std::chrono::steady_clock::time_point until) {
    plat::Application* app = plat::Application::Shared();
    // Input stays queued (no event is taken); windows that need it are drawn on each turn.
    do {
        const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        (void)app->NextEvent(0, plat::ClockNow() + std::max(0.0, left), plat::kRunLoopDefaultMode, false,
                             nullptr);
    } while (std::chrono::steady_clock::now() < until);
}

void CMainApp::LoadPlugIns() {
    const std::string folder = plat::BundlePlugInsPath(plat::MainBundlePath()) + "/privatepatch";
    // Modules of the folder, then of each folder inside it; failures are ignored.
    (void)MQcRenderer_::LoadPlugIn(folder);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> subfolders;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subfolders.push_back(path);
    }
    closedir(dir);
    std::sort(subfolders.begin(), subfolders.end());
    for (const std::string& path : subfolders) (void)MQcRenderer_::LoadPlugIn(path);
}

void CMainApp::ApplyInputSettings() {
    CRecord* prefs = mPrefs->Root();
    SetFolderFromPref(gLastDocFolder, prefs, P::kPrefDocFolder);
    SetFolderFromPref(gLastCompoFolder, prefs, P::kPrefCompoFolder);
    SetFolderFromPref(gLastMovieFolder, prefs, P::kPrefMovieFolder);
    mMenuKeys->Load(mPrefs->RootRef(), P::kPrefMenuKeys);
    for (IAppInput* input : mInputs->All()) input->Apply();
}

bool CMainApp::SavePreferences() {
    StoreSettings();
    int error = 0;
    const bool saved = !mPrefsBinding || mPrefsBinding->Save(&error);
    if (saved && !error) return true;
    const std::string path = plat::Preferences::FilePath(plat::Preferences::CurrentApplicationId());
    const std::string text =
        saved ? plat::SavedWithErrorText("The preferences", path, error)
              : "The preferences cannot be saved to \"" + path + "\": " + plat::SaveFailedText(path, error);
    if (DocDialogs().showMessage) DocDialogs().showMessage(nullptr, LString(text.c_str()));
    return saved;
}

// Kept copies of an interrupted preferences save that reading the file set aside (read when the
// application was made) are named once, when the windows are up.
void CMainApp::TellSetAsidePreferences() {
    const std::string id = plat::Preferences::CurrentApplicationId();
    const std::vector<std::string> aside = plat::Preferences::TakeSetAsideCopies(id);
    if (aside.empty() || !DocDialogs().showMessage) return;
    const std::string text = plat::SetAsideText(plat::Preferences::FilePath(id), aside);
    DocDialogs().showMessage(nullptr, LString(text.c_str()));
}

void CMainApp::StoreSettings() {
    CRecord* prefs = mPrefs->Root();
    prefs->StringSlot(P::kPrefDocFolder) = LString(PathText(gLastDocFolder).c_str());
    prefs->StringSlot(P::kPrefCompoFolder) = LString(PathText(gLastCompoFolder).c_str());
    prefs->StringSlot(P::kPrefMovieFolder) = LString(PathText(gLastMovieFolder).c_str());
    if (mStarted) mMenuKeys->Save(mPrefs->RootRef(), P::kPrefMenuKeys);
    for (IAppInput* input : mInputs->All()) input->StoreSettings();
    for (auto& doc : mDocs) doc->StoreWindowState();
    const uint32_t n = prefs->ArrayCount(P::kPrefDocs);
    for (uint32_t i = n; i > 0; --i) {
        CRecord* d = prefs->GetElement(P::kPrefDocs, i - 1);
        if (d) d->Slot(P::kDocReopen).u8 = d->GetByte(P::kDocOpenNow);
    }
}

void CMainApp::OpenRequest(const std::vector<LFsSpec>& files) {
    PLAT_DCHECK_MAIN_THREAD();
    const bool startingUp = !mStarted;
    if (!mStarted) {
        mStarted = true;
        COpenGLRequirement requirement;
        COpenGLRequirement::MakeStartup(requirement);
        StartupTrace::Mark("open-request");
        if (gGLCheck(this, *COpenGLCommonCtx::Use(), requirement) == COpenGLCheckDialog::kQuit) {
            Log("CMainApp_GLRefused", nullptr);
            plat::Application::Shared()->Terminate();
            return;
        }
        StartupTrace::Mark("gl-check");
        (void)StartUp();
        StartupTrace::Mark("startup-hold");
    }
    if (!files.empty()) {
        for (const LFsSpec& f : files) (void)OpenFile(f);
    } else if (!(plat::Application::Shared()->ModifierFlags() & plat::kShiftKeyMask)) {
        // Collected first: opening reorders the list.
        std::vector<CRecord*> reopen;
        CRecord* prefs = mPrefs->Root();
        for (uint32_t i = 0; i < prefs->ArrayCount(P::kPrefDocs); ++i) {
            CRecord* d = prefs->GetElement(P::kPrefDocs, i);
            if (d && d->GetByte(P::kDocReopen) && !d->GetString(P::kDocPath).IsEmpty()) reopen.push_back(d);
        }
        for (CRecord* d : reopen)
            (void)OpenDocument(CMacFileU::LFsSpecFromPath(d->GetString(P::kDocPath)), d);
    }
    // No show named and nothing reopened: an untitled show, so the operator has windows to work in.
    if (mDocs.empty()) (void)OpenDocument(LFsSpec(), nullptr);
    StartupTrace::Mark("documents");
    if (startingUp) {
        // Made hidden once the shows are up, so their first frames wait for neither (the output
        // adjustment shows itself when it was shown at the last quit).
        mOutAdjWin = MakeAppWindow(EAppWindow::kOutputAdjust, this);
        mVideoWin = MakeAppWindow(EAppWindow::kVideoDevices, this);
        TellSetAsidePreferences();
    }
    mScreenTimer.StartOnce(1000, 0);
    Log("CMainApp_Documents", std::to_string(mDocs.size()).c_str());
}

// ---- documents

int CMainApp::OpenFile(const LFsSpec& spec) {
    const std::string path = PathText(spec);
    if (!IsLedLayoutFile(path)) return OpenDocument(spec, nullptr);
    CDimInstruments* dimmer = Dimmer();
    if (!dimmer || !dimmer->AskToSave(0) || !dimmer->Load(path)) return 0;
    mDimmer->OpenWindow();
    return 1;
}

CObDoc* CMainApp::FindOpen(const LFsSpec& spec) const {
    const std::string want = Canonical(PathText(spec));
    if (want.empty()) return nullptr;
    for (const auto& doc : mDocs)
        if (!doc->Path().IsEmpty() && Canonical(PathText(doc->Path())) == want) return doc.get();
    return nullptr;
}

int CMainApp::OpenDocument(const LFsSpec& spec, CRecord* docPrefs) {
    PLAT_DCHECK_MAIN_THREAD();
    if (CObDoc* open = FindOpen(spec)) {
        if (open->Monitor()) open->Monitor()->Select();
        FrontDocument(open);
        return 1;
    }
    if (!docPrefs) {
        docPrefs = mPrefs->FindDocument(spec);
        if (!docPrefs) docPrefs = mPrefs->AppendDocument();
    }
    StartupTrace::Mark("document-opening");
    auto doc = std::make_unique<CObDoc>(this, mWorker.get(), mInputs->TimecodeSources(), docPrefs, spec);
    StartupTrace::Mark("document-made");
    Cascade(doc->Monitor(), false);
    Cascade(doc->Console(), true);
    doc->RestoreWindowState();
    int result = 0;
    if (!spec.IsEmpty()) result = doc->LoadFromFile(spec) ? 1 : 0;
    StartupTrace::Mark("document-loaded");
    CObDoc* raw = doc.get();
    mDocs.push_back(std::move(doc));
    raw->ShowWindows();
    StartupTrace::Mark("document-shown");
    DimmerFollowFront();
    return result;
}

void CMainApp::Cascade(IDocWindow* window, bool console) const {
    if (!window) return;
    CLRect r = window->Frame();
    bool moved = false;
    // Diagonal steps while another show's window of its sort has its corner within one step of this
    // one's: a shown monitor, or any console (a show's console hides while another show is in front).
    for (size_t guard = 0; guard <= mDocs.size(); ++guard) {
        const bool clash = std::any_of(mDocs.begin(), mDocs.end(), [&](const auto& d) {
            const IDocWindow* other = console ? static_cast<IDocWindow*>(d->Console()) : d->Monitor();
            if (!other || other == window || (!console && !other->IsVisible())) return false;
            const CLRect f = other->Frame();
            return std::abs(f.left - r.left) < kCascadeStep && std::abs(f.top - r.top) < kCascadeStep;
        });
        if (!clash) break;
        r = CLRect{r.left + kCascadeStep, r.top + kCascadeStep, r.right + kCascadeStep,
                   r.bottom + kCascadeStep};
        moved = true;
    }
    if (moved) window->SetFrame(r);
}

void CMainApp::NewDocument() {
    LFsSpec chosen;
    if (CObDoc::AskNewPath(chosen)) (void)OpenDocument(chosen, nullptr);
}

void CMainApp::OpenDocumentDialog() {
    LFsSpec chosen;
    if (DocDialogs().askOpenPath(gLastDocFolder, chosen)) (void)OpenDocument(chosen, nullptr);
}

void CMainApp::FrontDocument(CObDoc* doc) {
    auto it = std::find_if(mDocs.begin(), mDocs.end(), [doc](const auto& d) { return d.get() == doc; });
    if (it == mDocs.end()) return;
    std::unique_ptr<CObDoc> moved = std::move(*it);
    mDocs.erase(it);
    mDocs.insert(mDocs.begin(), std::move(moved));
    for (size_t i = 1; i < mDocs.size(); ++i)
        if (mDocs[i]->Console()) mDocs[i]->Console()->Hide();
    mConsoleAfterMenu = nullptr;
    if (ConsoleWanted(doc)) {
        // A menu opened in the window that brought the show forward (a click in its strip can come
        // before the focus) keeps the keyboard while it is open: a window manager gives a window it
        // maps the focus, which would end the menu. The console comes when the menu has closed.
        if (plat::MenuTracker::IsTracking())
            mConsoleAfterMenu = doc;
        else
            doc->Console()->Show();
    }
    DimmerFollowFront();
}

bool CMainApp::ConsoleWanted(CObDoc* doc) {
    // Shown when hidden; a console already up leaves the keyboard to the window that brought the show
    // forward (its monitor), so a menu chosen in that window's strip acts through it. A monitor in a
    // screen mode has no strip: the console takes the keyboard then.
    const bool monitorHasStrip = !doc->Monitor() || !doc->Monitor()->IsFullScreen();
    return doc->Console() && !doc->ConsoleClosed() && (!doc->Console()->IsVisible() || !monitorHasStrip);
}

void CMainApp::MenuEnded(const char*, const void*, void* app) {
    auto* self = static_cast<CMainApp*>(app);
    CObDoc* doc = std::exchange(self->mConsoleAfterMenu, nullptr);
    // Still the front show, its console still wanted.
    if (doc && !self->mDocs.empty() && self->mDocs.front().get() == doc && ConsoleWanted(doc))
        doc->Console()->Show();
}

void CMainApp::CloseDocument(CObDoc* doc) {
    auto it = std::find_if(mDocs.begin(), mDocs.end(), [doc](const auto& d) { return d.get() == doc; });
    if (it == mDocs.end()) return;
    // The message that asked for it may still be on its way through the document.
    if (mConsoleAfterMenu == doc) mConsoleAfterMenu = nullptr;
    LHandler::DeleteAfterDispatch(it->release());
    mDocs.erase(it);
    DimmerFollowFront();
    // The show windows carry the menus: with none left only the LED window could take a command.
    if (mDocs.empty() && !(mDimmer && mDimmer->WindowShown())) plat::Application::Shared()->Terminate();
}

CDimInstruments* CMainApp::Dimmer() const {
    return mDimmer ? &mDimmer->Document() : nullptr;
}

void CMainApp::DimmerFollowFront() {
    if (mDimmer) mDimmer->SetSource(mDocs.empty() ? nullptr : &mDocs.front()->Engine());
}

// ---- windows

namespace {

// 'tewp': four unsigned numbers holding the coordinates' bits.
CLRect ReadPlace(const CRecord* root, uint32_t field) {
    if (!root || root->ArrayCount(field) < 4) return CLRect();
    const auto* v = static_cast<const uint32_t*>(root->ArrayData(field));
    return CLRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
}

}  // namespace

void CMainApp::MakeTextEditWindow() {
    mTextEditWin = MakeAppWindow(EAppWindow::kTextEdit, this);
    if (!mTextEditWin) return;
    const CLRect place = ReadPlace(mPrefs->Root(), P::kPrefTextEditRect);
    // It comes from the preferences file: only a place that shows on a screen is used.
    if (CMonitorWin::IsProperPlace(place)) mTextEditWin->SetFrame(place);
    // The kind's handler is a CTextEditWin (DocWindows.h).
    CTextEditWin::SetInstance(static_cast<CTextEditWin*>(mTextEditWin->Handler()));
}

void CMainApp::StoreTextEditPlace() {
    if (!mTextEditWin) return;
    if (CTextEditWin::Instance() == mTextEditWin->Handler()) CTextEditWin::SetInstance(nullptr);
    const CLRect r = mTextEditWin->Frame();
    if (r.IsEmpty()) return;
    const uint32_t v[4] = {uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)};
    (void)mPrefs->RootRef().SetArray(nullptr, P::kPrefTextEditRect, v, 4);
}

void CMainApp::SettingProc(void* app, const SRecordEvent* event) {
    static_cast<CMainApp*>(app)->OnSettingChanged(*event);
}

void CMainApp::OnSettingChanged(const SRecordEvent& event) {
    CRecord* record = event.record.Get();
    if (!record) return;
    if (record == mPrefs->Root() && event.kind == SRecordEvent::kValueChanged) {
        if (event.field == P::kPrefDimmerSource) DimmerFollowFront();
        if (event.field == P::kPrefMovieAudio) {
            if (record->GetByte(P::kPrefMovieAudio))
                CLoopbackCapture::Shared().Start();
            else
                CLoopbackCapture::Shared().Stop();
        }
    }
}

bool CMainApp::QuitWouldAsk() const {
    for (const auto& doc : mDocs)
        if (doc->IsDirty()) return true;
    return mDimmer && mDimmer->MayAskToSave();
}

bool CMainApp::CanQuit() {
    for (auto& doc : mDocs)
        if (!doc->CanClose()) return false;
    return !mDimmer || mDimmer->CanQuit();
}

int CMainApp::OnPanelDocument(uint32_t operation, void* argument) {
    if (operation == 0) {
        if (argument) *static_cast<CObDoc**>(argument) = mDocs.empty() ? nullptr : mDocs.front().get();
        return mDocs.empty() ? 0 : 1;
    }
    if (operation == 2) {
        LHandler* window = mOutAdjWin ? mOutAdjWin->Handler() : nullptr;
        if (window && argument)
            (void)window->Handle(static_cast<const LMessage*>(argument)->Retarget(window));
        return 0;
    }
    if (operation != 1 || !argument) return 0;
    const LFsSpec& spec = *static_cast<const LFsSpec*>(argument);
    CObDoc* same = FindOpen(spec);
    // A remote request never discards unsaved changes; the operator here is told what was asked.
    for (const auto& doc : mDocs) {
        if (doc.get() == same || !doc->IsDirty()) continue;
        if (mCompositionAlerts) {
            const std::string path = CMacFileU::PathFromLFsSpec(spec).CStr();
            mCompositionAlerts->Post("The operation panel asked for the show \"" +
                                     path.substr(path.rfind('/') + 1) +
                                     "\": " + FormDocumentProvider::kUnsavedText +
                                     ". Save the show here, then ask again from the panel.");
        }
        return FormDocumentProvider::kUnsaved;
    }
    const bool replacing =
        std::any_of(mDocs.begin(), mDocs.end(), [same](const auto& d) { return d.get() != same; });
    // The shows that go take the menus open over their windows with them; the windows the operator
    // had in front of them (the panel's settings, say) stay in front of the new show's.
    if (replacing) plat::MenuTracker::DismissAll();
    FrontWindowsKept kept;
    for (size_t i = mDocs.size(); i > 0; --i)
        if (mDocs[i - 1].get() != same) mDocs.erase(mDocs.begin() + static_cast<ptrdiff_t>(i - 1));
    if (same) return 2;
    RemoteDialogsScope remote(mCompositionAlerts.get());
    if (OpenDocument(spec, nullptr) == 0) {
        if (!mDocs.empty()) mDocs.erase(mDocs.begin() + static_cast<ptrdiff_t>(mDocs.size() - 1));
        return 0;
    }
    return 1;
}

// ---- screen modes

void CMainApp::ApplyScreenMode() {
    switch (mPrefs->Root()->GetByte(P::kPrefScreenMode)) {
        case 1:
            ScreenFull(false);
            break;
        case 2:
            ScreenSpan(true);
            break;
        case 3:
            ScreenSpan(false);
            break;
        case 4:
            ScreenFull(true);
            break;
        default:
            ScreenOff();
            break;
    }
}

std::vector<CObDoc*> CMainApp::DocumentsInOrder() const {
    std::vector<CObDoc*> docs;
    for (const auto& doc : mDocs) docs.push_back(doc.get());
    return docs;
}

// The screen modes walk a copy of the list: a monitor window that is shown or replaced can be
// activated at once, and its document then moves to the front of the list.

void CMainApp::ScreenOff() {
    for (CObDoc* doc : DocumentsInOrder()) doc->MonitorWindowed();
    UDisplay::SetFullScreenMode(0);
}

void CMainApp::ScreenFull(bool part) {
    if (!gWindowMgr) return;
    const CLRect main = gWindowMgr->MainDisplayBounds();
    std::vector<CLRect> taken;
    bool onMain = false;
    for (CObDoc* doc : DocumentsInOrder()) {
        IMonitorWin* monitor = doc->Monitor();
        if (!monitor) continue;
        const CLRect display = gWindowMgr->DisplayOverlapping(monitor->Frame());
        if (std::find(taken.begin(), taken.end(), display) != taken.end()) {
            monitor->Hide();
            continue;
        }
        taken.push_back(display);
        onMain = onMain || display == main;
        CLRect target = display;
        if (part) {
            CLRect windowed = monitor->Frame();
            CRecord* docPrefs = doc->DocPrefs();
            if (monitor->IsFullScreen() && docPrefs)
                windowed = CRecordRef(&docPrefs).GetRectField(P::kDocMonitorRect);
            if (windowed.right > windowed.left && windowed.bottom > windowed.top)
                target = CLRect{display.left, display.top, display.left + (windowed.right - windowed.left),
                                display.top + (windowed.bottom - windowed.top)};
        }
        doc->MonitorFullScreen(target);
    }
    UDisplay::SetFullScreenMode(onMain ? 1 : 0);
}

void CMainApp::ScreenSpan(bool skipMain) {
    if (!gWindowMgr || mDocs.empty()) return;
    const CLRect target = gWindowMgr->DisplaysUnion(!skipMain);
    if (target.right <= target.left || target.bottom <= target.top) return;
    const CLRect main = gWindowMgr->MainDisplayBounds();
    const bool overlapsMain = target.left < main.right && main.left < target.right &&
                              target.top < main.bottom && main.top < target.bottom;
    UDisplay::SetFullScreenMode(overlapsMain ? 1 : 0);
    const std::vector<CObDoc*> docs = DocumentsInOrder();
    docs.front()->MonitorFullScreen(target);
    for (size_t i = 1; i < docs.size(); ++i)
        if (IMonitorWin* monitor = docs[i]->Monitor()) monitor->Hide();
}
