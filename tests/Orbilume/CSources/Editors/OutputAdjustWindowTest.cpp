/*
 * Runs the output adjustment window without a display server and checks that its panes, the
 * preferences and incoming control data stay in step. The inputs live in a unit record inside
 * CAppPrefs: knobs write to it, panes follow it, and the binder writes DMX levels into it. Tests
 * send the messages that a knob, button or menu item would send, then compare the stored text with
 * the pane's text. DMX tests must set up the input's 'ctrl' set, feed the hub and call Evaluate
 * before they read a value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Editors/CInCtlFrm.h"
#include "Orbilume/CSources/Editors/CInCtlPrm.h"
#include "Orbilume/CSources/Editors/CInCtlPrmNote.h"
#include "Orbilume/CSources/Editors/CInParamFrm.h"
#include "Orbilume/CSources/Editors/CInParamPanes.h"
#include "Orbilume/CSources/Editors/CMonitorWin.h"
#include "Orbilume/CSources/Editors/OutputAdjustWindow.h"
#include "Orbilume/CSources/Engine/CCtlInDocBinder.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using T = CDocModelTypes;

using testsupport::Str;

// The preferences and the hub are fixture members while windows are locals of a test, so both
// outlive every window, and a second window in the same test starts from what the first one
// stored.
class OutputAdjustWindowTest : public dialogtest::HeadlessDialogTest {
protected:
    std::string Shipped() const { return std::string(SHARED_SUPPORT_DIR) + "/editor/outadj"; }
    // A missing input yields "(none)", so a wrong key fails as a readable text mismatch instead of
    // a null dereference.
    std::string Value(const char* key) {
        const CRecord* input = COutAdjustControls::FindInput(Unit(), LString(key));
        return input ? Str(input->GetString(T::kInptValue)) : "(none)";
    }
    // Fetched from the preferences on each call, so checks see the stored record and not a copy
    // kept by the window.
    CRecord* Unit() { return prefs.Root()->GetSubRecord(CAppPrefs::kPrefOutAdjUnit); }
    static CInParamPane* Pane(OutputAdjustWindow& w, const char* key) {
        return w.Panes()->FindPane(0, LString(key));
    }
    CLRect Content(OutputAdjustWindow& w) { return LWindowServices::Get()->ContentRect(w.Window()); }

    CAppPrefs prefs;
    CCtlInHub hub;
};

TEST_F(OutputAdjustWindowTest, BuildsAPanePerControlAndEveryInput) {
    ASSERT_TRUE(resources.Ok());
    OutputAdjustWindow w(&root, &prefs, &hub, Shipped());
    EXPECT_TRUE(w.HasLayout());
    EXPECT_EQ(Str(w.DefaultsButton()->GetTitle()), "Defaults");
    ASSERT_EQ(w.Panes()->PaneCount(), 18u);
    EXPECT_EQ(w.Panes()->Kind(), 0u);
    EXPECT_EQ(Str(w.Panes()->PaneAt(0)->Key()), "brt");
    EXPECT_EQ(Str(w.Panes()->PaneAt(0)->Label()->Text()), "Brightness");
    EXPECT_EQ(Unit()->ArrayCount(T::kUnitInputs), 18u);
    // A default is stored as short text, "1" or "0"; the pane formats the same value with its own
    // decimals, as in "1.000" below.
    EXPECT_EQ(Value("brt"), "1");
    EXPECT_EQ(Value("gcnrtry"), "1");
    EXPECT_EQ(Value("rotz"), "0");
    // Decimals from "prec" and the scale: 3 for 1000, 1 for 10.
    EXPECT_EQ(Str(Pane(w, "sizy")->GetValueText()), "1.000");
    EXPECT_EQ(Str(Pane(w, "rotz")->GetValueText()), "0.0");
    // Not shown unless 'oavs' says so; the panes stack inside the window above the button.
    EXPECT_FALSE(w.IsVisible());
    // Index 17 is the last of the 18 panes. Y grows downwards, so a positive height is bottom
    // minus top, and the stack must end at or before the button's top.
    const CLRect last = w.Panes()->PaneAt(17)->Bounds();
    EXPECT_GT(last.bottom, last.top);
    EXPECT_LE(w.Panes()->Bounds().bottom, w.DefaultsButton()->Bounds().top);
}

// A committed knob writes the input without undo; a changed input updates its pane; the defaults
// button restores every input.
TEST_F(OutputAdjustWindowTest, EditsFlowBothWaysAndDefaultsRestore) {
    OutputAdjustWindow w(&root, &prefs, &hub, Shipped());
    auto* brt = static_cast<CInParamNumber*>(Pane(w, "brt"));
    ASSERT_NE(brt, nullptr);
    // Setting the knob is followed by CNumVol_Fix, the commit message, addressed to the pane that
    // owns the knob. The commit writes 0.25 with three decimals, "0.250".
    brt->Knob()->SetValue(0.25f);
    LHandler::Dispatch(LMessage(CNumVol_Fix, brt->Knob(), brt));
    EXPECT_EQ(Value("brt"), "0.250");

    CRecord* posx = COutAdjustControls::FindInput(Unit(), LString("posx"));
    // The record is changed directly and no message is sent to the pane, so the new text shows
    // that the pane follows the record by itself.
    ASSERT_TRUE(CRecordRef(&posx).SetString(nullptr, T::kInptValue, LString("1.5")));
    EXPECT_EQ(Str(Pane(w, "posx")->GetValueText()), "1.500");

    LHandler::Dispatch(LMessage(LStdCtl_Selected, w.DefaultsButton(), &w));
    EXPECT_EQ(Value("brt"), "1");
    EXPECT_EQ(Value("posx"), "0");
    // The pane pointer from before the reset is still used here: restoring the defaults updates
    // the pane in place.
    EXPECT_EQ(Str(brt->GetValueText()), "1.000");
}

// DMX on 'brt' through the hub and the window's binder changes 'oaun'.
TEST_F(OutputAdjustWindowTest, DmxDrivesTheAdjustmentThroughTheBinder) {
    OutputAdjustWindow w(&root, &prefs, &hub, Shipped());
    CRecord* ctrl = COutAdjustControls::FindInput(Unit(), LString("brt"))->GetSubRecord(T::kInptCtl);
    CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("type"), LString("dmx"));
    CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("dmxch"), LString("4"));
    std::vector<uint8_t> frame(513, 0);
    // Stored channels count from 0 and byte 0 is the start code, so channel "4" reads byte 4 + 1 =
    // 5. The level is 64 / 255 = 0.25098, rounded to "0.251".
    frame[5] = 64;
    hub.DmxIn(frame.data(), 513);
    w.Binder()->Evaluate();
    EXPECT_EQ(Value("brt"), "0.251");
    EXPECT_EQ(Str(Pane(w, "brt")->GetValueText()), "0.251");
}

// "cCtlAssign" shows each input's assignment editor in the right half; an assignment made there is
// stored in the input's 'ctrl' set (nested sets along the path) and shown again; DMX then drives it.
TEST_F(OutputAdjustWindowTest, AssignmentEditorsFollowTheCommandAndStoreTheirSets) {
    ASSERT_TRUE(resources.Ok());
    OutputAdjustWindow w(&root, &prefs, &hub, Shipped());
    CInParamPane* brt = Pane(w, "brt");
    ASSERT_NE(brt, nullptr);
    // This tests the editor's own shown flag, which can be checked although the window itself is
    // not shown in this test.
    EXPECT_FALSE(brt->ControlEditor()->State() & LPane::kShown);
    // The same item is dispatched twice in this test: the command toggles, so the second message
    // turns the assignments off.
    LMenuItem item(nullptr);
    item.AddCommand(OutputAdjustWindow::kAssignCommand);
    LHandler::Dispatch(LMessage(LMenuItem_Selected, &item, &w));
    EXPECT_TRUE(w.ShowsAssignments());
    // The pane is looked up again after the command, so nothing here depends on panes surviving
    // the change of layout.
    brt = Pane(w, "brt");
    CInCtlFrm* editor = brt->ControlEditor();
    ASSERT_TRUE(editor->State() & LPane::kShown);
    EXPECT_GE(editor->Bounds().left, brt->Bounds().Width() / 2);

    // The type choice is stored; the stored set brings the DMX editor; channel 5 is stored as 4.
    CInCtlPrmNote type(LString("type"), LString("dmx"));
    // The path names the input whose 'ctrl' set receives the value; with a single element there is
    // no nested set.
    type.path = {LString("brt")};
    LHandler::Dispatch(LMessage(CInCtlPrmNote_Note, &type, &w));
    // Type 1 is the DMX editor. The assertion has to stop the test here, because the static_cast
    // below does not check the type.
    ASSERT_EQ(editor->Type(), 1u);
    auto* dmx = static_cast<CInCtlPrmDmx*>(editor->Editor());
    dmx->Channel()->SetValue(5);
    LHandler::Dispatch(LMessage(CNumVol_Fix, dmx->Channel(), dmx));
    CRecord* ctrl = COutAdjustControls::FindInput(Unit(), LString("brt"))->GetSubRecord(T::kInptCtl);
    LString value;
    // Find gives a negative result when the key is absent, so 0 or more means that value was
    // filled in.
    ASSERT_GE(CParamSet::Find(CRecordRef(&ctrl), LString("dmxch"), &value), 0);
    EXPECT_EQ(Str(value), "4");
    ASSERT_GE(CParamSet::Find(CRecordRef(&ctrl), LString("type"), &value), 0);
    EXPECT_EQ(Str(value), "dmx");
    // A note from a colour component's frame lands in the nested set.
    CInCtlPrmNote nested(LString("dmxch"), LString("9"));
    // The path runs from the inside out: "compo2" is the nested set and the last element, "sizx",
    // is the input.
    nested.path = {LString("compo2"), LString("sizx")};
    LHandler::Dispatch(LMessage(CInCtlPrmNote_Note, &nested, &w));
    CRecord* sizx = COutAdjustControls::FindInput(Unit(), LString("sizx"))->GetSubRecord(T::kInptCtl);
    CRecord* green = CParamSet::GetSubSet(CRecordRef(&sizx), LString("compo2"));
    ASSERT_NE(green, nullptr);
    ASSERT_GE(CParamSet::Find(CRecordRef(&green), LString("dmxch"), &value), 0);
    EXPECT_EQ(Str(value), "9");

    // DMX channel 5 drives brightness.
    std::vector<uint8_t> frame(513, 0);
    // The editor shows channel 5, the set stores "4", and the level sits in byte 5 after the start
    // code. 128 / 255 = 0.50196, which is stored as "0.502".
    frame[5] = 128;
    hub.DmxIn(frame.data(), 513);
    w.Binder()->Evaluate();
    EXPECT_EQ(Value("brt"), "0.502");
    EXPECT_EQ(Str(Pane(w, "brt")->GetValueText()), "0.502");

    // Off again: the controls span the width, the editors hide.
    LHandler::Dispatch(LMessage(LMenuItem_Selected, &item, &w));
    EXPECT_FALSE(w.ShowsAssignments());
    brt = Pane(w, "brt");
    EXPECT_FALSE(brt->ControlEditor()->State() & LPane::kShown);
    // The knob's right edge passes the middle of the panes, which it could not do while the editor
    // held the right half.
    EXPECT_GT(static_cast<CInParamNumber*>(brt)->Knob()->Bounds().right, w.Panes()->Bounds().Width() / 2);
}

TEST_F(OutputAdjustWindowTest, PlaceAndVisibilitySurviveARestart) {
    CLRect placed;
    {
        OutputAdjustWindow w(&root, &prefs, &hub, Shipped());
        // On the second screen.
        w.SetWindowFrame({1600, 200, 1600 + Content(w).Width(), 200 + Content(w).Height()});
        w.ShowWindow();
        // The rectangle is read back from the window and not taken from the request, so the later
        // windows are compared with the place it really got.
        placed = Content(w);
    }
    // Checked after the window is destroyed: destruction leaves the visible flag set, while the
    // explicit HideWindow further down clears it.
    EXPECT_TRUE(prefs.Root()->GetBool(CAppPrefs::kPrefOavs));
    {
        OutputAdjustWindow w(&root, &prefs, &hub, Shipped());
        EXPECT_TRUE(w.IsVisible());
        EXPECT_EQ(Content(w), placed);
        w.HideWindow();
    }
    EXPECT_FALSE(prefs.Root()->GetBool(CAppPrefs::kPrefOavs));
    // The third window starts hidden but still takes the stored place, so visibility and position
    // are remembered independently.
    OutputAdjustWindow hidden(&root, &prefs, &hub, Shipped());
    EXPECT_FALSE(hidden.IsVisible());
    EXPECT_EQ(Content(hidden), placed);
}

TEST_F(OutputAdjustWindowTest, APlaceOffEveryScreenIsMovedOn) {
    const uint32_t off[4] = {6000, 4000, 6200, 4300};  // a display that went away
    // The rectangle must be in the preferences before the window is built, since the window takes
    // its place from there during construction.
    ASSERT_TRUE(prefs.RootRef().SetArray(nullptr, CAppPrefs::kPrefOutAdjRect, off, 4));
    OutputAdjustWindow w(&root, &prefs, &hub, Shipped());
    EXPECT_TRUE(CMonitorWin::IsOnScreen(Content(w)));
}

// Without its description the window has no panes and its binder no ranges: DMX drives nothing.
TEST_F(OutputAdjustWindowTest, AMissingDescriptionLeavesItEmpty) {
    testsupport::TempDir dir;
    // The temporary directory is empty, so the path names a file that does not exist. The window
    // must still construct, and its lists must be usable and empty.
    OutputAdjustWindow w(&root, &prefs, &hub, dir.File("outadj"));
    EXPECT_EQ(w.Panes()->PaneCount(), 0u);
    EXPECT_TRUE(w.Controls().Controls().empty());
    std::vector<COutAdjustControls::OscControl> list;
    w.OscControlList(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(OutputAdjustWindowTest, TheOscListNamesTheOscBoundControls) {
    OutputAdjustWindow w(&root, &prefs, &hub, Shipped());
    // The 'ctrl' set of one input is given the type "osc"; the other 17 inputs have no such
    // assignment, which is why the list below has one entry.
    CRecord* ctrl = COutAdjustControls::FindInput(Unit(), LString("roty"))->GetSubRecord(T::kInptCtl);
    CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("type"), LString("osc"));
    CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString("oscadr"), LString("/adj/roty"));
    std::vector<COutAdjustControls::OscControl> list;
    w.OscControlList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Str(list[0].address), "/adj/roty");
    EXPECT_EQ(Str(list[0].name), "Rotation Y");
    // The list carries the input's stored text, "0", without the decimals a pane would add.
    EXPECT_EQ(Str(list[0].value), "0");
    // Both limits are whole numbers that a float holds exactly, so plain equality is enough.
    EXPECT_EQ(list[0].min, -90.0f);
    EXPECT_EQ(list[0].max, 90.0f);
}

}  // namespace
