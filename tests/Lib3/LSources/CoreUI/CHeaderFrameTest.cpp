/*
 * Tests a header strip whose items are placed one by one at a position and an alignment. Placing
 * an item cuts back an earlier one it would overlap, and a text change keeps the anchor the
 * alignment stands for. Clicks on items turn into selection messages when the frame is selectable.
 * Moves and height changes ask a listener to place the items again. Messages that nobody handles
 * end in the log, which is how the tests see them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreUI/CHeaderFrame.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "TestSurface.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// Runs as a static initialiser, so the fonts are pinned before a test measures text. The first
// placement test asserts that it worked, since its widths depend on it.
const bool kCHeaderFrameFontsPinned = testsupport::PinFontsToDejaVu();

struct Listener : LHandler {
    LMessage Handle(const LMessage& msg) override {
        // Returning an empty message marks this one as handled; the rest go on to the base class.
        if (msg.Is(CHeaderFrame_Place)) {
            ++places;
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
    int places = 0;
};

class CHeaderFrameTest : public ::testing::Test {
protected:
    CHeaderFrame* Make(bool selectable, uint32_t alignment = CHeaderFrame::kLeft) {
        auto* f = new CHeaderFrame(&log, &owner, alignment, selectable, true);
        f->ChangeState(LPane::kChainShow);
        f->ChangeState(LPane::kChainEnable);
        f->SetBounds({0, 0, 400, 20});
        // The fixture takes ownership here. `frame` is declared last, so it is destroyed before
        // its owner, the log and the mouse.
        frame.reset(f);
        return f;
    }
    int32_t Width(int32_t i) {
        LPanePort port(frame.get());
        LDrawContext ctx(port);
        // Measured afresh on each call, so it follows a changed item text.
        return frame->Item(i)->PreferredWidth(ctx, 0);
    }
    void Place(int32_t i, int32_t position, uint32_t alignment) {
        LPanePort port(frame.get());
        LDrawContext ctx(port);
        frame->PlaceItem(i, position, alignment, ctx);
    }
    int Count(const char* id) const {
        // The log isn't cleared between steps, so counts add up over a whole test.
        return int(std::count(log.ids.begin(), log.ids.end(), std::string(id)));
    }

    LMouse mouse;
    MessageLog log;
    FakeOwner owner{&log, {0, 0, 500, 100}};
    std::unique_ptr<CHeaderFrame> frame;
};

TEST_F(CHeaderFrameTest, ItemsArePlacedByAlignmentAndNeverOverlap) {
    ASSERT_TRUE(kCHeaderFrameFontsPinned);
    CHeaderFrame* f = Make(false);
    f->AddItem("Name", LTextStyleH());
    f->AddItem("Size", LTextStyleH());
    const int32_t w0 = Width(0), w1 = Width(1);
    // At least 5 wide means w0 / 2 is 2 or more, which keeps the cut-back below apart from the
    // one-pixel minimum.
    ASSERT_GT(w0, 4);

    // Centred at 100: half the width either side ("Scene" is 40 wide in the pinned font).
    f->AddItem("Scene", LTextStyleH());
    ASSERT_EQ(Width(2), 40);
    Place(2, 100, CHeaderFrame::kCentre);
    EXPECT_EQ(f->Item(2)->Bounds(), (CLRect{80, 0, 120, 20}));
    // Hidden so that it takes no part in the overlap checks that follow.
    f->SetItemVisible(2, false);
    Place(0, 100, CHeaderFrame::kCentre);
    // The right edge is the left edge plus the width, so an odd width loses nothing to the
    // halving: 37 would give 82 to 119.
    EXPECT_EQ(f->Item(0)->Bounds(), (CLRect{100 - w0 / 2, 0, 100 - w0 / 2 + w0, 20}));
    Place(0, 100, CHeaderFrame::kRight);
    EXPECT_EQ(f->Item(0)->Bounds().right, 100);
    Place(0, 10, CHeaderFrame::kLeft);
    EXPECT_EQ(f->Item(0)->Bounds(), (CLRect{10, 0, 10 + w0, 20}));

    // Item 1 placed left of item 0's right edge cuts item 0 back to it.
    Place(1, 10 + w0 / 2, CHeaderFrame::kLeft);
    EXPECT_EQ(f->Item(0)->Bounds().right, 10 + w0 / 2);
    EXPECT_EQ(f->Item(1)->Bounds(), (CLRect{10 + w0 / 2, 0, 10 + w0 / 2 + w1, 20}));
    // Both at one place: the earlier is kept one pixel wide.
    Place(1, 10, CHeaderFrame::kLeft);
    EXPECT_EQ(f->Item(0)->Bounds().Width(), 1);

    // A hidden item is not placed.
    f->SetItemVisible(1, false);
    const CLRect hidden = f->Item(1)->Bounds();
    Place(1, 200, CHeaderFrame::kLeft);
    EXPECT_EQ(f->Item(1)->Bounds(), hidden);
    Place(5, 200, CHeaderFrame::kLeft);  // no such item

    LPanePort port(f);
    LDrawContext ctx(port);
    // Items 1 and 2 are hidden by now, so item 0 alone sets the height.
    EXPECT_EQ(f->HeaderHeight(ctx, 0), f->Item(0)->PreferredHeight(ctx, 0));
}

TEST_F(CHeaderFrameTest, NewTextKeepsTheAnchorOfTheAlignment) {
    CHeaderFrame* f = Make(false);
    f->AddItem("ab", LTextStyleH());
    Place(0, 200, CHeaderFrame::kRight);
    LPanePort port(f);
    LDrawContext ctx(port);
    f->SetItemText(0, "a much longer title", ctx);
    // The longer text grows to the left, because a right-aligned item is anchored by its right
    // edge.
    EXPECT_EQ(f->Item(0)->Bounds().right, 200);
    EXPECT_EQ(f->Item(0)->Bounds().Width(), Width(0));
    Place(0, 200, CHeaderFrame::kCentre);
    f->SetItemText(0, "x", ctx);
    const CLRect b = f->Item(0)->Bounds();
    // Halving odd widths can shift the middle by a pixel, so one pixel of play is allowed.
    EXPECT_LE(std::abs((b.left + b.right) / 2 - 200), 1);
}

TEST_F(CHeaderFrameTest, SelectionFollowsClicksAndHiddenItemsClearIt) {
    CHeaderFrame* f = Make(true);
    f->AddItem("One", LTextStyleH());
    f->AddItem("Two", LTextStyleH());
    Place(0, 0, CHeaderFrame::kLeft);
    Place(1, 100, CHeaderFrame::kLeft);

    LHandler::Dispatch(LMessage(LMouse_Click, &mouse, f->Item(1)));
    EXPECT_EQ(f->Selected(), 1);
    EXPECT_TRUE(f->Item(1)->IsSelected());
    EXPECT_EQ(Count("CHeaderFrame_Selected"), 1);
    // The frame consumes the click and sends its own message instead, so the log sees the
    // selection but not the click.
    EXPECT_EQ(Count("LMouse_Click"), 0);

    EXPECT_TRUE(f->Select(0));
    EXPECT_FALSE(f->Item(1)->IsSelected());
    // Select returns whether the selection changed, so choosing the same item again gives false.
    EXPECT_FALSE(f->Select(0));
    f->SetItemVisible(1, false);
    EXPECT_TRUE(f->Select(1));  // hidden: the selection clears
    EXPECT_EQ(f->Selected(), -1);
    EXPECT_FALSE(f->Item(0)->IsSelected());
    // There is no item 9 and nothing is selected, so nothing changes.
    EXPECT_FALSE(f->Select(9));
}

TEST_F(CHeaderFrameTest, InAFrameThatIsNotSelectableAClickFallsThroughToTheFrame) {
    CHeaderFrame* f = Make(false);
    f->AddItem("One", LTextStyleH());
    Place(0, 0, CHeaderFrame::kLeft);
    LHandler::Dispatch(LMessage(LMouse_Click, &mouse, f->Item(0)));
    EXPECT_EQ(f->Selected(), -1);
    EXPECT_EQ(Count("CHeaderFrame_Selected"), 0);
    // The click isn't consumed on the way and arrives in the log.
    EXPECT_EQ(Count("LMouse_Click"), 1);
}

TEST_F(CHeaderFrameTest, MovesAndHeightChangesAskTheListenerToPlace) {
    CHeaderFrame* f = Make(true);
    Listener listener;
    f->SetPlaceListener(&listener);
    f->AddItem("One", LTextStyleH());
    Place(0, 10, CHeaderFrame::kLeft);
    // Saved before the change, so that Relayout below compares the old height of 20 with 30.
    const CLRect old = f->Bounds();
    f->SetBounds({0, 0, 400, 30});
    EXPECT_EQ(listener.places, 1);
    f->Relayout(old);
    EXPECT_EQ(listener.places, 2);
    // The listener only counts and places nothing, so the frame itself must have stretched the
    // item to the new height.
    EXPECT_EQ(f->Item(0)->Bounds().bottom, 30);
    // A move leaves the size alone but still asks for placement.
    f->ChangeState(LPane::kMoved);
    EXPECT_EQ(listener.places, 3);
}

TEST_F(CHeaderFrameTest, SelectedItemsFillWithTheSelectionColour) {
    CHeaderFrame* f = Make(true);
    f->AddItem("One", LTextStyleH());
    Place(0, 0, CHeaderFrame::kLeft);
    f->SetSelectionColor(LColor({0, 0, 255}, 0));
    f->Select(0);
    TestSurface surface(100, 30);
    LDrawContext ctx(surface.port, surface.native.get());
    f->Item(0)->Draw(ctx);
    // The sample lies in the bottom left corner of the 20-high item, where the fill shows and not
    // the text.
    EXPECT_EQ(surface.At(1, 18), 0x0000FFu);
}

}  // namespace
