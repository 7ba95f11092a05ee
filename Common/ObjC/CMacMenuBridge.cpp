/*
 * Keeps a native menu in step with a framework menu and maps a native item back to its framework
 * item. The first fOwn native items stand for the framework items at the same indexes; those after
 * them are the system's. InsertItem makes a bare native item, UpdateItem fills in its state, key,
 * submenu and image, and ItemFor goes back by index and tag. The native menu's owner pointer leads
 * to the bridge and also marks the menu as taken.
 */
#include "Common/ObjC/CMacMenuBridge.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "Common/ObjC/MMainMenu.h"
#include "Lib3/LSources/CoreUI/LImage.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/String/UWord.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Graphics/BitmapImage.h"

namespace {

constexpr const char* kChosenAction = "menuitemchoosen:";

const unsigned char* Bytes(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

// The title with the application's name for its first numbered placeholder; false when it has none.
bool WithAppName(const std::string& title, const LString& name, std::string* out) {
    const unsigned char* texts[] = {name.Text()};
    LString result = UWord::Substitute(Bytes(title.c_str()), texts, 1);
    // An unchanged title means that nothing was substituted, so `out` keeps its value and callers
    // leave the title alone.
    if (result == title.c_str()) return false;
    *out = result.CStr();
    return true;
}

// The system's application menu (the main menu's first submenu while no bridge owns it), taken
// out of the main menu; else a new one like it. Every window's menu group has an application menu,
// and each must not take the one another bridge already shows.
plat::Ref<plat::Menu> TakeApplicationMenu() {
    plat::Menu* main = plat::Application::Shared()->MainMenu();
    plat::MenuItem* first = main ? main->ItemAtIndex(0) : nullptr;
    plat::Menu* system = first ? first->Submenu() : nullptr;
    // The constructor sets the owner, so a first submenu that has one already belongs to another
    // bridge.
    if (system && !system->Owner()) {
        // The extra reference keeps the menu alive when its holder item leaves the main menu.
        plat::Ref<plat::Menu> menu = plat::RetainRef(system);
        main->RemoveItemAtIndex(0);
        return menu;
    }
    return MMainMenu::NewApplicationMenu();
}

plat::Ref<plat::MenuItem> NewItem(const LString& title, int32_t tag) {
    plat::Ref<plat::MenuItem> item = plat::MenuItem::Create(title.CStr(), kChosenAction, "");
    item->SetTag(tag);
    return item;
}

LMenuNative* MakeBridge(LMenu* menu) {
    return new CMacMenuBridge(menu->Title(), menu);
}

}  // namespace

void CMacMenuBridge::InstallFactory(bool install) {
    LMenuNative::SetFactory(install ? &MakeBridge : nullptr);
}

// Bit 7 overrides all the other bits, and bit 3 comes last because it takes away the command bit
// set at the start. For example, 9 (bits 0 and 3) gives shift alone, and 6 gives command, option
// and control.
uint32_t CMacMenuBridge::ModifierMask(uint32_t modifiers) {
    if (modifiers & 0x80) return plat::kCommandKeyMask;
    uint32_t mask = plat::kCommandKeyMask;
    if (modifiers & 1) mask |= plat::kShiftKeyMask;
    if (modifiers & 2) mask |= plat::kAlternateKeyMask;
    if (modifiers & 4) mask |= plat::kControlKeyMask;
    if (modifiers & 8) mask &= ~uint32_t(plat::kCommandKeyMask);
    return mask;
}

LString CMacMenuBridge::ApplicationName() {
    const std::string bundle = plat::MainBundlePath();
    std::string name = plat::BundleInfoValue(bundle, "CFBundleDisplayName");
    if (name.empty()) name = plat::BundleInfoValue(bundle, "CFBundleName");
    return LString(name.empty() ? "App" : name.c_str());
}

CMacMenuBridge::CMacMenuBridge(const LString& title, LMenu* menu) : fFramework(menu) {
    PLAT_DCHECK_MAIN_THREAD();
    if (title.Length() == 1 && title.CStr()[0] == kAppMenuTitle) {
        const LString name = ApplicationName();
        fAppName = name;
        fMenu = TakeApplicationMenu();
        std::string text;
        if (WithAppName(fMenu->Title(), name, &text)) fMenu->SetTitle(text);
        // These items are not counted in fOwn, which is still 0, so the framework's items later go
        // in ahead of them.
        for (int32_t i = 0; i < fMenu->NumberOfItems(); ++i) {
            plat::MenuItem* item = fMenu->ItemAtIndex(i);
            if (WithAppName(item->Title(), name, &text)) item->SetTitle(text);
        }
    } else {
        fMenu = plat::Menu::Create(title.CStr());
    }
    // With automatic enabling on, the native menu would override the states that UpdateItem and
    // ValidateForeignItems set.
    fMenu->SetAutoenablesItems(false);
    fMenu->SetOwner(this);
}

CMacMenuBridge::~CMacMenuBridge() {
    // The native menu is reference counted and can outlive the bridge; without this, ForMenu would
    // return a dead pointer.
    if (fMenu->Owner() == this) fMenu->SetOwner(nullptr);
}

CMacMenuBridge* CMacMenuBridge::ForMenu(const plat::Menu* menu) {
    return menu ? static_cast<CMacMenuBridge*>(menu->Owner()) : nullptr;
}

plat::Menu* CMacMenuBridge::NativeMenuOf(const LMenu* menu) {
    auto* bridge = menu ? static_cast<CMacMenuBridge*>(menu->Native()) : nullptr;
    return bridge ? bridge->NativeMenu() : nullptr;
}

// The index alone could name the wrong item while the two menus are out of step, so the tags must
// agree too. With fOwn at 3, a native item at index 3 or later gives null.
LMenuItem* CMacMenuBridge::ItemFor(const plat::MenuItem* native) const {
    if (!fFramework || !native) return nullptr;
    const int32_t index = fMenu->IndexOfItem(native);
    if (index < 0 || uint32_t(index) >= fOwn) return nullptr;
    LMenuItem* item = fFramework->ItemAt(uint32_t(index));
    return item && item->Tag() == native->Tag() ? item : nullptr;
}

// The application menu's own items show the application's name too.
LString CMacMenuBridge::Title(const LMenuItem* item) const {
    std::string text;
    if (!fAppName.IsEmpty() && WithAppName(item->Text().CStr(), fAppName, &text))
        return LString(text.c_str());
    return item->Text();
}

// The new item gets only a title, a tag and an action; one with empty text becomes a separator at
// its next UpdateItem.
void CMacMenuBridge::InsertItem(uint32_t index, LMenuItem* item) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!item) return;
    plat::Ref<plat::MenuItem> native = NewItem(Title(item), item->AssignTag());
    if (item->HasCommand("LStdCmd_Help")) {
        native->SetTarget(plat::Application::Shared());
        native->SetAction(plat::kShowHelpAction);
    }
    // Keeps the menu's own items in one block before the system's: with fOwn at 3, index 10
    // becomes 3.
    index = std::min(index, fOwn);
    fMenu->InsertItem(native.get(), int32_t(index));
    ++fOwn;
}

