/*
 * Keeps a list of top-level menus, finds and enables their items by command, key, tag or name, and
 * sends chosen items to a shared command target. One bar is the main one, and only its changes are
 * mirrored into the native menu bar. Changes to menus arm a one-shot timer whose expiry announces
 * the bar from the event loop. An owning group lends its menus to the main bar, parks the main
 * bar's menus of the same name meanwhile, and puts them back when it withdraws.
 */
#include "Lib3/LSources/CoreUI/LMenuBar.h"

#include <algorithm>
#include <cstring>

#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMenuNative.h"
#include "Lib3/LSources/CoreUI/LMenuTracer.h"
#include "Platform/Foundation/Check.h"

namespace {

// The first bar built with a public constructor. It stays main until destroyed; bars that already
// exist are not promoted then, but the next one built that way takes the place.
LMenuBar* gMain = nullptr;

std::vector<LMenuBar*>& AllBars() {
    static std::vector<LMenuBar*> bars;
    return bars;
}
// While this is set, Select sends chosen items here; while it is null, callers get the item back.
LHandler* gCommandTarget = nullptr;
bool gKeyPass = false;

bool Same(const LString& a, const char* b) {
    return std::strcmp(a.CStr(), b ? b : "") == 0;
}

// Calls f(item) for every item of the menu, depth-first; stops when f answers true.
template <typename F>
bool Walk(LMenu* menu, F& f) {
    // Disabled items and their submenus are visited too, unlike in Search.
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i)) {
        if (f(i)) return true;
        if (i->Submenu() && Walk(i->Submenu(), f)) return true;
    }
    return false;
}

// Each menu's items before its submenus; submenus only through enabled items.
template <typename F>
LMenuItem* Search(LMenu* menu, F& match) {
    // An item that opens a submenu is never a match itself, and one nested below a disabled opener
    // is not found.
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i))
        if (i->IsEnabled() && !i->Submenu() && match(i)) return i;
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i))
        if (i->IsEnabled() && i->Submenu())
            if (LMenuItem* found = Search(i->Submenu(), match)) return found;
    return nullptr;
}

// Records, for every item inside a submenu, the openers above it (innermost first).
void IndexOpeners(LMenu* menu, std::vector<LMenuItem*>& path,
                  std::unordered_map<const LMenuItem*, std::vector<LMenuItem*>>& openers, uint32_t depth) {
    // Menus nest a few levels; a menu reachable from itself stops here.
    if (depth > LMenu::kMaxDepth + 1) return;
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i)) {
        // The path runs from the outermost opener inward and is stored reversed: for Copy in a
        // submenu B inside a submenu A, the entry is B's opener, then A's. Items directly in a
        // top-level menu get no entry.
        if (!path.empty()) openers[i].assign(path.rbegin(), path.rend());
        if (LMenu* sub = i->Submenu()) {
            path.push_back(i);
            IndexOpeners(sub, path, openers, depth + 1);
            path.pop_back();
        }
    }
}

}  // namespace

LMenuBar::LMenuBar(LHandler* upper) : LHandler(upper), fTimer(this) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!gMain) gMain = this;
    AllBars().push_back(this);
}

// For groups: registers the bar but leaves gMain alone, so that a group built first does not
// become the main bar.
LMenuBar::LMenuBar(LHandler* upper, Private) : LHandler(upper), fTimer(this) {
    PLAT_DCHECK_MAIN_THREAD();
    AllBars().push_back(this);
}

// The menu's own message goes to its upper handler, which need not be the bar holding it: a lent
// menu's upper is its group while the main bar lists it. A bar that has already let go is skipped.
void LMenuBar::MenuDestroyed(LMenu* menu) {
    for (LMenuBar* bar : AllBars())
        if (bar->Contains(menu)) bar->RemoveMenu(menu);
}

LMenuBar::LMenuBar(LHandler* upper, const SRsrcRequest& names, ResourceProvider* module) : LMenuBar(upper) {
    LStrListRsrc list(names, module, LMenu::kBarType);
    for (uint32_t i = 0; i < list.Count(); ++i) {
        LString name = list.GetString(i);
        if (name.IsEmpty()) continue;
        auto* menu = new LMenu(this, SRsrcRequest(name), module);
        if (!menu->Parent()) menu->SetParent(this);
        AddMenu(menu, -1);
    }
    // Announced once the loop runs, so that the menu-key registry can apply its keys.
    if (!fMenus.IsEmpty()) fTimer.StartOnce(0, 0);
}

