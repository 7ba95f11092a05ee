/*
 * Turns application callbacks into messages dispatched through LHandler. The open, quit,
 * activation and update callbacks need the main loop given to SetMain and send nothing before
 * then, while Apple events go straight to the application root. Menus take two passes: when the
 * main menu starts tracking, MenuBarTrack has the items readied, and a choice then arrives at
 * PerformAction, which finds the framework item and sends it to the focus target. The terminate
 * action is not sent by PerformAction; MenuAction picks it up.
 */
#include "Common/ObjC/AppDelegate.h"

#include <cstring>

#include "Common/ObjC/CExtCmd.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CMacMenuBridge.h"
#include "Common/ObjC/CSimpleMessageDialog.h"
#include "Lib3/LSources/CoreData/CMainLoopUI.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/String/UWord.h"

namespace {

AppDelegate* gDelegate = nullptr;
// An update cycle started from inside the deferred pass sends no second "CMainLoopBase_Deferred".
bool gInUpdate = false;

constexpr LMsgId kMenuBarReady = LMenuBar_Ready;
constexpr LMsgId kMenuItemSelected = LMenuItem_Selected;
constexpr const char* kChosenAction = "menuitemchoosen:";

// A null on either side never matches, not even another null.
bool Is(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// No program showed the help page: a message names the page, so it can be opened by hand.
void HelpFailed(const std::string& page, void* /*context*/) {
    const LStrListRsrcH strings(SRsrcRequest("CHELPFAILED"));
    const LString format = strings.GetString(0);
    const LString path(page.c_str());
    const unsigned char* texts[] = {path.Text()};
    CSimpleMessageDialog box(nullptr, nullptr);
    (void)box.Run(UWord::Substitute(format.Text(), texts, 1), 0, false);
}

}  // namespace

AppDelegate::AppDelegate(Hook create, Hook destroy) : mCreate(create), mDestroy(destroy) {
    gDelegate = this;
    plat::Application::Shared()->SetHelpFailedHandler(&HelpFailed, this);
}

AppDelegate::~AppDelegate() {
    plat::Application::Shared()->SetHelpFailedHandler(nullptr, nullptr);
    if (gDelegate == this) gDelegate = nullptr;
}

AppDelegate* AppDelegate::Get() {
    return gDelegate;
}

void AppDelegate::WillFinishLaunching() {
    plat::AutoreleasePool pool;
    if (mCreate) mCreate();
}

void AppDelegate::WillTerminate() {
    if (mDestroy) mDestroy();
}

bool AppDelegate::OpenFile(const char* path) {
    // Set even without a main loop, so that the OpenUntitledFile call from DidFinishLaunching does
    // not open an empty document beside the file.
    mOpened = true;
    if (mMain) {
        CExtCmd cmd;
        cmd.AddFilePath(path);
        LHandler::Dispatch(LMessage(CExtCmd_Open, &cmd, mMain));
    }
    return true;
}

bool AppDelegate::OpenUntitledFile() {
    // Sends the open command without a path, at most once. Without a main loop mOpened stays
    // false, so a later call can still do it.
    if (mOpened || !mMain) return true;
    mOpened = true;
    CExtCmd cmd;
    LHandler::Dispatch(LMessage(CExtCmd_Open, &cmd, mMain));
    return true;
}

void AppDelegate::DidFinishLaunching() {
    OpenUntitledFile();
}

plat::ApplicationDelegate::TerminateReply AppDelegate::ShouldTerminate() {
    if (!mMain) return TerminateReply::kNow;
    // The flag must be up before the dispatch, because its state afterwards is the answer: still
    // set means a handler consumed the request and the application stays, cleared means nobody did
    // and it may terminate now.
    mMain->SetQuitPending(true);
    LHandler::Dispatch(LMessage(CMainLoopBase_Quit, mMain, mMain->Upper()));
    // The loop clears the flag when the request comes back to it unconsumed.
    return mMain->QuitPending() ? TerminateReply::kCancel : TerminateReply::kNow;
}

void AppDelegate::DidBecomeActive() {
    if (!mMain) return;
    // The state changes before the message goes out, so handlers that ask the loop already see it
    // active.
    mMain->SetActive(true);
    LHandler::Dispatch(LMessage(CMainLoopBase_Switch, mMain, mMain->Upper()));
}

void AppDelegate::DidResignActive() {
    if (!mMain) return;
    mMain->SetActive(false);
    LHandler::Dispatch(LMessage(CMainLoopBase_Switch, mMain, mMain->Upper()));
}

void AppDelegate::WillUpdate() {
    if (!mMain || gInUpdate) return;
    gInUpdate = true;
    LHandler::Dispatch(LMessage(CMainLoopBase_Deferred, mMain, mMain->Upper()));
    gInUpdate = false;
}

bool AppDelegate::QuitWouldAsk() {
    return mWouldAsk && mWouldAsk();
}

uint64_t AppDelegate::QuitChangeCount() const {
    return CRecordHolder::ModificationCount();
}

void AppDelegate::HandleAppleEvent(const plat::Object* event, plat::Object* reply) {
    LHandler* root = CMainLoopBase::AppRoot();
    if (!root) return;
    CExtCmdAE cmd(event, reply);
    LHandler::Dispatch(LMessage(CExtCmd_AE, &cmd, root));
}

void AppDelegate::MenuBarTrack() {
    CMainLoopUI* ui = CMainLoopUI::Get();
    LHandler* bar = ui ? ui->MenuBar() : nullptr;
    if (!bar) return;
    LHandler* target = mMain ? mMain->FocusTarget() : nullptr;
    // The order matters: commands are reset first, the ready message lets handlers enable theirs
    // again, and only then can the foreign items copy the result. Without a focus target the bar
    // itself receives the message.
    ui->ResetMenuCommands();
    LHandler::Dispatch(LMessage(kMenuBarReady, bar, target ? target : bar));
    // The system's items in the framework's menus (Quit) follow what the pass enabled.
    if (plat::Menu* main = plat::Application::Shared()->MainMenu())
        for (int32_t i = 0; i < main->NumberOfItems(); ++i)
            if (CMacMenuBridge* bridge = CMacMenuBridge::ForMenu(main->ItemAtIndex(i)->Submenu()))
                bridge->ValidateForeignItems();
}

bool AppDelegate::RespondsToAction(const char* action) const {
    return Is(action, kChosenAction) || Is(action, plat::kTerminateAction);
}

void AppDelegate::PerformAction(const char* action, plat::MenuItem* sender) {
    if (!Is(action, kChosenAction) || !sender || sender->HasSubmenu() || mPopups > 0) return;
    LMenuBar* bar = LMenuBar::Main();
    CMainLoopBase* loop = CMainLoopBase::Get();
    if (!bar || !loop) return;
    // By tag: items that stay out of the native menu shift no index. A window's own menus leave the bar
    // when another window becomes key: one of them chosen after that (the key window changed while it
    // was open) is found through its own menu.
    LMenuItem* item = bar->FindNativeItem(sender->Tag());
    if (!item)
        if (CMacMenuBridge* bridge = CMacMenuBridge::ForMenu(sender->ParentMenu()))
            item = bridge->ItemFor(sender);
    // Select has the last word on the item: when it returns null, nothing is sent.
    item = bar->Select(item);
    if (!item) return;
    LHandler* target = loop->FocusTarget();
    LHandler::Dispatch(LMessage(kMenuItemSelected, item, target ? target : bar));
}

int AppDelegate::ValidateMenuItem(const plat::MenuItem* item) {
    // Items with any other action are reported as enabled here; only the terminate item depends on
    // the framework's quit command.
    if (!item || !Is(item->Action().c_str(), plat::kTerminateAction)) return 1;
    LMenuBar* bar = LMenuBar::Main();
    return bar && bar->FindCommand("LStdCmd_Quit") ? 1 : 0;
}

void AppDelegate::MenuBarTracking(const char*, const void* menu, void* self) {
    // Tracking of any menu but the main one is ignored, so opening a pop-up does not reset the
    // commands.
    if (menu && menu == plat::Application::Shared()->MainMenu())
        static_cast<AppDelegate*>(self)->MenuBarTrack();
}

void AppDelegate::MenuAction(const char*, const void* item, void*) {
    auto* sent = static_cast<const plat::MenuItem*>(item);
    if (sent && Is(sent->Action().c_str(), plat::kTerminateAction)) plat::Application::Shared()->Terminate();
}
