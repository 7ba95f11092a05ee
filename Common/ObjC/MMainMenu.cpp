#include "Common/ObjC/MMainMenu.h"

#include <vector>

#include "Common/ObjC/AppDelegate.h"
#include "Common/ObjC/CMacMenuBridge.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Menu.h"

namespace {
MMainMenu::Lookup gLookup = nullptr;
}

void MMainMenu::SetLookup(Lookup lookup) {
    gLookup = lookup;
}

bool MMainMenu::PerformKeyEquivalent(const plat::Event& event) {
    if (AppDelegate* d = AppDelegate::Get()) {
        LMenuBar::KeyPass keys;
        d->MenuBarTrack();
    }
    // The active window's own menus first: a key its strip shows is the window's, even where a menu
    // before them in the bar shows it too.
    std::vector<plat::Ref<plat::Menu>> own;
    if (const LOwningMenuBar* group = LOwningMenuBar::LentToMain())
        for (LMenu* m : group->Lent())
            if (plat::Menu* native = CMacMenuBridge::NativeMenuOf(m)) own.emplace_back(native);
    for (const plat::Ref<plat::Menu>& menu : own)
        if (menu->PerformKeyEquivalent(event)) return true;
    if (plat::Menu* bar = plat::Application::Shared()->MainMenu()) {
        plat::Ref<plat::Menu> keep(bar);  // an action may replace the main menu
        bool taken = false;
        for (int32_t i = 0; i < bar->NumberOfItems() && !taken; ++i) {
            plat::MenuItem* top = bar->ItemAtIndex(i);
            if (top->HasSubmenu()) taken = top->Submenu()->PerformKeyEquivalent(event);
        }
        if (taken) return true;
    }
    return gLookup && gLookup(event);
}

plat::Ref<plat::Menu> MMainMenu::NewApplicationMenu() {
    plat::Ref<plat::Menu> app = plat::Menu::Create("%0");
    // The application's own items go in front; the separator sets Quit apart from them (the
    // loader drops the menus' separators before Quit for this one).
    app->AddItem(plat::MenuItem::Separator().get());
    app->AddItem(plat::MenuItem::Create("Quit %0", plat::kTerminateAction, "q").get());
    return app;
}

void MMainMenu::InstallDefault() {
    plat::Ref<plat::Menu> bar = plat::Menu::Create("");
    plat::Ref<plat::Menu> app = NewApplicationMenu();
    plat::Ref<plat::MenuItem> holder = plat::MenuItem::Create("%0", "", "");
    bar->AddItem(holder.get());
    bar->SetSubmenu(app.get(), holder.get());
    plat::Application::Shared()->SetMainMenu(bar.get());
}