LMenuBar::~LMenuBar() {
    fTimer.Stop();
    // Each menu leaves the list before it goes; its "LMenu_Destructing" finds it gone.
    while (LMenu* menu = FirstMenu()) {
        // Read before RemoveMenu, which clears the parent. Menus with another parent, such as
        // those lent by a group, are only let go here, and their owner deletes them.
        const bool owned = menu->Parent() == this;
        RemoveMenu(menu);
        if (owned) delete menu;
    }
    if (gMain == this) gMain = nullptr;
    auto& all = AllBars();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

LMenuBar* LMenuBar::Main() {
    return gMain;
}

void LMenuBar::WithMainMenuBar(void* context, void (*function)(void*, LMenuBar*)) {
    if (gMain && function) function(context, gMain);
}

void LMenuBar::SetCommandTarget(LHandler* handler) {
    gCommandTarget = handler;
}

LHandler* LMenuBar::CommandTarget() {
    return gCommandTarget;
}

// Remembers the outer value, so that the end of a nested pass does not end the one around it.
LMenuBar::KeyPass::KeyPass() : fOuter(gKeyPass) {
    gKeyPass = true;
}

LMenuBar::KeyPass::~KeyPass() {
    gKeyPass = fOuter;
}

bool LMenuBar::InKeyPass() {
    return gKeyPass;
}

LMenu* LMenuBar::FirstMenu() const {
    SSLink* n = fMenus.First();
    return n->IsEnd() ? nullptr : static_cast<LMenu*>(n);
}

LMenu* LMenuBar::NextMenu(const LMenu* menu) const {
    if (!menu) return FirstMenu();
    SSLink* n = menu->next;
    return (!n || n->IsEnd()) ? nullptr : static_cast<LMenu*>(n);
}

// Compares addresses only and looks at the top level only; a submenu of one of the bar's menus
// does not count.
bool LMenuBar::Contains(const LMenu* menu) const {
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m))
        if (m == menu) return true;
    return false;
}

// Does not set the parent, so the bar will not delete the menu unless the caller made the bar its
// parent; AppendMenu does that. An index of -1 or past the end leaves no menu to go before.
void LMenuBar::AddMenu(LMenu* menu, int32_t index) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!menu || menu->IsLinked()) return;
    // The menu now at the index, whose native part the new one goes before.
    LMenu* before = nullptr;
    if (index >= 0) {
        int32_t i = 0;
        for (LMenu* m = FirstMenu(); m; m = NextMenu(m), ++i)
            if (i == index) before = m;
    }
    fMenus.Append(menu);
    LMenu::Touch();
    if (IsMain() && menu->Native()) menu->Native()->InstallInMenuBar(before ? before->Native() : nullptr);
}

void LMenuBar::AppendMenu(LMenu* menu) {
    if (!menu) return;
    if (!menu->Parent()) menu->SetParent(this);
    AddMenu(menu, -1);
}

// Leaves the menu's parent as it is: a lent menu stays the property of its group. The announcement
// is armed only in the main bar.
void LMenuBar::InsertMenuBefore(LMenu* menu, LMenu* before) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!menu || menu->IsLinked()) return;
    fMenus.Append(menu);
    LMenu::Touch();
    if (IsMain()) {
        if (menu->Native()) menu->Native()->InstallInMenuBar(before ? before->Native() : nullptr);
        fTimer.StartOnce(0, 0);
    }
}

// Unlinks without deleting. If the bar was the parent, the menu has none afterwards and the caller
// must see to its deletion.
void LMenuBar::RemoveMenu(LMenu* menu) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!menu || !Contains(menu)) return;
    fMenus.Remove(menu);
    LMenu::Touch();
    if (menu->Parent() == this) menu->SetParent(nullptr);
    if (IsMain() && menu->Native()) menu->Native()->RemoveFromMenuBar();
}

void LMenuBar::ReplaceMenu(LMenu* old, LMenu* replacement) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!old || !replacement || replacement->IsLinked() || !Contains(old)) return;
    // Inserting after the old menu and then unlinking that one gives the replacement the same
    // place in the list.
    fMenus.InsertAfter(replacement, old);
    fMenus.Remove(old);
    LMenu::Touch();
    if (IsMain()) {
        // The old native menu marks the spot, so it may leave the native bar only after the new
        // one is in.
        if (replacement->Native()) replacement->Native()->InstallInMenuBar(old->Native());
        if (old->Native()) old->Native()->RemoveFromMenuBar();
        fTimer.StartOnce(0, 0);
    }
}

void LMenuBar::ResetItemStates() {
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m)) m->ResetItemStates();
}

