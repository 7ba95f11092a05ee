/*
 * Checks the list that shows one row per device of a document. Devices are written as XML and read
 * in, the list is built over them, and a cell pane is bound to a row to see what it shows. Edits
 * go from a cell's control by message to the device records, for the whole selection if the row
 * belongs to it, and the undo queue above the list takes them back. Since a bound cell is a
 * snapshot, the tests bind it again after changing the document. The last test counts bindings
 * while a very long list is drawn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CUndoQueue.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LImagePane.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/Led/CDIMDefSel.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDeviceList.h"
#include "Platform/Graphics/DrawContext.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/fixtures/DimOutputFixture.h"
#include "tests/support/ui/DropTestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace dimtest;
using Setter = dimcell::CEdits::Setter;

namespace {

// Initialising this constant pins the fonts before the first test runs, so text measures the same
// on different machines.
const bool kCDimDeviceListFontsPinned = testsupport::PinFontsToDejaVu();

// Stands above the list in the handler chain. The undo queue gets a message first, and what it
// does not take goes on to the base class.
struct ListRoot : LHandler {
    CUndoQueue undo{1 << 20};
    LMessage Handle(const LMessage& msg) override {
        if (undo.HandleMessage(msg)) return LMessage();
        return LHandler::Handle(msg);
    }
};

// The list points into docs and library and the cell comes from the list, so they are declared in
// that order and destroyed in reverse.
struct DimDeviceListTest : ::testing::Test {
    ListRoot root;
    Documents docs;
    CDimDefLibrary library{&docs.defs, "/nonexistent"};
    std::unique_ptr<CDimDeviceList> list;
    std::unique_ptr<CDimDeviceCell> cell;

    // Must be called first in a test, as the list and the cell do not exist before it.
    void Make(const std::vector<Device>& devices) {
        ASSERT_TRUE(docs.Read(DimsXml(devices)));
        list = std::make_unique<CDimDeviceList>(nullptr, &docs.prefs, docs.Settings(), &docs.dims, &docs.defs,
                                                nullptr, &library);
        list->SetUpper(&root);
        // Two made-up serials replace the interfaces that are really plugged in, which keeps the
        // popup's contents the same on any machine.
        list->SetSerialSource([] { return std::vector<std::string>{"AAA", "BBB"}; });
        list->SetBounds({0, 0, 600, 400});
        // A spare cell owned by the test. It is bound to a row by hand and is not one of the panes
        // the list shows.
        cell.reset(static_cast<CDimDeviceCell*>(list->CreateCellPane()));
    }
    bool Selected(uint32_t i) { return docs.DeviceAt(i)->GetByte(T::kDidvSelected) != 0; }
    void Fix(CNumVol* knob, float v) {
        knob->SetValue(v);
        LHandler::Dispatch(LMessage(CNumVol_Fix, knob, cell.get()));
    }
};

}  // namespace

TEST_F(DimDeviceListTest, RowsFollowTheDevices) {
    Make({{}, {}});
    EXPECT_EQ(list->Rows(), 2);
    // The document is changed directly, with no undo and no call to the list, which has to notice
    // by itself.
    docs.dims.RootRef().InsertRecord(nullptr, T::kDimsDevices, CRecordRef::kAppend, CRecord::New(T::Didv()));
    EXPECT_EQ(list->Rows(), 3);
    docs.dims.RootRef().DeleteElement(nullptr, T::kDimsDevices, 0);
    EXPECT_EQ(list->Rows(), 2);
}

TEST_F(DimDeviceListTest, SelectionAndFlagsFollowEachOther) {
    Make({{}, {}, {}});
    // Cell positions are {column, row}, so this selects the second device.
    list->SelectCell({0, 1});
    EXPECT_FALSE(Selected(0));
    EXPECT_TRUE(Selected(1));
    // The other direction: setting the flag in the record adds row 2 to the list's selection and
    // keeps row 1.
    docs.DeviceRef(2).SetByte(nullptr, T::kDidvSelected, 1);
    EXPECT_EQ(list->SelectedRows(), (std::vector<uint32_t>{1, 2}));
    list->DeleteSelected();
    EXPECT_EQ(list->Rows(), 1);
    // Both devices were deleted in one step, so one undo brings back both.
    EXPECT_TRUE(root.undo.Perform(0));
    EXPECT_EQ(list->Rows(), 3);
}

TEST_F(DimDeviceListTest, AssignmentCellShowsTheOutput) {
    Make({{.dxch = 10, .conn = 2, .universe = "32767"},
          {.def = "Strip-RGB-8", .dxch = 5, .conn = 1, .universe = "", .serial = "XXX"}});
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 0}));
    EXPECT_EQ(cell->Output()->GetValue(), 2);
    // The stored universe is one number that the knobs split: 32767 = 127 * 256 + 15 * 16 + 15.
    EXPECT_FLOAT_EQ(cell->Knob(Setter::kNet)->GetValue(), 127);
    EXPECT_FLOAT_EQ(cell->Knob(Setter::kSubNet)->GetValue(), 15);
    EXPECT_FLOAT_EQ(cell->Knob(Setter::kUniverse)->GetValue(), 15);
    // The end channel counts the first one, so 10 + 3 - 1 = 12.
    EXPECT_STREQ(cell->EndChannel()->Text().CStr(), "- 12");  // 3 channels from 10
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 1}));
    EXPECT_EQ(cell->Output()->GetValue(), 1);
    // AAA, BBB, a separator, then the stored serial that is not plugged in.
    ASSERT_EQ(cell->Interface()->Count(), 5);
    EXPECT_TRUE(cell->Interface()->IsSeparator(3));
    // With the separator at 3, one more entry stands ahead of AAA and BBB, which puts the stored
    // serial at 4.
    EXPECT_EQ(cell->Interface()->GetValue(), 4);
    EXPECT_STREQ(cell->EndChannel()->Text().CStr(), "- 28");  // 24 channels from 5
    // There are two devices, so row 2 does not exist and binding reports false.
    EXPECT_FALSE(list->BindCell(cell.get(), {0, 2}));
}

TEST_F(DimDeviceListTest, KnobOfASelectedRowEditsTheSelection) {
    Make({{.x = 0.1f}, {.x = 0.2f}, {.x = 0.3f}});
    // View mode 1 is the layout mode, in which the cell shows the position knobs.
    docs.dims.RootRef().SetByte(nullptr, T::kDimsViewMode, 1);
    list->SelectCell({0, 0});
    list->AddToSelection({0, 2});
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 2}));
    // Positions are stored as fractions and shown as percentages, 0.3 as 30.
    EXPECT_FLOAT_EQ(cell->Knob(Setter::kX)->GetValue(), 30);
    Fix(cell->Knob(Setter::kX), 50);
    // A second change of the same knob joins the first in one undo step: a single undo goes back
    // past both 50 and 60, and a further one finds nothing.
    Fix(cell->Knob(Setter::kX), 60);
    // The selected devices get the same position; they are not shifted by the same amount.
    EXPECT_NEAR(docs.DeviceAt(0)->GetFloat(T::kDidvPosX), 0.6, 1e-6);
    EXPECT_NEAR(docs.DeviceAt(2)->GetFloat(T::kDidvPosX), 0.6, 1e-6);
    EXPECT_FLOAT_EQ(docs.DeviceAt(1)->GetFloat(T::kDidvPosX), 0.2f);
    EXPECT_TRUE(root.undo.Perform(0));
    EXPECT_FLOAT_EQ(docs.DeviceAt(0)->GetFloat(T::kDidvPosX), 0.1f);
    EXPECT_FLOAT_EQ(docs.DeviceAt(2)->GetFloat(T::kDidvPosX), 0.3f);
    EXPECT_FALSE(root.undo.Perform(0));
}

TEST_F(DimDeviceListTest, DefinitionPickEditsTheSelectionWithUndo) {
    Make({{.def = "Pixel-RGB"}, {.def = "Pixel-RGB"}, {.def = "Pixel-RGB"}});
    list->SelectCell({0, 0});
    list->AddToSelection({0, 1});
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 1}));
    CDIMDefSel* sel = cell->Definition();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->Library(), &library);
    EXPECT_STREQ(sel->Text().CStr(), "Pixel-RGB");
    (void)sel->SetText(LString("Strip-RGB-8"));
    // The cell is bound to row 1, which is selected together with row 0, so the pick changes those
    // two and leaves row 2 alone.
    LHandler::Dispatch(LMessage(CDIMDefSel_Changed, sel, cell.get()));
    EXPECT_STREQ(docs.DeviceAt(0)->GetString(T::kDidvDefinition).CStr(), "Strip-RGB-8");
    EXPECT_STREQ(docs.DeviceAt(1)->GetString(T::kDidvDefinition).CStr(), "Strip-RGB-8");
    EXPECT_STREQ(docs.DeviceAt(2)->GetString(T::kDidvDefinition).CStr(), "Pixel-RGB");
    // The row shows the new definition's end channel (24 channels from 1).
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 1}));
    EXPECT_STREQ(cell->EndChannel()->Text().CStr(), "- 24");
    EXPECT_TRUE(root.undo.Perform(0));
    EXPECT_STREQ(docs.DeviceAt(0)->GetString(T::kDidvDefinition).CStr(), "Pixel-RGB");
    EXPECT_STREQ(docs.DeviceAt(1)->GetString(T::kDidvDefinition).CStr(), "Pixel-RGB");
    EXPECT_FALSE(root.undo.Perform(0));
    // A row outside the selection changes alone.
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 2}));
    (void)sel->SetText(LString("Strip-RGB-8"));
    LHandler::Dispatch(LMessage(CDIMDefSel_Changed, sel, cell.get()));
    EXPECT_STREQ(docs.DeviceAt(2)->GetString(T::kDidvDefinition).CStr(), "Strip-RGB-8");
    EXPECT_STREQ(docs.DeviceAt(0)->GetString(T::kDidvDefinition).CStr(), "Pixel-RGB");
}

// The read-out of a fixture that runs on into the next universe, and the warning (with its reason)
// for slots that cannot be sent: over one USB universe, past universe 32767, past slot 512 of a
// fixture that fits a universe.
TEST_F(DimDeviceListTest, ChannelReadOutAcrossUniversesAndTheWarningForSlotsNotSent) {
    // Fields left out keep their defaults, so a row without dxch starts at channel 1.
    Make({{.def = "Matrix", .universe = "3"},
          {.def = "Matrix", .dxch = 300, .universe = "3"},
          {.def = "Matrix", .conn = 1, .universe = "", .serial = "AAA"},
          {.def = "Matrix", .universe = "32767"},
          {.def = "Quad-RGB", .dxch = 509, .universe = "3"},
          {.def = "Quad-RGB", .dxch = 501, .universe = "3"}});
    // The definition is added after the list was built, so the rows must look it up when they are
    // bound. Its 256 dots at three channels each take 768 slots, more than the 512 of one
    // universe.
    CRecord* matrix = CRecord::New(T::Didf());
    matrix->StringSlot(T::kDidfName) = LString("Matrix");
    matrix->Slot(T::kDidfColumns).u32 = 16;
    matrix->Slot(T::kDidfRows).u32 = 16;
    ASSERT_TRUE(docs.defs.Add(matrix));
    // Reads the pane's own flag, because the cell is not on screen and its parts would not count
    // as visible.
    auto shown = [](LPane* p) { return (p->State() & LPane::kShown) != 0; };
    const struct {
        uint32_t row;
        const char* readOut;
        const char* why;  // a word of the warning's text, null: no warning
    } cases[] = {
        {0, "U3 1 \u2013 U4 256", nullptr},
        {1, "U3 300 \u2013 U5 43", nullptr},
        {2, "- 768", "USB"},
        {3, "U32767 1 \u2013 U32768 256", "32767"},
        {4, "- 520", "512"},
        {5, "- 512", nullptr},
    };
    // From channel 300, universe 3 takes 300 to 512, which is 213 slots, universe 4 takes 512, and
    // the remaining 43 end in universe 5. Quad-RGB has 12 channels and fits a universe, so it does
    // not run on: from 509 it would end at 520 and gets the warning, while from 501 it ends
    // exactly at 512.
    for (const auto& c : cases) {
        ASSERT_TRUE(list->BindCell(cell.get(), {0, int32_t(c.row)}));
        EXPECT_STREQ(cell->EndChannel()->Text().CStr(), c.readOut) << c.row;
        EXPECT_EQ(shown(cell->Warning()), c.why != nullptr) << c.row;
        if (c.why) {
            EXPECT_NE(cell->WarningText().find(c.why), std::string::npos) << cell->WarningText();
        } else {
            EXPECT_EQ(cell->WarningText(), "") << c.row;
        }
    }
    // sACN numbers universes from 1.
    ASSERT_TRUE(docs.dims.RootRef().SetByte(nullptr, T::kDimsSacn, 1));
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 0}));
    // The stored universe is still 3; the number shown is one higher at both ends of the range.
    EXPECT_STREQ(cell->EndChannel()->Text().CStr(), "U4 1 \u2013 U5 256");
    // The output's fault flag shows the warning too.
    docs.DeviceAt(5)->Slot(T::kDidvPortFault).u8 = 1;
    // Row 5 had no warning above, so the one seen now comes from the fault flag alone.
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 5}));
    EXPECT_TRUE(shown(cell->Warning()));
    EXPECT_NE(cell->WarningText().find("network"), std::string::npos) << cell->WarningText();
}

TEST_F(DimDeviceListTest, ACellThatIsNotOnScreenHidesThePartsOfTheOtherMode) {
    // The list draws its rows through a prototype cell that is never visible as a whole: the parts
    // of the other mode and the warning must be hidden by their own flags.
    Make({{.conn = 2}});
    auto shown = [](LPane* p) { return (p->State() & LPane::kShown) != 0; };
    ASSERT_FALSE(cell->IsVisible());
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 0}));
    EXPECT_TRUE(shown(cell->AssignFrame()));
    EXPECT_FALSE(shown(cell->LayoutFrame()));
    EXPECT_FALSE(shown(cell->Warning()));
    // Output 2 is not the USB one, so the serial controls stay hidden.
    EXPECT_FALSE(shown(cell->UsbFrame()));
    docs.dims.RootRef().SetByte(nullptr, T::kDimsViewMode, 1);
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 0}));
    EXPECT_FALSE(shown(cell->AssignFrame()));
    EXPECT_TRUE(shown(cell->LayoutFrame()));
    // The fault is set while the layout parts are shown, and the warning is expected once the cell
    // is bound in assignment mode again.
    docs.DeviceAt(0)->Slot(T::kDidvPortFault).u8 = 1;
    docs.dims.RootRef().SetByte(nullptr, T::kDimsViewMode, 0);
    ASSERT_TRUE(list->BindCell(cell.get(), {0, 0}));
    EXPECT_TRUE(shown(cell->Warning()));
    EXPECT_FALSE(shown(cell->LayoutFrame()));
}

namespace {

// The list noting the rows it binds to its cells.
class BindCountingList : public CDimDeviceList {
public:
    using CDimDeviceList::CDimDeviceList;
    // Notes the row before the base class works on it, so a binding that fails is counted too.
    bool BindCell(LPane* pane, const CLPoint& cell) override {
        bound.push_back(cell.y);
        return CDimDeviceList::BindCell(pane, cell);
    }
    std::vector<int32_t> bound;
};

}  // namespace

// Thousands of devices: a drawing binds only the visible rows (and a margin), and the list keeps a
// handful of cell panes wherever it is scrolled.
TEST(DimDeviceListMany, DrawingBindsTheVisibleRowsOnly) {
    BundleResources resources;
    ASSERT_TRUE(resources.Ok());
    Documents docs;
    ASSERT_TRUE(docs.Read(DimsXml(std::vector<Device>(5000, Device{}))));
    DropWindow w;
    auto owned = std::make_unique<BindCountingList>(w.root.get(), &docs.prefs, docs.Settings(), &docs.dims,
                                                    &docs.defs, nullptr);
    // Adopt gets the bare pointer while owned keeps the list. As owned is declared after the
    // window, the list is destroyed before it.
    BindCountingList& list = *w.root->Adopt(owned.get());
    list.SetBounds({0, 0, 400, 300});
    ASSERT_EQ(list.Rows(), 5000);
    const int32_t visible = list.VisibleRows();
    // If the visible count were close to the number of devices, the limits below would prove
    // nothing.
    ASSERT_GT(visible, 1);
    ASSERT_LT(visible, 100);
    const int32_t margin = CCellGridPane::kLiveMargin;
    // The top, the middle and the last full page, where the margin would reach past the ends of
    // the list.
    for (int32_t first : {0, 2500, 5000 - visible}) {
        SCOPED_TRACE(first);
        list.SetScrollPos(0, first);
        ASSERT_EQ(list.FirstRow(), first);
        // Rows bound by scrolling are dropped here, so the limits apply to the drawing itself.
        list.bound.clear();
        plat::Ref<plat::DrawContext> image = plat::DrawContext::CreateImage(400, 300);
        {
            LPanePort port(&list);
            LDrawContext ctx(port, image.get());
            list.Draw(ctx);
        }
        // The minimum and maximum below are dereferenced and need at least one row.
        ASSERT_FALSE(list.bound.empty());
        EXPECT_LE(int32_t(list.bound.size()), visible + 2 * margin);
        EXPECT_GE(*std::min_element(list.bound.begin(), list.bound.end()), first - margin);
        EXPECT_LE(*std::max_element(list.bound.begin(), list.bound.end()), first + visible + margin);
        // Checked at each scroll position, so panes must be reused and not pile up as the list
        // moves.
        EXPECT_LE(int32_t(list.PaneCount()), visible + 2 * margin);
    }
}
