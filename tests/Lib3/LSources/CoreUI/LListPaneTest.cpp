/*
 * Exercises the list pane and the navigator that puts scroll bars and a frame around it, without a
 * real screen. A fake owner records invalidated regions and messages, TestList records the cells
 * it is asked to draw, and input is given as messages dispatched straight to the handler. The
 * first fixture builds a bare list; the second derives from it and builds a list inside a
 * navigator. The expected numbers come from cells of 20 pixels in a pane 200 pixels high, which
 * shows 10 of 100 rows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LListPane.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LScrollBar.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// Stands in for a real list: it paints nothing and notes the order in which cells are drawn.
class TestList : public LListPane {
public:
    // The list is made shown and enabled at once, as no window is there to do it.
    TestList(LPane* owner, uint32_t mode) : LListPane(owner, mode) {
        ChangeState(kChainShow);
        ChangeState(kChainEnable);
    }
    void DrawCell(LDrawContext&, const CLPoint& cell, const CLRect&) override { drawn.push_back(cell); }
    std::vector<CLPoint> drawn;
};

// Builds a selection in cell coordinates: each cell is a rectangle of size 1 by 1, right and
// bottom edges excluded, so the cell (0, 2) is the rectangle 0, 2, 1, 3.
CRgn Cells(std::initializer_list<CLPoint> cells) {
    CRgn r;
    for (const CLPoint& c : cells) r |= CRgn(CLRect{c.x, c.y, c.x + 1, c.y + 1});
    return r;
}

class LListPaneTest : public ::testing::Test {
protected:
    LListPaneTest() {
        // A mouse that already exists is used as it is; otherwise the fixture makes one and owns
        // it, since the tests read LMouse::Get() without checking for null.
        if (!LMouse::Get()) ownMouse = std::make_unique<LMouse>();
        owner = std::make_unique<FakeOwner>(&log, CLRect{0, 0, 400, 400});
    }
    // A list of 2 × 100 cells of 20 pixels in a 200-pixel-high pane at (10, 10).
    TestList* MakeList(uint32_t mode = LListPane::kSelectMultiple) {
        // A second call destroys the previous list, so pointers from an earlier call are then
        // dangling.
        list = std::make_unique<TestList>(owner.get(), mode);
        list->SetBounds({10, 10, 50, 210});
        list->SetGridSize(2, 100);
        return list.get();
    }
    void MouseAt(CLPoint p) { LMouse::Get()->SetLocation(p); }
    // The mouse is the sender, and its location must be set beforehand with MouseAt.
    void Send(LMsgId id, LHandler* to) { LHandler::Dispatch(LMessage(id, LMouse::Get(), to)); }

    testsupport::HeadlessScreens screens;
    std::unique_ptr<LMouse> ownMouse;
    MessageLog log;
    std::unique_ptr<FakeOwner> owner;
    // Declared after the owner, so it is destroyed before the pane that owns it.
    std::unique_ptr<TestList> list;
};

// The pane starts at (10, 10), so the point (49, 49) is 39 pixels in and falls in cell 39 / 20 = 1
// both ways. A point just above and left of the pane must give -1 and not be rounded towards cell
// 0.
TEST_F(LListPaneTest, GeometryOfATallList) {
    TestList* l = MakeList();
    EXPECT_EQ(l->FullyVisibleRows(), 10);
    EXPECT_EQ(l->LastFirstRow(), 90);
    EXPECT_EQ(l->LastFirstColumn(), 0);
    EXPECT_EQ(l->CellAt({10, 10}), (CLPoint{0, 0}));
    EXPECT_EQ(l->CellAt({49, 49}), (CLPoint{1, 1}));
    EXPECT_EQ(l->CellAt({9, 9}), (CLPoint{-1, -1}));
    // Gaps are rounded to the nearer row edge: 30 pixels down is 1.5 rows and gives gap 2, while
    // 29 pixels is still nearer to gap 1.
    EXPECT_EQ(l->NearestGap({10, 40}), (CLPoint{0, 2}));
    EXPECT_EQ(l->NearestGap({10, 39}), (CLPoint{0, 1}));
    l->SetScrollPos(0, 5);
    // Cell rectangles follow the scroll position: with row 5 on top, row 6 starts at 10 + 1 * 20 =
    // 30.
    EXPECT_EQ(l->CellRect({1, 6}), (CLRect{30, 30, 50, 50}));
    EXPECT_EQ(l->ClampScrollPos({-3, 200}), (CLPoint{0, 90}));
    // Cells higher than the pane: any row may come first.
    l->SetCellSize(20, 500);
    EXPECT_EQ(l->ClampScrollPos({0, 200}), (CLPoint{0, 99}));
    // Sizes below 1 become 1.
    l->SetCellSize(0, -4);
    EXPECT_EQ(l->CellWidth(), 1);
    EXPECT_EQ(l->CellHeight(), 1);
}

// The two flags of ClickSelect are shift and command. What they do depends on the selection mode,
// so each mode gets its own list.
TEST_F(LListPaneTest, ClickRulesOfMultipleAndRangeModes) {
    TestList* l = MakeList();
    l->SetSelection(Cells({{0, 2}, {0, 3}, {0, 4}}));
    l->ClickSelect({0, 3}, false, false);
    EXPECT_TRUE(l->Selection() == Cells({{0, 3}}));  // plain click on a selected cell
    l->SetSelection(Cells({{0, 2}, {0, 3}}));
    l->ClickSelect({0, 3}, false, true);
    EXPECT_TRUE(l->Selection() == Cells({{0, 2}}));  // command-click removes it
    l->ClickSelect({1, 5}, true, false);
    EXPECT_TRUE(l->Selection() == CRgn(CLRect{0, 2, 2, 6}));  // shift below: from the top-left
    // In this mode FirstSelected names no cell, though several are selected; the range and single
    // modes below do name one.
    EXPECT_EQ(l->FirstSelected(), (CLPoint{-1, -1}));

    // The list behind l is gone from here on, because MakeList replaces it.
    TestList* r = MakeList(LListPane::kSelectRange);
    r->SetSelection(CRgn(CLRect{0, 5, 2, 8}));
    r->ClickSelect({0, 2}, true, false);
    EXPECT_TRUE(r->Selection() == CRgn(CLRect{0, 2, 2, 8}));  // shift above: to the bottom-right
    r->ClickSelect({1, 1}, false, false);
    EXPECT_EQ(r->FirstSelected(), (CLPoint{1, 1}));

    TestList* s = MakeList(LListPane::kSelectSingle);
    // Single mode ignores both modifier keys and selects the clicked cell alone.
    s->ClickSelect({1, 1}, true, true);
    EXPECT_EQ(s->FirstSelected(), (CLPoint{1, 1}));
    s->ClickSelect({5, 1}, false, false);  // outside the grid: nothing left
    EXPECT_TRUE(s->Selection().IsEmpty());
}

// Only the difference between the old and the new selection is redrawn, cut to what is visible.
// Cell (0, 2) is in both selections and stays out; (0, 1) leaves and lies at 10 + 1 * 20 = 30
// down; (1, 3) joins and lies at 10 + 3 * 20 = 70.
TEST_F(LListPaneTest, SelectionChangeRedrawsOnlyVisibleChangedCells) {
    TestList* l = MakeList();
    l->SetSelection(Cells({{0, 1}, {0, 2}, {0, 50}}));
    // Setting up the list has already caused redraws and messages, so the records are emptied
    // before the step that counts.
    owner->invalids.clear();
    log.ids.clear();
    l->SetSelection(Cells({{0, 2}, {1, 3}, {0, 60}}));
    ASSERT_EQ(owner->invalids.size(), 1u);
    // (0, 1) and (1, 3) changed on screen; rows 50 and 60 are out of sight.
    EXPECT_TRUE(owner->invalids[0] == Union({{10, 30, 30, 50}, {30, 70, 50, 90}}));
    EXPECT_EQ(log.ids, (std::vector<std::string>{"LListPane_SelChange"}));
    owner->invalids.clear();
    l->SetSelection(Cells({{0, 2}, {1, 3}, {0, 60}, {5, 5}}));  // (5, 5) is outside the grid
    // Once the cell outside the grid is cut away, the selection equals the old one, so nothing is
    // redrawn.
    EXPECT_TRUE(owner->invalids.empty());
}

// The position is changed only when the top row no longer exists, and then becomes the last row
// left: with 95 rows it stays at 90, with 10 rows it drops to 9, with none to 0.
TEST_F(LListPaneTest, RemoveRowsMendsTheScrollPosition) {
    TestList* l = MakeList();
    l->SetScrollPos(0, 90);
    l->RemoveRows(95, 5);
    EXPECT_EQ(l->FirstRow(), 90);  // fewer removed rows leave the position
    l->RemoveRows(10, 85);
    EXPECT_EQ(l->Rows(), 10);
    EXPECT_EQ(l->FirstRow(), 9);
    l->RemoveRows(0, 10);
    EXPECT_EQ(l->FirstRow(), 0);
    l->RemoveRows(3, 1);  // past the end: ignored
    EXPECT_EQ(l->Rows(), 0);
}

// Selected cells keep to their contents: two rows inserted at row 3 push row 5 to 7, and removing
// rows 0 and 1 drops the selected row 1 and pulls 7 back to 5.
TEST_F(LListPaneTest, InsertAndRemoveMoveTheSelection) {
    TestList* l = MakeList();
    l->SetSelection(Cells({{0, 1}, {0, 5}}));
    ASSERT_TRUE(l->InsertRows(3, 2));
    EXPECT_TRUE(l->Selection() == Cells({{0, 1}, {0, 7}}));
    l->RemoveRows(0, 2);
    EXPECT_TRUE(l->Selection() == Cells({{0, 5}}));
    // A refused insertion must leave the row count as it was.
    EXPECT_FALSE(l->InsertRows(0, 0x7FFFFFFF));  // would overflow
    EXPECT_EQ(l->Rows(), 100);
    // The grid had 2 columns; inserting one at position 4 gives 4 + 1 = 5.
    EXPECT_TRUE(l->InsertColumns(4, 1));  // past the end: the gap counts
    EXPECT_EQ(l->Columns(), 5);
}

// The pane ends at y = 210, so a drag to y = 250 scrolls one row at once and starts a timer that
// goes on scrolling while the mouse rests. Releasing the button must take the timer away.
TEST_F(LListPaneTest, DragOutsideAutoScrollsUnlessAtTheEnd) {
    TestList* l = MakeList();
    MouseAt({20, 20});
    Send(LMouse_Click, l);
    EXPECT_EQ(l->LastClicked(), (CLPoint{0, 0}));
    MouseAt({20, 250});  // below
    Send(LMouse_Move, l);
    EXPECT_EQ(l->FirstRow(), 1);
    ASSERT_NE(l->AutoScrollTimer(), nullptr);
    // Row 1 is now on top, so the last visible row is 10; the drag began in row 0 and selects rows
    // 0 to 10 of one column.
    EXPECT_TRUE(l->Selection() == CRgn(CLRect{0, 0, 1, 11}));
    LHandler::Dispatch(LMessage(LTimer_Expire, l->AutoScrollTimer(), l));
    EXPECT_EQ(l->FirstRow(), 2);
    Send(LMouse_Release, l);
    EXPECT_EQ(l->AutoScrollTimer(), nullptr);

    l->SetScrollPos(0, 90);
    Send(LMouse_Move, l);
    EXPECT_EQ(l->FirstRow(), 90);
    EXPECT_EQ(l->AutoScrollTimer(), nullptr);
}

// What is visited depends on the clip and not on the whole pane: 40 pixels by 40 hold two columns
// and two rows, starting with the scrolled-to row 10.
TEST_F(LListPaneTest, DrawVisitsTheVisibleCellsRowByRow) {
    TestList* l = MakeList();
    l->SetScrollPos(0, 10);
    LPanePort port(l);
    LDrawContext ctx(port, nullptr, CRgn(CLRect{10, 10, 50, 50}));
    l->Draw(ctx);
    EXPECT_EQ(l->drawn, (std::vector<CLPoint>{{0, 10}, {1, 10}, {0, 11}, {1, 11}}));
}

// The system gives these delays in ticks of a sixtieth of a second: 15 ticks are 250 ms, and 2
// ticks are 33 ms, rounded down. Long settings are capped: 120 ticks would be 2000 ms and become
// 1000, 60 ticks would be 1000 ms and become 500.
TEST_F(LListPaneTest, KeyRepeatDelays) {
    screens.Backend().SetKeyRepeatTicks(15, 2);
    EXPECT_EQ(LListPane::InitialDelayMs(), 250u);
    EXPECT_EQ(LListPane::RepeatDelayMs(), 33u);
    screens.Backend().SetKeyRepeatTicks(120, 60);
    EXPECT_EQ(LListPane::InitialDelayMs(), 1000u);
    EXPECT_EQ(LListPane::RepeatDelayMs(), 500u);
}

class LListNaviTest : public LListPaneTest {
protected:
    LListNavi* MakeNavi(int32_t cellHeight) {
        navi = std::make_unique<LListNavi>(owner.get(), LListNavi::kVerticalBar, 0);
        navi->ChangeState(LPane::kChainShow);
        navi->ChangeState(LPane::kChainEnable);
        // The width holds the frame's 2 pixels, two columns of 20 and a bar of 16. The height
        // loses the same 2 pixels, which leaves the list 200, or 10 rows of 20.
        navi->SetBounds({0, 0, 2 + 40 + 16, 202});
        // Made with the navigator as its owner and then handed to it; the fixture's own list
        // pointer stays empty.
        auto* l = new TestList(navi.get(), LListPane::kSelectMultiple);
        l->SetCellSize(20, cellHeight);
        l->SetGridSize(2, 100);
        navi->SetListPane(l);
        return navi.get();
    }
    // Being a member of the derived fixture, it is destroyed before the owner and the screens in
    // the base fixture.
    std::unique_ptr<LListNavi> navi;
};

// A page is one row less than what is visible, so that one row stays in sight: page down goes from
// 1 to 1 + 9 = 10, page up returns to 1, and one step up ends at 0.
TEST_F(LListNaviTest, BarsStepByRowAndPage) {
    LListNavi* n = MakeNavi(20);
    LListPane* l = n->ListPane();
    EXPECT_EQ(l->Bounds().Height(), 200);
    EXPECT_EQ(n->VerticalBar()->Maximum(), 90);
    LHandler::Dispatch(LMessage(LScrollBar_Dw, n->VerticalBar(), n));
    EXPECT_EQ(l->FirstRow(), 1);
    LHandler::Dispatch(LMessage(LScrollBar_PgDw, n->VerticalBar(), n));
    EXPECT_EQ(l->FirstRow(), 10);
    // The bar's own value must follow the list's position.
    EXPECT_EQ(n->VerticalBar()->GetValue(), 10);
    LHandler::Dispatch(LMessage(LScrollBar_PgUp, n->VerticalBar(), n));
    LHandler::Dispatch(LMessage(LScrollBar_Up, n->VerticalBar(), n));
    EXPECT_EQ(l->FirstRow(), 0);
}

TEST_F(LListNaviTest, SmallCellsStepSeveralRowsAndTheWheelMovesTwo) {
    // Rows of 5 pixels would creep if moved singly, so one step covers 3 of them. The next call
    // replaces this navigator.
    EXPECT_EQ(MakeNavi(5)->RowStep(), 3);
    LListNavi* n = MakeNavi(20);
    LMouse::Get()->SetWheel({20, 20}, 0, -20, 0);  // one line down
    LHandler::Dispatch(LMessage(LMouse_Wheel, LMouse::Get(), n));
    EXPECT_EQ(n->ListPane()->FirstRow(), 2);
}

// A change inside the list (a cell, a value in a cell's pane) is drawn: a draw whose area lies wholly
// inside the navigator, away from its frame, reaches the list; one on the frame draws the frame only.
TEST_F(LListNaviTest, DrawsInsideItsFrameReachTheList) {
    LListNavi* n = MakeNavi(20);
    auto* l = static_cast<TestList*>(n->ListPane());
    struct Case {
        CLRect area;  // the owner's coordinates
        bool navi;    // the navigator takes part
        bool list;    // the list draws cells
    } cases[] = {
        {{10, 30, 30, 50}, true, true},        // inside, away from the frame
        {{0, 0, 58, 202}, true, true},         // the whole navigator
        {{0, 100, 1, 110}, true, false},       // the frame's edge only
        {{100, 100, 150, 150}, false, false},  // beside it
    };
    for (const Case& c : cases) {
        l->drawn.clear();
        // The port belongs to the owner, so the clip areas are in the owner's coordinates, as in a
        // redraw that comes from above.
        LPanePort port(owner.get());
        LDrawContext ctx(port, nullptr, CRgn(c.area));
        // Does the part of the owner, which asks whether a pane touches the clip before drawing
        // it. Calling Draw unasked would hide a wrong answer here.
        const bool takesPart = n->IntersectsRegion(ctx.Clip());
        EXPECT_EQ(takesPart, c.navi) << c.area.left << "," << c.area.top;
        if (takesPart) n->Draw(ctx);
        EXPECT_EQ(!l->drawn.empty(), c.list) << c.area.left << "," << c.area.top;
    }
}

}  // namespace
