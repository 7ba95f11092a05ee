/*
 * Checks the Art-Net, sACN and signal timing dialogs headlessly: layout, knob ranges, address
 * arithmetic, and live editing of the timing. The timing dialog works on a parameter set in the
 * fixture's record. A committed knob is written there as an offset from the knob's minimum and
 * sent to a timing target, and changes made to the set elsewhere come back to the knobs. The
 * target is a vector in most timing tests; the last test uses a simulated USB device instead.
 * Modal tests inject a key and then run the dialog until it has a result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Common/ObjC/AppDelegate.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextBox.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoManager.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxSettingsDlg.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/USB/sim/SimDmxInterface.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/fixtures/ParamTestTypes.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/loops/UsbDmxTestLoop.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using plat::headless::HeadlessBackend;

using testsupport::Str;

struct Timing {
    uint32_t brk, mab, mbs;
    bool operator==(const Timing&) const = default;
};

// Timing target that appends each call to the vector passed as context, so tests can check both
// the values and how often they were sent.
void Record(void* context, uint32_t brk, uint32_t mab, uint32_t mbs) {
    static_cast<std::vector<Timing>*>(context)->push_back({brk, mab, mbs});
}

class DmxDialogTest : public dialogtest::HeadlessDialogTest {
protected:
    DmxDialogTest() { holder = std::make_unique<CRecordHolder>(CRecord::New(&ptest::gHolderType)); }
    ~DmxDialogTest() override { holder.reset(); }
    // Refers to the slot inside the holder's root record, so the holder must outlive the dialogs
    // that use the set.
    CRecordRef Set() { return CRecordRef(&holder->Root()->Slot(ptest::kSets).record); }
    std::string Value(const char* key) {
        LString v;
        return CParamSet::Find(Set(), LString(key), &v) >= 0 ? Str(v) : "<none>";
    }
    // A knob committed with a value, as the knob reports it to its dialog.
    static void Commit(CDmxSettingsDlg& d, uint32_t n, int32_t value) {
        // The value goes in before the message, so the knob already holds it when the dialog
        // handles the commit.
        d.KnobPane(n)->SetValue(float(value));
        LHandler::Dispatch(LMessage(CNumVol_Fix, d.KnobPane(n), &d));
    }
    // At its preferred size every pane lies inside the dialog, no two overlap, and each knob sits
    // right of its label.
    static void ExpectTidy(CDmxSettingsDlg& d) {
        std::vector<LPane*> panes = {d.OkButton(), d.CancelButton()};
        for (uint32_t n = 0; n < d.KnobCount(); ++n) {
            panes.push_back(d.Label(n));
            panes.push_back(d.KnobPane(n));
        }
        HeadlessDialogTest::ExpectTidy(d, panes);
        for (uint32_t n = 0; n < d.KnobCount(); ++n)
            EXPECT_GE(d.KnobPane(n)->Bounds().left, d.Label(n)->Bounds().right) << n;
        // The window manager draws the title beside its buttons (about 100 points): the dialog is
        // wide enough for both, so the title is not cut.
        LTextBox title;
        title.SetText(LString(d.Window()->NativeWindow()->Title().c_str()));
        // Allows the title's own width plus 100 points for the window buttons.
        EXPECT_GE(d.Bounds().Width(), title.Width() + 100) << d.Window()->NativeWindow()->Title();
    }

    std::unique_ptr<CRecordHolder> holder;
};

// The timing ranges all span 255 steps, since each knob shows a stored byte plus its minimum:
// Break is 92 to 347 and MAB 12 to 267.
TEST_F(DmxDialogTest, TheThreeDialogsBuildFromTheirResources) {
    ASSERT_TRUE(resources.Ok());
    CArtNetDlg art(&root, nullptr);
    CSAcnDlg sacn(&root, nullptr);
    CSigParamDlg sig(&root, nullptr, Set());
    const struct {
        CDmxSettingsDlg* dialog;
        std::vector<std::string> labels;
        std::vector<std::tuple<float, float>> ranges;
    } cases[] = {
        {&art, {"Net:", "Sub-Net:", "Universe:"}, {{0, 127}, {0, 15}, {0, 15}}},
        {&sacn, {"Universe:"}, {{1, 63999}}},
        {&sig, {"Break (us):", "MAB (us):", "MBS (us):"}, {{92, 347}, {12, 267}, {0, 255}}},
    };
    for (const auto& c : cases) {
        CDmxSettingsDlg& d = *c.dialog;
        SCOPED_TRACE(c.labels[0]);
        EXPECT_TRUE(d.HasLayout());
        EXPECT_EQ(Str(d.OkButton()->GetTitle()), "OK");
        EXPECT_EQ(Str(d.CancelButton()->GetTitle()), "Cancel");
        EXPECT_EQ(d.DefaultButton(), d.OkButton());
        // The qualified call reaches the base class's cancel button, which must be the same pane
        // the settings dialog returns.
        EXPECT_EQ(d.LDialog::CancelButton(), d.CancelButton());
        ASSERT_EQ(d.KnobCount(), c.labels.size());
        for (uint32_t n = 0; n < d.KnobCount(); ++n) {
            EXPECT_EQ(Str(d.Label(n)->Text()), c.labels[n]);
            EXPECT_EQ(d.KnobPane(n)->Minimum(), std::get<0>(c.ranges[n]));
            EXPECT_EQ(d.KnobPane(n)->Maximum(), std::get<1>(c.ranges[n]));
            EXPECT_EQ(d.KnobPane(n)->Step(), 1.0f);
        }
        ExpectTidy(d);
    }
}

// Values at a limit and just past it: 127 stays 127 for Net, 128 becomes 127 and -1 becomes 0. The
// sACN and timing minimums are not all zero, so 0 becomes 1 for the sACN universe and 91 becomes
// 92 for Break.
TEST_F(DmxDialogTest, KnobsClampToTheirRanges) {
    CArtNetDlg art(&root, nullptr);
    CSAcnDlg sacn(&root, nullptr);
    CSigParamDlg sig(&root, nullptr, Set());
    const struct {
        CDmxSettingsDlg* dialog;
        uint32_t knob;
        int32_t in, out;
    } cases[] = {
        {&art, 0, 127, 127},  {&art, 0, 128, 127}, {&art, 0, -1, 0},         {&art, 1, 16, 15},
        {&art, 2, 99, 15},    {&sacn, 0, 0, 1},    {&sacn, 0, 63999, 63999}, {&sacn, 0, 64000, 63999},
        {&sacn, 0, 300, 300}, {&sig, 0, 91, 92},   {&sig, 0, 348, 347},      {&sig, 1, 0, 12},
        {&sig, 1, 268, 267},  {&sig, 2, -5, 0},    {&sig, 2, 256, 255},
    };
    for (const auto& c : cases) {
        c.dialog->SetKnob(c.knob, c.in);
        EXPECT_EQ(c.dialog->Knob(c.knob), c.out) << c.knob << " " << c.in;
    }
    // What was typed but not yet entered reads clamped too.
    sacn.KnobPane(0)->SetText(LString("99999"));
    EXPECT_EQ(sacn.Knob(0), 63999);
    sacn.KnobPane(0)->SetText(LString("-3"));
    EXPECT_EQ(sacn.Knob(0), 1);
}

TEST_F(DmxDialogTest, ArtNetAddressAndTheWholeSAcnUniverse) {
    CArtNetDlg art(&root, nullptr);
    art.SetKnob(CArtNetDlg::kNet, 1);
    art.SetKnob(CArtNetDlg::kSubNet, 2);
    art.SetKnob(CArtNetDlg::kUniverse, 3);
    // Sub-Net fills the high four bits and Universe the low four: 2 and 3 give 0x23. Net goes
    // above them, so Net 1 makes the port address 0x0123.
    EXPECT_EQ(art.SubUni(), 0x23);
    EXPECT_EQ(art.PortAddress(), 0x0123);
    // The same split in reverse: 0xFE separates into Sub-Net 15 and Universe 14, and Net 127 gives
    // 0x7FFE.
    art.SetAddress(127, 0xFE);
    EXPECT_EQ(art.Knob(CArtNetDlg::kSubNet), 15);
    EXPECT_EQ(art.Knob(CArtNetDlg::kUniverse), 14);
    EXPECT_EQ(art.PortAddress(), 0x7FFE);

    CSAcnDlg sacn(&root, nullptr);
    sacn.SetUniverse(63999);
    EXPECT_EQ(sacn.Universe(), 63999);
    // A huge unsigned value must end at the upper limit. Read as a signed 32-bit number it would
    // be -1 and end at 1 instead.
    sacn.SetUniverse(0xFFFFFFFFu);
    EXPECT_EQ(sacn.Universe(), 63999);
}

// The Art-Net dialog names a sender the input ignores, under its knobs, while its source says so, and
// clears the line when that ends; the longest such line fits the dialog.
TEST_F(DmxDialogTest, TheArtNetDialogNamesAnIgnoredSenderWhileItIsIgnored) {
    ASSERT_TRUE(resources.Ok());
    CArtNetDlg art(&root, nullptr);
    struct Source {
        bool refusing = true;
        // Returns false when nobody is being refused and leaves the outputs alone; otherwise it
        // fills in the sender and the universe.
        static bool Ask(void* self, std::string* sender, uint16_t* universe) {
            if (!static_cast<Source*>(self)->refusing) return false;
            *sender = "127.0.0.2";
            *universe = 0;
            return true;
        }
    } source;
    EXPECT_EQ(Str(art.RefusalLine()->Text()), "");
    // The source is asked as soon as it is set, so the line appears without a separate poll.
    art.WatchRefusals(&source, &Source::Ask);
    EXPECT_EQ(Str(art.RefusalLine()->Text()), "Ignoring 127.0.0.2: another sender holds universe 0");
    source.refusing = false;
    // The dialog learns that the refusal has ended by asking again; here the test makes that poll
    // itself.
    art.PollRefusal();
    EXPECT_EQ(Str(art.RefusalLine()->Text()), "");

    // Sets the line directly with the longest dotted address and the highest 15-bit port address,
    // 127 * 256 + 255 = 32767.
    art.ShowRefusal("255.255.255.255", 32767);
    const std::string longest = Str(art.RefusalLine()->Text());
    EXPECT_EQ(longest, "Ignoring 255.255.255.255: another sender holds universe 32767");
    std::vector<LPane*> panes = {art.OkButton(), art.CancelButton(), art.RefusalLine()};
    for (uint32_t n = 0; n < art.KnobCount(); ++n) {
        panes.push_back(art.Label(n));
        panes.push_back(art.KnobPane(n));
    }
    HeadlessDialogTest::ExpectTidy(art, panes);
    // Wrapped, the line takes two lines at most.
    LTextBox line;
    line.SetText(LString(longest.c_str()));
    // Two lines must hold the whole text with 40 points to spare, as wrapping at a word leaves
    // part of the first line empty.
    EXPECT_GE(2 * art.RefusalLine()->Bounds().Width(), line.Width() + 40);
    EXPECT_GE(art.RefusalLine()->Bounds().Height(), 2 * art.Label(0)->Bounds().Height());
    // Removing the source clears the line. It also ends the dialog's use of source, which is
    // declared after art and so destroyed before it.
    art.WatchRefusals(nullptr, nullptr);
    EXPECT_EQ(Str(art.RefusalLine()->Text()), "");
}

TEST_F(DmxDialogTest, TheSAcnDialogOffersTheInterfacesAndSaysThePort) {
    ASSERT_TRUE(resources.Ok());
    CSAcnDlg sacn(&root, nullptr);
    EXPECT_EQ(Str(sacn.InterfaceLabel()->Text()), "Interface (UDP 5568):");
    struct Case {
        std::string chosen;
        // Items 0 and 1 are fixed, the machine's interfaces follow from 2, and a chosen name not
        // among them is added last. With two interfaces "gone0" therefore becomes item 4.
        int shown;  // the popup's item
    } cases[] = {{"", 0}, {"all", 1}, {"lo", 2}, {"eth1", 3}, {"gone0", 4}};
    for (const Case& c : cases) {
        sacn.SetInterfaces({"lo", "eth1"}, c.chosen);
        EXPECT_EQ(sacn.InterfacePopup()->GetValue(), c.shown) << c.chosen;
        EXPECT_EQ(sacn.Interface(), c.chosen);
    }
    // An interface that went away stays a choice of its own after the machine's.
    EXPECT_EQ(sacn.InterfacePopup()->Count(), 5);
    EXPECT_EQ(Str(sacn.InterfacePopup()->ItemTitle(0)), "Default (the system's choice)");
    EXPECT_EQ(Str(sacn.InterfacePopup()->ItemTitle(1)), "All interfaces");
    EXPECT_EQ(Str(sacn.InterfacePopup()->ItemTitle(4)), "gone0");
    // Choosing an item by position must give back the interface's name, not its title or index.
    sacn.InterfacePopup()->SetValue(3);
    EXPECT_EQ(sacn.Interface(), "eth1");
    HeadlessDialogTest::ExpectTidy(sacn, {sacn.OkButton(), sacn.CancelButton(), sacn.Label(0),
                                          sacn.KnobPane(0), sacn.InterfaceLabel(), sacn.InterfacePopup()});
    EXPECT_GE(sacn.InterfacePopup()->Bounds().left, sacn.InterfaceLabel()->Bounds().right);
    EXPECT_GE(sacn.InterfacePopup()->Bounds().top, sacn.KnobPane(0)->Bounds().bottom);
}

// Stored and sent values are offsets from the knob's minimum: Break 100 is stored as 100 - 92 = 8,
// and MAB 267 as 267 - 12 = 255. In the other direction a stored 40 shows as 132.
TEST_F(DmxDialogTest, TimingIsEditedLiveAndFollowsTheSet) {
    std::vector<Timing> sent;
    CSigParamDlg sig(&root, nullptr, Set());
    sig.SetTimingTarget(&sent, Record);
    // An empty set shows the defaults.
    EXPECT_EQ(sig.Knob(CSigParamDlg::kBreak), 176);
    EXPECT_EQ(sig.Knob(CSigParamDlg::kMab), 12);
    EXPECT_EQ(sig.Knob(CSigParamDlg::kMbs), 0);

    Commit(sig, CSigParamDlg::kBreak, 100);
    EXPECT_EQ(Value("break"), "8");
    Commit(sig, CSigParamDlg::kMab, 267);
    EXPECT_EQ(Value("mab"), "255");
    Commit(sig, CSigParamDlg::kMbs, 3);
    EXPECT_EQ(Value("mbs"), "3");
    // Each commit sends all three values, not just the changed one. MAB not yet stored counts as
    // its default 12, which is offset 0.
    EXPECT_EQ(sent, (std::vector<Timing>{{8, 0, 0}, {8, 255, 0}, {8, 255, 3}}));

    // Changed elsewhere: the knobs follow and the interface is told.
    CParamSet::PutIntAt(Set(), LString("break"), 40);
    EXPECT_EQ(sig.Knob(CSigParamDlg::kBreak), 132);
    EXPECT_EQ(sent.back(), (Timing{40, 255, 3}));
    // Stored values outside a byte are shown and sent clamped.
    CParamSet::PutIntAt(Set(), LString("mbs"), 9999);
    EXPECT_EQ(sig.Knob(CSigParamDlg::kMbs), 255);
    EXPECT_EQ(sent.back(), (Timing{40, 255, 255}));
    // Another key of the set does not count as timing, but does not hurt either.
    CParamSet::PutIntAt(Set(), LString("other"), 1);
    EXPECT_EQ(Value("other"), "1");
}

// The set outlives the dialog, so a listener left behind would be called on a destroyed object. An
// empty vector shows that neither building the dialog nor the later change sent anything.
TEST_F(DmxDialogTest, DestroyedDialogStopsListening) {
    std::vector<Timing> sent;
    {
        CSigParamDlg sig(&root, nullptr, Set());
        sig.SetTimingTarget(&sent, Record);
    }
    CParamSet::PutIntAt(Set(), LString("break"), 1);
    EXPECT_TRUE(sent.empty());
}

TEST_F(DmxDialogTest, ReturnKeepsTheLiveEditsAndCancelRestoresThem) {
    ASSERT_TRUE(resources.Ok());
    // Stored before the dialog opens, so its Break knob starts at 112 instead of the default.
    CParamSet::PutIntAt(Set(), LString("break"), 20);
    std::vector<Timing> sent;

    auto* ok = new CSigParamDlg(&root, nullptr, Set(), ModalSpec());
    ok->SetTimingTarget(&sent, Record);
    Show(ok);
    Commit(*ok, CSigParamDlg::kBreak, 150);
    {
        testsupport::NestedLoopGuard guard;
        // The key is injected first because RunUntilResult does not return until the dialog has a
        // result: 1 for Return, 2 for Escape.
        Inject(ok, "\r");
        EXPECT_EQ(ok->RunUntilResult(), 1u);
        // The loop must have ended through the key, not through the guard.
        EXPECT_FALSE(guard.Fired());
    }
    delete ok;
    EXPECT_EQ(Value("break"), "58");
    EXPECT_EQ(sent.back(), (Timing{58, 0, 0}));

    auto* cancel = new CSigParamDlg(&root, nullptr, Set(), ModalSpec());
    cancel->SetTimingTarget(&sent, Record);
    Show(cancel);
    // These edits are live: 300 - 92 = 208 and 20 - 12 = 8 have reached the set and the target
    // before the dialog is cancelled.
    Commit(*cancel, CSigParamDlg::kBreak, 300);
    Commit(*cancel, CSigParamDlg::kMab, 20);
    EXPECT_EQ(sent.back(), (Timing{208, 8, 0}));
    {
        testsupport::NestedLoopGuard guard;
        Inject(cancel, "\x1b");
        EXPECT_EQ(cancel->RunUntilResult(), 2u);
    }
    // The edited value comes back, the key that was absent goes again, and the interface is told.
    EXPECT_EQ(Value("break"), "58");
    EXPECT_EQ(Value("mab"), "<none>");
    EXPECT_EQ(sent.back(), (Timing{58, 0, 0}));
    // The dialog still exists after its result and its knob shows the restored value, 58 + 92 =
    // 150. The test deletes it afterwards.
    EXPECT_EQ(cancel->Knob(CSigParamDlg::kBreak), 150);
    delete cancel;

    // A dialog without a parameter set ends on Return with the same result.
    auto* art = new CArtNetDlg(&root, nullptr, ModalSpec());
    Show(art);
    {
        testsupport::NestedLoopGuard guard;
        Inject(art, "\r");
        EXPECT_EQ(art->RunUntilResult(), 1u);
    }
    delete art;
}

// Does nothing; it fills the manager's callback argument, as this test does not look at what would
// be written.
void NoWrite(void*, const std::string&, int32_t) {}

// Through the simulated interface: each committed knob reaches the device, and Cancel sends the
// timing the dialog opened with.
TEST_F(DmxDialogTest, LiveTimingReachesTheInterfaceAndCancelSendsTheOldOne) {
    usbdmxtest::TestLoop usbLoop;
    plat::sim::SimUsbHost host;
    plat::Ref<plat::sim::SimDmxInterface> device = plat::sim::SimDmxInterface::Make(2, 3, "A");
    host.Plug(device.get());
    // The manager gets two loops: the test loop for USB and the current thread's run loop, which
    // pump has to turn by hand.
    auto manager =
        std::make_unique<CDmxIoManager>(usbLoop.Loop(), plat::RunLoop::Current(), &NoWrite, nullptr, &host);
    CDmxIO* io = manager->Acquire("A", CDmxIoManager::kOutput);
    ASSERT_NE(io, nullptr);
    // Polls in real time: the fixture's clock stands still, so a timed turn would never end.
    auto pump = [&](size_t n) {
        for (int i = 0; i < 3000 && device->ControlData().size() < n; ++i) {
            plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return device->ControlData().size() >= n;
    };

    auto* sig = new CSigParamDlg(&root, nullptr, Set(), ModalSpec());
    sig->SetTimingTarget(io, &CSigParamDlg::ToInterface);
    Show(sig);
    Commit(*sig, CSigParamDlg::kBreak, 100);
    ASSERT_TRUE(pump(1));
    // The first byte is the Break offset, 100 - 92 = 8.
    EXPECT_EQ(device->ControlData()[0], (std::vector<uint8_t>{8, 0, 0, 0}));
    {
        testsupport::NestedLoopGuard guard;
        Inject(sig, "\x1b");
        EXPECT_EQ(sig->RunUntilResult(), 2u);
    }
    ASSERT_TRUE(pump(2));
    // Cancel sends the Break shown when the dialog opened, the default 176, as 176 - 92 = 84. The
    // set had no such key then, so the key is removed and 84 is not stored.
    EXPECT_EQ(device->ControlData()[1], (std::vector<uint8_t>{84, 0, 0, 0}));
    EXPECT_EQ(Value("break"), "<none>");
    // The dialog goes first because it holds io as its timing target; io is released next, and
    // then the manager that handed it out is destroyed.
    delete sig;
    manager->Release(io, CDmxIoManager::kOutput);
    manager.reset();
}

}  // namespace
