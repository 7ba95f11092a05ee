/*
 * Pops a framework menu up through its native menu and finds out which framework item was chosen.
 * PopUp puts the menu in a temporary bar, readies it, runs the native pop-up, and maps the chosen
 * native item's tag back through that bar. An MPopupTaget lives just around the native call and
 * notes the item from the will-send-action notification.
 */
#include "Common/ObjC/MPopupTaget.h"

#include "Common/ObjC/AppDelegate.h"
#include "Common/ObjC/CMacMenuBridge.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPane.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

MPopupTaget::MPopupTaget() {
    plat::NotificationCenter::Default().AddObserver(this, &MenuAction, plat::kMenuWillSendActionNotification,
                                                    nullptr);
}

MPopupTaget::~MPopupTaget() {
    plat::NotificationCenter::Default().RemoveObserver(this);
}

void MPopupTaget::MenuAction(const char*, const void* item, void* self) {
    auto* sent = static_cast<const plat::MenuItem*>(item);
    if (sent && !sent->HasSubmenu()) static_cast<MPopupTaget*>(self)->fChosen = sent;
}

int32_t MPopupTaget::ChosenTag() const {
    return fChosen ? fChosen->Tag() : -1;
}

// With a ready function, that function prepares the menu and the message goes to the bar itself;
// without one, the owner gets the message instead.
void LMenu::Readying::Ready(LMenu& menu, LMenuBar& bar, LPane* owner) const {
    menu.ResetItemStates();
    if (fReady) {
        fReady(menu);
        LHandler::Dispatch(LMessage(LMenuBar_Ready, &bar, &bar));  // the bar syncs the native items
    } else {
        LHandler::Dispatch(LMessage(LMenuBar_Ready, &bar, owner));
    }
}

namespace {

// The pane's bounds on the screen.
CLRect ScreenBounds(LPane& pane) {
    CLRect r = pane.Bounds();
    plat::Window* window = pane.GetWindow();
    if (!window) return r;
    const CLPoint origin = pane.GetOriginIn(nullptr);
    const plat::Point at = window->ConvertToScreen({double(r.left + origin.x), double(r.top + origin.y)});
    // The corner is cut to whole units and the size carried over unchanged: a left edge of 10.7
    // with width 50 gives 10 to 60.
    return {int32_t(at.x), int32_t(at.y), int32_t(at.x) + r.Width(), int32_t(at.y) + r.Height()};
}

}  // namespace

LMenuItem* LMenu::PopUp(LPane* owner, LMenu* menu, const Readying& readying, LPane* under, bool send) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Menu* native = CMacMenuBridge::NativeMenuOf(menu);
    if (!owner || !menu || !native) return nullptr;
    // Handlers run while readying and during the nested loop can destroy the owner or the menu, so
    // both are watched and checked again before use.
    LHandlerWatch watch(owner);
    LHandlerWatch menuWatch(menu);
    LPopupMenuBar bar(nullptr);
    bar.AddMenu(menu, 0);
    readying.Ready(*menu, bar, owner);
    LMenuItem* found = nullptr;
    if (!watch.IsGone() && !menuWatch.IsGone()) {
        MPopupTaget target;
        AppDelegate* delegate = AppDelegate::Get();
        if (delegate) delegate->BeginPopup();
        plat::Window* window = owner->GetWindow();
        if (under) {
            const CLRect at = ScreenBounds(*under);
            (void)native->PopUp(nullptr, {double(at.left), double(at.bottom)}, window);
        } else {
            // An event's location is relative to its own window, so the mouse record's event is
            // used as it stands only if it belongs to the owner's window.
            LMouse* mouse = LMouse::Get();
            plat::Event event;
            if (mouse) event = mouse->CurrentEvent();
            if (window && (!mouse || event.windowNumber != window->Number())) {
                // No press of this window to place it at: the pointer.
                event.windowNumber = window->Number();
                event.location = window->ConvertFromScreen(plat::Application::Shared()->MouseLocation());
            }
            (void)native->PopUpContextMenu(event, window ? window->ContentView() : nullptr);
        }
        if (delegate) delegate->EndPopup();
        // The lookup goes through the temporary bar, so it has to come before RemoveMenu.
        if (target.ChosenTag() >= 0) found = bar.FindNativeItem(target.ChosenTag());
    }
    if (menuWatch.IsGone()) found = nullptr;
    // Timers of the nested loop may have destroyed the owner: then nothing is sent.
    if (send && found && !watch.IsGone()) LHandler::Dispatch(LMessage(LMenuItem_Selected, found, owner));
    bar.RemoveMenu(menu);  // a menu destroyed meanwhile left the bar already
    return found;
}
