/*
 * Checks the start-up window, the about box, and the factories through which the application makes
 * its windows. Time comes from a fake clock that moves only when a test adds to it or the window
 * sleeps, so hold times are exact and no test waits. The clock, the URL opener and the window
 * factories are installed for the whole process and not per window. The fixture's destructor
 * therefore clears the first two, and the test that installs the factories takes them out again
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/CMacMainLoopUI.h"
#include "Lib3/LSources/CoreUI/LImagePane.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/App/DocWindows.h"
#include "Orbilume/CSources/Editors/CAppWindows.h"
#include "Orbilume/CSources/Editors/CStartupWin.h"
#include "Orbilume/CSources/Editors/CViewPrefsDlg.h"
#include "Platform/AppKit/Screen.h"
#include "Platform/Foundation/URLOpener.h"
#include "Platform/Graphics/Font.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using testsupport::Str;

// Shown in its own state (the box itself is not on screen).
bool Shown(const LPane* p) {
    return (p->State() & LPane::kShown) != 0;
}

// The start-up window's time: a fake clock whose sleeps advance it.
struct FakeTime {
    // Starts away from zero, so a start time that was never recorded cannot pass for the right
    // one.
    uint32_t now = 1000;
    std::vector<uint32_t> sleeps;
    static uint32_t Now(void* c) { return static_cast<FakeTime*>(c)->now; }
    static void Sleep(void* c, uint32_t ms) {
        auto* t = static_cast<FakeTime*>(c);
        t->sleeps.push_back(ms);
        // Moving the clock on by the slept time means a caller that looks at it again after
        // sleeping finds the wait over.
        t->now += ms;
    }
};

class CStartupWinTest : public dialogtest::HeadlessDialogTest {
protected:
    // Members are initialised before this body runs, so the hooks are complete when their address
    // is handed over.
    CStartupWinTest() { CStartupWin::SetClock(&clockHooks); }
    ~CStartupWinTest() override {
        // The hooks point into this fixture, so they must be withdrawn before it goes; the next
        // use of the clock would otherwise read a dead object.
        CStartupWin::SetClock(nullptr);
        plat::SetURLOpenerFunction(nullptr, nullptr);
    }
    FakeTime time;
    CStartupWin::Clock clockHooks{&FakeTime::Now, &FakeTime::Sleep, &time};
};

TEST_F(CStartupWinTest, HoldForSleepsOnlyTheRemainder) {
    ASSERT_TRUE(resources.Ok());
    struct Case {
        uint32_t after;
        // The hold is five seconds counted from Show. After 2000 ms the remaining 3000 are slept,
        // after 4999 just 1. At exactly 5000, or past it at 7000, there must be no sleep at all: a
        // plain unsigned 5000 - 7000 would wrap to a huge wait.
        std::vector<uint32_t> sleeps;
    } cases[] = {{7000, {}}, {2000, {3000}}, {5000, {}}, {0, {5000}}, {4999, {1}}};
    for (const Case& c : cases) {
        CStartupWin w(&root);
        w.Show();
        // Drops whatever was recorded while the window opened, leaving the sleeps of HoldFor alone
        // to be compared.
        time.sleeps.clear();
        time.now += c.after;
        w.HoldFor(5);
        EXPECT_EQ(time.sleeps, c.sleeps) << c.after;
    }
}

// The fonts loaded ahead at start-up are the ones its texts measure and draw with.
TEST_F(CStartupWinTest, ItsTextsUseTheFontsLoadedAhead) {
    ASSERT_TRUE(resources.Ok());
    const std::vector<plat::WarmFont> ahead = CStartupWin::Fonts();
    CStartupWin w(&root);
    for (uint32_t i = 0; i < CStartupWin::kTextCount; ++i) {
        const plat::Font* font = w.Text(i)->Box().Style().Font();
        ASSERT_NE(font, nullptr);
        // The reference font is made at the text's own size, so the family is compared like for
        // like. The list loaded ahead must then hold a proportional font of exactly that size, and
        // a size changed on one side only fails.
        const plat::Ref<plat::Font> system = plat::Font::CreateSystem(font->Size());
        EXPECT_EQ(font->FamilyName(), system->FamilyName()) << i;
        EXPECT_TRUE(
            std::any_of(ahead.begin(), ahead.end(),
                        [&](const plat::WarmFont& f) { return !f.fixedPitch && f.size == font->Size(); }))
            << "text " << i << " at " << font->Size();
    }
}

TEST_F(CStartupWinTest, ShowsCentredWithTheImageAndHidesTheFourthLineWithoutAFifth) {
    ASSERT_TRUE(resources.Ok());
    CStartupWin w(&root);
    EXPECT_EQ(Str(w.Text(1)->Text()), "Live visuals and show control");
    ASSERT_NE(w.Window(), nullptr);
    EXPECT_EQ(CMacWinKind::StyleMaskFor(5), uint32_t(plat::kBorderlessWindowMask));
    (void)w.Text(0)->SetText(LString("Orbilume"));
    w.Show();
    EXPECT_TRUE(mgr.IsVisible(w.Window()));
    EXPECT_FALSE(w.Text(3)->IsVisible());
    EXPECT_TRUE(w.Text(0)->IsVisible());
    EXPECT_EQ(w.StartMs(), time.now);
    const CLRect content = mgr.ContentRect(w.Window());
    plat::Screen screen;
    ASSERT_TRUE(plat::FirstScreen(&screen));
    const plat::Rect& v = screen.visibleFrame;
    // The centres are compared and not the edges, with one unit of slack because an odd difference
    // in size cannot be split evenly: 1000 minus 301 leaves 349.5 on each side.
    EXPECT_NEAR(content.left + content.Width() / 2.0, v.x + v.width / 2, 1);
    EXPECT_NEAR(content.top + content.Height() / 2.0, v.y + v.height / 2, 1);
    // The image stands inside the window at its own size, the lines below it, larger first.
    const CLRect image = w.Image()->Bounds();
    EXPECT_EQ(image.Width(), 64);
    // The + 1 allows the first line to begin right where the image ends.
    EXPECT_LT(image.bottom, w.Text(0)->Bounds().top + 1);
    EXPECT_GT(w.Text(0)->Bounds().Height(), w.Text(1)->Bounds().Height());
    // With a fifth line the fourth shows.
    CStartupWin w2(&root);
    (void)w2.Text(4)->SetText(LString("v1"));
    w2.Show();
    EXPECT_TRUE(w2.Text(3)->IsVisible());
}

TEST_F(CStartupWinTest, AboutBoxHidesWhatItHasNot) {
    ASSERT_TRUE(resources.Ok());
    {
        // No target and an empty string 4: no link button; no version: no version line.
        CAboutDialog d(&root, ModalSpec(), LString(), std::string());
        EXPECT_FALSE(Shown(d.LinkButton()));
        EXPECT_FALSE(Shown(d.VersionText()));
        EXPECT_FALSE(Shown(d.Note()));
        EXPECT_TRUE(d.LinkTarget().IsEmpty());
        EXPECT_EQ(d.DefaultButton(), d.OkButton());
        // With a single button, OK answers both as the default and as the cancel button.
        EXPECT_EQ(d.CancelButton(), d.OkButton());
        EXPECT_EQ(Str(d.OkButton()->GetTitle()), "OK");
    }
    // The byte \xff is never valid in UTF-8, so this checks that an odd version string is shown
    // byte for byte and not dropped or altered.
    CAboutDialog d(&root, ModalSpec(), LString("https://example.invalid/orbilume"), "1.2.3 (weird \xff)");
    EXPECT_TRUE(Shown(d.LinkButton()));
    EXPECT_TRUE(Shown(d.VersionText()));
    EXPECT_EQ(Str(d.VersionText()->Text()), "Version 1.2.3 (weird \xff)");
}

TEST_F(CStartupWinTest, TheLinkReachesTheUrlOpener) {
    ASSERT_TRUE(resources.Ok());
    std::vector<std::string> opened;
    // The opener is a plain function and cannot capture, so the vector travels as the context
    // pointer.
    plat::SetURLOpenerFunction(
        [](const std::string& url, void* c) {
            static_cast<std::vector<std::string>*>(c)->push_back(url);
            return true;
        },
        &opened);
    CAboutDialog d(&root, ModalSpec(), LString("https://example.invalid/orbilume"), "1");
    LHandler::Dispatch(LMessage(LStdCtl_Selected, d.LinkButton(), &d));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/orbilume"}));
    // A result of 0 means that no answer has been given yet.
    EXPECT_EQ(d.Result(), 0u);  // the box stays up
}

}  // namespace

namespace {

TEST_F(CStartupWinTest, TheApplicationReachesItsWindowsThroughTheInstalledFactories) {
    ASSERT_TRUE(resources.Ok());
    // Holds only while no factory is installed, so it depends on earlier tests leaving none
    // behind.
    EXPECT_EQ(MakeAppWindow(EAppWindow::kStartup, &root), nullptr);
    CAppWindows::Install();
    {
        std::unique_ptr<IDocWindow> startup = MakeAppWindow(EAppWindow::kStartup, &root);
        ASSERT_NE(startup, nullptr);
        startup->Show();
        EXPECT_TRUE(startup->IsVisible());
        EXPECT_EQ(Str(static_cast<CStartupWin*>(startup->Handler())->Text(0)->Text()), "Orbilume");
        std::unique_ptr<IDocWindow> prefs = MakeAppWindow(EAppWindow::kViewPrefs, &root);
        ASSERT_NE(prefs, nullptr);
        EXPECT_FALSE(prefs->IsVisible());
        // This route returns a bare pointer, unlike MakeAppWindow with its unique_ptr, so the test
        // deletes the window itself below.
        LHandler* made = CMainLoopUI::Get()->MakeViewPrefsWindow(&root);
        ASSERT_NE(made, nullptr);
        CMainLoopUI::Get()->ShowWindow(made);
        EXPECT_TRUE(mgr.IsVisible(static_cast<CViewPrefsDlg*>(made)->Window()));
        delete made;
    }
    // Undoes Install, so that tests run later in this process start without factories. The windows
    // made above are already gone, as their scope has closed.
    for (EAppWindow kind : {EAppWindow::kStartup, EAppWindow::kVideoDevices, EAppWindow::kViewPrefs})
        SetAppWindowFactory(kind, nullptr);
    CMacMainLoopUI::SetAppWindows(nullptr);
    EXPECT_EQ(CMainLoopUI::Get()->MakeViewPrefsWindow(&root), nullptr);
}

}  // namespace
