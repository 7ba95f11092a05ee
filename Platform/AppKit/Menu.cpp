/*
 * Keeps menus as a tree: owning references run down from menu to item to submenu, and raw back
 * pointers run up, so the edits and destructors here have to keep both directions in step. A key
 * event descends the tree in PerformKeyEquivalent, and a match ends in
 * PerformActionForItemAtIndex, which posts a notification on either side of the send. Pop-ups are
 * handed to MenuTracker. Edits to a menu's items or submenus finish with Changed, which has an
 * effect only on the application's main menu.
 */
#include "Platform/AppKit/Menu.h"

#include <algorithm>
#include <cctype>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/MenuTracker.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Graphics/BitmapImage.h"

namespace plat {

namespace {

// Other flag bits of an event are masked off before the comparison, so they cannot prevent a
// match.
constexpr uint32_t kKeyMaskBits = kShiftKeyMask | kControlKeyMask | kAlternateKeyMask | kCommandKeyMask;

std::string Lower(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether a key's character has a case: only then does Shift tell two keys apart. A key such as
// "?" names its shift level by its character, so the Shift its typing took is not asked for again.
bool HasCase(const std::string& key) {
    return key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]));
}

}  // namespace

Ref<MenuItem> MenuItem::Create(const std::string& title, const char* action,
                               const std::string& keyEquivalent) {
    PLAT_DCHECK_MAIN_THREAD();
    Ref<MenuItem> item = Adopt(new MenuItem);
    item->fTitle = title;
    item->SetAction(action);
    item->fKey = keyEquivalent;
    item->fKeyMask = kCommandKeyMask;
    return item;
}

Ref<MenuItem> MenuItem::Separator() {
    PLAT_DCHECK_MAIN_THREAD();
    Ref<MenuItem> item = Adopt(new MenuItem);
    item->fSeparator = true;
    item->fEnabled = false;
    return item;
}

MenuItem::~MenuItem() {
    // Someone else may still hold the submenu; without this its back pointer would dangle.
    if (fSubmenu) fSubmenu->fSupermenu = nullptr;
}

void MenuItem::SetImage(const BitmapImage* image) {
    PLAT_DCHECK_MAIN_THREAD();
    fImage.reset(image);
}

Ref<Menu> Menu::Create(const std::string& title) {
    PLAT_DCHECK_MAIN_THREAD();
    Ref<Menu> menu = Adopt(new Menu);
    menu->fTitle = title;
    return menu;
}

Menu::~Menu() {
    // Items held elsewhere outlive the menu, and InsertItem would follow a stale fMenu to take
    // them out of it.
    for (const Ref<MenuItem>& item : fItems) item->fMenu = nullptr;
}

MenuItem* Menu::ItemAtIndex(int32_t index) const {
    PLAT_DCHECK_MAIN_THREAD();
    if (index < 0 || index >= NumberOfItems()) return nullptr;
    return fItems[size_t(index)].get();
}

int32_t Menu::IndexOfItem(const MenuItem* item) const {
    PLAT_DCHECK_MAIN_THREAD();
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int32_t(it - fItems.begin());
}

int32_t Menu::IndexOfItemWithSubmenu(const Menu* submenu) const {
    PLAT_DCHECK_MAIN_THREAD();
    if (!submenu) return -1;
    for (size_t i = 0; i < fItems.size(); ++i)
        if (fItems[i]->fSubmenu == submenu) return int32_t(i);
    return -1;
}

Ref<MenuItem> Menu::PopUp(MenuItem* positioned, Point screen, Window*) {
    PLAT_DCHECK_MAIN_THREAD();
    // An item of another menu has no row here, so it counts as none and the menu's top-left goes
    // to the point.
    if (positioned && positioned->fMenu != this) positioned = nullptr;
    return MenuTracker::Track(this, positioned, screen);
}

Ref<MenuItem> Menu::PopUpContextMenu(const Event& event, View* view) {
    PLAT_DCHECK_MAIN_THREAD();
    Window* window = view ? view->GetWindow() : nullptr;
    // Without a window from the view, the event's own window number is tried; if that finds none
    // either, the location is taken as a screen point already.
    if (!window) window = Application::Shared()->WindowWithNumber(event.windowNumber);
    const Point screen = window ? window->ConvertToScreen(event.location) : event.location;
    return PopUp(nullptr, screen, window);
}

