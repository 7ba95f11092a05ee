/*
 * Runs a list window of MIDI sources against a virtual MIDI system and checks that its rows, check
 * boxes, state texts and received messages agree. The manager and the window are built on the same
 * preference table: the manager keeps sources, use and state in it, and the list shows them.
 * Sources added or removed later reach the rows when the run loop turns, so the tests call Turn
 * before they expect a changed list. A second fixture puts the window on the headless screen and
 * presses the box with mouse events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/ObjC/AppDelegate.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Orbilume/CSources/Midi/CMidiInManager.h"
#include "Orbilume/CSources/MidiUI/CMidiInCell.h"
#include "Orbilume/CSources/MidiUI/CMultiMidiInStates.h"
#include "Orbilume/CSources/MidiUI/CMultiMidiInWin.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Control.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/MIDI/MidiPacketList.h"
#include "Platform/MIDI/virtual/VirtualMidiSystem.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

using plat::headless::HeadlessBackend;

const bool kCMultiMidiInWinFontsPinned = testsupport::PinFontsToDejaVu();

using testsupport::Str;

// Counts the messages the manager passes on. Both methods lock the mutex, so the count stays right
// if delivery runs on another thread than the test. The inbox must outlive the manager, which
// holds its address.
struct Inbox {
    std::mutex mutex;
    int count = 0;
    static void Receive(void* context, const MidiInMessage*) {
        auto* self = static_cast<Inbox*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->count;
    }
    // Reading also sets the count back to zero, so the next call tells of the messages since this
    // one.
    int Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(count, 0);
    }
};

class MidiInWinTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the system moves into the client; it stays good just as long
    // as the client keeps the system.
    MidiInWinTest() {
        auto system = std::make_unique<plat::VirtualMidiSystem>();
        midi = system.get();
        client = std::make_unique<CMidiClient>("orbilume", std::move(system));
    }
    // Users go before what they use: the window, then the manager, which was given the client's
    // raw pointer and the inbox's address, then the client.
    ~MidiInWinTest() override {
        win.reset();
        manager.reset();
        client.reset();
    }
    CRecordRef Table() { return CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefMidiTable).record); }
    CRecordRef Enabled() { return CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefMidiIn).record); }
    // Sources that exist by now have their rows at once; later ones need Turn. The layout comes
    // last because it works from the bounds.
    void Start() {
        manager = std::make_unique<CMidiInManager>(client.get(), Table(), Enabled(), &inbox, Inbox::Receive);
        win = std::make_unique<CMultiMidiInWin>(&log, &owner, Table());
        // Shown as in its window, so that cells get live panes.
        win->ChangeState(LPane::kChainShow);
        win->ChangeState(LPane::kChainEnable);
        win->SetBounds({0, 0, 480, 200});
        win->UpdateLayout();
    }
    // Three passes without waiting: work that one pass queues for the main loop can still run in
    // the next.
    void Turn() {
        for (int i = 0; i < 3; ++i) plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    }
    // The cell of a row, given a live pane.
    CMidiInCell* Cell(int32_t row) {
        // The reference ends with this call, so fetch the cell again once the table may have
        // changed. The cast is unchecked and relies on the list building its panes as CMidiInCell.
        CCellRef ref(win->List(), {0, row}, false);
        return static_cast<CMidiInCell*>(ref.Pane());
    }
    // Each row of the list as its cell shows it: "name on|off state".
    std::vector<std::string> Shown() {
        // An entry such as "Pads Port 1 on Connected" is read from the cell's controls, not from
        // the table, so it also proves that the cell was refreshed.
        std::vector<std::string> out;
        for (int32_t r = 0; r < win->List()->Rows(); ++r) {
            CMidiInCell* c = Cell(r);
            out.push_back(Str(c->NameText()->Text()) + (c->UseBox()->GetValue() ? " on " : " off ") +
                          Str(c->StateText()->Text()));
        }
        return out;
    }
    void Click(int32_t row, bool on) {
        CMidiInCell* c = Cell(row);
        c->UseBox()->SetValue(on ? 1 : 0);
        LHandler::Dispatch(LMessage(LStdCheck_Change, c->UseBox(), c));
    }

    BundleResources resources;
    CAppPrefs prefs;
    plat::VirtualMidiSystem* midi = nullptr;
    std::unique_ptr<CMidiClient> client;
    Inbox inbox;
    std::unique_ptr<CMidiInManager> manager;
    MessageLog log;
    FakeOwner owner{&log, {0, 0, 600, 400}};
    std::unique_ptr<CMultiMidiInWin> win;
};

TEST_F(MidiInWinTest, BuildsFromItsResources) {
    ASSERT_TRUE(resources.Ok());
    midi->AddSource("Port 1", "Keys", "Main");
    Start();
    EXPECT_TRUE(win->HasLayout());
    EXPECT_EQ(win->List()->Bounds(), (CLRect{8, 8, 472, 170}));
    // Under the list, one line: what MIDI was or may have been lost, in the resources' words.
    EXPECT_EQ(win->HealthText()->Bounds().top, 176);
    EXPECT_EQ(win->HealthText()->Bounds().bottom, 192);
    EXPECT_EQ(Str(win->HealthText()->Text()), "No MIDI lost");
    // The words differ from those in the resources, so a result shows which pattern was used. A #
    // is replaced by the count.
    const CMultiMidiInWin::HealthTexts words{"None", "Held up # times", "Gone", "# lost"};
    struct Case {
        uint32_t missed, possible, lost;
        bool gone;
        const char* text;
    } cases[] = {
        {0, 0, 0, false, "None"},
        {10817, 0, 0, false, "None"},  // cycles missed while no MIDI came in lost nothing
        {12, 1, 0, false, "Held up 1 times"},
        {12, 2, 3, false, "3 lost; Held up 2 times"},
        {0, 0, 3, false, "3 lost"},
        {12, 2, 3, true, "Gone"},
    };
    // Lost events come first and possible losses second, joined by "; ": 3 and 2 give "3 lost;
    // Held up 2 times". The lost flag replaces both, and the number of missed cycles does not
    // appear in the text.
    for (const Case& c : cases) {
        plat::MidiHealth health;
        health.missedCycles = c.missed;
        health.possibleLosses = c.possible;
        health.lostEvents = c.lost;
        health.lost = c.gone;
        EXPECT_EQ(CMultiMidiInWin::HealthText(health, words), c.text);
    }
    EXPECT_EQ(win->List()->Columns(), 1);
    EXPECT_EQ(win->List()->Rows(), 1);
    // The index is the state kept in the table, where 1 means connected; an index without a text,
    // such as -1, gives an empty one.
    EXPECT_EQ(Str(win->List()->StateText(0)), "Off");
    EXPECT_EQ(Str(win->List()->StateText(1)), "Connected");
    EXPECT_EQ(Str(win->List()->StateText(2)), "Not available");
    EXPECT_EQ(Str(win->List()->StateText(-1)), "");
    // A cell lays out its check box, the name and the state text in a row.
    CMidiInCell* c = Cell(0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->HasLayout());
    EXPECT_EQ(win->List()->CellWidth(), win->List()->Bounds().Width());
    const CLRect box = c->UseBox()->Bounds(), name = c->NameText()->Bounds(),
                 state = c->StateText()->Bounds();
    EXPECT_LE(box.right, name.left);
    EXPECT_LE(name.right, state.left);
    EXPECT_LE(state.right, c->Bounds().right);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Keys Main Port 1 off Off"});
}

TEST_F(MidiInWinTest, RowsFollowTheSourcesAndTheCheckBoxSwitchesUse) {
    ASSERT_TRUE(resources.Ok());
    Start();
    EXPECT_EQ(win->List()->Rows(), 0);
    const auto keys = midi->AddSource("Port 1", "Keys", "Main");
    const auto pads = midi->AddSource("Port 1", "Pads", "");
    Turn();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Keys Main Port 1 off Off", "Pads Port 1 off Off"}));

    // The check box turns "use" on: the manager connects, the cell shows it.
    Click(1, true);
    EXPECT_TRUE(manager->Table().GetUse(1));
    EXPECT_EQ(manager->Table().GetStat(1), 1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Keys Main Port 1 off Off", "Pads Port 1 on Connected"}));
    // The enabled set is keyed by the name the row shows, so the choice can be matched to the
    // source later.
    EXPECT_GE(CParamSet::Find(Enabled(), LString("Pads Port 1")), 0);
    // Both sources send the same note, but just row 1 is in use, so exactly one message may
    // arrive. Flush comes before the count so that nothing is still under way.
    ASSERT_TRUE(midi->Send(pads, plat::MakeMidiPacketList({{0x90, 0x3C, 0x64}})));
    ASSERT_TRUE(midi->Send(keys, plat::MakeMidiPacketList({{0x90, 0x3C, 0x64}})));
    midi->Flush();
    EXPECT_EQ(inbox.Take(), 1);

    // Off again.
    Click(1, false);
    EXPECT_FALSE(manager->Table().GetUse(1));
    EXPECT_EQ(Shown()[1], "Pads Port 1 off Off");

    // A vanished source loses its row; "use" on a row whose source went gives the failed state.
    midi->RemoveSource(keys);
    Turn();
    EXPECT_EQ(Shown(), std::vector<std::string>{"Pads Port 1 off Off"});
    midi->RemoveSource(pads);  // not yet refreshed: the row stays
    // With keys gone, pads has moved up from row 1 to row 0. Its source no longer exists, so
    // connecting fails, and the row says so until the next refresh drops it.
    Click(0, true);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Pads Port 1 on Not available"});
    Turn();
    EXPECT_EQ(win->List()->Rows(), 0);
}

TEST_F(MidiInWinTest, AnEnabledSourceShowsConnectedWhenItComes) {
    ASSERT_TRUE(resources.Ok());
    midi->AddSource("First");
    Start();
    // The name is stored as enabled while no such source exists; it takes effect when the source
    // turns up, without a click.
    CParamSet::SetString(Enabled(), nullptr, LString("Later"), LString("1"));
    EXPECT_EQ(Shown(), std::vector<std::string>{"First off Off"});
    midi->AddSource("Later");
    Turn();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"First off Off", "Later on Connected"}));
}

TEST_F(MidiInWinTest, SizeLimitsComeFromTheLayoutAndTheCloseBoxOnlyHides) {
    ASSERT_TRUE(resources.Ok());
    Start();
    LPanePort port(win.get());
    LDrawContext ctx(port);
    EXPECT_GE(win->PreferredWidth(ctx, 0), 8 + 320 + 8);
    EXPECT_GE(win->PreferredHeight(ctx, 0), 8 + 4 * 24 + 8);
    // The close box only hides the window: the close never reaches the application.
    LHandler::Dispatch(LMessage(LFrame_Close, win.get(), win.get()));
    EXPECT_EQ(std::count(log.ids.begin(), log.ids.end(), std::string("LFrame_Close")), 0);
}

// The window shown on the headless backend; the check box pressed with the mouse as the framework
// delivers it, its face read back as pixels.
class MidiInWinShownTest : public MidiInWinTest {
protected:
    // Ends these requests of the window here with an empty reply; other messages take the usual
    // path through LHandler.
    struct Root : LHandler {
        LMessage Handle(const LMessage& msg) override {
            for (const char* id : {"LPane_Defer", "LPane_ReqFocus", "LFrame_Place", "LFrame_Activate",
                                   "LFrame_Deactivate", "LPane_ReqCapture"})
                if (msg.Is(id)) return LMessage();
            return LHandler::Handle(msg);
        }
    };
    MidiInWinShownTest() {
        plat::Application::Shared()->SetDelegate(&delegate);
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        plat::Application::Shared()->Activate();  // a button tracks only in the active application
    }
    // The window goes first because it points at root, a member of this class that is gone before
    // the base destructor runs. The delegate is a member too and is unset for the same reason;
    // leftover events are dropped so that they do not reach the next test.
    ~MidiInWinShownTest() override {
        win.reset();
        plat::Application::Shared()->SetDelegate(nullptr);
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
    // Like Start, but with a native window of the same 480 by 200 size under root, which Press
    // needs for its mouse events.
    void Show() {
        manager = std::make_unique<CMidiInManager>(client.get(), Table(), Enabled(), &inbox, Inbox::Receive);
        win = std::make_unique<CMultiMidiInWin>(&root, nullptr, Table(),
                                                LFrameSpec(1, CMacWindowKindH(new CMacWinKind(6))));
        win->SetWindowFrame({100, 100, 580, 300});
        LHandler::Dispatch(LMessage(LWindow_Place, win->Window(), win.get()));
        win->ShowWindow();
        win->Window()->NativeWindow()->MakeKeyAndOrderFront();
    }
    // Dark pixels of the check box's face.
    static plat::Ref<plat::BitmapImage> Face(LStdCheck* box) {
        return box->Control()->CacheDisplayInRect(box->Control()->Bounds());
    }
    // Pixels that differ between two faces of one size (-1: not comparable).
    static int ChangedPixels(const plat::BitmapImage* a, const plat::BitmapImage* b) {
        if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height()) return -1;
        int n = 0;
        // The mask leaves out the top byte, so pixels are compared by their lower 24 bits.
        for (int32_t y = 0; y < a->Height(); ++y)
            for (int32_t x = 0; x < a->Width(); ++x)
                n += (a->PixelAt(x, y) & 0xFFFFFF) != (b->PixelAt(x, y) & 0xFFFFFF);
        return n;
    }
    void Press(LStdCheck* box) {
        plat::Window* w = win->Window()->NativeWindow();
        const plat::Rect r = box->Control()->Frame();
        // The point lies 6 in from the control's left edge at mid height. It is in the parent's
        // coordinates, hence the conversion to the window's content.
        plat::Point at{r.x + 6, r.y + r.height / 2};
        if (plat::View* parent = box->Control()->Superview()) at = parent->ConvertToContent(at);
        testsupport::NestedLoopGuard guard;
        // The release is queued before the press is handled, since the press tracks the mouse in a
        // loop of its own and would otherwise wait for a release that nobody sends. The guard
        // tells whether such a loop got stuck.
        screens.Backend().Inject(HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseUp, w, at));
        const plat::Event press = HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDown, w, at);
        const plat::Point screen = w->ConvertToScreen(press.location);
        mouse.Fill(press, {int32_t(screen.x), int32_t(screen.y)});
        LHandler::Dispatch(LMessage(LMouse_Click, &mouse, box));
        EXPECT_FALSE(guard.Fired());
    }

    testsupport::HeadlessScreens screens;
    CMacWindowMgr mgr;
    AppDelegate delegate{nullptr, nullptr};
    LMouse mouse;
    LKeyboard keyboard;
    Root root;
};

TEST_F(MidiInWinShownTest, PressingTheCheckBoxSwitchesUseAndShowsTheMark) {
    ASSERT_TRUE(resources.Ok());
    midi->AddSource("Port 1", "Keys", "Main");
    Show();
    ASSERT_EQ(win->List()->Rows(), 1);
    CMidiInCell* cell = Cell(0);
    ASSERT_NE(cell, nullptr);
    LStdCheck* box = cell->UseBox();
    ASSERT_NE(box->Control(), nullptr);
    const plat::Ref<plat::BitmapImage> before = Face(box);
    ASSERT_TRUE(before);
    Press(box);
    EXPECT_TRUE(manager->Table().GetUse(0));
    EXPECT_EQ(manager->Table().GetStat(0), 1);
    EXPECT_GE(CParamSet::Find(Enabled(), LString("Keys Main Port 1")), 0);
    // The cell rebound from the table still shows the mark.
    cell = Cell(0);
    EXPECT_TRUE(cell->UseBox()->GetValue());
    EXPECT_EQ(Str(cell->StateText()->Text()), "Connected");
    // The face with the mark differs from the empty one over more than its edge.
    const plat::Ref<plat::BitmapImage> after = Face(cell->UseBox());
    // Faces of unlike size give -1 and so fail here as well.
    EXPECT_GT(ChangedPixels(before.get(), after.get()), 20);
}

}  // namespace