void CMacMenuBridge::RemoveItem(uint32_t index) {
    PLAT_DCHECK_MAIN_THREAD();
    if (index >= fOwn) return;
    fMenu->RemoveItemAtIndex(int32_t(index));
    --fOwn;
}

void CMacMenuBridge::UpdateItem(uint32_t index, LMenuItem* item) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::MenuItem* native = fMenu->ItemAtIndex(int32_t(index));
    if (!native || !item || index >= fOwn) return;
    const bool separator = item->Text().IsEmpty();
    // A change between separator and ordinary item swaps the native item at the same index, so
    // fOwn stays right.
    if (native->IsSeparator() != separator) {
        plat::Ref<plat::MenuItem> replacement =
            separator ? plat::MenuItem::Separator() : NewItem(Title(item), 0);
        replacement->SetTag(item->AssignTag());
        fMenu->RemoveItemAtIndex(int32_t(index));
        fMenu->InsertItem(replacement.get(), int32_t(index));
        native = replacement.get();
    } else if (!separator) {
        native->SetTitle(Title(item).CStr());
    }
    // Set again on each update, because ItemFor rejects a native item whose tag differs.
    native->SetTag(item->AssignTag());
    if (separator) return;
    native->SetEnabled(item->IsEnabled());
    if (plat::Menu* sub = NativeMenuOf(item->Submenu())) {
        fMenu->SetSubmenu(sub, native);
    } else {
        // An item that has lost its submenu needs the ordinary action back to report a choice.
        if (native->HasSubmenu()) {
            fMenu->SetSubmenu(nullptr, native);
            native->SetAction(kChosenAction);
        }
        const uint32_t mods = item->KeyModifiers();
        const bool noKey = (mods & 0x80) || !item->KeyChar();
        // In AppKit an upper-case key equivalent implies shift, so shift is left to the modifier
        // bits: 'S' with modifiers 1 becomes "s" with command and shift.
        char key = char(std::tolower(item->KeyChar()));
        native->SetKeyEquivalent(noKey ? std::string() : std::string(1, key));
        native->SetKeyEquivalentModifierMask(ModifierMask(noKey ? 0x80 : mods));
        native->SetState(item->IsMarked() ? 1 : 0);
    }
    // Stays null when the item has no image, so that SetImage also clears an earlier one.
    plat::BitmapImage* image = nullptr;
    if (!item->Image().IsEmpty()) item->Image()->GetNativeImage(image);
    native->SetImage(image);
}

