/*
 * Checks two panes that place their children themselves: one by running layout script parts, the
 * other by a scroll mode and offset. Sized serves as the child; it reports a fixed preferred size
 * and counts how often it is measured and placed. The tests set the pane's bounds and then read
 * the child's bounds to see which size the layout used. The fixture installs a script prelude
 * before each test and resets it afterwards.
 */
#include <gtest/gtest.h>

#include "Lib3/LSources/CoreUI/CScriptLayoutPane.h"
#include "Lib3/LSources/CoreUI/CScrollContentPane.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// The preferred sizes ignore the context and the other dimension. Width and height queries share
// the one counter, asked.
struct Sized : LPane {
    Sized(LFrame* owner, int32_t w, int32_t h) : LPane(owner, owner), width(w), height(h) {}
    int32_t PreferredWidth(LDrawContext&, int32_t) override {
        ++asked;
        return width;
    }
    int32_t PreferredHeight(LDrawContext&, int32_t) override {
        ++asked;
        return height;
    }
    void BoundsChanged(const CLRect& old) override {
        ++placed;
        LPane::BoundsChanged(old);
    }
    int32_t width, height;
    int asked = 0;
    int placed = 0;
};

// The order of the calls fixes the numbering: p0 becomes part 0 and p2 part 2.
LLayoutParts Parts(const char* p0, const char* p1, const char* p2) {
    LLayoutParts parts;
    parts.Append(p0);
    parts.Append(p1);
    parts.Append(p2);
    return parts;
}

class LayoutPanesTest : public ::testing::Test {
protected:
    void SetUp() override { LLayoutDesc::InstallPrelude(""); }
    // The prelude is set through static calls and would otherwise last beyond this test.
    void TearDown() override { LLayoutDesc::ResetPrelude(); }
    MessageLog log;
};

TEST_F(LayoutPanesTest, ScriptLayoutPaneSeesItsSizeAsCwAndCh) {
    FakeOwner owner(&log, {0, 0, 400, 300});
    // Part 2 places the child from the two variables.
    const LLayoutParts parts = Parts("", "pp(0,0,0,77,33)", "pp(1,1,2,cw+1,ch+2)");
    // Part 2 gives the child left 1, top 2, right cw+1 and bottom ch+2. With a fixed 300 by 0 that
    // is {1, 2, 301, 2}: ch is 0 although the pane is 50 high. Part 1's 77 by 33 gives {1, 2, 78,
    // 35}, and the current 120 by 50 gives {1, 2, 121, 52}.
    struct Case {
        const char* name;
        int32_t fixedW, fixedH;
        bool autoSize;
        CLRect expected;
    } cases[] = {
        {"fixed width wins", 300, 0, false, {1, 2, 301, 2}},
        {"auto size from part 1", 0, 0, true, {1, 2, 78, 35}},
        {"else the current size", 0, 0, false, {1, 2, 121, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptLayoutPane pane(&log, &owner, parts, c.autoSize);
        auto* child = new Sized(&pane, 10, 10);
        pane.SetFixedSize(c.fixedW, c.fixedH);
        if (!c.autoSize && c.fixedW == 0) {
            // A child arrived: the first layout still takes part 1; later ones the size.
            pane.SetBounds({5, 5, 125, 55});
            EXPECT_FALSE(pane.RelayoutPending());
            // The size is 120 by 50 as before and only the origin changes, which is enough to run
            // the layout again, now with the current size.
            pane.SetBounds({0, 0, 120, 50});
        } else {
            pane.SetBounds({0, 0, 120, 50});
        }
        EXPECT_EQ(child->Bounds(), c.expected);
    }
}

TEST_F(LayoutPanesTest, ScriptLayoutPaneIsNeverTheHitItself) {
    FakeOwner owner(&log, {0, 0, 400, 300});
    CScriptLayoutPane pane(&log, &owner, Parts("", "", ""), false);
    pane.SetBounds({0, 0, 100, 100});
    auto* child = new Sized(&pane, 10, 10);
    child->SetBounds({10, 10, 20, 20});
    EXPECT_EQ(pane.FindPaneAt({15, 15}), child);
    // The point is inside the pane but outside the child, so nothing is hit.
    EXPECT_EQ(pane.FindPaneAt({50, 50}), nullptr);
    CScriptLayoutPane fixed(&log, &owner, Parts("", "", ""), false);
    fixed.SetFixedSize(300, 0);
    LPanePort port(&fixed);
    LDrawContext ctx(port);
    EXPECT_EQ(fixed.PreferredWidth(ctx, 0), 300);
    // A fixed height of 0 is reported as it is.
    EXPECT_EQ(fixed.PreferredHeight(ctx, 0), 0);
}

TEST_F(LayoutPanesTest, ScrollContentPanePlacesItsChildByMode) {
    FakeOwner owner(&log, {0, 0, 400, 300});
    // The offset of 120 puts the top at -120. The pane's 150 then ends at 30, the child's own 500
    // at 380. Only kHorizontal uses the child's preferred width of 640 instead of the pane's 200.
    struct Case {
        uint32_t mode;
        CLRect expected;
    } cases[] = {
        {CScrollContentPane::kFill, {0, -120, 200, 30}},
        {CScrollContentPane::kHorizontal, {0, -120, 640, 30}},
        {CScrollContentPane::kVertical, {0, -120, 200, 380}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CScrollContentPane pane(&log, &owner, c.mode);
        auto* child = new Sized(&pane, 640, 500);
        pane.SetBounds({0, 0, 200, 150});
        pane.SetScrollOffset(0, 120);
        EXPECT_EQ(child->Bounds(), c.expected);
        // Counts are taken after the first placement, so that repeating the same offset can be
        // shown to neither measure nor place the child again.
        const int placed = child->placed;
        const int asked = child->asked;
        pane.SetScrollOffset(0, 120);
        EXPECT_EQ(child->placed, placed);
        EXPECT_EQ(child->asked, asked);
        LPanePort port(&pane);
        LDrawContext ctx(port);
        // The child's height is reported in each mode, even where the child is laid out only 150
        // high.
        EXPECT_EQ(pane.PreferredHeight(ctx, 0), 500);
    }
    // With no child, setting an offset must still work and the preferred width is 0.
    CScrollContentPane empty(&log, &owner, CScrollContentPane::kVertical);
    empty.SetScrollOffset(3, 4);
    LPanePort port(&empty);
    LDrawContext ctx(port);
    EXPECT_EQ(empty.PreferredWidth(ctx, 0), 0);
}

}  // namespace
