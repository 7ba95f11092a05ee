/*
 * Tests cutting, copying, pasting and dragging the rows of a record's list field, first through
 * the static scrap calls and then through a list pane with its drag helper. The fixture builds a
 * record with six leaves, k0 to k5, and one node; edits land in an undo queue, which the tests
 * also use to return to the starting order. A drag test presses on a row, sends the timer expiry
 * that creates the dragger, moves and drops through a simulated session or queued mouse events,
 * and ends with a release that retires the dragger. Drags from outside need no press.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/Mac/CDragger.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Lib3/LSources/Mac/LScrapData.h"
#include "Platform/AppKit/Dragging.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/DrawContext.h"
#include "tests/support/fixtures/RecordListSupport.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/ui/DropTestSupport.h"

using namespace rtest;

namespace {

using Strings = std::vector<std::string>;
using plat::headless::HeadlessBackend;

// No type name is given, so the four-character code serves as the pasteboard type; the tests below
// declare "ORLf" by hand to match it.
const LScrapType kLeafScrap{LString(), 0x4F524C66};  // 'ORLf'
const LScrapType kNodeScrap{LString("org.orbilume.nodes"), 0};

// Builds a selection in cell coordinates, one column wide: row y covers (0, y) to (1, y + 1).
// Rows({2, 4}) is therefore two separate unit cells with row 3 left out.
CRgn Rows(std::initializer_list<int32_t> rows) {
    CRgn r;
    for (int32_t y : rows) r |= CRgn(CLRect{0, y, 1, y + 1});
    return r;
}

class ListScrapTest : public ::testing::Test {
protected:
    ListScrapTest() {
        CRecord* root = NewNode("root");
        for (const char* k : {"k0", "k1", "k2", "k3", "k4", "k5"})
            EXPECT_TRUE(root->InsertElementRaw(kKids, -1, NewLeaf(k)));
        EXPECT_TRUE(root->InsertElementRaw(kNodes, -1, NewNode("n0")));
        holder = std::make_unique<CRecordHolder>(root);
        // Links the editor to the document, so that edits made on its behalf can be undone through
        // doc.queue.
        editor.SetUpper(&doc);
    }
    CRecordRef Root() { return holder->RootRef(); }
    Strings Kids() { return Labels(holder->Root(), kKids); }

    UndoDocument doc;
    LHandler editor;
    std::unique_ptr<CRecordHolder> holder;
    CPasteboardU general;
};

TEST_F(ListScrapTest, CutDeletesFromTheBottomInOneUndoGroup) {
    // Going from the bottom up keeps the remaining row numbers valid: with row 2 deleted first, k4
    // would slide to row 3 and the second deletion would hit k5. Cut and copy answer -1 when they
    // did something, whereas paste answers the number of rows inserted.
    EXPECT_EQ(UListScrap::DoEditCommand(&editor, Root(), kKids, Rows({2, 4}), 1, kLeafScrap,
                                        LMsgId("LStdCmd_Cut"), nullptr, general),
              -1);
    EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k3", "k5"}));
    EXPECT_TRUE(general.HasScrapType(kLeafScrap));
    // One undo must bring back both rows. The queue being empty afterwards proves that the two
    // deletions formed a single group.
    ASSERT_TRUE(doc.queue.Perform(0));
    EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k2", "k3", "k4", "k5"}));
    EXPECT_FALSE(doc.queue.CanUndo());
    // An empty selection leaves nothing to cut, and the command answers 0 instead of -1.
    EXPECT_EQ(UListScrap::DoEditCommand(&editor, Root(), kKids, CRgn(), 1, kLeafScrap, LMsgId("LStdCmd_Cut"),
                                        nullptr, general),
              0);
}

TEST_F(ListScrapTest, PastePastTheEndAppendsAndForeignTypesInsertNothing) {
    ASSERT_EQ(UListScrap::DoEditCommand(&editor, Root(), kKids, Rows({0, 1}), 1, kLeafScrap,
                                        LMsgId("LStdCmd_Copy"), nullptr, general),
              -1);
    // Position 99 lies past the six rows, so the paste falls back to the end and writes the
    // position it really used, 6, back through the pointer.
    uint32_t index = 99;
    EXPECT_EQ(UListScrap::DoEditCommand(&editor, Root(), kKids, CRgn(), 1, kLeafScrap,
                                        LMsgId("LStdCmd_Paste"), &index, general),
              2);
    EXPECT_EQ(index, 6u);
    EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k2", "k3", "k4", "k5", "k0", "k1"}));
    ASSERT_TRUE(doc.queue.Perform(0));
    EXPECT_EQ(Kids().size(), 6u);

    // Nodes copied under the leaves' scrap type: the typed field takes none of them.
    ASSERT_EQ(UListScrap::DoEditCommand(&editor, Root(), kNodes, Rows({0}), 1, kLeafScrap,
                                        LMsgId("LStdCmd_Copy"), nullptr, general),
              -1);
    index = 0;
    EXPECT_EQ(UListScrap::DoEditCommand(&editor, Root(), kKids, CRgn(), 1, kLeafScrap,
                                        LMsgId("LStdCmd_Paste"), &index, general),
              0);
    EXPECT_EQ(Kids().size(), 6u);
    // Another type on the pasteboard, or none of it, or a cut-off scrap: nothing.
    EXPECT_EQ(UListScrap::DoEditCommand(&editor, Root(), kKids, CRgn(), 1, kNodeScrap,
                                        LMsgId("LStdCmd_Paste"), &index, general),
              0);
    // Declaring types replaces what the earlier copy left on the general pasteboard, so the
    // damaged data set next is all that a paste can find under this type.
    plat::Pasteboard::General()->DeclareTypes({"ORLf"}, nullptr);
    const uint8_t cut[] = {'F', 'O', 'R', 'M', 0, 0, 0, 40, 0, 0};
    ASSERT_TRUE(plat::Pasteboard::General()->SetData("ORLf", cut, sizeof cut));
    EXPECT_EQ(UListScrap::DoEditCommand(&editor, Root(), kKids, CRgn(), 1, kLeafScrap,
                                        LMsgId("LStdCmd_Paste"), &index, general),
              0);
    // A declared type with zero bytes is a case of its own, different from a missing type; it must
    // insert nothing as well.
    ASSERT_TRUE(plat::Pasteboard::General()->SetData("ORLf", nullptr, 0));
    EXPECT_EQ(UListScrap::DoEditCommand(&editor, Root(), kKids, CRgn(), 1, kLeafScrap,
                                        LMsgId("LStdCmd_Paste"), &index, general),
              0);
    EXPECT_EQ(Kids().size(), 6u);
}

// The target is a gap in the order before the move, and the selected rows land there as one block
// in their old order. Rows above the gap leave first, so the block starts at the gap minus their
// number: for rows 1 and 4 moved to gap 3, only row 1 lies above, which gives 2.
TEST_F(ListScrapTest, MovedRowsFormABlock) {
    struct Case {
        std::initializer_list<int32_t> rows;
        // A gap, not a row: 0 is before the first row and 6 is after the last of the six.
        uint32_t to;
        Strings after;
        // What the call must write back through its index argument, the first row of the moved
        // block.
        uint32_t start;
    } cases[] = {
        {{0, 5}, 3, {"k1", "k2", "k0", "k5", "k3", "k4"}, 2},
        {{4}, 6, {"k0", "k1", "k2", "k3", "k5", "k4"}, 5},
        {{2, 3}, 0, {"k2", "k3", "k0", "k1", "k4", "k5"}, 0},
        {{1, 4}, 3, {"k0", "k2", "k1", "k4", "k3", "k5"}, 2},
        {{1, 2}, 5, {"k0", "k3", "k4", "k1", "k2", "k5"}, 3},
    };
    for (const Case& c : cases) {
        uint32_t index = c.to;
        EXPECT_EQ(UListScrap::MoveSelectedRows(&editor, Root(), kKids, 1, Rows(c.rows), &index),
                  c.rows.size());
        EXPECT_EQ(Kids(), c.after) << c.to;
        EXPECT_EQ(index, c.start) << c.to;
        // Undoes until the queue refuses, because each case in the table assumes the order k0 to
        // k5.
        while (doc.queue.Perform(0)) {
        }
        EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k2", "k3", "k4", "k5"}));
    }
}

TEST_F(ListScrapTest, TextAndPrivateScraps) {
    plat::Pasteboard* pb = plat::Pasteboard::General();
    UPasteboard::PutText(LString("hello"));
    EXPECT_TRUE(UPasteboard::HasText());
    const int64_t count = pb->ChangeCount();
    // Empty text is not written at all: the change count stands still and the earlier "hello"
    // stays available.
    UPasteboard::PutText(LString(""));
    EXPECT_EQ(pb->ChangeCount(), count);
    EXPECT_TRUE(UPasteboard::HasText());

    LScrapData priv;
    ASSERT_TRUE(priv.AddFlavor(LString("a"), 0, "x", 1, 1));
    // Without a name the flavor is declared under its code, so 0x41424344 turns up as "ABCD". The
    // types keep the order in which the flavors were added.
    ASSERT_TRUE(priv.AddFlavor(LString(), 0x41424344, "y", 1, 1));
    plat::Ref<plat::Pasteboard> drag = plat::Pasteboard::CreateUnique();
    EXPECT_TRUE(UPasteboard::WriteScrap(priv, drag.get()));
    EXPECT_EQ(drag->Types(), (std::vector<std::string>{"a", "ABCD"}));
    // One flavor added with 0 instead of 1 as the last argument is enough to make WriteScrap
    // report failure, although the other two were written before.
    ASSERT_TRUE(priv.AddFlavor(LString("b"), 0, "z", 1, 0));
    EXPECT_FALSE(UPasteboard::WriteScrap(priv, drag.get()));
}

// Two record lists in one window: the left over k0..k5, the right over the same field of another
// holder.
class ListDragTest : public ListScrapTest {
public:
    ListDragTest() {
        list = new RecordList(w.root.get(), Root(), kKids, kLeafScrap, &editor);
        list->SetBounds({10, 10, 110, 210});
        w.root->Adopt(list);
        lists.emplace_back(list);
    }
    // Presses on a row and lets the helper make its dragger (the timer fired).
    void PressOn(RecordList* l, int32_t row) {
        LMouse* mouse = LMouse::Get();
        // Keys held down could change what the click does to the selection, so they are cleared
        // for a plain press.
        mouse->SetModifiers(0);
        // Rows are 20 pixels high and the press aims at the middle of one: row 4 gives y = 90
        // inside the list.
        mouse->SetLocation(Screen(l, 50, row * 20 + 10));
        LHandler::Dispatch(LMessage(LMouse_Click, mouse, l));
        LHandler::Dispatch(LMessage(LTimer_Expire, l->Helper().Timer(), l));
    }
    CLPoint Screen(RecordList* l, int32_t x, int32_t y) {
        const plat::Point p = w.Screen(l->Bounds().left + x, l->Bounds().top + y);
        return {int32_t(p.x), int32_t(p.y)};
    }
    // Gives a point 3 pixels above the line between two rows, close enough to be taken for that
    // gap: gap 3 is y = 57 inside the list. The gap must be at least 1, since gap 0 would put the
    // point above the list's top edge.
    plat::Point Gap(RecordList* l, int32_t gap) {
        return w.Screen(l->Bounds().left + 50, l->Bounds().top + gap * 20 - 3);
    }

    DropWindow w;
    RecordList* list;
    // Owns the panes, while list is a plain pointer into it. Being declared after the window, it
    // is destroyed first, so the panes go while their window still exists.
    std::vector<std::unique_ptr<LPane>> lists;
};

// Gaps 4 and 5 are the two edges of row 4, so moving the row there would change nothing and the
// drop is refused. Gap 6 lies beyond k5 and is a real move.
TEST_F(ListDragTest, RowDroppedNextToItsPlaceStaysElsewhereMoves) {
    list->SetSelection(Rows({4}));
    struct Case {
        int32_t gap;
        uint32_t mask;
        // True when the drop must be accepted and change the list; a copy counts too, since it
        // adds a row.
        bool moved;
    } cases[] = {
        {4, plat::kDragOperationEvery, false},
        {5, plat::kDragOperationEvery, false},
        {6, plat::kDragOperationEvery, true},
        {5, plat::kDragOperationCopy, true},  // copy-only: not refused
    };
    for (const Case& c : cases) {
        PressOn(list, 4);
        ASSERT_NE(list->Helper().Dragger(), nullptr);
        EXPECT_EQ(list->Helper().SourceCell(), (CLPoint{0, 4}));
        plat::DragSession drag(plat::Pasteboard::Drag(), c.mask, nullptr);
        // The rows go onto the drag pasteboard before the pointer moves, because the copy-only
        // case inserts what it finds there.
        plat::Pasteboard::Drag()->DeclareTypes({"ORLf"}, nullptr);
        std::unique_ptr<LScrapData> data = UListScrap::CopyRows(kLeafScrap, Root(), kKids, Rows({4}), 1);
        (void)UPasteboard::WriteScrap(*data, plat::Pasteboard::Drag());
        drag.MoveTo(Gap(list, c.gap));
        EXPECT_EQ(list->Helper().TargetCell(), (CLPoint{0, c.gap})) << c.gap;
        // The drop answers the operation carried out, and 0 stands for a refusal.
        const uint32_t op = drag.Drop();
        if (c.moved) {
            EXPECT_NE(op, 0u) << c.gap;
            EXPECT_NE(Kids(), (Strings{"k0", "k1", "k2", "k3", "k4", "k5"})) << c.gap;
        } else {
            EXPECT_EQ(op, 0u) << c.gap;
            EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k2", "k3", "k4", "k5"})) << c.gap;
        }
        // End the press: the helper retires its dragger.
        LHandler::Dispatch(LMessage(LMouse_Release, LMouse::Get(), list->Helper().Dragger()));
        EXPECT_EQ(list->Helper().Dragger(), nullptr);
        while (doc.queue.Perform(0)) {
        }
        // The undo changed the record behind the pane, so the pane has to catch up with the row
        // count before row 4 is selected for the next case.
        list->SyncRows();
        list->SetSelection(Rows({4}));
    }
    // Two rows next to their place are not refused either.
    list->SetSelection(Rows({4, 5}));
    PressOn(list, 4);
    list->Helper().SetDragData(nullptr, true);
    plat::DragSession drag(plat::Pasteboard::Drag(), plat::kDragOperationEvery, nullptr);
    drag.MoveTo(Gap(list, 5));
    EXPECT_NE(drag.Drop(), 0u);
    LHandler::Dispatch(LMessage(LMouse_Release, LMouse::Get(), list->Helper().Dragger()));
}

TEST_F(ListDragTest, MovingRowTwoBelowRowFourIsOneUndo) {
    list->SetSelection(Rows({2}));
    PressOn(list, 2);
    // Only the type is declared, with no bytes behind it, so the move has to work from the rows in
    // the record and not from the pasteboard.
    plat::Pasteboard::Drag()->DeclareTypes({"ORLf"}, nullptr);
    plat::DragSession drag(plat::Pasteboard::Drag(), plat::kDragOperationEvery, nullptr);
    drag.MoveTo(Gap(list, 5));
    EXPECT_NE(drag.Drop(), 0u);
    EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k3", "k4", "k2", "k5"}));
    // Row 2 goes to gap 5, but taking it out shifts everything below up by one, so it ends at 5 -
    // 1 = 4. The selection follows the row to its new place.
    EXPECT_EQ(list->lastIndex, 4u);
    EXPECT_TRUE(list->Selection() == Rows({4}));
    LHandler::Dispatch(LMessage(LMouse_Release, LMouse::Get(), list->Helper().Dragger()));
    ASSERT_TRUE(doc.queue.Perform(0));
    EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k2", "k3", "k4", "k5"}));
    EXPECT_FALSE(doc.queue.CanUndo());
}

TEST_F(ListDragTest, OnlyMovesInsideNeverTakeAForeignDrag) {
    // Flags bit 0: rows only move inside the list; a foreign drag with the type gets no feedback.
    auto* inside = new RecordList(w.root.get(), Root(), kKids, kLeafScrap, &editor, 1);
    inside->SetBounds({200, 10, 300, 210});
    w.root->Adopt(inside);
    lists.emplace_back(inside);
    plat::Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
    std::unique_ptr<LScrapData> data = UListScrap::CopyRows(kLeafScrap, Root(), kKids, Rows({0}), 1);
    (void)UPasteboard::WriteScrap(*data, pb.get());
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationEvery);
    EXPECT_EQ(drag.MoveTo(Gap(inside, 2)), 0u);
    EXPECT_EQ(drag.Drop(), 0u);
    EXPECT_EQ(Kids().size(), 6u);
    // Without the flag the same drag copies.
    plat::ForeignDrag copy(pb.get(), plat::kDragOperationEvery);
    // With every operation allowed, the list chooses copy for a drag that did not start in it. Gap
    // 2 puts the second k0 between k1 and k2.
    EXPECT_EQ(copy.MoveTo(Gap(list, 2)), plat::kDragOperationCopy);
    EXPECT_EQ(copy.Drop(), plat::kDragOperationCopy);
    EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k0", "k2", "k3", "k4", "k5"}));
}

TEST_F(ListDragTest, AListWithoutColumnsTakesDropsAtColumnZero) {
    CRecord* empty = NewNode("empty");
    CRecordHolder other(empty);
    auto* bare = new RecordList(w.root.get(), other.RootRef(), kKids, kLeafScrap, &editor);
    bare->SetBounds({200, 10, 300, 210});
    // Leaves the grid with neither columns nor rows. The pointer's height would mean gap 3 in a
    // filled list, but here both coordinates of the target must come out as 0, and the dropped row
    // becomes the first.
    bare->SetGridSize(0, 0);
    w.root->Adopt(bare);
    lists.emplace_back(bare);
    plat::Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
    std::unique_ptr<LScrapData> data = UListScrap::CopyRows(kLeafScrap, Root(), kKids, Rows({1}), 1);
    (void)UPasteboard::WriteScrap(*data, pb.get());
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy);
    drag.MoveTo(Gap(bare, 3));
    EXPECT_EQ(bare->Helper().TargetCell(), (CLPoint{0, 0}));
    EXPECT_EQ(drag.Drop(), plat::kDragOperationCopy);
    EXPECT_EQ(Labels(other.Root(), kKids), (Strings{"k1"}));
}

TEST_F(ListDragTest, HoverNearTheTopScrollsUpAfterTheInitialDelay) {
    list->SetBounds({10, 10, 110, 50});  // 100 × 40
    list->SetScrollPos(0, 3);
    // The delays are in ticks of a sixtieth of a second: 15 ticks make the 250 ms before the first
    // scroll, and 2 ticks make the 33 ms between repeats.
    w.screens.Backend().SetKeyRepeatTicks(15, 2);
    plat::Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
    pb->DeclareTypes({"ORLf"}, nullptr);
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy);
    // The clock is read on both sides of the hover, since its exact moment is unknown. Differences
    // are taken unsigned and then cast to signed, so they stay right even if the millisecond
    // counter wraps around.
    const uint32_t before = LTimer::Now();
    drag.MoveTo(w.Screen(60, 15));  // 5 pixels inside the top edge
    const uint32_t after = LTimer::Now();
    CScrollHelper& scroll = list->Helper().ScrollHelper();
    EXPECT_EQ(scroll.DirectionY(), -1);
    ASSERT_TRUE(scroll.Timer()->IsRunning());
    // 250 ms from the hover, which happened between the two readings.
    EXPECT_GE(int32_t(scroll.Timer()->Due() - before), 250);
    EXPECT_LE(int32_t(scroll.Timer()->Due() - after), 250);
    // Expiries are sent by hand, so the test does not wait for real time; each one scrolls a
    // single row, from 3 to 2 here.
    LHandler::Dispatch(LMessage(LTimer_Expire, scroll.Timer(), &scroll));
    EXPECT_EQ(list->FirstRow(), 2);
    // The two remaining expiries take the list from row 2 to row 0, and the readings enclose only
    // the last one.
    LHandler::Dispatch(LMessage(LTimer_Expire, scroll.Timer(), &scroll));
    const uint32_t beforeRepeat = LTimer::Now();
    LHandler::Dispatch(LMessage(LTimer_Expire, scroll.Timer(), &scroll));
    const uint32_t afterRepeat = LTimer::Now();
    EXPECT_EQ(list->FirstRow(), 0);
    // Repeating now: two ticks (33 ms, within rounding) from the expiry, which happened between the
    // readings (a loaded machine may pause between them).
    EXPECT_GE(int32_t(scroll.Timer()->Due() - beforeRepeat), 30);
    EXPECT_LE(int32_t(scroll.Timer()->Due() - afterRepeat), 36);
    // The list spans y 10 to 50, so 30 is its middle, far from both edges, and the scrolling has
    // to stop.
    drag.MoveTo(w.Screen(60, 30));  // back inside the margins
    EXPECT_FALSE(scroll.Timer()->IsRunning());
}

TEST_F(ListDragTest, MarkerAndSelectionPixels) {
    list->SetSelection(Rows({1}));
    plat::Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
    pb->DeclareTypes({"ORLf"}, nullptr);
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy);
    // The drag is left hovering, neither dropped nor moved away, so that the marker is still
    // showing when the list is drawn.
    drag.MoveTo(Gap(list, 3));
    ASSERT_TRUE(list->Helper().IsHighlighted());
    plat::Ref<plat::DrawContext> native = plat::DrawContext::CreateImage(200, 250);
    {
        LPanePort port(list);
        // Paints into an image instead of the window. Pixels are still counted from the window's
        // corner, which is why the checks below add the list's top, 10.
        LDrawContext ctx(port, native.get());
        list->Draw(ctx);
    }
    // The colours as the context paints them.
    auto argb = [&](uint32_t system) {
        plat::Ref<plat::DrawContext> one = plat::DrawContext::CreateImage(200, 250);
        LPanePort port(list);
        LDrawContext ctx(port, one.get());
        LPaint(CRgn(CLRect{50, 100, 51, 101}), LColor::System(system)).Fill(ctx);
        return one->PixelAt(50, 100);
    };
    const uint32_t c3 = 3, c4 = 4;
    // Row 1 covers 20 to 39 inside the list, so 25 falls in it, while 5 and 45 fall in the
    // unselected rows 0 and 2 and must stay unpainted.
    EXPECT_EQ(native->PixelAt(50, 10 + 25), argb(c3));  // row 1 selected
    EXPECT_EQ(native->PixelAt(50, 10 + 5), 0u);
    EXPECT_EQ(native->PixelAt(50, 10 + 45), 0u);
    // The bar: 2 pixels each side of the gap between rows 2 and 3.
    for (int32_t y = 68; y < 72; ++y) EXPECT_EQ(native->PixelAt(50, y), argb(c4)) << y;
    // Gap 3 lies at 10 + 3 * 20 = 70, so the bar covers 68 to 71, and 67 and 72 are the first
    // pixels outside it.
    EXPECT_NE(native->PixelAt(50, 67), argb(c4));
    EXPECT_NE(native->PixelAt(50, 72), argb(c4));
}

// The dragger's End reaches the owner and, untaken, comes back to the dragger: one deletion, after
// the dispatch (ASan).
TEST_F(ListDragTest, DraggerEndsThroughEveryCodeWithOneDeletion) {
    LMouse* mouse = LMouse::Get();
    // No drag: a press on a selected row released without moving selects it alone (code 3).
    list->SetSelection(Rows({1, 2}));
    PressOn(list, 2);
    CDragger* d = list->Helper().Dragger();
    ASSERT_NE(d, nullptr);
    LHandler::Dispatch(LMessage(LMouse_Release, mouse, d));
    EXPECT_EQ(list->Helper().Dragger(), nullptr);
    EXPECT_TRUE(list->Selection() == Rows({2}));

    // A real drag that ends outside every window (code 0, no drop).
    Strings before = Kids();
    PressOn(list, 2);
    d = list->Helper().Dragger();
    ASSERT_NE(d, nullptr);
    HeadlessBackend& be = w.screens.Backend();
    // The events are queued before the move is dispatched, because that dispatch runs the whole
    // drag in a nested loop and returns only when it is over. The mouse-up is what lets the loop
    // end.
    be.Inject(HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDragged, nullptr, {1000, 800}));
    be.Inject(HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseUp, nullptr, {1000, 800}));
    // The press was at y = 50 in the list; ten pixels further down is enough to turn it into a
    // drag.
    mouse->SetLocation(Screen(list, 50, 60));
    {
        testsupport::NestedLoopGuard guard;
        LHandler::Dispatch(LMessage(LMouse_Move, mouse, d));
        EXPECT_FALSE(guard.Fired());
    }
    // From here on d points to a deleted dragger, so only the helper's cleared pointer is checked.
    EXPECT_EQ(list->Helper().Dragger(), nullptr);
    EXPECT_EQ(Kids(), before);

    // A real drag dropped in the list (code 6 during the drag, then End with code 0).
    PressOn(list, 2);
    d = list->Helper().Dragger();
    ASSERT_NE(d, nullptr);
    const plat::Point to = Gap(list, 5);
    be.Inject(HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDragged, nullptr, to));
    be.Inject(HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseUp, nullptr, to));
    mouse->SetLocation(Screen(list, 50, 60));
    {
        testsupport::NestedLoopGuard guard;
        LHandler::Dispatch(LMessage(LMouse_Move, mouse, d));
        EXPECT_FALSE(guard.Fired());
    }
    EXPECT_EQ(list->Helper().Dragger(), nullptr);
    EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k3", "k4", "k2", "k5"}));
    // The list's codes are not cleared between the three presses, so this count covers all of
    // them.
    EXPECT_EQ(std::count(list->codes.begin(), list->codes.end(), 1), 1);
}

TEST_F(ListDragTest, ATimerClosingTheWindowMidDragEndsItQuietly) {
    LMouse* mouse = LMouse::Get();
    list->SetSelection(Rows({2}));
    PressOn(list, 2);
    CDragger* d = list->Helper().Dragger();
    ASSERT_NE(d, nullptr);
    // Handed to the timer as a bare pointer. The counter makes the teardown run once, even if the
    // timer should fire again.
    struct Ctx {
        ListDragTest* t;
        int fired = 0;
    } ctx{this};
    plat::Ref<plat::RunLoopTimer> timer = plat::RunLoopTimer::Create(
        plat::ClockNow(), 0,
        [](plat::RunLoopTimer*, void* c) {
            auto* x = static_cast<Ctx*>(c);
            if (x->fired++) return;
            x->t->lists.clear();  // the list and its helper go with the window
            x->t->w.Close();
            // With the window gone, the drag loop still needs a mouse-up to finish, so the
            // callback queues one itself.
            auto* be = static_cast<HeadlessBackend*>(plat::CurrentBackend());
            be->Inject(HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseUp, nullptr, {300, 300}));
        },
        &ctx);
    w.screens.Backend().Inject(
        HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDragged, nullptr, Gap(list, 4)));
    mouse->SetLocation(Screen(list, 50, 60));
    // The common modes let the timer fire inside the nested drag loop as well; in the default mode
    // alone it could miss the drag.
    ASSERT_TRUE(plat::RunLoop::Main()->AddTimer(timer.get(), plat::kRunLoopCommonModes));
    {
        testsupport::NestedLoopGuard guard;
        LHandler::Dispatch(LMessage(LMouse_Move, mouse, d));
        EXPECT_FALSE(guard.Fired());
    }
    // The timer holds a pointer to ctx on this stack frame, so it is shut off before the function
    // returns.
    timer->Invalidate();
    EXPECT_EQ(ctx.fired, 1);
    // Both list and d are dangling by now. The record belongs to the fixture's holder, which
    // outlives the window, so the rows can still be read through it.
    EXPECT_EQ(Kids(), (Strings{"k0", "k1", "k2", "k3", "k4", "k5"}));
}

}  // namespace
