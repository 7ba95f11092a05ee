// A show built as an operator builds it: compositions added through the Edit menu, values typed into
// the console, scenes made with the transport's button and recalled with their buttons, faders
// dragged, the output preview's divider dragged, stills captured from the File menu. Judged by the
// console's pixels (it is not GL), the server's window geometry and the stills the program writes
// (checked with pngcheck and ImageMagick).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"

namespace operatortest {
namespace {

// Places in the console, from the top-left of its client window (menu strip included), as the
// layouts put them for the first channel of a show at the console's first size.
struct Spot {
    int x, y;
};
constexpr Spot kAngleField{140, 178};  // the Stripes layer's third value
constexpr Spot kRecallRow0{20, 413};   // the first scene's recall button
constexpr int kSceneRowHeight = 25;
constexpr Spot kFaderTop{185, 46};         // the first channel's blend fader at 1
constexpr Spot kFaderBottom{185, 138};     // below its end: 0
constexpr Spot kPreviewDivider{757, 541};  // between the scene list and the output preview, at the edge
// The first channel's value panes: label and field columns of the rows Width ... Second colour.
constexpr int kValuesLeft = 3, kValuesTop = 148, kValuesWidth = 188, kValuesHeight = 68;
constexpr int kAngleTop = 172, kAngleHeight = 12, kFieldLeft = 93, kFieldWidth = 94;

class OperatorShowTest : public ShowFixture {
protected:
    // The show has changes: the quit's question is answered Don't Save.
    void TearDown() override {
        QuitAnsweringDontSave();
        ShowFixture::TearDown();
    }
    // The console may have moved since the case last looked: its place is read again for every click.
    void ClickAt(const WindowInfo&, Spot s) {
        const WindowInfo w = Console();
        session->Click(w.x + s.x, w.y + s.y);
    }
    Shot Part(const WindowInfo& w, int x, int y, int width, int height) {
        return session->Capture(w.x + x, w.y + y, width, height);
    }
    Shot AngleField(const WindowInfo& w) { return Part(w, kFieldLeft, kAngleTop, kFieldWidth, kAngleHeight); }

