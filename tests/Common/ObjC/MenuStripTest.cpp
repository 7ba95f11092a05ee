/*
 * Drives the native menu bar, the menu strip of a window and context menus through injected
 * events, and checks which commands come out. The fixture builds a main loop, a frame and a
 * focused pane; choices travel up the handler chain to Pane::Handle, which records them. Injected
 * events do nothing until SendQueuedEvents or an open menu's nested loop takes them. Tests that
 * open a menu therefore schedule their key presses with RunLater before they inject the click.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/CMacMenuBridge.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/MMainMenu.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LFrameSpec.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/MenuDrawing.h"
#include "Platform/AppKit/MenuStrip.h"
#include "Platform/AppKit/MenuTracker.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Resources/ResourceFile.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/loops/MainLoopFixture.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/ui/MenuPixels.h"

namespace {

// A namespace-scope constant is initialised before the tests run, so the fonts are pinned before a
// title or row is measured or drawn.
const bool kMenuStripFontsPinned = testsupport::PinFontsToDejaVu();

using plat::EventType;
using plat::headless::HeadlessBackend;

constexpr const char* kDown = "\xEF\x9C\x81";

// A pane that enables some commands, records the choices that reach it and pops up a context menu.
struct Pane : LPane {
    Pane(LFrame* frame, const CLRect& bounds) : LPane(frame, frame) { SetBounds(bounds); }
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LMenuBar_Ready)) {
            // The cast relies on the sender of this message being a menu bar. The message still
            // goes on to LPane afterwards, so handlers further up can enable their own commands:
            // Close gets enabled although no test lists it in enable.
            for (const std::string& c : enable) static_cast<LMenuBar*>(msg.sender)->EnableCommand(c.c_str());
            return LPane::Handle(msg);
        }
        if (msg.Is(LMenuItem_Selected)) {
            const std::string command = static_cast<LMenuItem*>(msg.sender)->GetFirstCommand().CStr();
            // Close is passed up instead of recorded, so that Command-W can really close the
            // window. Other commands stop here: they are recorded and answered with an empty
            // message.
            if (command == "LStdCmd_Close") return LPane::Handle(msg);
            chosen.push_back(command);
            return LMessage();
        }
        if (msg.Is(LMouse_Context) && context) {
            // Copied to a local before PopUp, because PopUp runs a nested loop in which this pane
            // may be deleted. After it returns, no member may be read, not even contextAnswer.
            LMenuItem** answer = contextAnswer;
            LMenuItem* item = LMenu::PopUp(
                this, context, ready ? LMenu::Readying::By(ready) : LMenu::Readying::ByOwnerChain(), nullptr,
                send);
            *answer = item;  // this pane may be gone now
            return LMessage();
        }
        return LPane::Handle(msg);
    }
    std::vector<std::string> enable;
    std::vector<std::string> chosen;
    LMenu* context = nullptr;
    std::function<void(LMenu&)> ready;  // empty: readied by the chain
    bool send = false;
    LMenuItem* contextResult = nullptr;
    // Points into the pane itself by default. A test that deletes the pane while its menu is open
    // must point it at a variable that outlives the pane.
    LMenuItem** contextAnswer = &contextResult;
};

// The application's compiled resources as the global chain, and a main loop that loads "APP".
class MenuStripTest : public MainLoopFixture {
protected:
    // A reference above zero means the file opened. The constructor carries on without it, so
    // tests that need the resources check fRef first.
    MenuStripTest() : fRef(plat::OpenResFile(ORBILUME_RESOURCE_FILE)) {
        plat::Application::Shared()->Activate();
        if (fRef > 0) {
            fProvider = std::make_unique<ResourceFileProvider>(fRef);
            fChain.Add(fProvider.get());
            ResourceProviderChain::SetGlobal(&fChain);
        }
        // The base fixture was constructed before these resources joined the global chain. Its
        // loop is replaced by one made after the chain is set and the default main menu is
        // installed, so that the new loop's bar can load from them.
        delete loop;
        MMainMenu::InstallDefault();
        loop = new CMacMainLoop(&root);
        frame = new LFrame(&root, nullptr, LFrameSpec(1, CMacWindowKindH(new CMacWinKind(6)), nullptr));
        frame->SetWindowFrame({100, 100, 500, 300});
        frame->ShowWindow();
        // Dispatched directly, so the frame learns its window's placement here, without waiting
        // for events to be processed.
        LHandler::Dispatch(LMessage(LWindow_Place, frame->Window(), frame));
        pane = new Pane(frame, {10, 10, 200, 100});
        pane->ChangeState(LPane::kRingInside);
        // The tests expect commands at the focused pane, so it takes the focus before its window
        // becomes key.
        pane->TakeFocus(0, true);
        Native()->MakeKeyAndOrderFront();
    }
    ~MenuStripTest() override {
        delete frame;
        delete loop;
        // The base class still holds the loop pointer, so a fresh loop replaces the deleted one
        // before the base destructor runs.
        loop = new CMacMainLoop(&root);
        plat::Application::Shared()->SetMainMenu(nullptr);
        if (fRef > 0) {
            // Teardown runs in reverse of the setup: the global chain is unset before its provider
            // goes, and the provider goes before the file it reads is closed.
            ResourceProviderChain::SetGlobal(nullptr);
            fProvider.reset();
            plat::CloseResFile(fRef);
        }
    }
    plat::Window* Native() { return frame->Window()->NativeWindow(); }
    void Key(const char* chars, uint32_t mods = 0) {
        // This only queues the key press. Whichever loop runs next takes it: the main loop, or the
        // nested loop of an open menu.
        screens.Backend().Inject(HeadlessBackend::KeyEvent(EventType::kKeyDown, Native(), chars, 0, mods));
    }

    plat::ResFileRef fRef;
    std::unique_ptr<ResourceFileProvider> fProvider;
    ResourceProviderChain fChain;
    LMouse mouse;
    LKeyboard keyboard;
    LFrame* frame = nullptr;
    Pane* pane = nullptr;
};

TEST_F(MenuStripTest, TheApplicationBarLoadsWithTheBundleName) {
    ASSERT_GT(fRef, 0);
    LMenuBar* bar = loop->MenuBar();
    ASSERT_EQ(LMenuBar::Main(), bar);
    ASSERT_EQ(bar->MenuCount(), 5u);
    plat::Menu* main = plat::Application::Shared()->MainMenu();
    ASSERT_EQ(main->NumberOfItems(), 5);
    const std::string name = CMacMenuBridge::ApplicationName().CStr();
    plat::Menu* app = main->ItemAtIndex(0)->Submenu();
    EXPECT_EQ(app->Title(), name);
    // About, separator, Preferences, then the system's own Quit (the framework's stays out).
    EXPECT_EQ(app->ItemAtIndex(0)->Title(), "About " + name);
    EXPECT_EQ(app->ItemAtIndex(app->NumberOfItems() - 1)->Action(), plat::kTerminateAction);
    EXPECT_EQ(main->ItemAtIndex(2)->Submenu()->Title(), "Edit");
}

// The application menu pops up with the rows of its resource: the separator the loader drops before
// Quit comes back with the system's Quit, so every row below it sits where the resource puts it.
TEST_F(MenuStripTest, TheApplicationMenuShowsTheRowsOfItsResource) {
    ASSERT_GT(fRef, 0);
    LStrListRsrc list(SRsrcRequest("APPMENU"), nullptr, LMenu::kType);
    ASSERT_TRUE(list.IsLoaded());
    std::vector<bool> separators;  // the resource's item lines in order
    // String 0 is not an item line, so the loop starts at 1. An empty string stands for a
    // separator. With a count of 5, strings 1 to 4 give four flags, and separators[2] is the line
    // before the last.
    for (uint32_t i = 1; i < list.Count(); ++i) separators.push_back(list.GetString(i).IsEmpty());
    ASSERT_GE(separators.size(), 2u);
    ASSERT_TRUE(separators[separators.size() - 2]) << "the resource has no separator before Quit";

    delegate.MenuBarTrack();  // the native items follow the framework's, as when the menu opens
    plat::Menu* app = plat::Application::Shared()->MainMenu()->ItemAtIndex(0)->Submenu();
    ASSERT_EQ(app->NumberOfItems(), int32_t(separators.size()));
    // The first row starts at 1, not 0. Each later row is pushed down by the height of the one
    // above, which is smaller or larger depending on whether that was a separator or a normal row.
    double y = 1;
    const plat::MenuLayout layout(app);
    for (size_t i = 0; i < separators.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(app->ItemAtIndex(int32_t(i))->IsSeparator(), separators[i]);
        EXPECT_DOUBLE_EQ(layout.Rows()[i].y, y);
        y += separators[i] ? plat::kMenuSeparatorHeight : plat::kMenuRowHeight;
    }
    EXPECT_EQ(app->ItemAtIndex(app->NumberOfItems() - 1)->Action(), plat::kTerminateAction);
}

TEST_F(MenuStripTest, TheStripOpensEditAndTheKeysChoose) {
    ASSERT_GT(fRef, 0);
    plat::MenuStrip* strip = Native()->Strip();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->TitleCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        const plat::Rect t = strip->TitleRect(i);
        EXPECT_LT(testsupport::DarkestIn(strip->Image(), {t.x, 0, t.width, plat::kMenuStripHeight}), 100)
            << i;
    }
    // Undo, the first row of Edit, stays disabled. That gives a dim row to compare with Redo, and
    // lets a single Down reach Redo.
    pane->enable = {"LStdCmd_Redo", "LStdCmd_Copy"};
    // Index 2 is Edit: the application menu is 0 and File is 1.
    const plat::Rect edit = strip->TitleRect(2);
    const plat::Rect content = Native()->ContentRect();
    testsupport::NestedLoopGuard guard;
    plat::Rect popup;
    // The starting values make the ink check fail if the probe never measures: 0 is not greater
    // than 255 + 60.
    int undoInk = 0, redoInk = 255;
    // Set up before the click, because the menu tracks in a nested loop inside SendQueuedEvents.
    // The probe runs in that loop while the popup is open.
    testsupport::RunLater probe(0.02, [&] {
        plat::Window* w = plat::MenuTracker::OpenWindow(0);
        popup = w->ContentRect();
        plat::MenuLayout layout(w ? CMacMenuBridge::NativeMenuOf(loop->MenuBar()->FindMenu(LString("EDIT")))
                                  : nullptr);
        undoInk = testsupport::DarkestIn(w->BackingStore(), layout.Rows()[0]);
        redoInk = testsupport::DarkestIn(w->BackingStore(), layout.Rows()[1]);
        // Down skips the disabled Undo and lands on Redo, which Return then chooses. These keys
        // also end the nested loop.
        Key(kDown);
        Key("\r");
    });
    screens.Backend().Inject(
        HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, Native(), {edit.x + 5, edit.y + 5}));
    testsupport::SendQueuedEvents();
    ASSERT_TRUE(probe.Ran());
    EXPECT_FALSE(guard.Fired());
    EXPECT_DOUBLE_EQ(popup.x, content.x + edit.x);
    EXPECT_DOUBLE_EQ(popup.y, content.y);
    // Higher values are lighter, so the disabled Undo must be drawn clearly paler than the enabled
    // Redo.
    EXPECT_GT(undoInk, redoInk + 60);
    EXPECT_EQ(pane->chosen, std::vector<std::string>{"LStdCmd_Redo"});
}

TEST_F(MenuStripTest, KeyEquivalentsReachTheFocusedPane) {
    ASSERT_GT(fRef, 0);
    pane->enable = {"LStdCmd_Undo"};
    Key("z", plat::kCommandKeyMask);
    Key("z", plat::kCommandKeyMask | plat::kShiftKeyMask);  // Redo is not enabled
    testsupport::SendQueuedEvents();
    EXPECT_EQ(pane->chosen, std::vector<std::string>{"LStdCmd_Undo"});
}

TEST_F(MenuStripTest, FramesCloseByMenuAndLendTheirMenuGroup) {
    ASSERT_GT(fRef, 0);
    LMenuBar* bar = loop->MenuBar();
    delegate.MenuBarTrack();
    EXPECT_TRUE(bar->FindCommand("LStdCmd_Close"));  // a closable window enables Close
    // The system Quit follows the framework's Quit.
    plat::Menu* app = plat::Application::Shared()->MainMenu()->ItemAtIndex(0)->Submenu();
    // The pointer is kept across the next MenuBarTrack, so the test sees the same native item
    // change state.
    plat::MenuItem* quit = app->ItemAtIndex(app->NumberOfItems() - 1);
    EXPECT_FALSE(quit->IsEnabled());
    root.enable = {"LStdCmd_Quit"};
    delegate.MenuBarTrack();
    EXPECT_TRUE(quit->IsEnabled());

    // A frame with a menu group: its menus join the main bar before "WINDOW" while it is active.
    auto* group = new LOwningMenuBar(nullptr);
    auto* tools = new LMenu(group, LString("Tools"));
    tools->SetName(LString("TOOLS"));
    group->AppendMenu(tools);
    auto* other = new LFrame(&root, nullptr, LFrameSpec(1, CMacWindowKindH(new CMacWinKind(6)), group));
    other->SetWindowFrame({600, 100, 900, 300});
    other->ShowWindow();
    other->Window()->NativeWindow()->MakeKeyAndOrderFront();
    plat::Menu* main = plat::Application::Shared()->MainMenu();
    auto titles = [&] {
        std::string s;
        // Starts at 1 because item 0 carries the application's name, which the expected strings
        // leave out.
        for (int32_t i = 1; i < main->NumberOfItems(); ++i)
            s += main->ItemAtIndex(i)->Submenu()->Title() + " ";
        return s;
    };
    EXPECT_EQ(titles(), "File Edit Tools Window Help ");
    Native()->MakeKeyAndOrderFront();
    EXPECT_EQ(titles(), "File Edit Window Help ");
    other->Window()->NativeWindow()->MakeKeyAndOrderFront();
    EXPECT_EQ(titles(), "File Edit Tools Window Help ");
    delete other;
    EXPECT_EQ(titles(), "File Edit Window Help ");

    // Command-W closes the key window through its frame.
    Native()->MakeKeyAndOrderFront();
    Key("w", plat::kCommandKeyMask);
    testsupport::SendQueuedEvents();
    // Closing hides the window but leaves the frame alive, so Native() still works and the fixture
    // deletes the frame later.
    EXPECT_FALSE(Native()->IsVisible());
}

TEST_F(MenuStripTest, ContextMenusAreReadiedAsTheCallerSaysAndSendOnlyWithSend) {
    LMenu menu(nullptr, LString("Context"));
    for (const char* c : {"Alpha", "Beta"}) {
        auto* item = new LMenuItem(&menu);
        item->SetCommand(c);
        item->SetTexts(LString(c));
        menu.AppendItem(item);
    }
    auto* holder = new LMenuItem(&menu);
    holder->SetTexts(LString("More"));
    menu.AppendItem(holder);
    // Index 2 is the "More" item just appended, after Alpha at 0 and Beta at 1.
    menu.MakeSubmenu(2);
    pane->context = &menu;
    pane->enable = {"Beta"};
    testsupport::NestedLoopGuard guard;
    for (bool send : {false, true}) {
        SCOPED_TRACE(send ? "by the chain, sent" : "by the caller");
        pane->send = send;
        pane->chosen.clear();
        pane->contextResult = nullptr;
        // By the caller: Alpha only (the chain's Beta is not asked). By the chain: Beta only.
        pane->ready = send ? std::function<void(LMenu&)>() : [](LMenu& m) { m.ItemAt(0)->SetEnabled(true); };
        // Whatever was enabled before is reset: only the readying counts.
        menu.EnableAllItems();
        testsupport::RunLater probe(0.02, [&] {
            Key(kDown);
            Key("\r");
        });
        screens.Backend().Inject(HeadlessBackend::MouseEvent(EventType::kRightMouseDown, Native(), {50, 50}));
        testsupport::SendQueuedEvents();
        ASSERT_TRUE(probe.Ran());
        ASSERT_NE(pane->contextResult, nullptr);
        EXPECT_STREQ(pane->contextResult->GetFirstCommand().CStr(), send ? "Beta" : "Alpha");
        // Without send the choice comes back only as PopUp's result, and the pane receives no
        // message.
        EXPECT_EQ(pane->chosen, send ? std::vector<std::string>{"Beta"} : std::vector<std::string>{});
        EXPECT_FALSE(menu.ItemAt(send ? 0 : 1)->IsEnabled()) << "an item nobody readied was enabled";
    }
    EXPECT_FALSE(guard.Fired());
    // Popping up a menu must leave the loop's bar as the main one.
    EXPECT_EQ(LMenuBar::Main(), loop->MenuBar());
}

// A timer of the nested loop destroys the owner pane: the choice is answered, nothing is sent to it.
TEST_F(MenuStripTest, AContextMenuWhoseOwnerDiesSendsNothing) {
    LMenu menu(nullptr, LString("Context"));
    auto* item = new LMenuItem(&menu);
    item->SetCommand("Alpha");
    item->SetTexts(LString("Alpha"));
    menu.AppendItem(item);
    pane->context = &menu;
    pane->send = true;
    // The menu is readied by the chain while the pane is still alive, so Alpha is already enabled
    // when the probe deletes the pane.
    pane->enable = {"Alpha"};
    LMenuItem* answer = nullptr;
    pane->contextAnswer = &answer;
    testsupport::NestedLoopGuard guard;
    testsupport::RunLater probe(0.02, [&] {
        // Pane::Handle is still on the stack here, waiting in PopUp. The keys that follow make the
        // choice after its owner has gone.
        delete pane;
        pane = nullptr;
        Key(kDown);
        Key("\r");
    });
    screens.Backend().Inject(HeadlessBackend::MouseEvent(EventType::kRightMouseDown, Native(), {50, 50}));
    testsupport::SendQueuedEvents();
    ASSERT_TRUE(probe.Ran());
    // The item belongs to a menu local to this test, so it outlives the pane and can still be
    // returned as the answer.
    EXPECT_EQ(answer, item);
    EXPECT_FALSE(guard.Fired());
}

}  // namespace
