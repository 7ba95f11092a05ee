/*
 * Checks the dialog that adds devices to a layout: it looks up the chosen definition by name,
 * shows its size and the total size of the grid, and allows confirming while that definition is
 * known. Names come in through the starting values, SetName or the selector's message, and
 * Values() gives back what the controls hold.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDIMDefSel.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/CDimDevAddDlg.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using T = CDimTypes;

// One definition, "Matrix" of 16 x 8 dots, is the known name; "Gone" serves as an unknown one.
class DimDevAddDlgTest : public dialogtest::HeadlessDialogTest {
protected:
    DimDevAddDlgTest() {
        CRecord* def = CRecord::New(T::Didf());
        def->StringSlot(T::kDidfName) = LString("Matrix");
        def->Slot(T::kDidfColumns).u32 = 16;
        def->Slot(T::kDidfRows).u32 = 8;
        (void)defs.Add(def);
    }
    static bool OkOn(CDimDevAddDlg& d) { return (d.OkButton()->State() & LPane::kEnabled) != 0; }
    // Sets the knob and sends its message straight to the dialog, which then recomputes the total.
    static void Commit(CDimDevAddDlg& d, uint32_t n, int32_t value) {
        d.Knob(n)->SetValue(float(value));
        LHandler::Dispatch(LMessage(CNumVol_Fix, d.Knob(n), &d));
    }
    CDimDefStore defs;
    // The folder does not exist, so the definitions come from defs alone. The library points to
    // defs, which must be declared before it.
    CDimDefLibrary library{&defs, "/nonexistent"};
};

TEST_F(DimDevAddDlgTest, ConfirmIsOffUntilTheDefinitionIsKnown) {
    ASSERT_TRUE(resources.Ok());
    // Default values carry no known definition name, so the dialog starts with the button off.
    UDimArrange::AddValues values;
    CDimDevAddDlg d(&root, nullptr, &defs, &library, values, ModalSpec());
    EXPECT_TRUE(d.HasLayout());
    EXPECT_STREQ(d.OkButton()->GetTitle().CStr(), "Add");
    EXPECT_FALSE(OkOn(d));
    EXPECT_STREQ(d.SizeText().CStr(), "");
    // Return does nothing while the button is off.
    LHandler::Dispatch(LMessage(LDialog_Default, d.OkButton(), &d));
    EXPECT_EQ(d.Result(), 0u);

    d.SetName(LString("Matrix"));
    EXPECT_TRUE(OkOn(d));
    EXPECT_STREQ(d.SizeText().CStr(), "16 x 8");
    EXPECT_STREQ(d.TotalText().CStr(), "16 x 8");
    Commit(d, CDimDevAddDlg::kAcross, 3);
    Commit(d, CDimDevAddDlg::kDown, 2);
    // The total multiplies dots by copies: 16 * 3 across and 8 * 2 down.
    EXPECT_STREQ(d.TotalText().CStr(), "48 x 16");
    d.SetName(LString("Gone"));
    EXPECT_FALSE(OkOn(d));
    EXPECT_STREQ(d.TotalText().CStr(), "");
}

// Starting values outside a knob's range are pulled to the nearest end: 9999 becomes 512, 0
// becomes 1 and 600 becomes 510. A value in range, such as universe 3, passes unchanged.
TEST_F(DimDevAddDlgTest, KnobsKeepTheirRanges) {
    UDimArrange::AddValues values;
    values.name = LString("Matrix");
    values.across = 9999;
    values.down = 0;
    values.net = 200;
    values.subnet = 16;
    values.universe = 3;
    values.firstChannel = 600;
    CDimDevAddDlg d(&root, nullptr, &defs, &library, values, ModalSpec());
    const UDimArrange::AddValues v = d.Values();
    EXPECT_STREQ(v.name.CStr(), "Matrix");
    EXPECT_EQ(v.across, 512u);
    EXPECT_EQ(v.down, 1u);
    EXPECT_EQ(v.net, 127u);
    EXPECT_EQ(v.subnet, 15u);
    EXPECT_EQ(v.universe, 3u);
    EXPECT_EQ(v.firstChannel, 510u);
}

TEST_F(DimDevAddDlgTest, SelectorShowsAndChangesTheDefinition) {
    UDimArrange::AddValues values;
    values.name = LString("Gone");
    CDimDevAddDlg d(&root, nullptr, &defs, &library, values, ModalSpec());
    CDIMDefSel* sel = d.Selector();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->Library(), &library);
    // An unknown name stays visible in the selector, though it cannot be confirmed.
    EXPECT_STREQ(sel->Text().CStr(), "Gone");
    EXPECT_FALSE(OkOn(d));
    // A pick sets the selector's text and reports it.
    (void)sel->SetText(LString("Matrix"));
    LHandler::Dispatch(LMessage(CDIMDefSel_Changed, sel, &d));
    EXPECT_STREQ(d.Values().name.CStr(), "Matrix");
    EXPECT_TRUE(OkOn(d));
    EXPECT_STREQ(d.SizeText().CStr(), "16 x 8");
    // Another pane's report is not the selector's.
    (void)sel->SetText(LString("Gone"));
    // The message names the OK button as its sender, so the dialog keeps "Matrix" although the
    // selector's text now reads "Gone".
    LHandler::Dispatch(LMessage(CDIMDefSel_Changed, d.OkButton(), &d));
    EXPECT_STREQ(d.Values().name.CStr(), "Matrix");
    // The dialog's name is already "Matrix", yet SetName must still write it to the selector.
    d.SetName(LString("Matrix"));
    EXPECT_STREQ(sel->Text().CStr(), "Matrix");
}

}  // namespace
