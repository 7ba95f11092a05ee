/*
 * Drives the definition editor window without a user: a definition file is loaded into a store,
 * the controller opens it, and the tests set a control's value and dispatch the message that
 * control would send. The results are read from three places, the window's panes, the store's
 * record and the file written on close. The fixture has to write the file before loading the
 * folder, and to set the view factory before a test opens the editor.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/Mac/CDragger.h"
#include "Lib3/LSources/Mac/LScrapData.h"
#include "Lib3/LSources/Mac/UPasteboard.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDIMDefSel.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/CDimDefWin.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Platform/AppKit/Dragging.h"
#include "Platform/AppKit/Pasteboard.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using T = CDimTypes;

using testsupport::Str;

// The members are declared so that the store, settings and library exist before the controller
// that is given pointers to them.
class DimDefWinTest : public dialogtest::HeadlessDialogTest {
protected:
    DimDefWinTest() {
        mkdir(dir.File("Documents").c_str(), 0755);
        library = std::make_unique<CDimDefLibrary>(&store, dir.File("Documents"));
        mkdir(library->UserFolder().c_str(), 0755);
        // 4 × 2 dots, 3 per dot, one suffix channel.
        dir.Write(
            "Documents/ObDimInstruments/Strip",
            "<?xml version=\"1.0\"?>\n<YOBM_DIDF dfid=\"Strip\" dthz=\"4\" dtvt=\"2\" comp=\"0\" pscs=\"1\" "
            "chcp=\"-1 -2 -3 9\"/>\n");
        // The folder is read once here, so the Strip file must already be written.
        store.LoadFolder(library->UserFolder(), true);
        ctl = std::make_unique<CDimDefEditorCtl>(&root, &store, library.get());
        ctl->SetViewFactory(
            [this](CDimDefEditorCtl& c) { return CDimDefWin::Make(c, library.get(), settings.RootRef()); });
    }
    // The controller goes first, while the library and settings used by its window are still
    // there.
    ~DimDefWinTest() override { ctl.reset(); }
    // The cast holds because the factory set in the constructor makes a CDimDefWin.
    CDimDefWin* Win() { return static_cast<CDimDefWin*>(ctl->View()); }
    // Null when the list has no live pane for the row, so callers check the result before they use
    // a row that may be missing.
    CDimChCell* Row(int32_t row) {
        CCellRef ref(Win()->ChannelList(), {0, row}, false);
        return ref.IsLive() ? static_cast<CDimChCell*>(ref.Pane()) : nullptr;
    }
    // Setting the text is followed by a hand-sent change message, which is what makes the cell
    // store the value. The ASSERT leaves this helper alone; the calling test goes on after a
    // failure.
    void Type(int32_t row, const char* text) {
        CDimChCell* cell = Row(row);
        ASSERT_NE(cell, nullptr);
        cell->Value()->SetText(LString(text));
        LHandler::Dispatch(LMessage(LEditText_Change, cell->Value(), cell));
    }
    // The new value takes effect through the message to the knob's upper handler, as it would when
    // a user lets go of the knob.
    void Fix(CNumVol* knob, float value) {
        knob->SetValue(value);
        LHandler::Dispatch(LMessage(CNumVol_Fix, knob, knob->Upper()));
    }

    testsupport::TempDir dir;
    CDimDefStore store;
    CRecordHolder settings{CRecord::New(&CParamSet::SetType())};
    std::unique_ptr<CDimDefLibrary> library;
    std::unique_ptr<CDimDefEditorCtl> ctl;
};

TEST_F(DimDefWinTest, ShowsTheDefinition) {
    ASSERT_TRUE(resources.Ok());
    ctl->Open("Strip");
    ASSERT_NE(Win(), nullptr);
    EXPECT_EQ(Str(Win()->NameSel()->Text()), "Strip");
    EXPECT_EQ(Win()->Knob(CDimDefWin::kAcross)->GetValue(), 4.0f);
    EXPECT_EQ(Win()->Knob(CDimDefWin::kDown)->GetValue(), 2.0f);
    // The file has four codes, no prefix and one suffix channel, which leaves 4 - 0 - 1 = 3 per
    // dot.
    EXPECT_EQ(Win()->Knob(CDimDefWin::kPerDot)->GetValue(), 3.0f);
    EXPECT_EQ(Win()->Knob(CDimDefWin::kSuffix)->GetValue(), 1.0f);
    EXPECT_EQ(Win()->Composition()->GetValue(), 0);
    EXPECT_EQ(Win()->DotGrid()->Columns(), 4);
    EXPECT_EQ(Win()->DotGrid()->Rows(), 2);
    ASSERT_EQ(Win()->ChannelList()->Rows(), 4);
    ASSERT_NE(Row(3), nullptr);
    // The suffix row shows its channel in the whole fixture: 4 * 2 dots of 3 channels take 1 to
    // 24, so the suffix is 25.
    EXPECT_EQ(Str(Row(3)->Number()->Text()), "25");
    EXPECT_EQ(Str(Row(0)->Value()->GetText()), "R");
}

TEST_F(DimDefWinTest, TypedChannelValues) {
    ctl->Open("Strip");
    // Colour letters are read in either case and stored as negative codes; the cell then shows the
    // capital letter.
    Type(3, "g");
    EXPECT_EQ(CDimDefStore::ChannelCode(store.Find("Strip"), 3), -2);
    EXPECT_EQ(Str(Row(3)->Value()->GetText()), "G");
    // A number above 255 is limited to 255.
    Type(3, "300");
    EXPECT_EQ(CDimDefStore::ChannelCode(store.Find("Strip"), 3), 255);
    // Text that is neither a known letter nor a number leaves the stored value as it was.
    Type(3, "X");
    EXPECT_EQ(CDimDefStore::ChannelCode(store.Find("Strip"), 3), 255);
}

TEST_F(DimDefWinTest, AnotherCompositionDetachesTheListAndLocksTheCounts) {
    ctl->Open("Strip");
    (void)Win()->Composition()->SetValue(1);
    // The popup's new value reaches the record through this message, sent here by hand.
    LHandler::Dispatch(LMessage(LPopupList_Changed, Win()->Composition(), Win()->Composition()->Upper()));
    EXPECT_EQ(store.Find("Strip")->GetByte(T::kDidfComposition), 1);
    EXPECT_EQ(Win()->ChannelList()->Rows(), 0);
    // The knobs from kPrefix to kSuffix are walked by index, so their enum values must stay
    // consecutive.
    for (uint32_t i = CDimDefWin::kPrefix; i <= CDimDefWin::kSuffix; ++i)
        EXPECT_FALSE(Win()->Knob(i)->State() & LPane::kEnabled) << i;
    // The locked knobs still show numbers: 3 per dot from the new composition, and the suffix
    // count of 1.
    EXPECT_EQ(Win()->Knob(CDimDefWin::kPerDot)->GetValue(), 3.0f);
    EXPECT_EQ(Win()->Knob(CDimDefWin::kSuffix)->GetValue(), 1.0f);
    // Undo brings the list back.
    ASSERT_TRUE(ctl->Undo().Perform(0));
    // One undo step is enough to restore the composition and attach the list again.
    EXPECT_EQ(Win()->ChannelList()->Rows(), 4);
}

TEST_F(DimDefWinTest, EditsThroughTheWindowAreSavedOnClose) {
    ctl->Open("Strip");
    Fix(Win()->Knob(CDimDefWin::kAcross), 5);
    EXPECT_EQ(store.Find("Strip")->GetUInt(T::kDidfColumns), 5u);
    EXPECT_EQ(Win()->DotGrid()->Columns(), 5);
    // The list shows the codes of one dot plus the prefix and suffix, so a wider grid does not add
    // rows.
    EXPECT_EQ(Win()->ChannelList()->Rows(), 4);
    Type(0, "w");
    Fix(Win()->Knob(CDimDefWin::kPrefix), 2);
    // Two prefix, three per-dot and one suffix channel make six rows. The new prefix rows come
    // first, so the W typed in row 0 is now in row 2.
    EXPECT_EQ(Win()->ChannelList()->Rows(), 6);
    EXPECT_EQ(Str(Row(2)->Value()->GetText()), "W");
    LHandler::Dispatch(LMessage(LFrame_Close, Win(), ctl.get()));
    const std::string text = dir.Read("Documents/ObDimInstruments/Strip");
    EXPECT_NE(text.find("dthz=\"5\""), std::string::npos) << text;
    EXPECT_NE(text.find("prcs=\"2\""), std::string::npos) << text;
    // The saved list has the two zeros of the new prefix, then -4 for W, the untouched -2 and -3,
    // and the suffix 9.
    EXPECT_NE(text.find("0 0 -4 -2 -3 9"), std::string::npos) << text;
}

// A channel row's handle drags its row, but a finished drag leaves the table as it was: no
// entry moves, nothing is undoable, nothing is marked for saving.
TEST_F(DimDefWinTest, AFinishedDragOfAChannelRowChangesNothing) {
    ctl->Open("Strip");
    // The drag below aims at screen points, so the window needs a real frame, must be in front and
    // must be laid out before a handle's position is read.
    Win()->SetWindowFrame({100, 100, 700, 700});
    LHandler::Dispatch(LMessage(LWindow_Place, Win()->Window(), Win()));
    Win()->Window()->NativeWindow()->MakeKeyAndOrderFront();
    Win()->UpdateLayout();
    ASSERT_EQ(Win()->ChannelList()->Rows(), 4);
    ASSERT_NE(Row(3), nullptr);
    // Joins the four stored codes into one string, so a moved or changed entry shows up in a
    // single comparison.
    auto codes = [this] {
        std::string s;
        for (uint32_t i = 0; i < 4; ++i)
            s += std::to_string(CDimDefStore::ChannelCode(store.Find("Strip"), i)) + " ";
        return s;
    };
    const std::string before = codes();
    ASSERT_EQ(before, "-1 -2 -3 9 ");
    // The centre of a row's handle on the screen (bounds are in the owner's coordinates).
    auto handleAt = [this](int32_t row) {
        CDimChHandle* grip = Row(row)->Grip();
        const CLPoint origin = grip->GetOriginIn(nullptr);
        const CLRect b = grip->Bounds();
        return Win()->Window()->NativeWindow()->ConvertToScreen(
            {double(origin.x + b.left + b.Width() / 2), double(origin.y + b.top + b.Height() / 2)});
    };
    // A unique pasteboard keeps the test away from the one that real drags use.
    plat::Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
    LScrapData data;
    // The payload is a single zero byte under the handle's own drag type. It does not say which
    // row is dragged.
    const uint8_t zero = 0;
    ASSERT_TRUE(data.AddFlavor(CDimChHandle::DragType().name, CDimChHandle::DragType().code, &zero, 1, 0));
    (void)UPasteboard::WriteScrap(data, pb.get());

    struct Case {
        const char* what;
        int32_t from, to;
    } cases[] = {
        {"onto a row above", 2, 0}, {"onto the suffix row", 2, 3}, {"back onto its own handle", 2, 2}};
    // With no prefix and one suffix channel only the last per-dot row shows its handle.
    for (int32_t row = 0; row < 4; ++row) EXPECT_EQ(Row(row)->Grip()->IsVisible(), row == 2) << row;
    for (const Case& c : cases) {
        CDimChHandle* grip = Row(c.from)->Grip();
        ASSERT_NE(LMouse::Get(), nullptr);
        // The click starts the handle's tracker, which has to be active before the drag arrives.
        LHandler::Dispatch(LMessage(LMouse_Click, LMouse::Get(), grip));
        ASSERT_TRUE(grip->Tracker().IsActive()) << c.what;
        uint32_t dropped = 0;
        {
            plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy | plat::kDragOperationMove);
            (void)drag.MoveTo(handleAt(c.from));
            (void)drag.MoveTo(handleAt(c.to));
            // The result is kept outside the block, so that the drag object is gone before the end
            // of the drag is reported.
            dropped = drag.Drop();
        }
        // Its own handle takes the drop (the drag really reached the row); elsewhere it is refused.
        EXPECT_EQ(dropped != 0, c.from == c.to) << c.what;
        // The tracker may have let go of its dragger by now; if not, the end message is sent by
        // hand, and in both cases it must be inactive afterwards.
        if (CDragger* d = grip->Tracker().Dragger()) LHandler::Dispatch(LMessage(CDragger_End, d, grip));
        EXPECT_FALSE(grip->Tracker().IsActive()) << c.what;
        EXPECT_EQ(codes(), before) << c.what;
        EXPECT_EQ(Win()->ChannelList()->Rows(), 4) << c.what;
        EXPECT_EQ(Str(Row(0)->Value()->GetText()), "R") << c.what;
        EXPECT_EQ(Str(Row(3)->Value()->GetText()), "9") << c.what;
        // Checked after each case, so a drop that moved a row and moved it back would still be
        // noticed.
        EXPECT_FALSE(ctl->Undo().CanUndo()) << c.what;
    }
    // Nothing to save: closing leaves the file alone.
    const std::string file = dir.Read("Documents/ObDimInstruments/Strip");
    EXPECT_FALSE(Win()->TakeChanged());
    LHandler::Dispatch(LMessage(LFrame_Close, Win(), ctl.get()));
    EXPECT_EQ(dir.Read("Documents/ObDimInstruments/Strip"), file);
}

TEST_F(DimDefWinTest, ThePlaceIsKept) {
    // Stored before the editor is shown, so the window has a place to start from.
    UDimPrefs::SetDefWinPlace(settings.RootRef(), CLRect{60, 70, 700, 600});
    ctl->ShowEditor();
    ASSERT_NE(Win(), nullptr);
    // An empty name opens no definition, which leaves the channel list without rows.
    ctl->Open({});
    EXPECT_EQ(Win()->ChannelList()->Rows(), 0);
    // The window is gone before the place is read. The check asks for a stored place with a
    // positive width, not for the same numbers.
    ctl.reset();
    CLRect place;
    ASSERT_TRUE(UDimPrefs::GetDefWinPlace(settings.RootRef(), place));
    EXPECT_LT(place.left, place.right);
}

}  // namespace
