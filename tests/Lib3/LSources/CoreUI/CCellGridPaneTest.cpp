/*
 * Checks a grid pane that shows many cells through few child panes. With `live` false a prototype
 * cell is bound and drawn for one cell after another; with `live` true the cells near the visible
 * area have panes of their own. The tests scroll, focus, remove rows, change state and relayout,
 * then check that pane counts stay bounded and that focus, bounds and state still belong to the
 * right cell.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CellGridTestSupport.h"
#include "Lib3/LSources/CoreUI/CCellGridPane.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

class CCellGridPaneTest : public ::testing::Test {
protected:
    CCellGridPaneTest() {
        // Mouse and keyboard are reached through a static Get, so the fixture makes one just when
        // none exists yet.
        if (!LMouse::Get()) mouse = std::make_unique<LMouse>();
        if (!LKeyboard::Get()) keyboard = std::make_unique<LKeyboard>();
        owner = std::make_unique<FakeOwner>(&log, CLRect{0, 0, 400, 400});
    }
    // Replaces the fixture's grid, so a pointer returned by an earlier call is dead after this
    // one. `grid` owns the result.
    TestGrid* Make(bool live, int32_t columns, int32_t rows, int32_t cellWidth = 100) {
        grid = std::make_unique<TestGrid>(owner.get(), live, cellWidth);
        grid->SetBounds({0, 0, 200, 200});
        (void)grid->GetPrototypeCell();
        grid->SetGridSize(columns, rows);
        return grid.get();
    }
    void DrawAll() {
        LPanePort port(grid.get());
        // The region covers the whole bounds, so a draw reaches each visible cell and not just a
        // changed part.
        LDrawContext ctx(port, nullptr, CRgn(grid->Bounds()));
        grid->Draw(ctx);
    }
    // Focuses a cell the way a click into its pane does.
    void FocusCell(CLPoint cell) {
        const CLRect r = grid->CellRect(cell);
        // A failed ASSERT leaves this helper only; the calling test runs on.
        ASSERT_TRUE(grid->FocusCellAt(cell, {r.Width() / 2, r.Height() / 2}));
    }
    // Sends a key-down to the grid and returns whether it was handled. An unhandled message
    // travels on to the log, so a last entry of LKeyboard_Down means nobody took the key. Codes
    // other than 0xF701 and 0xF702 are sent as 0xF703.
    bool Key(uint32_t unicode) {
        plat::Event e;
        e.type = plat::EventType::kKeyDown;
        e.characters = unicode == 0xF701   ? "\xEF\x9C\x81"
                       : unicode == 0xF702 ? "\xEF\x9C\x82"
                                           : "\xEF\x9C\x83";
        e.charactersIgnoringModifiers = e.characters;
        LKeyboard::Get()->Fill(e);
        // Entries from earlier keys or focus changes would otherwise be taken for this key's
        // outcome.
        log.ids.clear();
        LHandler::Dispatch(LMessage(LKeyboard_Down, LKeyboard::Get(), grid.get()));
        return log.ids.empty() || log.ids.back() != "LKeyboard_Down";
    }

    testsupport::HeadlessScreens screens;
    std::unique_ptr<LMouse> mouse;
    std::unique_ptr<LKeyboard> keyboard;
    MessageLog log;
    // The grid is declared after its owner and the log, so it is destroyed before them.
    std::unique_ptr<FakeOwner> owner;
    std::unique_ptr<TestGrid> grid;
};

TEST_F(CCellGridPaneTest, PrototypeRowsCostAHandfulOfPanes) {
    TestGrid* g = Make(false, 1, 2000);
    EXPECT_EQ(g->CellHeight(), 20);
    for (int32_t first = 0; first < 2000; first += 10) {
        g->SetScrollPos(0, std::min(first, g->LastFirstRow()));
        DrawAll();
    }
    // Ten rows of 20 fit in the 200-high pane and each step scrolls by ten, so every row has been
    // bound at least once.
    EXPECT_GE(g->binds, 2000);
    // The mouse over a cell and a click into it.
    EXPECT_NE(g->FindPaneAt({50, 50}), g);
    FocusCell({0, g->FirstRow() + 3});
    // At 20 a row, y = 90 falls in the fifth visible row, while the focus is in the fourth, so
    // hovering works beside a focused cell.
    EXPECT_NE(g->FindPaneAt({50, 90}), g);
    EXPECT_LE(g->PaneCount(), 4u);
    CLPoint focus;
    ASSERT_TRUE(g->GetFocusCell(&focus));
    EXPECT_EQ(focus, (CLPoint{0, g->FirstRow() + 3}));
}

// Scrolled through a long column or a long row (a strip of columns), the grid keeps panes for the
// visible cells and a margin only.
TEST_F(CCellGridPaneTest, LiveModeKeepsPanesForTheVisibleCellsOnly) {
    for (bool columns : {false, true}) {
        TestGrid* g = columns ? Make(true, 2000, 1, 20) : Make(true, 1, 10000);
        const int32_t last = columns ? g->LastFirstColumn() : g->LastFirstRow();
        for (int32_t first = 0; first <= last; first += 7) {
            g->SetScrollPos(columns ? first : 0, columns ? 0 : first);
            DrawAll();
        }
        const int32_t visible = columns ? g->VisibleColumns() : g->VisibleRows();
        // Visible cells, a margin at both ends and two to spare; the bound doesn't depend on the
        // 2000 columns or 10000 rows.
        const uint32_t bound = uint32_t(visible + 2 * CCellGridPane::kLiveMargin + 2);
        EXPECT_LE(g->LiveCellCount(), bound) << columns;
        EXPECT_LE(g->PaneCount(), bound + 2) << columns;
        // Without a lower limit, a grid that made no live cells at all would pass.
        EXPECT_GT(g->LiveCellCount(), 5u) << columns;
    }
}

TEST_F(CCellGridPaneTest, WideSingleColumnCellsKeepLeftAndRightInside) {
    TestGrid* g = Make(false, 1, 20, 200);
    FocusCell({0, 2});
    auto* cell = static_cast<TestCell*>(g->Focus().pane);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(Key(0xF702));
    EXPECT_TRUE(Key(0xF703));
    // The cell got both keys itself, left as -1 and right as 1, and the focus didn't move.
    EXPECT_EQ(cell->steps, (std::vector<int>{-1, 1}));
    EXPECT_EQ(g->Focus().cell, (CLPoint{0, 2}));
    // Down moves to the next row; in the last row it is handled without a move.
    EXPECT_TRUE(Key(0xF701));
    EXPECT_EQ(g->Focus().cell, (CLPoint{0, 3}));
    FocusCell({0, 19});
    EXPECT_TRUE(Key(0xF701));
    EXPECT_EQ(g->Focus().cell, (CLPoint{0, 19}));
}

TEST_F(CCellGridPaneTest, NarrowSingleColumnLeavesLeftAndRightToOthers) {
    Make(false, 1, 20, 10);
    FocusCell({0, 2});
    // Here the column is 10 wide in a pane of 200, and the grid passes the key on.
    EXPECT_FALSE(Key(0xF702));
}

TEST_F(CCellGridPaneTest, RemovingTheFocusRowUnfocusesAndHidesItsPane) {
    TestGrid* g = Make(false, 1, 20);
    FocusCell({0, 4});
    LPane* pane = g->Focus().pane;
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->IsVisible());
    g->RemoveRows(4, 1);
    CLPoint focus;
    EXPECT_FALSE(g->GetFocusCell(&focus));
    // `pane` is read after its row has gone, so removal must hide the pane and not destroy it.
    EXPECT_FALSE(pane->IsVisible());
    // Rows after the removed one move up with their panes.
    FocusCell({0, 6});
    // Rows 2 and 3 go, so the focus moves from row 6 to 6 - 2 = 4.
    g->RemoveRows(2, 2);
    ASSERT_TRUE(g->GetFocusCell(&focus));
    EXPECT_EQ(focus, (CLPoint{0, 4}));
    EXPECT_EQ(g->Focus().pane->Bounds(), g->CellRect({0, 4}));
}

TEST_F(CCellGridPaneTest, StateChangesReachTheLivePanes) {
    TestGrid* g = Make(false, 1, 20);
    FocusCell({0, 1});
    LPane* cell = g->Focus().pane;
    struct Case {
        uint32_t op;
        uint32_t bit;
        bool on;
    } cases[] = {
        {LPane::kDisable, LPane::kChainEnabled, false}, {LPane::kEnable, LPane::kChainEnabled, true},
        {LPane::kLock, LPane::kChainLocked, true},      {LPane::kUnlock, LPane::kChainLocked, false},
        {LPane::kKeyOn, LPane::kKeyWindow, true},       {LPane::kKeyOff, LPane::kKeyWindow, false},
        {LPane::kHide, LPane::kChainShown, false},      {LPane::kShow, LPane::kChainShown, true},
    };
    // The operations come in pairs that undo each other, so each pair starts from the state the
    // grid had before the loop.
    for (const Case& c : cases) {
        g->ChangeState(c.op);
        EXPECT_EQ((cell->State() & c.bit) != 0, c.on) << c.op;
    }
    g->ChangeState(LPane::kFocus);
    EXPECT_TRUE(cell->State() & LPane::kFocused);
    g->ChangeState(LPane::kUnfocus);
    CLPoint focus;
    EXPECT_FALSE(g->GetFocusCell(&focus));
}

// A live grid whose window is under a modal dialog is disabled, not hidden: cells bound again then
// (a value changed meanwhile) keep showing, and their panes still take changes.
TEST_F(CCellGridPaneTest, ADisabledLiveGridKeepsShowingItsCells) {
    TestGrid* g = Make(true, 3, 1, 50);
    DrawAll();
    g->ChangeState(LPane::kDisable);
    // Binds the cells again while the grid is disabled; a bind that took disabled for hidden would
    // make them vanish.
    g->RefreshAllCells();
    for (int32_t c = 0; c < 3; ++c) {
        CCellRef ref(g, {c, 0}, true);
        ASSERT_TRUE(ref.IsLive()) << c;
        auto* cell = static_cast<TestCell*>(ref.Pane());
        EXPECT_TRUE(cell->IsVisible()) << c;
        EXPECT_FALSE(cell->IsUsable()) << c;
        // Zeroed so that the next DrawAll must account for exactly one draw per cell.
        cell->draws = 0;
    }
    DrawAll();
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(static_cast<TestCell*>(CCellRef(g, {c, 0}, true).Pane())->draws, 1) << c;
    g->ChangeState(LPane::kEnable);
    for (int32_t c = 0; c < 3; ++c) EXPECT_TRUE(CCellRef(g, {c, 0}, true).Pane()->IsUsable()) << c;
}

TEST_F(CCellGridPaneTest, CellSizeModesAfterRelayout) {
    struct Case {
        uint32_t mode;
        int32_t width, height;
    } cases[] = {{0, 100, 20}, {1, 200, 20}, {2, 100, 200}, {3, 200, 30}, {4, 100, 200}};
    for (const Case& c : cases) {
        TestGrid* g = Make(false, 2, 20);
        // This size is meant to be overridden by the relayout: a width of 60 survives in no mode,
        // and a height of 30 only in mode 3.
        g->SetCellSize(60, 30);
        g->mode = c.mode;
        g->ChangeState(LPane::kRelayout);
        EXPECT_EQ(g->CellWidth(), c.width) << c.mode;
        EXPECT_EQ(g->CellHeight(), c.height) << c.mode;
    }
    // Mode 0 keeps a single column as wide as the pane.
    TestGrid* g = Make(false, 1, 20);
    // The prototype is 100 wide, so falling back to its width would show up as 100 here.
    g->SetCellSize(200, 20);
    g->ChangeState(LPane::kRelayout);
    EXPECT_EQ(g->CellWidth(), 200);
}

TEST_F(CCellGridPaneTest, SelectionRecoloursLiveCellsAndDropsTheFocus) {
    TestGrid* g = Make(false, 1, 20);
    FocusCell({0, 3});
    // Fetched before SelectCell, which drops the focus and with it this way to the pane.
    auto* cell = static_cast<LFrame*>(g->Focus().pane);
    g->SelectCell({0, 3});
    CLPoint focus;
    EXPECT_FALSE(g->GetFocusCell(&focus));  // no keep-selection flag
    EXPECT_TRUE(cell->Background().IsSame(LColor::System(3)));
    g->ClearSelection();
    // Clearing takes the cell's own colour away again and doesn't set another one.
    EXPECT_TRUE(cell->Background().Data() == nullptr);
}

}  // namespace
