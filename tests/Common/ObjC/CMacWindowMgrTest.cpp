/*
 * Exercises the window manager of the main loop fixture: showing and ordering windows, the cached
 * front-to-back list, conversions between content and frame, and the choice of display. Windows
 * are made on recording handlers, so a test can check both the resulting order and the messages
 * sent on the way. Handlers are declared before their windows because locals are destroyed in
 * reverse and a window must not outlive the handler it reports to.
 */
#include <string>
#include <vector>

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Window.h"
#include "tests/support/loops/MainLoopFixture.h"

namespace {

// Records what reaches it, leaving out the key and resign messages the window bridge sends.
struct MgrFrame : LHandler {
    explicit MgrFrame(LHandler* up) : LHandler(up) {}
    std::vector<std::string> ids;
    // Answers with an empty message and passes nothing up, so the root handler does not see what a
    // window sends here.
    LMessage Handle(const LMessage& msg) override {
        const std::string id = msg.id.Text();
        if (id != "LWindow_Focus" && id != "LWindow_Unfocus" && id != "LWindow_Deativate") ids.push_back(id);
        return LMessage();
    }
};

struct ViewPrefs : LHandler {};

using CMacWindowMgrTest = MainLoopFixture;

// Makes a new kind object per call, so no two windows share one.
CMacWindowKindH Kind(int32_t k) {
    return CMacWindowKindH(new CMacWinKind(k));
}

TEST_F(CMacWindowMgrTest, ShowOrdersAndAnnounces) {
    ViewPrefs prefs;
    // The setting is static and prefs is a local, so it is cleared at the end of the test;
    // otherwise the manager would keep a dangling pointer.
    CMacWindowMgr::SetViewPrefs(&prefs);
    MgrFrame fa(&root), fb(&root), ff(&root);
    LWindow a(&fa, LWindow::kDocument, Kind(6));
    LWindow b(&fb, LWindow::kDocument, Kind(6));
    LWindow floating(&ff, LWindow::kFloating, Kind(3));
    EXPECT_EQ(mgr.NextVisibleWindow(nullptr), nullptr);
    // Placed apart, so that their first showing moves none of them.
    mgr.SetContentRect(&a, {200, 200, 400, 300});
    mgr.SetContentRect(&b, {500, 300, 700, 400});
    mgr.SetContentRect(&floating, {800, 100, 900, 200});
    // Forgets whatever creating and placing the windows sent, so the lists below hold only what
    // showing them caused.
    for (MgrFrame* f : {&fa, &fb, &ff}) f->ids.clear();
    mgr.Show(&a);
    mgr.Show(&floating);
    mgr.ShowBehind(&b);  // below the front document window
    EXPECT_EQ(mgr.NextVisibleWindow(nullptr), &floating);
    EXPECT_EQ(mgr.NextVisibleWindow(&floating), &a);
    EXPECT_EQ(mgr.NextVisibleWindow(&a), &b);
    EXPECT_EQ(mgr.NextVisibleWindow(&b), nullptr);
    // The floating window is in front of everything, but the search by kind passes over it and
    // returns the first document window.
    EXPECT_EQ(mgr.FrontWindowOfKind(LWindow::kDocument), &a);
    EXPECT_TRUE(a.NativeWindow()->IsKeyWindow());
    // The document window also hears from its bridge that it became main.
    EXPECT_EQ(fa.ids, (std::vector<std::string>{"CViewPrefs_Changed", "LWindow_Activate"}));
    EXPECT_EQ(ff.ids, (std::vector<std::string>{"CViewPrefs_Changed", "LWindow_Activate"}));
    // Shown behind the front document, b is told of the preferences but never activated.
    EXPECT_EQ(fb.ids, (std::vector<std::string>{"CViewPrefs_Changed"}));
    mgr.Show(&a);  // visible already: nothing sent
    EXPECT_EQ(fa.ids.size(), 2u);
    // Puts the first window below the second, so the order turns from floating, a, b into
    // floating, b, a.
    mgr.OrderBelow(&a, &b);
    EXPECT_EQ(mgr.NextVisibleWindow(&floating), &b);
    mgr.Hide(&b);
    EXPECT_EQ(mgr.NextVisibleWindow(&floating), &a);
    CMacWindowMgr::SetViewPrefs(nullptr);
}

TEST_F(CMacWindowMgrTest, ModalWindowStaysHiddenWhileTheApplicationIs) {
    MgrFrame f(&root);
    LWindow dialog(&f, LWindow::kModal, Kind(8));
    plat::Application::Shared()->Hide();
    mgr.Show(&dialog);
    EXPECT_FALSE(dialog.NativeWindow()->IsVisible());
    // Comes before the second Show, which is meant to run in an application that is no longer
    // hidden; it also restores the shared application's state.
    plat::Application::Shared()->Unhide();
    mgr.Show(&dialog);
    EXPECT_TRUE(dialog.NativeWindow()->IsVisible());
}

TEST_F(CMacWindowMgrTest, CacheFollowsKeyChanges) {
    MgrFrame fa(&root), fb(&root);
    LWindow a(&fa, LWindow::kDocument, Kind(6));
    LWindow b(&fb, LWindow::kDocument, Kind(6));
    mgr.Show(&a);
    mgr.Show(&b);
    // This read fills the cache. Without it the later reads would build the list afresh and could
    // not show that a key change empties it.
    ASSERT_EQ(mgr.WindowNumbers().size(), 2u);
    // The list runs from front to back, and b was shown last.
    EXPECT_EQ(mgr.WindowNumbers()[0], b.NativeWindow()->Number());
    a.NativeWindow()->MakeKeyAndOrderFront();  // the key notification empties the cache
    EXPECT_EQ(mgr.WindowNumbers()[0], a.NativeWindow()->Number());
    EXPECT_EQ(mgr.FirstNativeWindow(), a.NativeWindow());
    EXPECT_EQ(mgr.NextNativeWindow(a.NativeWindow()), b.NativeWindow());
    EXPECT_EQ(mgr.NextNativeWindow(b.NativeWindow()), nullptr);
}

TEST_F(CMacWindowMgrTest, GeometryInGlobalCoordinates) {
    MgrFrame f(&root);
    LWindow w(&f, LWindow::kDocument, Kind(6));
    // Here the numbers are edges, not a size: the kind's starting rectangle of 120 by 80 at 40, 40
    // ends at 160, 120.
    EXPECT_EQ(mgr.ContentRect(&w), (CLRect{40, 40, 160, 120}));
    // A document window's frame holds the title bar and the menu strip (20) above the content.
    EXPECT_EQ(mgr.FrameRect(&w), (CLRect{40, -2, 160, 120}));
    mgr.SetContentRect(&w, {100, 200, 400, 500});
    EXPECT_EQ(mgr.ContentRect(&w), (CLRect{100, 200, 400, 500}));
    EXPECT_EQ(mgr.FrameForContent(&w, {0, 42, 10, 52}), (CLRect{0, 0, 10, 52}));
    LWindow floating(&f, LWindow::kFloating, Kind(6));
    // This window has the same kind as the document window but loses only 22 at the top: the strip
    // depends on the window being a document, not on its kind.
    EXPECT_EQ(mgr.FrameForContent(&floating, {0, 22, 10, 32}), (CLRect{0, 0, 10, 32}));
    EXPECT_TRUE(mgr.IsClosable(&w));
    EXPECT_TRUE(mgr.IsResizable(&w));
    mgr.Show(&w);
    EXPECT_EQ(mgr.WindowAt({150, 250}), &w);
    // The content starts at 200 and the frame at 200 - 42 = 158, so 190 is inside the frame but
    // does not count as a hit.
    EXPECT_EQ(mgr.WindowAt({150, 190}), nullptr);  // title bar
    EXPECT_EQ(mgr.ScreensUnion(), (CLRect{0, 0, 2720, 1024}));
    EXPECT_EQ(mgr.MainDisplayBounds(), (CLRect{0, 0, 1440, 900}));
}

TEST_F(CMacWindowMgrTest, DisplaysByOverlapAndTheirUnions) {
    // The fixture's two screens: 1440 x 900 at 0, 0 and 1280 x 1024 to its right.
    EXPECT_TRUE(mgr.HasSecondDisplay());
    EXPECT_EQ(mgr.DisplaysUnion(true), (CLRect{0, 0, 2720, 1024}));
    // False leaves out the main display. The full union is 1440 + 1280 = 2720 wide and as tall as
    // the taller screen, 1024.
    EXPECT_EQ(mgr.DisplaysUnion(false), (CLRect{1440, 0, 2720, 1024}));
    // The larger overlap decides, not the corner. The second row has 1440 - 1300 = 140 on the main
    // display and 1700 - 1440 = 260 on the other; the third has 440 against 60.
    const struct {
        CLRect r;
        CLRect display;
    } rows[] = {
        {{100, 100, 300, 300}, {0, 0, 1440, 900}},
        {{1300, 100, 1700, 300}, {1440, 0, 2720, 1024}},  // more on the second
        {{1000, 100, 1500, 300}, {0, 0, 1440, 900}},
        {{5000, 5000, 5100, 5100}, {0, 0, 1440, 900}},  // on none: the main display
    };
    for (const auto& row : rows) EXPECT_EQ(mgr.DisplayOverlapping(row.r), row.display);
}

}  // namespace