// Items bound to the command, in menu order, or null when there are none. The pointer leads into
// fIndex and holds only until the next rebuild, which a change in any menu causes, even one in
// another bar.
const std::vector<LMenuItem*>* LMenuBar::ItemsFor(const char* command) {
    if (fIndexGeneration != LMenu::Generation()) {
        fIndex.clear();
        struct Context {
            std::unordered_map<std::string, std::vector<LMenuItem*>>* index;
            LMenuItem* item;
        } ctx{&fIndex, nullptr};
        // ForEachCommand takes a plain function and a context pointer, so the current item travels
        // in ctx. Answering false keeps the walk going through all items.
        auto f = [&](LMenuItem* i) {
            ctx.item = i;
            i->ForEachCommand(
                [](void* c, const LString& id) {
                    auto* x = static_cast<Context*>(c);
                    (*x->index)[id.CStr()].push_back(x->item);
                },
                &ctx);
            return false;
        };
        for (LMenu* m = FirstMenu(); m; m = NextMenu(m)) Walk(m, f);
        // The openers are rebuilt together with the index, since EnableCommand looks up items from
        // the one in the other.
        fOpeners.clear();
        std::vector<LMenuItem*> path;
        for (LMenu* m = FirstMenu(); m; m = NextMenu(m)) IndexOpeners(m, path, fOpeners, 0);
        fIndexGeneration = LMenu::Generation();
    }
    auto it = fIndex.find(command ? command : "");
    return it == fIndex.end() ? nullptr : &it->second;
}

// Through the command index: the pass before every key equivalent stays linear in the bar's size.
void LMenuBar::EnableCommand(const char* command, const char* newText, bool keepDisabled) {
    const std::vector<LMenuItem*>* items = ItemsFor(command);
    if (!items) return;
    const bool replace = newText && *newText;
    LString text = replace ? LString(newText) : LString();
    for (LMenuItem* i : *items) {
        // Only a disabled item takes the new text, so the first caller to enable it decides: after
        // a call with "Undo Typing", a second one with "Undo" changes nothing. With keepDisabled
        // the text is replaced but the item and its openers stay disabled.
        if (!i->IsEnabled()) {
            if (!keepDisabled) i->SetEnabled(true);
            if (replace) i->SetText(text);
        }
        // A submenu holding an enabled item can be opened: its openers are enabled too.
        if (i->IsEnabled())
            if (auto it = fOpeners.find(i); it != fOpeners.end())
                for (LMenuItem* opener : it->second) opener->SetEnabled(true);
    }
}

// Null or empty text marks every item bound to the command; otherwise only those currently showing
// exactly that text. Disabled items are marked too. True when at least one was marked.
bool LMenuBar::CheckCommand(const char* command, const char* text) {
    bool any = false;
    const bool all = !text || !*text;
    auto f = [&](LMenuItem* i) {
        if (!i->HasCommand(command) || (!all && !Same(i->Text(), text))) return false;
        i->SetMarked(true);
        any = true;
        return false;
    };
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m)) Walk(m, f);
    return any;
}

// Top-level names are all compared before any submenu's, so a nested menu cannot hide a top-level
// one.
LMenu* LMenuBar::FindMenu(const LString& name) const {
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m))
        if (m->Name() == name) return m;
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m))
        if (LMenu* found = m->FindSubmenu(name)) return found;
    return nullptr;
}

// A top-level menu yields a null parent and its place in the bar; a submenu yields the menu
// holding its opener and the opener's place there. Either pointer may be null, and nothing is
// written when the menu is not found.
bool LMenuBar::FindMenuPosition(const LMenu* menu, LMenu** parent, int32_t* index) const {
    int32_t i = 0;
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m), ++i) {
        if (m != menu) continue;
        if (parent) *parent = nullptr;
        if (index) *index = i;
        return true;
    }
    LMenu* holder = nullptr;
    int32_t at = -1;
    auto f = [&](LMenuItem* item) {
        if (item->Submenu() != menu) return false;
        holder = item->Menu();
        at = holder ? holder->IndexOfItem(item) : -1;
        return true;
    };
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m))
        if (Walk(m, f)) break;
    if (!holder) return false;
    if (parent) *parent = holder;
    if (index) *index = at;
    return true;
}

// Through Search, so a command whose items are all disabled gives null. Run the enabling pass
// first.
LMenuItem* LMenuBar::FindCommand(const char* command) const {
    auto match = [&](LMenuItem* i) { return i->HasCommand(command); };
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m))
        if (LMenuItem* found = Search(m, match)) return found;
    return nullptr;
}