    // Edit > Add Composition > Graphic Animation > Patterns > Rings or Stripes, with the mouse: the
    // title in the console's menu strip, then each submenu's row as the pop-ups open to the right.
    bool AddPattern(bool rings) {
        FocusConsole();
        const WindowInfo c = Console();
        auto at = [&](int x, int y) { session->MoveTo(c.x + x, c.y + y); };
        // Under load the program takes input late (seconds after a composition was added).
        auto open = [&](size_t n) {
            return session->WaitUntil([&] { return session->PopUps().size() >= n; }, 30);
        };
        session->Click(c.x + 130, c.y + 10);  // Edit
        if (!open(1)) return false;
        at(203, 212);  // Add Composition
        if (!open(2)) return false;
        at(480, 212);  // Graphic Animation
        at(510, 212);
        if (!open(3)) return false;
        at(620, 212);  // along the row, then down to Patterns
        at(635, 272);
        at(645, 272);
        if (!open(4)) return false;
        at(730, 272);
        session->Click(c.x + 755, c.y + (rings ? 272 : 292));
        return session->WaitUntil([&] { return session->PopUps().empty(); }, 30);
    }
    bool AddStripes() { return AddPattern(false); }
    bool AddRings() { return AddPattern(true); }
    void TypeInto(const WindowInfo& console, Spot field, const std::string& text) {
        ClickAt(console, field);
        session->Key("ctrl+a");
        session->Type(text);
        session->Key("Return");
    }
    // A scene of the current values as row `row`, named (see ShowFixture::NewScene).
    bool NewScene(int row, const std::string& name) {
        return ShowFixture::NewScene([&] { return Console(); }, row, name);
    }
    static bool Same(const Shot& a, const Shot& b) {
        if (!a.Ok() || a.Width() != b.Width() || a.Height() != b.Height()) return false;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
        return true;
    }
    // ImageMagick's largest channel value of the image (0..1), -1 when it can't read it.
    double Brightest(const std::string& png) {
        const std::string out = session->Run("identify -format '%[fx:maxima]' '" + png + "'");
        return out.empty() ? -1 : std::atof(out.c_str());
    }
    bool ValidPNG(const std::string& png) {
        return session->Run("pngcheck -q '" + png + "' >/dev/null && echo ok").find("ok") !=
               std::string::npos;
    }
};

// A value typed into a field shows there, and the other value panes stay drawn as they were.
TEST_F(OperatorShowTest, ATypedValueShowsAndTheOtherPanesStay) {
    ASSERT_TRUE(AddStripes());
    const WindowInfo console = Console();
    ASSERT_TRUE(ValuesShown(console));
    session->Settle();
    const Shot before = Part(console, kValuesLeft, kValuesTop, kValuesWidth, kAngleTop - kValuesTop);
    const Shot angleBefore = AngleField(console);
    TypeInto(console, kAngleField, "135");
    ASSERT_TRUE(NewScene(0, "A"));  // the field gives up the focus
    EXPECT_FALSE(Same(AngleField(console), angleBefore)) << "the typed value is not shown";
    EXPECT_TRUE(Same(Part(console, kValuesLeft, kValuesTop, kValuesWidth, kAngleTop - kValuesTop), before))
        << "the panes above the typed field changed";
    EXPECT_LT(Part(console, kValuesLeft, kAngleTop + kAngleHeight, kValuesWidth, 30).DominantShare(), 0.9)
        << "the panes below the typed field went";
}

// A press on New Scene just after a press elsewhere in the console (well inside the double-click
// interval) is a click of its own: each makes one scene.
TEST_F(OperatorShowTest, NewSceneTakesAClickRightAfterAClickElsewhere) {
    for (int row : {0, 1, 2}) {
        FocusConsole();  // a press on the channel list's empty area
        ASSERT_TRUE(NewScene(row, std::string(1, char('A' + row)))) << "no row for scene " << row;
    }
    EXPECT_FALSE(SceneRowShown(Console(), 3)) << "a click made more than one scene";
}

// Recalling a scene shows the recalled values in their fields, with no need to cover and uncover
// the window; the recall buttons can be seen.
TEST_F(OperatorShowTest, SceneRecallShowsTheRecalledValuesAndItsButtonsShow) {
    ASSERT_TRUE(AddStripes());
    const WindowInfo console = Console();
    ASSERT_TRUE(ValuesShown(console));
    TypeInto(console, kAngleField, "135");
    ASSERT_TRUE(NewScene(0, "A")) << "no row for scene A";
    const Shot shows135 = AngleField(console);
    TypeInto(console, kAngleField, "45");
    ASSERT_TRUE(NewScene(1, "B")) << "no row for scene B";
    const Shot shows45 = AngleField(console);
    ASSERT_FALSE(Same(shows135, shows45));
    for (int row : {0, 1})
        EXPECT_TRUE(SceneRowShown(Console(), row)) << "recall button " << row << " has no edge";
    ClickAt(console, {kRecallRow0.x, kRecallRow0.y});  // scene A, a crossfade of a second
    EXPECT_TRUE(session->WaitUntil([&] { return Same(AngleField(console), shows135); }, 60))
        << "the field does not show the recalled 135";
    ClickAt(console, {kRecallRow0.x, kRecallRow0.y + kSceneRowHeight});
    EXPECT_TRUE(session->WaitUntil([&] { return Same(AngleField(console), shows45); }, 60))
        << "the field does not show the recalled 45";
}

// A fresh start shows the output preview collapsed: no sliver of a surface beside the scene list, the
// divider at the console's right edge; dragged from there, it opens the preview.
TEST_F(OperatorShowTest, AFreshStartShowsTheOutputPreviewCollapsedAtTheEdge) {
    const WindowInfo console = Console();
    session->Settle();
    const XWindowAttributes shown = Preview(console);
    EXPECT_TRUE(shown.width == 0 || shown.width >= 100)
        << "a sliver of the preview: " << shown.x << "," << shown.y << " " << shown.width << "x"
        << shown.height;
    session->Drag(console.x + kPreviewDivider.x, console.y + kPreviewDivider.y, console.x + 480,
                  console.y + kPreviewDivider.y);
    XWindowAttributes a = {};
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            a = Preview(console);
            return a.width >= 200 && a.height >= 120;
        },
        60))
        << "the divider at the edge did not open the preview: " << a.x << "," << a.y << " " << a.width << "x"
        << a.height;
}

// The output preview fills the pane its divider gives it, in the output's shape.
TEST_F(OperatorShowTest, TheOutputPreviewFillsItsPaneAfterItsDividerIsDragged) {
    ASSERT_TRUE(AddStripes());
    const WindowInfo console = Console();
    ASSERT_TRUE(ValuesShown(console));
    const Spot from = kPreviewDivider;
    session->Drag(console.x + from.x, console.y + from.y, console.x + 480, console.y + from.y);
    session->Settle();
    auto preview = [&] { return Preview(console); };
    XWindowAttributes a = {};
    // Read once it fits its pane: a loaded machine may show the surface moved and not yet resized.
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            a = preview();
            return a.width >= 200 && a.height >= 120 && a.x + a.width <= console.width &&
                   a.y + a.height <= console.height;
        },
        60))
        << a.x << "," << a.y << " " << a.width << "x" << a.height;
    EXPECT_LE(a.x + a.width, console.width);
    EXPECT_LE(a.y + a.height, console.height);
    // The output's shape (the monitor's 4:3 view), within a pixel of rounding.
    EXPECT_NEAR(double(a.width) / std::max(1, a.height), 4.0 / 3.0, 0.05);
}