void CMacMenuBridge::ValidateForeignItems() const {
    PLAT_DCHECK_MAIN_THREAD();
    for (int32_t i = int32_t(fOwn); i < fMenu->NumberOfItems(); ++i) {
        plat::MenuItem* item = fMenu->ItemAtIndex(i);
        if (item->IsSeparator()) continue;
        // An item without a target is checked against the application. If the target does not
        // respond to the action, the item is enabled only when it opens a submenu.
        plat::MenuTarget* target = item->Target() ? item->Target() : plat::Application::Shared();
        if (!target->RespondsToAction(item->Action().c_str())) {
            item->SetEnabled(item->HasSubmenu());
            continue;
        }
        item->SetEnabled(target->ValidateMenuItem(item) != 0);
    }
}

void CMacMenuBridge::InstallInMenuBar(const LMenuNative* before) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Application* app = plat::Application::Shared();
    plat::Menu* bar = app->MainMenu();
    if (!bar) {
        plat::Ref<plat::Menu> made = plat::Menu::Create("");
        app->SetMainMenu(made.get());
        bar = made.get();
    }
    RemoveFromMenuBar();  // installing again moves it
    auto* other = static_cast<const CMacMenuBridge*>(before);
    // Looked up after the removal, so that the index fits the bar as it now is. To move A before C
    // in A, B, C, the bar is first B, C; C is at 1 and the result is B, A, C. The earlier index,
    // 2, would put A last.
    int32_t index = other ? bar->IndexOfItemWithSubmenu(other->fMenu.get()) : -1;
    if (index < 0) index = bar->NumberOfItems();
    plat::Ref<plat::MenuItem> holder = plat::MenuItem::Create(fMenu->Title(), "", "");
    bar->InsertItem(holder.get(), index);
    bar->SetSubmenu(fMenu.get(), holder.get());
}

void CMacMenuBridge::RemoveFromMenuBar() {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Menu* super = fMenu->Supermenu();
    // A menu that is not installed has nothing to remove, so InstallInMenuBar can call this every
    // time.
    if (!super) return;
    int32_t index = super->IndexOfItemWithSubmenu(fMenu.get());
    if (index >= 0) super->RemoveItemAtIndex(index);
}
