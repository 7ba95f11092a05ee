/*
 * Checks how a window's content rectangle is chosen, held inside the screens and staggered against
 * windows already open. While placing, the placer sends messages to the window's frame, which may
 * answer with limits or a forced size; the outcome is read back from the window manager.
 * Rectangles describe the content, so the title bar and, for document windows, the menu strip have
 * to be allowed for above them. The fixture shares one manager and one set of screens among the
 * windows of a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Lib3/LSources/CoreUI/CLRect.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "tests/support/fakes/HeadlessScreens.h"

namespace {

// How the frame answers the placer: no limits, a fixed size (no layout), or a minimum; optionally a
// size forced while sizing.
struct PlacedFrame : LHandler {
    // Decides the answer to the grow message; in the free mode the placer's own limits stay as
    // they are.
    enum Mode { kFree, kFixed, kMinimum } mode = kFree;
    int32_t minW = 0, minH = 0;
    // A width of 0 means that no size is forced; the height is looked at only together with a
    // width.
    int32_t forceW = 0, forceH = 0;
    LWindow* window = nullptr;

    // Handles the placer's two messages, in which the sender is the placer itself, and passes
    // anything else to the base class.
    LMessage Handle(const LMessage& msg) override {
        auto* placer = static_cast<LWindowPlacer*>(msg.sender);
        if (msg.Is(LWindowPlacer_Grow)) {
            if (mode == kFixed) {
                // Setting minimum and maximum to the current content size leaves the placer no
                // other size to choose.
                CLRect c = CMacWindowMgr::Get()->ContentRect(window);
                placer->SetSizeLimits(c.Width(), c.Height(), c.Width(), c.Height());
            } else if (mode == kMinimum) {
                placer->SetMinSize(minW, minH);
            }
            return LMessage();
        }
        if (msg.Is(LWindowPlacer_Sizing)) {
            if (forceW) placer->SetSize(forceW, forceH);
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
};

// Main screen 1440×900 under a 25-pixel bar, a 1280×1024 screen to its right; windows of kind 6
// (22-pixel title bar).
class PlacementTest : public ::testing::Test {
protected:
    LWindow* Make() {
        windows.push_back(std::make_unique<LWindow>(&defaultFrame, LWindow::kDocument,
                                                    CMacWindowKindH(new CMacWinKind(6))));
        // The frame is shared by the windows made here and refers to the latest one, so its fixed
        // mode would measure that window.
        defaultFrame.window = windows.back().get();
        return windows.back().get();
    }
    // Puts up a visible window with content of 300 by 200, to be avoided by the stagger tests.
    LWindow* Shown(CLPoint topLeft) {
        LWindow* w = Make();
        mgr.SetContentRect(w, {topLeft.x, topLeft.y, topLeft.x + 300, topLeft.y + 200});
        mgr.Show(w);
        return w;
    }

    // Member order matters: windows are destroyed first, then the frame they point to, then the
    // manager, and the screens last.
    testsupport::HeadlessScreens screens;
    CMacWindowMgr mgr;
    PlacedFrame defaultFrame;
    std::vector<std::unique_ptr<LWindow>> windows;
};

// Screens are numbered from 1, and 0 means no overlap. For 1300 to 1500 the main screen holds 140
// units and the second 60, so the main one wins; for 1400 to 1500 it is 40 against 60.
TEST_F(PlacementTest, ScreensByOverlap) {
    EXPECT_EQ(BestScreen({1400, 0, 1500, 100}), 2u);
    EXPECT_EQ(BestScreen({1300, 0, 1500, 100}), 1u);
    EXPECT_EQ(BestScreen({5000, 0, 5100, 100}), 0u);
    EXPECT_EQ(ScreensUnion(false), (CLRect{0, 0, 2720, 1024}));
    // With true the main screen is left out, which here leaves the second screen alone.
    EXPECT_EQ(ScreensUnion(true), (CLRect{1440, 0, 2720, 1024}));
    CLRect r;
    // The second argument asks for the usable area, so the top moves down from 0 to 25, below the
    // menu bar.
    EXPECT_TRUE(ScreenBounds(1, true, &r));
    EXPECT_EQ(r, (CLRect{0, 25, 1440, 900}));
    EXPECT_FALSE(ScreenBounds(3, false, &r));
}

TEST_F(PlacementTest, PlacerLimitsComeFromTheVisibleArea) {
    LWindow* w = Make();
    LWindowPlacer own(w, false);
    EXPECT_EQ(own.Width(), 120);
    EXPECT_EQ(own.MinWidth(), 40);
    EXPECT_EQ(own.MaxWidth(), 1440);
    // Document windows: title bar (22) and menu strip (20) above the content.
    EXPECT_EQ(own.MaxHeight(), 875 - 42);
    EXPECT_EQ(own.LargestContent(), (CLRect{0, 67, 1440, 900}));
    // Limits given by a frame are cut to the screen: a maximum of 5000 becomes 1440, whereas 500
    // fits and is kept.
    own.SetSizeLimits(10, 10, 5000, 500);
    EXPECT_EQ(own.MaxWidth(), 1440);
    EXPECT_EQ(own.MaxHeight(), 500);
    own.SetMinSize(2000, 30);
    EXPECT_EQ(own.MinWidth(), 1440);
    EXPECT_EQ(own.ClampWidth(100), 1440);  // the minimum wins when limits cross
    // With true the limits come from the union of the screens: 2720 wide, and 1024 - 42 = 982
    // high.
    LWindowPlacer all(w, true);
    EXPECT_EQ(all.MaxWidth(), 2720);
    EXPECT_EQ(all.MaxHeight(), 1024 - 42);
    LWindowPlacer none(nullptr, false);
    EXPECT_EQ(none.MaxWidth(), 0);
    EXPECT_EQ(none.MinWidth(), 0);
}

// Runs whole placements: the frame's answers fix the size, then the rectangle is moved until it
// fits. For the right edge, 1300 to 1500 lies mostly on the main screen and is shifted left by 60,
// to 1240 to 1440.
TEST_F(PlacementTest, PlaceWindowCases) {
    struct Case {
        const char* name;
        PlacedFrame::Mode mode;
        int32_t forceW, forceH;
        CLRect request;
        const CLPoint* relative;
        CLRect expected;
    };
    // Static, and declared ahead of the table, because a case stores its address.
    static const CLPoint kRel{10, 20};
    const Case cases[] = {
        {"minimum 40 by 40", PlacedFrame::kFree, 0, 0, {100, 100, 110, 110}, nullptr, {100, 100, 140, 140}},
        {"wider than the screen",
         PlacedFrame::kFree,
         0,
         0,
         {100, 100, 2100, 400},
         nullptr,
         {0, 100, 1440, 400}},
        {"fixed size", PlacedFrame::kFixed, 0, 0, {300, 300, 800, 800}, nullptr, {300, 300, 420, 380}},
        {"frame minimum", PlacedFrame::kMinimum, 0, 0, {300, 300, 350, 350}, nullptr, {300, 300, 500, 450}},
        {"sizing handler", PlacedFrame::kFree, 250, 60, {300, 300, 800, 800}, nullptr, {300, 300, 550, 360}},
        {"relative origin", PlacedFrame::kFree, 0, 0, {100, 100, 200, 200}, &kRel, {110, 120, 210, 220}},
        {"second screen", PlacedFrame::kFree, 0, 0, {1500, 100, 1900, 400}, nullptr, {1500, 100, 1900, 400}},
        {"past the right edge",
         PlacedFrame::kFree,
         0,
         0,
         {1300, 100, 1500, 200},
         nullptr,
         {1240, 100, 1440, 200}},
        {"past the bottom", PlacedFrame::kFree, 0, 0, {100, 850, 300, 950}, nullptr, {100, 800, 300, 900}},
        {"under the menu bar", PlacedFrame::kFree, 0, 0, {100, 0, 300, 100}, nullptr, {100, 67, 300, 167}},
    };
    for (const Case& c : cases) {
        PlacedFrame frame;
        frame.mode = c.mode;
        // Set in each case but used just in the minimum mode, where a request of 50 by 50 grows to
        // 200 by 150.
        frame.minW = 200;
        frame.minH = 150;
        frame.forceW = c.forceW;
        frame.forceH = c.forceH;
        LWindow w(&frame, LWindow::kDocument, CMacWindowKindH(new CMacWinKind(6)));
        frame.window = &w;
        // The returned rectangle and the one held by the manager must agree, hence the two checks.
        EXPECT_EQ(PlaceWindow(&frame, &w, c.request, c.relative), c.expected) << c.name;
        EXPECT_EQ(mgr.ContentRect(&w), c.expected) << c.name;
    }
}

// Constraining moves a rectangle without resizing it. One that is too large keeps its left or top
// edge on screen and runs over the opposite side: 1600 units of width start at 0, and 990 of
// height start at 67.
TEST_F(PlacementTest, ConstrainKeepsLeftAndTopEdgesOfOversizedFrames) {
    LWindow* w = Make();
    EXPECT_EQ(ConstrainRect(w, {-50, 100, 1550, 300}), (CLRect{0, 100, 1600, 300}));
    EXPECT_EQ(ConstrainRect(w, {10, 10, 100, 1000}), (CLRect{10, 67, 100, 1057}));
    EXPECT_EQ(ConstrainRect(w, {5000, 100, 5100, 200}), (CLRect{1340, 100, 1440, 200}));  // off screen: main
}

// Mode 0 steps to the right, 1 downwards and 2 along both axes until the corner is free. With
// windows at 100, 118 and 136 on the diagonal, mode 2 stops at 154, while modes 0 and 1 need a
// single step. A step of 0 counts as 1.
TEST_F(PlacementTest, StaggerModes) {
    struct Case {
        uint32_t mode, dx, dy;
        int others;  // windows at 100,100 then one step further each
        CLPoint expected;
        bool moved;
    } cases[] = {
        {2, 18, 18, 0, {100, 100}, false}, {2, 18, 18, 3, {154, 154}, true},
        {0, 18, 18, 3, {118, 100}, true},  {1, 18, 18, 3, {100, 118}, true},
        {2, 0, 0, 1, {101, 101}, true},    {1, 18, 18, 0, {100, 100}, false},
    };
    for (const Case& c : cases) {
        // Windows of the previous case would still occupy their corners, so they are destroyed
        // first.
        windows.clear();
        for (int i = 0; i < c.others; ++i) Shown({100 + 18 * i, 100 + 18 * i});
        LWindow* w = Make();
        mgr.Show(w);  // its first showing places it; the case puts it back
        mgr.SetContentRect(w, {100, 100, 400, 300});
        EXPECT_EQ(StaggerWindow({c.mode, c.dx, c.dy}, w), c.moved) << c.mode << " " << c.others;
        CLRect r = mgr.ContentRect(w);
        EXPECT_EQ((CLPoint{r.left, r.top}), c.expected) << c.mode << " " << c.others;
        EXPECT_EQ(r.Width(), 300);
    }
}

TEST_F(PlacementTest, StaggerWrapsAtTheScreenEdges) {
    // Mode 1 at the bottom goes to the next column, back at the start row.
    for (int i = 0; i < 2; ++i) Shown({100, 600 + 18 * i});
    LWindow* w = Make();
    mgr.Show(w);  // its first showing places it; the case puts it back
    mgr.SetContentRect(w, {100, 600, 400, 870});
    // The corners at 600 and 618 are taken, and 636 would put the bottom at 636 + 270 = 906, past
    // 900. The search therefore moves one step right, to 118, and starts again at row 600.
    EXPECT_TRUE(StaggerWindow({1, 18, 18}, w));
    CLRect r = mgr.ContentRect(w);
    EXPECT_EQ((CLPoint{r.left, r.top}), (CLPoint{118, 600}));
    // Mode 0 at the right edge, on the last row, gives up.
    windows.clear();
    Shown({1100, 650});
    w = Make();
    mgr.Show(w);
    mgr.SetContentRect(w, {1100, 650, 1430, 890});
    // One step right ends at 1118 + 330 = 1448, past 1440, and the next row ends at 668 + 240 =
    // 908, past 900, so no free corner remains.
    EXPECT_FALSE(StaggerWindow({0, 18, 18}, w));
}

}  // namespace