// A cancelled save-changes question leaves the console's channel list filled and working.
TEST_F(OperatorShowTest, ACancelledSaveQuestionLeavesTheChannelList) {
    ASSERT_TRUE(AddStripes());
    WindowInfo console = Console();
    ASSERT_TRUE(ValuesShown(console));
    FocusConsole();
    // The press on the list's empty area takes the channel's focused look (pale blue behind its panes)
    // away; a loaded program may draw that seconds later, after the screen looked settled.
    const auto plain = [&] {
        const Shot panes = Part(console, kValuesLeft, kValuesTop, kValuesWidth, kValuesHeight);
        int blue = 0;
        for (int y = 0; y < panes.Height(); ++y)
            for (int x = 0; x < panes.Width(); ++x) {
                const uint32_t p = panes.Pixel(x, y);
                blue += int(p & 0xFF) > int((p >> 16) & 0xFF) + 40;
            }
        return blue < panes.Width() * panes.Height() / 20;
    };
    EXPECT_TRUE(session->WaitUntil(plain, 20)) << "the channel kept its focused look";
    session->Settle();
    const Shot values = Part(console, kValuesLeft, kValuesTop, kValuesWidth, kValuesHeight);
    // Closing the monitor closes the show: the question comes.
    std::vector<WindowInfo> docs = DocumentWindows();
    const auto monitor = std::min_element(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
        return a.width * a.height < b.width * b.height;
    });
    ASSERT_NE(monitor, docs.end());
    // The keys go once the manager has given the window the keyboard: to the console, Ctrl+W would close
    // it, and Escape would reach the console instead of the question.
    WindowInfo question;
    for (int attempt = 0; attempt < 3 && !question.id; ++attempt) {
        session->Click(monitor->x + 60, monitor->y + 100);
        if (!session->WaitUntil([&] { return session->Focused() == monitor->id; }, 10)) continue;
        session->Key("ctrl+w");
        question = session->WaitForWindow([](const WindowInfo& w) { return w.title == "Orbilume"; }, 15);
    }
    ASSERT_NE(question.id, 0u) << "no question";
    EXPECT_TRUE(session->WaitUntil([&] { return session->Focused() == question.id; }, 30))
        << "the question did not take the keyboard";
    session->Key("Escape");
    ASSERT_TRUE(session->WaitUntil(
        [&] {
            for (const WindowInfo& w : session->Windows())
                if (w.id == question.id) return false;
            return true;
        },
        30));
    EXPECT_EQ(DocumentWindows().size(), 2u);
    FocusConsole();
    session->Settle();
    // Read until they match: a loaded program may still be redrawing after the focus came back.
    Shot after;
    const bool same = session->WaitUntil(
        [&] {
            console = Console();
            after = Part(console, kValuesLeft, kValuesTop, kValuesWidth, kValuesHeight);
            return Same(after, values);
        },
        30);
    EXPECT_TRUE(same) << "the channel's value panes changed";
    if (!same) {
        session->SaveEvidence("CancelledSave-values-before", values);
        session->SaveEvidence("CancelledSave-values-after", after);
    }
    // Still enabled: a typed value is taken.
    const Shot angle = AngleField(console);
    TypeInto(console, kAngleField, "90");
    ASSERT_TRUE(NewScene(0, "A"));
    EXPECT_FALSE(Same(AngleField(console), angle));
}

// Two layers, a fader dragged to 0, then File > All Faders to Zero: the stills show the mix, then
// black, as the engine renders faders at zero.
TEST_F(OperatorShowTest, StillsFollowTheFadersDownToBlack) {
    if (!Have("pngcheck") || !Have("identify")) GTEST_SKIP() << "pngcheck or ImageMagick is missing";
    ASSERT_TRUE(AddStripes());
    ASSERT_TRUE(AddRings());
    WindowInfo console = Console();
    ASSERT_TRUE(ValuesShown(console));
    session->Settle();
    const std::string mixed = CaptureStill();
    ASSERT_FALSE(mixed.empty()) << "no still";
    EXPECT_TRUE(ValidPNG(mixed));
    EXPECT_GT(Brightest(mixed), 0.9) << mixed;

    session->Drag(console.x + kFaderTop.x, console.y + kFaderTop.y, console.x + kFaderBottom.x,
                  console.y + kFaderBottom.y);
    session->Settle();
    const std::string oneDown = CaptureStill();
    ASSERT_FALSE(oneDown.empty());
    EXPECT_GT(Brightest(oneDown), 0.9) << "the second layer still shows";

    MenuDriver menus(*session);
    FocusConsole();
    const WindowInfo file = menus.OpenTitle(Title("FILE"));
    ASSERT_NE(file.id, 0u);
    const MenuModel model = LoadMenu("FILE");
    const int zero = model.Find("cFaderZero");
    ASSERT_GE(zero, 0);
    ASSERT_TRUE(menus.MoveTo(file, {model.RowTop(size_t(zero)), 20}));
    session->Key("Return");
    ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 30));
    session->Settle();
    const std::string black = CaptureStill();
    ASSERT_FALSE(black.empty());
    EXPECT_TRUE(ValidPNG(black));
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            const std::string again = CaptureStill();
            return !again.empty() && Brightest(again) == 0.0;
        },
        20))
        << "faders at zero do not give black";
}

}  // namespace
}  // namespace operatortest
