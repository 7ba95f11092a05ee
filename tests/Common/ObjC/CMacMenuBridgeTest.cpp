/*
 * Builds framework menus and checks the native menus that mirror them, then goes the other way: a
 * native item or a key equivalent is triggered, and the messages recorded in root.ids and
 * root.senders show which framework item was chosen. Item changes reach the native side through
 * SyncToNative or a tracking pass, so the tests run one of them before they read the result or
 * choose an item. root.enable lists the commands the focus chain enables, and
 * delegate.MenuBarTrack() applies it. The native main menu belongs to the shared application, so
 * the fixture installs it before a test and removes it afterwards.
 */
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/CMacMenuBridge.h"
#include "Common/ObjC/MMainMenu.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMenuNative.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/Foundation/Bundle.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/MainLoopFixture.h"

namespace {

using plat::Menu;
using plat::MenuItem;

// A bundle whose information list names the application.
struct NamedBundle {
    // The property list is complete on disk before the path is set, so a lookup of the name finds
    // it at once. entries is pasted in unescaped and must already be valid key and string
    // elements; an empty one gives a bundle with no name at all.
    explicit NamedBundle(const char* entries) {
        mkdir(dir.File("Resources").c_str(), 0755);
        dir.Write("Resources/Info.plist",
                  std::string("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>") + entries +
                      "</dict></plist>\n");
        plat::SetMainBundlePathForTesting(dir.Path());
    }
    // The destructor body runs before dir is destroyed, so the path is reset while the directory
    // it named still exists.
    ~NamedBundle() { plat::SetMainBundlePathForTesting(""); }
    testsupport::TempDir dir;
};

// Appends a new item whose command and title are set before the menu sees it. Without key the key
// spec is left untouched. The pointer is returned so that a test can change the item later or
// compare it with a recorded sender.
LMenuItem* AddItem(LMenu* menu, const char* command, const char* text, const char* key = nullptr) {
    auto* item = new LMenuItem(menu);
    item->SetCommand(command);
    item->SetTexts(LString(text));
    if (key) item->SetKeySpec(LString(key));
    menu->AppendItem(item);
    return item;
}

Menu* NativeOf(LMenu* menu) {
    return CMacMenuBridge::NativeMenuOf(menu);
}

// Fills both character fields with the same text, so a test cannot use this to tell a shifted
// character from its unshifted one.
plat::Event Key(const char* key, uint32_t mods) {
    plat::Event e;
    e.type = plat::EventType::kKeyDown;
    e.characters = e.charactersIgnoringModifiers = key;
    e.modifierFlags = mods;
    return e;
}

class CMacMenuBridgeTest : public MainLoopFixture {
protected:
    // The base fixture is already built here, and the default main menu is in place before a test
    // body runs, so Bar() has a menu to return.
    CMacMenuBridgeTest() { MMainMenu::InstallDefault(); }
    // Runs before the base fixture is torn down, so the shared application no longer shows this
    // test's menus by then.
    ~CMacMenuBridgeTest() override { plat::Application::Shared()->SetMainMenu(nullptr); }

