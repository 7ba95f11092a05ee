/*
 * Tests the dimmer window against in-memory documents, in both directions: a record change must
 * show in the controls, and a control's message must end up in the records. The simpler fixture
 * builds the panes with no window of their own, which is enough for the header, the controls and
 * the list. One test lays the panes out at their preferred size to compare column titles with the
 * parts of a row. The other fixture opens a window on the headless backend with a simulated USB
 * bus, for stored placement and for drawn pixels. In both, the window works on pointers to the
 * fixture's documents, so these must outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CUndoQueue.h"
#include "Lib3/LSources/CoreUI/CHeaderFrame.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "Orbilume/CSources/Led/CDIMDefSel.h"
#include "Orbilume/CSources/Led/CDimDeviceList.h"
#include "Orbilume/CSources/Led/CDimLayoutView.h"
#include "Orbilume/CSources/Led/CDimWindow.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoFinder.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/USB/sim/SimDmxInterface.h"
#include "Platform/USB/sim/SimUsbHost.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/fixtures/DimOutputFixture.h"
#include "tests/support/ui/HeadlessDialogTest.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace dimtest;

namespace {

// Runs during static initialisation, before any test starts, because the preferred widths and the
// drawn pixels below depend on which font is used. The value itself is not read.
const bool kCDimWindowFontsPinned = testsupport::PinFontsToDejaVu();

// Stands at the top of the handler chain. The undo queue sees a message first, and an empty
// message is returned when it took it; otherwise the base class handles it. The queue is also what
// a test asks whether an edit left an undo entry.
struct WindowRoot : LHandler {
    CUndoQueue undo{1 << 20};
    LMessage Handle(const LMessage& msg) override {
        if (undo.HandleMessage(msg)) return LMessage();
        return LHandler::Handle(msg);
    }
};

// The window's panes without a window of their own.
struct DimWindowTest : ::testing::Test {
    // The order of these members matters: they are destroyed in reverse, so the window goes first,
    // while the documents and the root handler it points to still exist.
    WindowRoot root;
    Documents docs;
    std::unique_ptr<CDimWindow> window;

    void SetUp() override {
        // An empty device list, so a test that wants rows adds them itself.
        ASSERT_TRUE(docs.Read(DimsXml({})));
        SDimWindowSources sources;
        sources.settingsHolder = &docs.prefs;
        sources.settings = docs.Settings();
        sources.dims = &docs.dims;
        sources.defs = &docs.defs;
        window = std::make_unique<CDimWindow>(&root, nullptr, LFrameSpec::Default(), sources);
    }
    CRecordRef Dims() { return docs.dims.RootRef(); }
};

}  // namespace

TEST(DimWindow, Title) {
    // With no document name the title stands alone, without a dash. With one, the name comes
    // first, followed by a space and a dash directly against the title.
    EXPECT_STREQ(CDimWindow::TitleFor(LString(""), LString("LED Dimmer")).CStr(), "LED Dimmer");
    EXPECT_STREQ(CDimWindow::TitleFor(LString("Stage.dim"), LString("LED Dimmer")).CStr(),
                 "Stage.dim -LED Dimmer");
}

TEST_F(DimWindowTest, HeaderFollowsTheDocumentAndTheSettings) {
    ASSERT_NE(window->View(), nullptr);
    EXPECT_FALSE(window->DivisionKnob()->IsReadOnly());
    // No message is dispatched here: the record change alone must reach the knob. With automatic
    // division on, the user may not turn it.
    Dims().SetByte(nullptr, T::kDimsAutoDivision, 1);
    EXPECT_TRUE(window->DivisionKnob()->IsReadOnly());
    Dims().SetByte(nullptr, T::kDimsAutoDivision, 0);
    EXPECT_FALSE(window->DivisionKnob()->IsReadOnly());
    Dims().SetUInt(nullptr, T::kDimsDivision, 48);
    EXPECT_FLOAT_EQ(window->DivisionKnob()->GetValue(), 48);
    UDimPrefs::SetUse(docs.Settings(), true);
    EXPECT_TRUE(window->OutputCheck()->GetValue());
    UDimPrefs::SetUse(docs.Settings(), false);
    EXPECT_FALSE(window->OutputCheck()->GetValue());
}

TEST_F(DimWindowTest, ControlsWriteTheDocumentAndTheSettings) {
    window->OutputCheck()->SetValue(1);
    // Setting the value changes the control, and the change message is then dispatched by hand in
    // place of a user's click. It is the message that makes the window write the setting.
    window->Dispatch(LMessage(LStdCheck_Change, window->OutputCheck(), window.get()));
    EXPECT_TRUE(UDimPrefs::GetUse(docs.Settings()));
    // The knob writes 'dvsn' directly: no undo entry.
    window->DivisionKnob()->SetValue(120);
    window->Dispatch(LMessage(CNumVol_Fix, window->DivisionKnob(), window.get()));
    EXPECT_EQ(docs.dims.Root()->GetUInt(T::kDimsDivision), 120u);
    window->DivisionKnob()->SetValue(900);  // out of range
    window->Dispatch(LMessage(CNumVol_Fix, window->DivisionKnob(), window.get()));
    // 900 ends up as 500 in the record. The check is on the stored value, so it holds whether the
    // knob or the window applies the limit.
    EXPECT_EQ(docs.dims.Root()->GetUInt(T::kDimsDivision), 500u);
    EXPECT_FALSE(root.undo.CanUndo());
}

TEST_F(DimWindowTest, TheListShowsTheDevices) {
    ASSERT_NE(window->DeviceList(), nullptr);
    EXPECT_EQ(window->DeviceList()->Rows(), 0);
    // Appended after the window was built, so the list has to follow the document by itself;
    // nothing here tells it to reload.
    docs.dims.RootRef().InsertRecord(nullptr, T::kDimsDevices, CRecordRef::kAppend, CRecord::New(T::Didv()));
    EXPECT_EQ(window->DeviceList()->Rows(), 1);
}

// Laid out at its preferred size, a row fits the list's column, and each column title stands over
// its part of the rows in both modes.
TEST(DimWindowLaidOut, ARowFitsTheColumnAndEachTitleStandsOverItsPart) {
    // Must exist before the window is made, since the window takes its layout from the resources;
    // the check for a layout below fails early if they were not found.
    BundleResources resources;
    ASSERT_TRUE(resources.Ok());
    WindowRoot root;
    Documents docs;
    ASSERT_TRUE(docs.Read(DimsXml({{}})));
    SDimWindowSources sources;
    sources.settingsHolder = &docs.prefs;
    sources.settings = docs.Settings();
    sources.dims = &docs.dims;
    sources.defs = &docs.defs;
    auto window = std::make_unique<CDimWindow>(&root, nullptr, LFrameSpec::Default(), sources);
    ASSERT_TRUE(window->HasLayout());
    int32_t width = 0, height = 0;
    {
        // Measuring text needs a drawing context. The scope ends both the port and the context
        // before the bounds are changed.
        LPanePort port(window.get());
        LDrawContext ctx(port);
        width = window->PreferredWidth(ctx, 0);
        height = window->PreferredHeight(ctx, 0);
    }
    ASSERT_GT(width, 0);
    window->SetBounds({0, 0, width, height});
    // The positions compared below are valid only after this pass has placed the panes within the
    // new bounds.
    window->UpdateLayout();
    CDimDeviceList* list = window->DeviceList();
    auto* cell = static_cast<CDimDeviceCell*>(list->GetPrototypeCell());
    ASSERT_NE(cell, nullptr);
    {
        LPanePort port(cell);
        LDrawContext ctx(port);
        EXPECT_GE(list->CellRect({0, 0}).Width(), cell->PreferredWidth(ctx, 0));
    }
    // The list's right edge, moved into window coordinates, may touch the window's edge but not
    // pass it.
    EXPECT_LE(list->GetOriginIn(nullptr).x + list->Bounds().Width(), window->Bounds().right);

    CHeaderFrame* header = window->ColumnHeader();
    // A pane's bounds are relative to its owner, so the owner's origin is added to get window
    // coordinates. Only then can a header title and a knob inside a list cell be compared: an
    // owner at 10 with a pane starting at 5 gives 15.
    auto left = [](const LPane* p) { return p->Owner()->GetOriginIn(nullptr).x + p->Bounds().left; };
    auto right = [](const LPane* p) { return p->Owner()->GetOriginIn(nullptr).x + p->Bounds().right; };
    struct Title {
        int32_t item;
        const LPane* part;
    };
    // A failed assertion in here leaves only this lambda, not the test, so the mode name and item
    // number in the messages are needed to tell the calls apart.
    auto check = [&](const std::vector<Title>& shown, const char* mode) {
        for (const Title& t : shown) {
            ASSERT_TRUE(header->IsItemVisible(t.item)) << mode << " " << t.item;
            CRespText* item = header->Item(t.item);
            EXPECT_EQ(left(item), left(t.part)) << mode << " title " << t.item;
            // Whole: not cut back by its neighbour.
            LPanePort port(item);
            LDrawContext ctx(port);
            EXPECT_GE(item->Bounds().Width(), item->PreferredWidth(ctx, 0)) << mode << " title " << t.item;
            // An empty title would have next to no preferred width and pass the check above, so a
            // real width is asked for as well.
            EXPECT_GT(item->Bounds().Width(), 1) << mode << " title " << t.item;
        }
    };
    check({{0, cell->Definition()}, {1, cell->FirstChannel()}, {2, cell->Output()}}, "assignment");
    for (int32_t i = 3; i <= 8; ++i) EXPECT_FALSE(header->IsItemVisible(i)) << i;

    // Switches from assignment to layout mode through the record. No layout call follows, so the
    // header has to swap and place its titles in response to the change.
    docs.dims.RootRef().SetByte(nullptr, T::kDimsViewMode, 1);
    using S = dimcell::CEdits::Setter;
    check({{3, cell->Knob(S::kX)},
           {4, cell->Knob(S::kY)},
           {5, cell->Knob(S::kW)},
           {6, cell->Knob(S::kH)},
           {7, cell->Knob(S::kRotation)}},
          "layout");
    for (int32_t i = 0; i <= 2; ++i) EXPECT_FALSE(header->IsItemVisible(i)) << i;
    // The units note, right-aligned at the H knob's right edge.
    ASSERT_TRUE(header->IsItemVisible(8));
    EXPECT_EQ(right(header->Item(8)), right(cell->Knob(S::kH)));
}

namespace {

// The window with a window of its own on the headless backend, over the simulated USB bus.
struct DimWindowShownTest : dialogtest::HeadlessDialogTest {
    // The window is declared last so that it is destroyed before the bus and the documents it
    // uses.
    Documents docs;
    plat::sim::SimUsbHost host;
    std::unique_ptr<CDimWindow> window;

    // The frame specification is made from the settings at the moment of the call, so a test has
    // to store a placement before calling this. The simulated bus is passed in as well, so the
    // interfaces offered do not depend on the hardware of the machine.
    std::unique_ptr<CDimWindow> Make() {
        SDimWindowSources sources;
        sources.settingsHolder = &docs.prefs;
        sources.settings = docs.Settings();
        sources.dims = &docs.dims;
        sources.defs = &docs.defs;
        sources.usb = &host;
        return std::make_unique<CDimWindow>(&root, nullptr, CDimWindow::MakeSpec(docs.Settings()), sources);
    }
    // Whether the window manager leaves the window where the window put itself.
    bool PlacesItself() {
        // A window whose kind object is not of the expected class counts as not placing itself.
        const CMacWindowKind* kind = CMacWindowKindH::From(window->Window()->KindObject());
        return kind && (kind->Options() & CMacWinKind::kOwnerPlaces);
    }
    CLRect StoredPlace() { return CParamSet::GetRect(docs.Settings(), LString("winplace")); }
    // The window's pixels of a list row: dark ones 1, the rest 0.
    std::vector<uint8_t> RowInk(int32_t row) {
        // The cell's rectangle is relative to the list, so the list's origin in the window is
        // added to reach the right pixels. The backing store must have been drawn before, and the
        // row must be visible.
        CDimDeviceList* list = window->DeviceList();
        const CLPoint o = list->GetOriginIn(nullptr);
        const CLRect r = list->CellRect({0, row});
        plat::DrawContext* store = window->Window()->NativeWindow()->BackingStore();
        std::vector<uint8_t> px;
        for (int32_t y = o.y + r.top; y < o.y + r.bottom; ++y)
            for (int32_t x = o.x + r.left; x < o.x + r.right; ++x) {
                const uint32_t p = store->PixelAt(x, y);
                // Dark means that red, green and blue add up to less than 384, an average below
                // 128: 0x7F7F7F gives 381 and counts, 0x808080 gives exactly 384 and does not.
                // Pixels are listed line by line, so rows of equal size can be compared directly.
                px.push_back(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128);
            }
        return px;
    }
};

}  // namespace

// Without a proper stored placement the window opens at its layout's size, for the window manager to
// place as a tool window; a proper one is used as the content rectangle and kept, and closing stores
// the content rectangle again.
TEST_F(DimWindowShownTest, AnEmptyPlacementOpensAtTheLayoutSize) {
    ASSERT_TRUE(resources.Ok());
    ASSERT_TRUE(docs.Read(DimsXml({{}})));
    // This first window is only measured. Closing it already stores a placement, which the first
    // round of the loop then starts from.
    window = Make();
    int32_t width = 0, height = 0;
    {
        LPanePort port(window.get());
        LDrawContext ctx(port);
        width = std::max(window->PreferredWidth(ctx, 0), LWindowPlacer::kMinimum);
        height = std::max(window->PreferredHeight(ctx, 0), LWindowPlacer::kMinimum);
    }
    window.reset();
    // If the layout were no larger than the placer's minimum, the size checks below could not tell
    // the two apart.
    ASSERT_GT(width, LWindowPlacer::kMinimum);
    // Never stored, then stored but not proper.
    const char* const empty[] = {nullptr, "", "0 0 0 0", "300 200 100 50", "100 100 100 400"};
    // The four numbers are edges, not a size: in "300 200 100 50" the right and bottom lie before
    // the left and top, and in "100 100 100 400" one side has no length. Both must be treated like
    // an all-zero rectangle.
    for (const char* stored : empty) {
        SCOPED_TRACE(stored ? stored : "none");
        if (stored) CParamSet::SetString(docs.Settings(), nullptr, LString("winplace"), LString(stored));
        window = Make();
        const CLRect content = window->GetWindowRect();
        EXPECT_EQ(content.Width(), width);
        EXPECT_EQ(content.Height(), height);
        if (stored) {
            EXPECT_FALSE(PlacesItself());
        }  // "none" keeps what the window before stored
        window.reset();
        // Closing replaces the unusable text with the rectangle the window really had.
        EXPECT_EQ(StoredPlace(), content);
    }
    // 900 wide and 620 high, so it is a usable rectangle and has to come back unchanged, both on
    // opening and after closing.
    const CLRect place{120, 140, 1020, 760};
    CParamSet::SetRect(docs.Settings().Get(), LString("winplace"), place);
    window = Make();
    EXPECT_EQ(window->GetWindowRect(), place);
    EXPECT_TRUE(PlacesItself());
    window.reset();
    EXPECT_EQ(StoredPlace(), place);
}

// Serial numbers of any bytes: an interface whose serial is broken UTF-8 is found by its bytes and
// drawn with U+FFFD, the same ink as a serial spelt with U+FFFD.
TEST_F(DimWindowShownTest, BrokenSerialsAreFoundAndDrawnAsReplacementCharacters) {
    ASSERT_TRUE(resources.Ok());
    // 0xFF cannot occur in UTF-8, and 0xC3 starts a two-byte sequence that never gets its second
    // byte. Each is replaced on its own, so the text shows two U+FFFD, which the next string
    // spells out as EF BF BD twice.
    const char* const kBroken = "Box \xff\xc3";
    const char* const kShown = "Box \xef\xbf\xbd\xef\xbf\xbd";
    plat::Ref<plat::sim::SimDmxInterface> broken = plat::sim::SimDmxInterface::Make(1, 2, kBroken);
    plat::Ref<plat::sim::SimDmxInterface> shown = plat::sim::SimDmxInterface::Make(1, 3, kShown);
    plat::Ref<plat::sim::SimDmxInterface> other = plat::sim::SimDmxInterface::Make(1, 4, "Box AB");
    host.Plug(broken.get());
    host.Plug(shown.get());
    host.Plug(other.get());
    const Device usb{.conn = 1, .universe = ""};
    ASSERT_TRUE(docs.Read(DimsXml({usb, usb, usb})));
    // The serials are put into the records after reading, because the broken bytes would not be
    // well-formed in an XML document.
    docs.SetParam(0, "drsern", kBroken);
    docs.SetParam(1, "drsern", kShown);
    docs.SetParam(2, "drsern", "Box AB");
    window = Make();
    window->ShowWindow();
    CDimDeviceList* list = window->DeviceList();
    ASSERT_EQ(list->Rows(), 3);
    // All three rows must be on screen, or the pixels read below would not be theirs.
    ASSERT_GE(list->VisibleRows(), 3);
    // Item 0 is "none", so the interfaces start at 1. Rows 0 and 1 look alike on screen, yet must
    // select different items, which works only if serials are compared by their bytes.
    const int32_t chosen[] = {1, 2, 3};
    for (int32_t row = 0; row < 3; ++row) {
        CCellRef ref(list, {0, row}, false);
        auto* cell = static_cast<CDimDeviceCell*>(ref.Pane());
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->Interface()->Count(), 4) << row;  // none and the three: no separator
        EXPECT_EQ(cell->Interface()->GetValue(), chosen[row]) << row;
    }

    plat::Window* native = window->Window()->NativeWindow();
    const CRgn all(CLRect{0, 0, window->Bounds().Width(), window->Bounds().Height()});
    // The whole window is marked and drawn at once, so the backing store is up to date before any
    // row's pixels are read.
    window->Invalidate(all, all);
    native->Display();
    const std::vector<uint8_t> ink = RowInk(0);
    // Without dark pixels, two blank rows would also compare equal.
    EXPECT_NE(std::count(ink.begin(), ink.end(), 1), 0);
    EXPECT_EQ(ink, RowInk(1));
    // A row with a different serial must differ, which shows that the comparison really covers the
    // text.
    EXPECT_NE(ink, RowInk(2));

    // Choosing the broken interface stores its own bytes, which the output looks it up by.
    auto* cell = static_cast<CDimDeviceCell*>(CCellRef(list, {0, 2}, false).Pane());
    ASSERT_NE(cell, nullptr);
    // Row 2 had item 3 chosen. As with the other controls, the value is set first and the message
    // then makes the cell store it.
    cell->Interface()->SetValue(1);
    LHandler::Dispatch(LMessage(LPopupList_Changed, cell->Interface(), cell));
    LString serial;
    CRecord* prms = docs.DeviceAt(2)->GetSubRecord(T::kDidvParams);
    ASSERT_GE(CParamSet::Find(CRecordRef(&prms), LString("drsern"), &serial), 0);
    // Built from pointer and length, so the comparison covers the bytes as stored. Had the
    // displayed text been stored, it would hold U+FFFD here and name the second interface instead.
    EXPECT_EQ(std::string(serial.CStr(), serial.Length()), kBroken);
    EXPECT_FALSE(CDmxIoFinder::FindPath(host, std::string(serial.CStr(), serial.Length())).empty());
}