LMenuItem* LMenuBar::FindItemByKey(const char* spec) const {
    if (!spec || !*spec) return nullptr;
    // The spec has to equal the item's key text character for character; nothing is normalized
    // here.
    auto match = [&](LMenuItem* i) { return Same(i->KeySpec(), spec); };
    // The active window's own menus first: a key its strip shows is the window's.
    if (const LOwningMenuBar* group = LOwningMenuBar::LentToMain(); group && IsMain())
        for (LMenu* m : group->Lent())
            if (Contains(m))
                if (LMenuItem* found = Search(m, match)) return found;
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m))
        if (LMenuItem* found = Search(m, match)) return found;
    return nullptr;
}

// Unlike LMenu::FindNativeItem, this finds neither disabled items nor those that open a submenu.
LMenuItem* LMenuBar::FindNativeItem(int32_t tag) const {
    if (tag < 0) return nullptr;
    auto match = [&](LMenuItem* i) { return i->Tag() == tag; };
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m))
        if (LMenuItem* found = Search(m, match)) return found;
    return nullptr;
}

// Null means either that there was no item or that it was sent to the command target. Only without
// a target does the caller get the item back, to act on it itself.
LMenuItem* LMenuBar::Select(LMenuItem* item) {
    if (!item || !gCommandTarget) return item;
    Dispatch(LMessage(LMenuItem_Selected, item, gCommandTarget));
    return nullptr;
}

LMenuItem* LMenuBar::SelectCommand(const char* command) {
    return Select(FindCommand(command));
}

LMenuItem* LMenuBar::SelectItemByKey(const char* spec) {
    return Select(FindItemByKey(spec));
}

LMenuItem* LMenuBar::SelectNativeItem(int32_t tag) {
    return Select(FindNativeItem(tag));
}

void LMenuBar::ForEachItem(ItemFunction function, void* context) const {
    if (!function) return;
    auto f = [&](LMenuItem* i) {
        function(context, i);
        return false;
    };
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m)) Walk(m, f);
}

void LMenuBar::SyncToNative() {
    for (LMenu* m = FirstMenu(); m; m = NextMenu(m)) m->SyncToNative();
}

LMessage LMenuBar::Handle(const LMessage& msg) {
    LHandler* sender = msg.sender;
    if (msg.Is(LMenuTracer_Trace) && sender) {
        auto* tracer = static_cast<LMenuTracer*>(sender);
        // The first bar reached is kept, and the trace ends here instead of being passed on.
        if (!tracer->Bar()) tracer->SetBar(this);
        return LMessage();
    }
    if (msg.Is(LMenu_ItemAdded)) {
        // The announcement is left to the timer, so whoever is adding items can finish before
        // anyone hears of it.
        fTimer.StartOnce(0, 0);
        return LMessage();
    }
    if (msg.Is(LTimer_Expire) && sender == &fTimer) {
        Dispatch(LMessage(LMenuBar_Added, this, Upper() ? Upper() : this));
        return LMessage();
    }
    // A bar's own announcement coming back to it is the cue to refresh the native items. A bar
    // without an upper handler addresses the announcement to itself and so gets here directly.
    if ((msg.Is(LMenuBar_Added) || msg.Is(LMenuBar_Ready)) && sender == this) {
        SyncToNative();
        return LMessage();
    }
    if (msg.Is(LMenu_Destructing) && sender) {
        auto* menu = static_cast<LMenu*>(sender);
        // Runs while the dying menu still has its native part, so RemoveMenu can take that off the
        // native bar.
        if (Contains(menu)) RemoveMenu(menu);
        return LMessage();
    }
    return LHandler::Handle(msg);
}

// Groups --------------------------------------------------------------------------------------------

LOwningMenuBar::LOwningMenuBar(LHandler* upper) : LMenuBar(upper, Private{}) {}

LOwningMenuBar::LOwningMenuBar(LHandler* upper, const SRsrcRequest& names, ResourceProvider* module)
    : LMenuBar(upper, Private{}) {
    LStrListRsrc list(names, module, LMenu::kBarType);
    for (uint32_t i = 0; i < list.Count(); ++i) {
        LString name = list.GetString(i);
        if (name.IsEmpty()) continue;
        // AppendMenu makes the group the parent. InsertIntoMain relies on this to tell lent menus
        // from the main bar's own, and the base destructor to know what to delete.
        AppendMenu(new LMenu(this, SRsrcRequest(name), module));
    }
}

// Has to happen here and not in the base class: lent menus must be back in fMenus when the base
// destructor deletes the owned ones, and the main bar must have its own menus back.
LOwningMenuBar::~LOwningMenuBar() {
    RemoveFromMain();
}