    // Read afresh on each call because InstallDefault can be called again within a test; a pointer
    // kept across that call could name the earlier menu.
    Menu* Bar() { return plat::Application::Shared()->MainMenu(); }
    LMenuBar* MainBar() { return loop->MenuBar(); }
};

TEST_F(CMacMenuBridgeTest, ApplicationMenuTakesOverTheSystemOneWithTheBundleName) {
    // The display name wins over the plain name, and "App" stands in when the list has neither.
    // The first row holds both keys, so the title is "Orbi Show" and the item below it reads "Quit
    // Orbi Show".
    struct Case {
        const char* entries;
        const char* name;
    } cases[] = {
        {"<key>CFBundleDisplayName</key><string>Orbi "
         "Show</string><key>CFBundleName</key><string>Orbi</string>",
         "Orbi Show"},
        {"<key>CFBundleName</key><string>Orbi</string>", "Orbi"},
        {"", "App"},
    };
    ASSERT_EQ(LMenuBar::Main(), MainBar());
    for (const Case& c : cases) {
        // The previous pass left the bar without items, so the default menu is installed again
        // before item 0 is read.
        MMainMenu::InstallDefault();
        NamedBundle bundle(c.entries);
        // Taken before the framework menu exists, because taking the system menu over removes it
        // from the bar and item 0 would no longer lead to it.
        Menu* system = Bar()->ItemAtIndex(0)->Submenu();
        // The title consisting of the single character \x14 is what marks a menu as the
        // application menu.
        LMenu app(nullptr, LString("\x14"));
        EXPECT_EQ(NativeOf(&app), system);
        EXPECT_EQ(Bar()->NumberOfItems(), 0);  // taken out of the bar
        EXPECT_EQ(system->Title(), c.name);
        // The system menu keeps a separator and its own Quit item after the takeover; Quit is
        // renamed along with the menu.
        EXPECT_TRUE(system->ItemAtIndex(0)->IsSeparator());
        EXPECT_EQ(system->ItemAtIndex(1)->Title(), std::string("Quit ") + c.name);
        EXPECT_FALSE(system->AutoenablesItems());
    }
    LMenu plain(nullptr, LString("Edit %0"));
    EXPECT_EQ(NativeOf(&plain)->Title(), "Edit %0");  // only the application menu is named
}

TEST_F(CMacMenuBridgeTest, ItemsFollowTheFrameworkMenu) {
    LMenu file(nullptr, LString("File"));
    LMenuItem* open = AddItem(&file, "Open", "Open…");
    AddItem(&file, "LStdCmd_Help", "Help");
    Menu* native = NativeOf(&file);
    ASSERT_EQ(native->NumberOfItems(), 2);
    EXPECT_EQ(native->ItemAtIndex(0)->Action(), "menuitemchoosen:");
    EXPECT_EQ(native->ItemAtIndex(0)->KeyEquivalent(), "");
    EXPECT_EQ(native->ItemAtIndex(0)->Tag(), open->Tag());
    // The help command gets the system's help action aimed at the application, unlike an ordinary
    // item, which gets "menuitemchoosen:".
    EXPECT_EQ(native->ItemAtIndex(1)->Action(), plat::kShowHelpAction);
    EXPECT_EQ(native->ItemAtIndex(1)->Target(), plat::Application::Shared());
    // The lookup also works backwards: from the native menu to the very bridge object that the
    // framework menu holds.
    EXPECT_EQ(CMacMenuBridge::ForMenu(native), file.Native());

    // The key spec's modifiers reach the native mask; bits 3 and 0 give Shift alone.
    struct Case {
        const char* spec;
        const char* key;
        uint32_t mask;
    } cases[] = {
        {"O", "o", plat::kCommandKeyMask},
        {"", "", plat::kCommandKeyMask},
        {"sO", "o", plat::kCommandKeyMask | plat::kShiftKeyMask},
        {"nsO", "o", plat::kShiftKeyMask},
        {"coO", "o", plat::kCommandKeyMask | plat::kAlternateKeyMask | plat::kControlKeyMask},
    };
    // All rows reuse one item, so each sync must also clear what the row before it left. The
    // second row proves it: the "o" of the first has to give way to an empty key, while the mask
    // stays at Command.
    for (const Case& c : cases) {
        open->SetKeySpec(LString(c.spec));
        open->SetMarked(true);
        open->SetEnabled(false);
        // The setters above change the framework item; the native item is compared only after this
        // sync.
        file.SyncToNative();
        MenuItem* n = native->ItemAtIndex(0);
        EXPECT_EQ(n->Title(), "Open…");
        EXPECT_EQ(n->KeyEquivalent(), c.key) << c.spec;
        EXPECT_EQ(n->KeyEquivalentModifierMask(), c.mask) << c.spec;
        EXPECT_EQ(n->State(), 1);
        EXPECT_FALSE(n->IsEnabled());
    }
    // 0x89 is bits 7, 3 and 0. Bits 3 and 0 alone (0x09) give Shift without Command; with bit 7
    // added the result is Command without Shift.
    EXPECT_EQ(CMacMenuBridge::ModifierMask(0x89), plat::kCommandKeyMask);
    EXPECT_EQ(CMacMenuBridge::ModifierMask(0x09), plat::kShiftKeyMask);

    // An empty title turns the slot into a separator and back.
    open->SetTexts(LString());
    file.SyncToNative();
    EXPECT_TRUE(native->ItemAtIndex(0)->IsSeparator());
    open->SetTexts(LString("Close"));
    file.SyncToNative();
    EXPECT_FALSE(native->ItemAtIndex(0)->IsSeparator());
    // Coming back from a separator, the slot must regain its action and its tag, or a click on it
    // could not be traced to the framework item.
    EXPECT_EQ(native->ItemAtIndex(0)->Action(), "menuitemchoosen:");
    EXPECT_EQ(native->ItemAtIndex(0)->Tag(), open->Tag());

    // A submenu, then none again.
    LMenu* sub = file.MakeSubmenu(0);
    file.SyncToNative();
    EXPECT_EQ(native->ItemAtIndex(0)->Submenu(), NativeOf(sub));
    open->SetSubmenu(nullptr);
    file.SyncToNative();
    EXPECT_FALSE(native->ItemAtIndex(0)->HasSubmenu());

    // Deleting an item takes its native twin out at once, with no sync, so the help item moves up
    // to index 0.
    delete open;
    EXPECT_EQ(native->NumberOfItems(), 1);
    EXPECT_EQ(native->ItemAtIndex(0)->Action(), plat::kShowHelpAction);
}

TEST_F(CMacMenuBridgeTest, MenuBarPlacement) {
    // Drops the item that the default menu installed, so the native indices below count only this
    // test's menus.
    Bar()->RemoveItemAtIndex(0);
    auto* file = new LMenu(MainBar(), LString("File"));
    auto* window = new LMenu(MainBar(), LString("Window"));
    auto* edit = new LMenu(MainBar(), LString("Edit"));
    LMenu absent(nullptr, LString("Absent"));
    MainBar()->AppendMenu(file);
    MainBar()->InsertMenuBefore(window, &absent);  // not in the bar: appended
    // Window is already last, so Edit goes between the two: File, Edit, Window. The order of
    // creation, with Window before Edit, plays no part.
    MainBar()->InsertMenuBefore(edit, window);
    ASSERT_EQ(Bar()->NumberOfItems(), 3);
    EXPECT_EQ(Bar()->ItemAtIndex(0)->Submenu(), NativeOf(file));
    EXPECT_EQ(Bar()->ItemAtIndex(1)->Submenu(), NativeOf(edit));
    EXPECT_EQ(Bar()->ItemAtIndex(1)->Title(), "Edit");
    EXPECT_EQ(Bar()->ItemAtIndex(2)->Submenu(), NativeOf(window));
    // Edit is removed first and deleted afterwards, while Window further down is deleted while
    // still in the bar; both ways must leave the native bar correct.
    MainBar()->RemoveMenu(edit);
    delete edit;
    ASSERT_EQ(Bar()->NumberOfItems(), 2);
    EXPECT_EQ(Bar()->ItemAtIndex(1)->Submenu(), NativeOf(window));
    delete window;  // its notice takes it out of the bar
    EXPECT_EQ(Bar()->NumberOfItems(), 1);
    // A bar that is not the main one installs nothing.
    LPopupMenuBar popup(nullptr);
    LMenu other(nullptr, LString("Other"));
    popup.AppendMenu(&other);
    EXPECT_EQ(Bar()->NumberOfItems(), 1);
    // Ends the link while both objects are alive: other is declared after popup and so is
    // destroyed before it.
    popup.RemoveMenu(&other);
}

TEST_F(CMacMenuBridgeTest, SystemItemsAreValidatedAndQuitGoesThroughTheApplication) {
    auto* app = new LMenu(MainBar(), LString("\x14"));
    MainBar()->AppendMenu(app);
    // About is the only item the bridge adds to the native menu. The menu then holds About at 0, a
    // separator at 1 and the system's Quit at 2, which makes the three items counted below.
    AddItem(app, "LStdCmd_About", "About");
    LMenuItem* quitItem = AddItem(app, "LStdCmd_Quit", "Quit");
    Menu* native = NativeOf(app);
    // Quit stays out of the native menu: the system's own Quit follows the framework's items.
    ASSERT_EQ(native->NumberOfItems(), 3);
    plat::Ref<Menu> sub = Menu::Create("Services");
    plat::Ref<MenuItem> services = MenuItem::Create("Services", "unknown:", "");
    native->AddItem(services.get());
    native->SetSubmenu(sub.get(), services.get());
    // Drops the test's own reference, so that only the native side still holds the submenu when
    // the items are validated.
    sub = nullptr;
    plat::Ref<MenuItem> other = MenuItem::Create("Other", "unknown:", "");
    native->AddItem(other.get());
    // The two foreign items were added at the end, so Quit is still at index 2.
    MenuItem* quit = native->ItemAtIndex(2);
    ASSERT_EQ(quit->Action(), plat::kTerminateAction);
    // A tag that belongs to no framework item gives null, which is how a foreign item can be told
    // apart.
    EXPECT_EQ(MainBar()->FindNativeItem(quit->Tag()), nullptr);  // not one of the framework's

    auto* bridge = static_cast<CMacMenuBridge*>(app->Native());
    // Counts neither the separator, the system's Quit nor the two added items, and also leaves out
    // the framework's Quit, which has no native twin.
    EXPECT_EQ(bridge->OwnItemCount(), 1u);
    // Foreign items are judged one by one: Quit follows the framework's Quit item, Services is
    // enabled since it holds a submenu, and Other has neither a known action nor a submenu and is
    // disabled.
    bridge->ValidateForeignItems();
    EXPECT_FALSE(quit->IsEnabled());  // no enabled framework Quit
    EXPECT_TRUE(services->IsEnabled());
    EXPECT_FALSE(other->IsEnabled());
    // The framework's item has no native twin, so its state shows only in the system's Quit, and
    // only after the next validation.
    quitItem->SetEnabled(true);
    bridge->ValidateForeignItems();
    EXPECT_TRUE(quit->IsEnabled());

    // Command-Q: readied first, so only while the focus chain enables Quit; then the menu sends
    // "terminate:" and the send-action notice asks the application to quit.
    plat::Application* application = plat::Application::Shared();
    // quitItem was enabled by hand above, yet the key is refused: readying the menus asks the
    // focus chain again, and root.enable does not list Quit so far.
    EXPECT_FALSE(MMainMenu::PerformKeyEquivalent(Key("q", plat::kCommandKeyMask)));
    EXPECT_FALSE(application->TerminationRequested());
    root.enable = {"LStdCmd_Quit"};
    EXPECT_TRUE(MMainMenu::PerformKeyEquivalent(Key("q", plat::kCommandKeyMask)));
    EXPECT_TRUE(application->TerminationRequested());
    // The application object is shared, so the request is withdrawn here and not left standing for
    // whatever runs next.
    application->WithdrawTermination();
}

// Items after one bound to Quit map back to themselves, chosen by click and by key.
TEST_F(CMacMenuBridgeTest, ItemsAfterQuitMapToThemselves) {
    auto* menu = new LMenu(MainBar(), LString("File"));
    MainBar()->AppendMenu(menu);
    LMenuItem* first = AddItem(menu, "First", "First");
    AddItem(menu, "LStdCmd_Quit", "Quit", "Q");
    LMenuItem* after = AddItem(menu, "After", "After", "K");
    LMenuItem* last = AddItem(menu, "Last", "Last");
    root.enable = {"First", "After", "Last", "LStdCmd_Quit"};
    // Enables the items listed in root.enable; the choices below rely on it.
    delegate.MenuBarTrack();
    Menu* native = NativeOf(menu);
    ASSERT_EQ(native->NumberOfItems(), 3);
    EXPECT_EQ(native->ItemAtIndex(1)->Title(), "After");

    // Both lists are cleared together because they run in parallel: senders[i] sent ids[i].
    // Clearing just one would pair messages with the wrong items.
    root.ids.clear();
    root.senders.clear();
    // Framework indices are First 0, Quit 1, After 2, Last 3, but the native menu skips Quit:
    // First 0, After 1, Last 2. Native index 1 must therefore reach After, not Quit; a plain index
    // copy would be off by one from there on.
    native->PerformActionForItemAtIndex(1);
    native->PerformActionForItemAtIndex(2);
    native->PerformActionForItemAtIndex(0);
    ASSERT_EQ(root.Count("LMenuItem_Selected"), 3);
    std::vector<LHandler*> chosen;
    for (size_t i = 0; i < root.ids.size(); ++i)
        if (root.ids[i] == "LMenuItem_Selected") chosen.push_back(root.senders[i]);
    EXPECT_EQ(chosen, (std::vector<LHandler*>{after, last, first}));

    root.ids.clear();
    root.senders.clear();
    EXPECT_TRUE(MMainMenu::PerformKeyEquivalent(Key("k", plat::kCommandKeyMask)));
    ASSERT_EQ(root.Count("LMenuItem_Selected"), 1);
    for (size_t i = 0; i < root.ids.size(); ++i)
        if (root.ids[i] == "LMenuItem_Selected") {
            EXPECT_EQ(root.senders[i], after);
        }
    // Inserting before After keeps the native order.
    auto* between = new LMenuItem(menu);
    between->SetTexts(LString("Between"));
    // Framework index 2 lies behind Quit, so it becomes native index 1.
    menu->InsertItem(between, 2);
    EXPECT_EQ(native->ItemAtIndex(1)->Title(), "Between");
    EXPECT_EQ(native->ItemAtIndex(2)->Title(), "After");
}

TEST_F(CMacMenuBridgeTest, ChosenItemsReachTheFocusTargetUnlessTheyHoldASubmenu) {
    auto* menu = new LMenu(MainBar(), LString("File"));
    MainBar()->AppendMenu(menu);
    LMenuItem* open = AddItem(menu, "Open", "Open");
    AddItem(menu, "Recent", "Recent");
    // Index 1 is Recent, which becomes the parent of a submenu and so stops being something to
    // choose.
    menu->MakeSubmenu(1);
    root.enable = {"Open", "Recent"};
    delegate.MenuBarTrack();
    root.ids.clear();
    root.senders.clear();
    NativeOf(menu)->PerformActionForItemAtIndex(0);
    ASSERT_EQ(root.Count("LMenuItem_Selected"), 1);
    EXPECT_EQ(root.senders.back(), open);
    // Sends the action straight to the delegate for the item with the submenu. The count stays at
    // 1, so no selection message went out for it.
    delegate.PerformAction("menuitemchoosen:", NativeOf(menu)->ItemAtIndex(1));
    EXPECT_EQ(root.Count("LMenuItem_Selected"), 1);
    // Plain typing is not offered to the menus.
    open->SetKeySpec(LString("nO"));
    delegate.MenuBarTrack();
    EXPECT_FALSE(plat::Application::Shared()->QueuedEventCount());
}

// A window's File menu open when another window became key: its group left the bar, another took
// its place, and the item chosen from the menu still open reaches the focus target.
TEST_F(CMacMenuBridgeTest, AnItemOfAGroupThatLeftTheBarWhileItsMenuWasOpenIsStillChosen) {
    // Both groups stay alive to the end of the test, so the first group's menu still exists when
    // its item is chosen after the swap.
    std::vector<std::unique_ptr<LOwningMenuBar>> groups;
    std::vector<LMenuItem*> closes;
    for (int g = 0; g < 2; ++g) {
        groups.push_back(std::make_unique<LOwningMenuBar>(nullptr));
        auto* file = new LMenu(groups.back().get(), LString("File"));
        // Both groups use the same name for their menu, which lets the second take the place of
        // the first.
        file->SetName(LString("FILE"));
        groups.back()->AppendMenu(file);
        closes.push_back(AddItem(file, "Close", "Close"));
    }
    root.enable = {"Close"};
    groups[0]->InsertIntoMain();
    delegate.MenuBarTrack();
    // Kept from before the swap; it plays the part of the menu that is still open on screen.
    Menu* open = NativeOf(closes[0]->Menu());
    groups[1]->InsertIntoMain();  // the other window became key
    delegate.MenuBarTrack();
    root.ids.clear();
    root.senders.clear();
    open->PerformActionForItemAtIndex(0);
    ASSERT_EQ(root.Count("LMenuItem_Selected"), 1);
    // Both groups have an item with the command Close, so the sender is compared: it must be the
    // first group's item, not its namesake now in the bar.
    EXPECT_EQ(root.senders.back(), closes[0]);
}

}  // namespace

