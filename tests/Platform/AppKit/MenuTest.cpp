/*
 * Exercises menus without opening them on a screen. One test sends key events to a top menu and
 * checks which item, if one, performs its action, including an item inside a submenu. The other
 * performs items by index and follows the action to the item's target or to the shared
 * application, then moves an item between menus. The recording target must outlive the items that
 * point to it, and changes to shared objects are undone at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/NotificationCenter.h"

namespace {

using plat::Menu;
using plat::MenuItem;

// Logs actions in the order performed, so a test can see both which action ran and that it ran
// once.
struct Target : plat::MenuTarget {
    std::vector<std::string> performed;
    bool RespondsToAction(const char* action) const override { return std::string(action) != "unknown:"; }
    void PerformAction(const char* action, MenuItem*) override { performed.push_back(action); }
};

plat::Event Key(const char* chars, uint32_t mods) {
    plat::Event e;
    e.type = plat::EventType::kKeyDown;
    e.characters = e.charactersIgnoringModifiers = chars;
    e.modifierFlags = mods;
    return e;
}

// The returned pointer is borrowed: it stays valid while a menu holds the item, so callers must
// not keep it past that.
MenuItem* Add(Menu* menu, const char* title, const char* action, const char* key, Target* target) {
    plat::Ref<MenuItem> item = MenuItem::Create(title, action, key);
    item->SetTarget(target);
    menu->AddItem(item.get());
    return item.get();  // the menu keeps it
}

TEST(MenuTest, KeyEquivalentsMatchKeyAndModifiersThroughSubmenus) {
    Target target;
    plat::Ref<Menu> top = Menu::Create("File");
    Add(top.get(), "Open", "open:", "o", &target);
    Add(top.get(), "Help", "help:", "?", &target);
    MenuItem* off = Add(top.get(), "Off", "off:", "d", &target);
    off->SetEnabled(false);
    MenuItem* holder = Add(top.get(), "More", "", "", &target);
    plat::Ref<Menu> sub = Menu::Create("More");
    Add(sub.get(), "Export", "export:", "e", &target)
        ->SetKeyEquivalentModifierMask(plat::kCommandKeyMask | plat::kShiftKeyMask);
    // A second item with the same key as the earlier Help. The "?" cases still expect one
    // performed action, so the search must stop at the first match.
    Add(top.get(), "Help", "help:", "?", &target);
    top->SetSubmenu(sub.get(), holder);
    EXPECT_EQ(sub->Supermenu(), top);
    // The holder item keeps the submenu alive from here on; the "export:" case below depends on
    // that.
    sub = nullptr;

    struct Case {
        const char* chars;
        uint32_t mods;
        bool taken;
        const char* action;
    } cases[] = {
        {"o", plat::kCommandKeyMask, true, "open:"},
        {"O", plat::kCommandKeyMask, true, "open:"},  // case does not matter
        {"o", 0, false, nullptr},
        {"o", plat::kCommandKeyMask | plat::kAlternateKeyMask, false, nullptr},
        {"d", plat::kCommandKeyMask, false, nullptr},  // disabled
        {"e", plat::kCommandKeyMask | plat::kShiftKeyMask, true, "export:"},
        {"e", plat::kCommandKeyMask, false, nullptr},
        // A character typed with Shift ("?" is Shift+/) matches a key that does not name Shift.
        {"?", plat::kCommandKeyMask | plat::kShiftKeyMask, true, "help:"},
        {"?", plat::kCommandKeyMask, true, "help:"},
        {"/", plat::kCommandKeyMask | plat::kShiftKeyMask, false, nullptr},
        {"?", plat::kShiftKeyMask, false, nullptr},
        {"O", plat::kCommandKeyMask | plat::kShiftKeyMask, false, nullptr},  // a letter's Shift counts
        {"?", plat::kCommandKeyMask | plat::kAlternateKeyMask | plat::kShiftKeyMask, false, nullptr},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the size check counts this key press alone.
        target.performed.clear();
        EXPECT_EQ(top->PerformKeyEquivalent(Key(c.chars, c.mods)), c.taken) << c.chars << c.mods;
        if (c.action) {
            ASSERT_EQ(target.performed.size(), 1u) << c.chars;
            EXPECT_EQ(target.performed[0], c.action);
        } else {
            // A key that is not taken must also have no side effect, so the return value is not
            // enough.
            EXPECT_TRUE(target.performed.empty()) << c.chars;
        }
    }
    top = nullptr;
}

TEST(MenuTest, ActionsGoToTheTargetOrTheApplicationAndAreAnnounced) {
    // Static because the observer callback is a plain function pointer and cannot capture a local.
    // It is cleared first, since it would keep its entries if the test ran again in the same
    // process.
    static std::vector<const void*> sent;
    sent.clear();
    // Its address serves as the observer's identity, for adding and for removing; the value is not
    // used.
    int observer = 0;
    plat::NotificationCenter::Default().AddObserver(
        &observer, [](const char*, const void* item, void*) { sent.push_back(item); },
        plat::kMenuDidSendActionNotification, nullptr);
    Target target;
    plat::Ref<Menu> menu = Menu::Create("M");
    MenuItem* own = Add(menu.get(), "Own", "own:", "", &target);
    MenuItem* quit = Add(menu.get(), "Quit", plat::kTerminateAction, "q", nullptr);
    menu->AddItem(MenuItem::Separator().get());
    MenuItem* holder = Add(menu.get(), "Sub", "sub:", "", &target);
    plat::Ref<Menu> sub = Menu::Create("Sub");
    menu->SetSubmenu(sub.get(), holder);
    sub = nullptr;

    plat::Application* app = plat::Application::Shared();
    menu->PerformActionForItemAtIndex(0);
    EXPECT_EQ(target.performed, std::vector<std::string>{"own:"});
    EXPECT_FALSE(app->TerminationRequested());
    menu->PerformActionForItemAtIndex(1);  // no target: the application terminates
    EXPECT_TRUE(app->TerminationRequested());
    // The application object is shared, so a request left pending would reach later tests.
    app->WithdrawTermination();
    menu->PerformActionForItemAtIndex(2);  // separator
    menu->PerformActionForItemAtIndex(3);  // holds a submenu
    // Index 9 is past the four items and must be ignored.
    menu->PerformActionForItemAtIndex(9);
    // The separator, the submenu holder and the bad index announce nothing, which leaves two
    // entries from five calls.
    EXPECT_EQ(sent, (std::vector<const void*>{own, quit}));
    EXPECT_EQ(target.performed.size(), 1u);

    // Moving an item to another menu takes it out of the first.
    plat::Ref<Menu> other = Menu::Create("O");
    // The new menu is empty, so index 5 is beyond its end and the item lands at 0.
    other->InsertItem(own, 5);
    EXPECT_EQ(other->IndexOfItem(own), 0);
    EXPECT_EQ(menu->IndexOfItem(own), -1);
    EXPECT_EQ(own->ParentMenu(), other);
    other = nullptr;
    menu = nullptr;
    // The center outlives this test, while the observer key is a local variable.
    plat::NotificationCenter::Default().RemoveObserver(&observer);
}

}  // namespace
