/*
 * Drives a CCtlInDlg built on the headless root and checks which area pane its type choice shows,
 * how a control record is read into its fields and written back, and how its layout comes out.
 * Messages go straight to LHandler::Dispatch, so no event loop has to run. Each test builds its
 * own dialog, and asserts first that the resources loaded.
 */
#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/CScriptLayoutPane.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Editors/CCtlInDlg.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using T = CDocModelTypes;

bool PaneShown(const LPane* p) {
    return (p->State() & LPane::kShown) != 0;
}

class CCtlInDlgTest : public dialogtest::HeadlessDialogTest {};

TEST_F(CCtlInDlgTest, TheTypeShowsItsArea) {
    ASSERT_TRUE(resources.Ok());
    CCtlInDlg d(&root, nullptr);
    ASSERT_EQ(d.TypePopup()->Count(), 4);
    EXPECT_STREQ(d.TypePopup()->ItemTitle(1).CStr(), "DMX");
    // Types 4 and -1 lie outside the items 0 to 3. The pop-up clamps them to 3 and 0, yet no area
    // shows for either: the area follows the type asked for, not the item the pop-up ended on,
    // since item 3 chosen by type 3 does show the MIDI area.
    struct Case {
        int32_t type;
        int32_t item;
        bool dmx, midi;
    } cases[] = {{1, 1, true, false},  {2, 2, false, true},  {3, 3, false, true},
                 {0, 0, false, false}, {4, 3, false, false}, {-1, 0, false, false}};
    for (const Case& c : cases) {
        d.SelectType(c.type);
        EXPECT_EQ(d.TypePopup()->GetValue(), c.item) << c.type;
        EXPECT_EQ(PaneShown(d.AreaPane(CCtlInDlg::kDmxArea)), c.dmx) << c.type;
        EXPECT_EQ(PaneShown(d.AreaPane(CCtlInDlg::kMidiArea)), c.midi) << c.type;
    }
    // A choice in the pop-up shows its area; a change message from another sender does not.
    d.TypePopup()->SetValue(1);
    LHandler::Dispatch(LMessage(LPopupList_Changed, d.TypePopup(), d.TypePopup()->Upper()));
    EXPECT_TRUE(PaneShown(d.AreaPane(CCtlInDlg::kDmxArea)));
    // The dialog's own pop-up is set to 2 without a message, so a dialog that ignored the sender
    // would switch to the MIDI area here.
    LPopupList other(&d, LStdCtlSpec());
    d.TypePopup()->SetValue(2);
    LHandler::Dispatch(LMessage(LPopupList_Changed, &other, &d));
    EXPECT_TRUE(PaneShown(d.AreaPane(CCtlInDlg::kDmxArea)));
    EXPECT_FALSE(PaneShown(d.AreaPane(CCtlInDlg::kMidiArea)));
}

TEST_F(CCtlInDlgTest, LoadsAndStoresTheControlRecord) {
    ASSERT_TRUE(resources.Ok());
    CDocModelHolder doc;
    CRecordRef ctrl = doc.BlendControl();
    ASSERT_NE(ctrl.Get(), nullptr);
    ctrl->Slot(T::kCtrlType).u8 = 4;  // beyond the list
    // The record counts channels from 0 and the fields from 1, so 99 shows as 100 and 2 as 3; the
    // controller number 20 shows unchanged.
    ctrl->Slot(T::kCtrlDmxCh).u32 = 99;
    ctrl->Slot(T::kCtrlMidiCh).u8 = 2;
    ctrl->Slot(T::kCtrlMidiCc).u8 = 20;
    CCtlInDlg d(&root, nullptr);
    d.Load(ctrl.Get());
    EXPECT_EQ(d.TypePopup()->GetValue(), 3);
    EXPECT_FALSE(PaneShown(d.AreaPane(CCtlInDlg::kDmxArea)));
    EXPECT_FALSE(PaneShown(d.AreaPane(CCtlInDlg::kMidiArea)));
    EXPECT_FLOAT_EQ(d.DmxChannel()->GetValue(), 100);
    EXPECT_FLOAT_EQ(d.MidiChannel()->GetValue(), 3);
    EXPECT_FLOAT_EQ(d.MidiController()->GetValue(), 20);

    d.SelectType(1);
    (void)d.DmxChannel()->SetText(LString("600"));  // typed beyond the range: clamped
    d.MidiChannel()->SetValue(16);
    d.MidiController()->SetValue(127);
    d.Store(ctrl, nullptr);
    EXPECT_EQ(ctrl->GetByte(T::kCtrlType), 1);
    // Storing takes the one off again: the typed 600 ends at 512 and is written as 511, channel 16
    // as 15, controller 127 as it is.
    EXPECT_EQ(ctrl->GetUInt(T::kCtrlDmxCh), 511u);
    EXPECT_EQ(ctrl->GetByte(T::kCtrlMidiCh), 15);
    EXPECT_EQ(ctrl->GetByte(T::kCtrlMidiCc), 127);
}

TEST_F(CCtlInDlgTest, SizedToItsLayout) {
    ASSERT_TRUE(resources.Ok());
    CCtlInDlg d(&root, nullptr);
    d.SelectType(2);
    // The DMX and MIDI areas are alternatives, so each is checked with the common panes in a list
    // of its own.
    ExpectTidy(d, {d.OkButton(), d.CancelBtn(), d.TypePopup(), d.AreaPane(CCtlInDlg::kMidiArea)});
    ExpectTidy(d, {d.OkButton(), d.CancelBtn(), d.TypePopup(), d.AreaPane(CCtlInDlg::kDmxArea)});
    EXPECT_FALSE(d.MidiController()->Bounds().IsEmpty());
    EXPECT_GE(d.MidiController()->Bounds().top, d.MidiChannel()->Bounds().bottom);
}

}  // namespace