namespace {

// The main menu's titles in order.
std::string Titles(Menu* bar) {
    // Each title is followed by a space, the last one included, so the expected strings end in
    // one. An item without a submenu shows as "?", and a null bar gives an empty string.
    std::string s;
    for (int32_t i = 0; bar && i < bar->NumberOfItems(); ++i)
        s += (bar->ItemAtIndex(i)->Submenu() ? bar->ItemAtIndex(i)->Submenu()->Title() : "?") + " ";
    return s;
}

}  // namespace

// Every window's group has an application menu of its own; lending two groups in turn shows each
// title once, in the main bar's order.
TEST_F(CMacMenuBridgeTest, GroupsWithTheirOwnApplicationMenuShowEachTitleOnceInPlace) {
    NamedBundle bundle("<key>CFBundleName</key><string>Orbi</string>");
    // Sets the name before the menu joins the bar, because the name is what pairs a group's menu
    // with the main bar's own.
    auto add = [](LMenuBar* bar, const char* name, const char* title) {
        auto* m = new LMenu(bar, LString(title));
        m->SetName(LString(name));
        bar->AppendMenu(m);
        return m;
    };
    LMenu* app = add(MainBar(), "APPMENU", "\x14");
    add(MainBar(), "FILE", "File");
    add(MainBar(), "WINDOW", "Window");
    add(MainBar(), "HELP", "Help");
    ASSERT_EQ(Titles(Bar()), "Orbi File Window Help ");
    std::vector<std::unique_ptr<LOwningMenuBar>> groups;
    // The groups bring just an application menu and a File menu; Window and Help have to keep
    // coming from the main bar.
    for (int g = 0; g < 2; ++g) {
        groups.push_back(std::make_unique<LOwningMenuBar>(nullptr));
        add(groups.back().get(), "APPMENU", "\x14");
        add(groups.back().get(), "FILE", "File");
    }
    // Titles cannot show whose application menu is in the bar, since each reads "Orbi". Distinct
    // native menus make the pointer checks below meaningful.
    EXPECT_NE(NativeOf(groups[0]->FirstMenu()), NativeOf(app));
    EXPECT_NE(NativeOf(groups[0]->FirstMenu()), NativeOf(groups[1]->FirstMenu()));
    // Four insertions in all. The second cycle brings back a group that the other has already
    // displaced, which is where a title left behind or doubled would show.
    for (int cycle = 0; cycle < 2; ++cycle)
        for (auto& group : groups) {
            group->InsertIntoMain();
            EXPECT_EQ(Titles(Bar()), "Orbi File Window Help ");
            EXPECT_EQ(Bar()->ItemAtIndex(0)->Submenu(), NativeOf(MainBar()->FirstMenu()));
            EXPECT_NE(MainBar()->FirstMenu(), app);  // the group's stands in for it
        }
    // Destroying the groups hands the place back to the main bar's own menu, the same native
    // object as before, still at index 0.
    groups.clear();
    EXPECT_EQ(Titles(Bar()), "Orbi File Window Help ");
    EXPECT_EQ(Bar()->ItemAtIndex(0)->Submenu(), NativeOf(app));
    // Installing a menu again moves it: it is shown once.
    app->Native()->InstallInMenuBar(nullptr);
    // With null for the place the menu goes to the end, so "Orbi" moves from first to last.
    EXPECT_EQ(Titles(Bar()), "File Window Help Orbi ");
}