void Menu::Changed() {
    Application* app = Application::Shared();
    if (app->MainMenu() == this) app->MainMenuChanged();
}

void Menu::InsertItem(MenuItem* item, int32_t index) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!item) return;
    // Taken before the removal below, which may drop the last other reference to the item.
    Ref<MenuItem> keep(item);
    if (Menu* old = item->fMenu) old->RemoveItemAtIndex(old->IndexOfItem(item));
    // Clamped only after the removal, since a move within the same menu shortens the list: with
    // three items, moving the first to index 3 leaves two, and the index becomes 2, the new end.
    index = std::clamp(index, 0, NumberOfItems());
    fItems.insert(fItems.begin() + index, std::move(keep));
    item->fMenu = this;
    Changed();
}

void Menu::RemoveItemAtIndex(int32_t index) {
    PLAT_DCHECK_MAIN_THREAD();
    if (index < 0 || index >= NumberOfItems()) return;
    // Moved out first so that the item is still alive when its back pointer is cleared after the
    // erase.
    Ref<MenuItem> item = std::move(fItems[size_t(index)]);
    fItems.erase(fItems.begin() + index);
    item->fMenu = nullptr;
    Changed();
}

void Menu::SetSubmenu(Menu* submenu, MenuItem* item) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!item || item->fSubmenu == submenu) return;
    if (submenu) submenu->fSupermenu = this;
    // Done before the reset, which may destroy the old submenu.
    if (Menu* old = item->fSubmenu.get()) old->fSupermenu = nullptr;
    item->fSubmenu.reset(submenu);
    Changed();
}

bool Menu::PerformKeyEquivalent(const Event& event) {
    PLAT_DCHECK_MAIN_THREAD();
    if (event.type != EventType::kKeyDown || event.charactersIgnoringModifiers.empty()) return false;
    const std::string key = Lower(event.charactersIgnoringModifiers);
    const uint32_t mods = event.modifierFlags & kKeyMaskBits;
    // Snapshot: an action may change the menu.
    std::vector<Ref<MenuItem>> items(fItems);
    for (const Ref<MenuItem>& item : items) {
        if (item->fSeparator) continue;
        // An item with a submenu only passes the event down; its own key and enabled state are not
        // looked at.
        if (Menu* sub = item->fSubmenu.get()) {
            if (sub->PerformKeyEquivalent(event)) return true;
            continue;
        }
        if (!item->fEnabled || item->fKey.empty()) continue;
        // For a key without case, Shift is dropped from both sides: "?" with Command matches an
        // event with Command and Shift. For "s" with Command it stays, so Command and Shift with
        // "S" does not match and is left for an item that asks for Shift.
        const uint32_t shift = HasCase(item->fKey) ? 0u : uint32_t(kShiftKeyMask);
        if (Lower(item->fKey) != key || (item->fKeyMask & kKeyMaskBits & ~shift) != (mods & ~shift)) continue;
        // The index is looked up in the live list, not taken from the snapshot, because the callee
        // indexes the live list.
        PerformActionForItemAtIndex(IndexOfItem(item.get()));
        return true;
    }
    return false;
}

void Menu::PerformActionForItemAtIndex(int32_t index) {
    PLAT_DCHECK_MAIN_THREAD();
    MenuItem* item = ItemAtIndex(index);
    // The enabled state is not tested here: PerformKeyEquivalent tests it first, and other callers
    // have to do the same if a disabled item must not act.
    if (!item || item->fSeparator || item->fSubmenu || item->fAction.empty()) return;
    Ref<MenuItem> keep(item);  // the action may remove the item
    NotificationCenter::Default().Post(kMenuWillSendActionNotification, item);
    // Read after the first notification, so a target set by an observer is the one used. When the
    // target does not respond, nothing is sent, yet both notifications are posted.
    MenuTarget* target = item->fTarget ? item->fTarget : Application::Shared();
    if (target->RespondsToAction(item->fAction.c_str())) target->PerformAction(item->fAction.c_str(), item);
    NotificationCenter::Default().Post(kMenuDidSendActionNotification, item);
}

}  // namespace plat