namespace {
// The group whose menus are in the main bar: one at a time, so groups never shadow each other.
LOwningMenuBar* gLentGroup = nullptr;
}  // namespace

const LOwningMenuBar* LOwningMenuBar::LentToMain() {
    return gLentGroup;
}

void LOwningMenuBar::InsertIntoMain() {
    LMenuBar* main = Main();
    // A group that is already lent stays as it is; menus appended to it later go in only after
    // RemoveFromMain and a new call.
    if (!main || main == this || !fLent.empty()) return;
    // The other group leaves first, so the names below are compared with the main bar's own menus
    // and not with borrowed ones.
    if (gLentGroup && gLentGroup != this) gLentGroup->RemoveFromMain();
    gLentGroup = this;
    LMenu::Touch();
    LMenu* before = main->FindMenu(LString("WINDOW"));
    if (!before) before = main->FindMenu(LString("HELP"));
    // FindMenu also finds submenus, but only a top-level menu can mark a place in the bar.
    if (before && !main->Contains(before)) before = nullptr;
    // The list is emptied first for two reasons: the main bar refuses menus that are still linked,
    // and the loop below adds the parked menus to fMenus, which must not be lent in turn.
    std::vector<LMenu*> menus;
    while (SSLink* n = fMenus.RemoveFirst()) menus.push_back(static_cast<LMenu*>(n));
    for (LMenu* menu : menus) {
        fLent.push_back(menu);
        LMenu* own = nullptr;
        // Menus without a name shadow nothing. Those whose parent is this group were lent a moment
        // ago and are passed over.
        for (LMenu* m = main->FirstMenu(); m && !menu->Name().IsEmpty(); m = main->NextMenu(m))
            if (m->Name() == menu->Name() && m->Parent() != this) own = m;
        if (!own) {
            main->InsertMenuBefore(menu, before);
            continue;
        }
        // If the marker itself is being replaced, its replacement marks the place for the menus
        // still to come.
        if (own == before) before = menu;
        // Parent and upper are noted before they are overwritten below. While parked, the menu
        // belongs to this group, so it is still deleted if the main bar goes first.
        fShadowed.push_back(Shadowed{menu, own, own->Parent(), own->Upper()});
        main->ReplaceMenu(own, menu);
        own->SetParent(this);
        own->SetUpper(this);
        fMenus.Append(own);
    }
}

// Takes the parked menu out of fMenus, which ReplaceMenu needs since it refuses a linked
// replacement, and restores its parent and upper handler. Null when the lent menu shadowed
// nothing.
LMenu* LOwningMenuBar::TakeShadowed(LMenu* lent) {
    for (auto it = fShadowed.begin(); it != fShadowed.end(); ++it) {
        if (it->lent != lent) continue;
        LMenu* own = it->own;
        fMenus.Remove(own);
        own->SetParent(it->ownParent);
        own->SetUpper(it->ownUpper);
        fShadowed.erase(it);
        return own;
    }
    return nullptr;
}

// Also covers a main bar that is already gone: its destructor has let go of the lent menus without
// deleting them, so they only return to the group's list.
void LOwningMenuBar::RemoveFromMain() {
    if (gLentGroup == this) gLentGroup = nullptr;
    LMenuBar* main = Main();
    if (!fLent.empty()) LMenu::Touch();
    while (!fLent.empty()) {
        LMenu* menu = fLent.back();
        fLent.pop_back();
        LMenu* own = main ? TakeShadowed(menu) : nullptr;
        if (own)
            main->ReplaceMenu(menu, own);
        else if (main)
            main->RemoveMenu(menu);
        // Only now is the menu free of the main bar's list; a menu can be linked in one list at a
        // time.
        fMenus.Insert(menu);
    }
    if (!main) fShadowed.clear();  // the main bar's menus stay with the group, which deletes them
}

LMessage LOwningMenuBar::Handle(const LMessage& msg) {
    if (msg.Is(LMenu_Destructing) && msg.sender) {
        auto* menu = static_cast<LMenu*>(msg.sender);
        // A lent menu is not in fMenus, so the base class would not find it. It is dropped from
        // the loans and the menu it shadowed, if any, takes its place in the main bar again.
        auto it = std::find(fLent.begin(), fLent.end(), menu);
        if (it != fLent.end()) {
            fLent.erase(it);
            LMenuBar* main = Main();
            LMenu* own = main ? TakeShadowed(menu) : nullptr;
            if (own)
                main->ReplaceMenu(menu, own);
            else if (main)
                main->RemoveMenu(menu);
            return LMessage();
        }
    }
    return LMenuBar::Handle(msg);
}
