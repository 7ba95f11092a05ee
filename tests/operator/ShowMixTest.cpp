// A show mixed as an operator mixes it, every step held against the engine's own render of the
// saved show: layers added from Edit > Add Composition, then each step saved (Ctrl+S), captured as a
// still (File > Capture Still) and compared with orbilume-render-still's picture of the saved file;
// then taken back with Ctrl+Z and brought again with Ctrl+Shift+Z, compared the same way. The
// monitor's uncovered pixels are held against the same render. The compositions are still ones
// (Stripes at Speed 0, a gradient, Posterize), so a render at any time is the picture the program shows.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/StillCompare.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/media/TestPNG.h"

namespace operatortest {
namespace {

// A still and its reference agree when no channel is more than kTolerance apart, but for a share of
// pixels at most kShare (both are llvmpipe renders of the same mix: the margin is for rounding).
constexpr int kTolerance = 3;
constexpr double kShare = 0.002;

class OperatorShowMixTest : public ShowFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.arguments.push_back(folder.File(kShowName));  // Ctrl+S saves there, no panel
        return options;
    }
    void TearDown() override {
        // The show has changes after an undo: the quit's question is answered Don't Save.
        QuitAnsweringDontSave();
        ShowFixture::TearDown();
    }

    // Ctrl+S into the show's file: the file as written, empty when none came.
    std::string Save() {
        const std::string path = folder.File(kShowName);
        std::remove(path.c_str());
        FocusConsole();
        session->Key("ctrl+s");
        struct stat st;
        if (!session->WaitUntil([&] { return stat(path.c_str(), &st) == 0 && st.st_size > 0; }, 30))
            return {};
        return path;
    }
    // Saved, then copied under the name: the show as it is now.
    std::string SaveCopy(const std::string& name) {
        const std::string show = Save();
        if (show.empty()) return {};
        folder.Write(name, folder.Read(kShowName));
        return folder.File(name);
    }
    // The engine's headless render of the saved show at the still's size. The renderer is the judge
    // here, not under test: it runs without the leak check, whose tracer crashed at its exit on some
    // shows (Mesa's threads alive), which left a rendered reference unused. A file saved before with the
    // same bytes (an undo gives the show before the step) has its render already.
    std::string Reference(const std::string& show, const std::string& still) {
        const RgbImage image = ReadRgb(still);
        if (!image.Ok()) return {};
        const std::vector<uint8_t> bytes = testsupport::ReadTestFile(show);
        const std::string key = std::to_string(image.width) + "x" + std::to_string(image.height) + " " +
                                std::string(bytes.begin(), bytes.end());
        const auto rendered = renderedShows.find(key);
        if (!bytes.empty() && rendered != renderedShows.end()) return rendered->second;
        const std::string out = folder.File("reference-" + std::to_string(++references) + ".png");
        // ORBILUME_OPERATOR_RENDER_STILL: the renderer beside the program under test (the release smoke).
        const char* other = std::getenv("ORBILUME_OPERATOR_RENDER_STILL");
        const std::string renderer =
            other && *other ? std::string(other) : std::string(ORBILUME_RENDER_STILL);
        const std::string log = session->Run("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 " + renderer +
                                             " '" + show + "' '" + out + "' " + std::to_string(image.width) +
                                             " " + std::to_string(image.height) + " 2>&1 && echo rendered");
        if (log.find("rendered") != std::string::npos) {
            if (!bytes.empty()) renderedShows[key] = out;
            return out;
        }
        referenceLog = log;
        return std::string();
    }
    // What the reference renderer said when it rendered nothing.
    std::string referenceLog;
    // The monitor's picture (the output at its size, below the window's menu strip) where the
    // console does not cover it, held against the image; from the window's shot taken before
    // (its whole client) when one is given, else as the server shows it now.
    testing::AssertionResult MonitorShows(const RgbImage& image, const Shot& taken = Shot()) {
        const WindowInfo m = Monitor(), c = Console();
        // Left of the console's frame (a few pixels left of its client window).
        const int uncovered = c.x > m.x && c.y < m.y + m.height ? std::min(m.width, c.x - m.x - 8) : m.width;
        testing::AssertionResult result = testing::AssertionFailure()
                                          << "the monitor is not the output's size";
        // The picture ends at the client's bottom or a row or two above it (the window's edge).
        for (int edge = 0; edge <= 2 && m.width == image.width && uncovered > 16; ++edge) {
            const int top = m.height - image.height - edge;
            if (top <= 0) break;
            const Shot part = taken.Ok() ? Crop(taken, 0, top, uncovered, image.height)
                                         : session->Capture(m.x, m.y + top, uncovered, image.height);
            testing::AssertionResult r = ShotMatches(part, image, 0, 0, kTolerance, kShare);
            if (r || edge == 0) result = r;
            if (r) break;
        }
        return result;
    }
    static Shot Crop(const Shot& shot, int x, int y, int width, int height) {
        std::vector<uint32_t> pixels;
        pixels.reserve(size_t(width) * size_t(height));
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column) pixels.push_back(shot.Pixel(column, row));
        return Shot(width, height, std::move(pixels));
    }
    // The show saved, then held against the engine's render of the file as below.
    std::string ExpectOutputIsTheSavedShow(const std::string& step) {
        session->Settle(1);
        const std::string show = Save();
        EXPECT_FALSE(show.empty()) << step << ": the show was not saved";
        return ExpectOutputIs(step, show);
    }
    // A still captured and held against the engine's render of the show file, and so is the monitor's
    // picture (the output at its size, below the window's menu strip) where the console does not
    // cover it; the picture changed since the last check. Each figure is printed for the record.
    // The still's path.
    std::string ExpectOutputIs(const std::string& step, const std::string& show) {
        SCOPED_TRACE(step);
        session->Settle(1);
        const std::string still = CaptureStill();
        EXPECT_FALSE(still.empty()) << "no still";
        if (show.empty() || still.empty()) return still;
        const std::string reference = Reference(show, still);
        EXPECT_FALSE(reference.empty()) << "no reference render: " << referenceLog;
        if (reference.empty()) return still;
        const testing::AssertionResult stillResult = StillMatches(still, reference, kTolerance, kShare);
        EXPECT_TRUE(stillResult);
        const testing::AssertionResult monitorResult = MonitorShows(ReadRgb(reference));
        EXPECT_TRUE(monitorResult) << "the monitor";
        std::printf("[ step ] %s: still %s; monitor %s\n", step.c_str(), stillResult.message(),
                    monitorResult.message());
        if (!lastStill.empty()) {
            const StillDifference moved = Difference(ReadRgb(lastStill), ReadRgb(still), kTolerance);
            EXPECT_GT(moved.differingShare, kShare) << "the step did not change the picture";
        }
        lastStill = still;
        return still;
    }
    // A step, then its undo and redo, each one checked.
    template <typename Step>
    void ExpectStepUndoAndRedo(const std::string& name, Step step) {
        const std::string before = lastStill;
        step();
        ExpectOutputIsTheSavedShow(name);
        Key("ctrl+z");
        const std::string undone = ExpectOutputIsTheSavedShow(name + ", undone");
        if (!before.empty() && !undone.empty()) {
            EXPECT_TRUE(StillMatches(undone, before, kTolerance, kShare))
                << name << ": the undo gives the picture before";
        }
        Key("ctrl+shift+z");
        ExpectOutputIsTheSavedShow(name + ", redone");
    }
    // A place in the console, from the top-left of its client window, read again for every click.
    struct Spot {
        int x, y;
    };
    void ClickAt(Spot s) {
        const WindowInfo w = Console();
        session->Click(w.x + s.x, w.y + s.y);
    }
    void TypeInto(Spot field, const std::string& text) {
        ClickAt(field);
        session->Key("ctrl+a");
        session->Type(text);
        session->Key("Return");
    }
    // A field's row of the console, width pixels from its left.
    Shot Part(Spot at, int width) {
        const WindowInfo w = Console();
        return session->Capture(w.x + at.x - 45, w.y + at.y - 6, width, 12);
    }
    static bool SamePixels(const Shot& a, const Shot& b) {
        if (!a.Ok() || a.Width() != b.Width() || a.Height() != b.Height()) return false;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
        return true;
    }
    // A field's pixels once the focus left it (a click on the console's empty list area).
    Shot FieldWithoutFocus(Spot field) {
        FocusConsole();
        session->Settle(1);
        return Part(field, 90);
    }
    // Stripes that do not move (Speed 0) under a gradient, both at Maximum.
    bool AddStillStripesAndGradient() {
        if (!AddComposition(kPatterns, kStripes) || !ValuesShown(Console())) return false;
        TypeInto(kSpeedField, "0");
        // The stripes in the layer's preview: the composition runs, and the program, busy with it on
        // a loaded machine, takes keys again before the menus are driven.
        const bool drawn = session->WaitUntil(
            [&] {
                const WindowInfo c = Console();
                return session->Capture(c.x + kPreview1.x, c.y + kPreview1.y, 140, 60).DominantShare() < 0.9;
            },
            60);
        return drawn && AddComposition(kFills, kGradient);
    }
    // A scene of the current values as row `row`, named (see ShowFixture::NewScene); then the focus
    // leaves the name field.
    bool NewScene(int row, const std::string& name) {
        if (!ShowFixture::NewScene([&] { return Console(); }, row, name)) return false;
        FocusConsole();
        session->Settle(1);
        return true;
    }
    void Key(const char* keys) {
        FocusConsole();
        session->Key(keys);
    }

    static constexpr Spot kSpeedField{140, 190};  // the first channel's Stripes Speed
    static constexpr Spot kAngleField{140, 178};  // the first channel's Stripes Angle
    static constexpr Spot kRecallRow0{20, 413};   // the first scene's recall button
    static constexpr int kSceneRowHeight = 25;
    static constexpr Spot kHeader1{93, 27};       // the first channel's number: selects it
    static constexpr Spot kPreview1{20, 42};      // the first channel's preview, its top-left part
    static constexpr Spot kPreview1Menu{20, 72};  // the first channel's preview: its layer pop-up
    static constexpr Spot kPreview2{265, 72};     // the second channel's preview: its layer pop-up
    static constexpr Spot kPlay{49, 364};         // the transport's play and stop buttons
    static constexpr Spot kStop{80, 364};
    static constexpr Spot kTimeField{130, 356};  // the transport's time
    static constexpr Spot kMixPopUp2{273, 121};  // the second channel's mix mode
    static constexpr Spot kFader2Top{365, 46};   // the second channel's blend fader at 1
    static constexpr int kFaderTravel = 92;      // down to 0
    static constexpr const char* kShowName = "mix.obm";
    // Graphic animations: the groups and their items as the repository lists them.
    static constexpr int kFills = 0, kGradient = 0;
    static constexpr int kPatterns = 3, kStripes = 1;
    static constexpr int kPosterize = 2;            // Stylize Filters' third
    static constexpr int kLayerStylizeFilters = 4;  // the layer pop-up: Load Filter, then the categories
    testsupport::TempDir folder;
    int references = 0;
    std::map<std::string, std::string> renderedShows;  // the size and the show's bytes: the render
    std::string lastStill;
};

// A still show of two layers and a filter, named on the command line (a third channel would lie
// where FocusConsole clicks). Its output's first frame
// goes up before the layers are drawn (their first draws compile shaders); the monitor then shows
// every layer with no input, before anything (a still's capture) asks for another frame.
class OperatorShowOpenedMixTest : public OperatorShowMixTest {
protected:
    OperatorSession::Options SessionOptions() override {
        const auto layer = [](const char* name, int id, const char* spec, const std::string& inputs,
                              const std::string& filters) {
            return std::string("<YOBM_LAYR name=\"") + name + "\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"" +
                   std::to_string(id) + "\" spec=\"" + spec + "\"><YOBM_UNIT_inps>" +
                   "<YOBM_INPT spec=\"_oblayer_MixFunc\" valu=\"add\"/><YOBM_INPT spec=\"_oblayer_Blend\" "
                   "valu=\"0.6\"/>" +
                   inputs + "</YOBM_UNIT_inps>" + filters + "</YOBM_UNIT></YOBM_LAYR_unit></YOBM_LAYR>";
        };
        const std::string posterize =
            "<YOBM_UNIT_flts><YOBM_UNIT unid=\"9\" spec=\"Posterize.qtz\"><YOBM_UNIT_inps/></YOBM_UNIT>"
            "</YOBM_UNIT_flts>";
        folder.Write(
            kOpenedName,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS "
            "luid=\"1\"><YOBM_MIXS_lyrs>" +
                layer("gradient", 11, "Gradient.qtz", "", "") +
                layer("stripes", 12, "Stripes.qtz", "<YOBM_INPT spec=\"Speed\" valu=\"0\"/>", posterize) +
                "</YOBM_MIXS_lyrs></YOBM_MIXS></YOBM_OBMX_mixs></YOBM_OBMX>\n");
        OperatorSession::Options options;
        options.arguments.push_back(folder.File(kOpenedName));
        return options;
    }
    // The monitor's client as the server shows it.
    Shot MonitorShot() {
        const WindowInfo m = Monitor();
        return session->Capture(m.x, m.y, m.width, m.height);
    }
    static constexpr const char* kOpenedName = "opened.obm";
};

TEST_F(OperatorShowOpenedMixTest, AStillShowOfLayersAndAFilterComesUpWhole) {
    // The monitor is one colour until the mix's first frame, which draws the layers: the picture
    // comes by itself.
    const auto pictureOneColour = [&] {
        const Shot window = MonitorShot();
        // Below the menu strip, left of where the console may cover it.
        return Crop(window, 0, 40, window.Width() / 3, window.Height() - 50).DominantShare() > 0.9;
    };
    EXPECT_TRUE(session->WaitUntil([&] { return !pictureOneColour(); }, 90))
        << "the monitor shows one colour";
    session->Settle(2);
    const Shot shown = MonitorShot();
    const std::string still = CaptureStill();
    ASSERT_FALSE(still.empty()) << "no still";
    const std::string reference = Reference(folder.File(kOpenedName), still);
    ASSERT_FALSE(reference.empty()) << "no reference render: " << referenceLog;
    EXPECT_TRUE(StillMatches(still, reference, kTolerance, kShare));
    EXPECT_TRUE(MonitorShows(ReadRgb(reference), shown)) << "the monitor before the still";
}

// One layer with a typed value, a second one added, the top one's mix mode changed: each step
// taken back and brought again; the typed value's field reads what the show holds.
TEST_F(OperatorShowMixTest, LayersAndAMixModeAreTheEnginesRender) {
    // The layer's values show once it is built: typed before, the value would go nowhere.
    ASSERT_TRUE(AddComposition(kPatterns, kStripes));
    ASSERT_TRUE(ValuesShown(Console())) << "the layer's values did not show";
    // Still stripes: the render at any time is the picture.
    TypeInto(kSpeedField, "0");
    ExpectOutputIsTheSavedShow("stripes");
    // Undone, the stripes move again (no one picture to hold): the file and the field hold the old
    // speed; redone, the field, the file and the picture are back. (The field shows a typed value as
    // typed and a value from the show formatted, so the field is compared with itself.)
    Key("ctrl+z");
    EXPECT_EQ(folder.Read(Save().empty() ? "" : kShowName).find("spec=\"Speed\" valu=\"0\""),
              std::string::npos)
        << "the undo keeps Speed 0";
    const Shot undone = FieldWithoutFocus(kSpeedField);
    Key("ctrl+shift+z");
    Shot redone;
    EXPECT_TRUE(
        session->WaitUntil([&] { return !SamePixels(redone = FieldWithoutFocus(kSpeedField), undone); }, 30))
        << "the Speed field does not change with the redo";
    Key("ctrl+z");
    EXPECT_TRUE(session->WaitUntil([&] { return SamePixels(FieldWithoutFocus(kSpeedField), undone); }, 30))
        << "the Speed field does not read the undone value again";
    Key("ctrl+shift+z");
    EXPECT_TRUE(session->WaitUntil([&] { return SamePixels(FieldWithoutFocus(kSpeedField), redone); }, 30))
        << "the Speed field does not read the redone value again";
    lastStill.clear();
    ExpectOutputIsTheSavedShow("speed redone");

    ExpectStepUndoAndRedo("gradient added", [&] { ASSERT_TRUE(AddComposition(kFills, kGradient)); });
    ExpectStepUndoAndRedo("mix mode", [&] {
        ClickAt(kMixPopUp2);
        ASSERT_TRUE(session->WaitUntil([&] { return !session->PopUps().empty(); }, 30));
        session->Key("Down");  // Maximum, Add, Subtract, Replace
        session->Key("Down");
        session->Key("Return");
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 30));
    });
}

// Two layers, the top one's fader dragged half down, taken back and brought again.
TEST_F(OperatorShowMixTest, AFaderDragIsTheEnginesRender) {
    ASSERT_TRUE(AddStillStripesAndGradient());
    ExpectOutputIsTheSavedShow("two layers");
    ExpectStepUndoAndRedo("fader", [&] {
        const WindowInfo c = Console();
        session->Drag(c.x + kFader2Top.x, c.y + kFader2Top.y, c.x + kFader2Top.x,
                      c.y + kFader2Top.y + kFaderTravel / 2);
    });
}

// A show that does not change draws no new frames: covered by the console and uncovered again,
// its monitor shows its picture again (checked before any still, which would draw one).
TEST_F(OperatorShowMixTest, AStillShowsMonitorShowsItsPictureAgainWhenUncovered) {
    ASSERT_TRUE(AddStillStripesAndGradient());
    const std::string still = ExpectOutputIsTheSavedShow("two layers");
    const std::string reference = Reference(folder.File(kShowName), still);  // rendered already
    ASSERT_FALSE(reference.empty()) << referenceLog;
    const WindowInfo m = Monitor(), c = Console();
    auto moveConsole = [&](int x, int y) {
        session->MoveWindow(c.id, x, y);
        return session->WaitUntil(
            [&] { return std::abs(Console().x - x) < 40 && std::abs(Console().y - y) < 40; }, 10);
    };
    ASSERT_TRUE(moveConsole(m.x, m.y)) << "the console did not cover the monitor";
    session->Settle(1);
    ASSERT_TRUE(moveConsole(c.x, c.y)) << "the console did not go back";
    session->Settle(1);
    EXPECT_TRUE(MonitorShows(ReadRgb(reference))) << "the uncovered monitor";
}

// Two layers, one of them deleted, then all faders to zero, each step taken back and brought again.
TEST_F(OperatorShowMixTest, ADeletedLayerAndAllFadersAtZeroAreTheEnginesRender) {
    ASSERT_TRUE(AddStillStripesAndGradient());
    ExpectOutputIsTheSavedShow("two layers");
    ExpectStepUndoAndRedo("first layer deleted", [&] {
        // The click selects the layer; Delete is enabled once the program has taken it.
        ClickAt(kHeader1);
        ASSERT_TRUE(ChooseItemWhenEnabled({"EDIT", "LStdCmd_Delete"})) << menuFailure;
    });
    ExpectStepUndoAndRedo("all faders to zero", [&] {
        ASSERT_TRUE(ChooseItem({"FILE", "cFaderZero"})) << menuFailure;
    });
}

// Two scenes made, each recalled with its crossfade: once the field reads the scene's value, the
// output is the render of the show as it was when the scene was made.
TEST_F(OperatorShowMixTest, RecalledScenesAreTheEnginesRender) {
    ASSERT_TRUE(AddStillStripesAndGradient());
    // Each scene's show as saved when it was made: a recall changes the output, not the file.
    const std::string sceneA = SaveCopy("sceneA.obm");
    ASSERT_TRUE(NewScene(0, "A")) << "no row for scene A";
    const Shot angle45 = FieldWithoutFocus(kAngleField);
    TypeInto(kAngleField, "135");
    const Shot angle135 = FieldWithoutFocus(kAngleField);
    ASSERT_FALSE(SamePixels(angle45, angle135)) << "the typed angle is not shown";
    const std::string sceneB = SaveCopy("sceneB.obm");
    ASSERT_TRUE(NewScene(1, "B")) << "no row for scene B";
    for (const auto& [row, field, show] : {std::tuple{0, &angle45, sceneA}, std::tuple{1, &angle135, sceneB},
                                           std::tuple{0, &angle45, sceneA}}) {
        // The crossfade's end: the field reads the scene's value. One click: a second one on the
        // same button soon after would be a double click (go to).
        ClickAt({kRecallRow0.x, kRecallRow0.y + row * kSceneRowHeight});
        EXPECT_TRUE(session->WaitUntil(
            [&, field = field] { return SamePixels(FieldWithoutFocus(kAngleField), *field); }, 60))
            << "the Angle field does not read scene " << row << "'s value";
        ExpectOutputIs("scene " + std::to_string(row) + " recalled", show);
    }
}

// A filter chosen for the top layer from its preview's pop-up, taken back and brought again.
TEST_F(OperatorShowMixTest, AFilterIsTheEnginesRender) {
    ASSERT_TRUE(AddStillStripesAndGradient());
    ExpectOutputIsTheSavedShow("two layers");
    ExpectStepUndoAndRedo("filter", [&] {
        MenuDriver menus(*session);
        ClickAt(kPreview2);
        WindowInfo popup;
        ASSERT_TRUE(session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 30))
            << "no layer pop-up";
        // Nothing may be lit until the first key.
        if (!session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 1)) session->Key("Down");
        ASSERT_TRUE(ChooseInPopUp(menus, popup, {kLayerStylizeFilters, kPosterize}));
    });
}

// The README's first show, step by step: a layer from Edit > Add Composition, a filter from the layer's
// preview, a scene with Ctrl+E, play and stop from the transport, and Ctrl+S; the saved show holds them.
TEST_F(OperatorShowMixTest, TheFirstShowOfTheReadme) {
    // 1. Edit > Add Composition > Graphic Animation > Patterns > Stripes: its values and its picture.
    ASSERT_TRUE(AddComposition(kPatterns, kStripes));
    ASSERT_TRUE(ValuesShown(Console())) << "the layer's values did not show";
    const auto previewDrawn = [&] {
        const WindowInfo c = Console();
        return session->Capture(c.x + kPreview1.x, c.y + kPreview1.y, 140, 60).DominantShare() < 0.9;
    };
    EXPECT_TRUE(session->WaitUntil(previewDrawn, 60)) << "no stripes in the layer's preview";
    // 2. The layer's preview pop-up > Stylize Filters > Posterize.
    {
        MenuDriver menus(*session);
        ClickAt(kPreview1Menu);
        WindowInfo popup;
        ASSERT_TRUE(session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 30))
            << "no layer pop-up";
        if (!session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 1)) session->Key("Down");
        ASSERT_TRUE(ChooseInPopUp(menus, popup, {kLayerStylizeFilters, kPosterize}));
    }
    session->Settle(1);
    // 3. Scenes > New Scene from its key, named.
    Key("ctrl+e");
    ASSERT_TRUE(session->WaitUntil([&] { return SceneRowShown(Console(), 0); }, 60)) << "no scene row";
    session->Settle(1);
    session->Type("First");
    session->Key("Return");
    session->Settle(1);
    // 4. Play: the time counts up; stop: it stands.
    const auto time = [&] {
        const WindowInfo c = Console();
        return session->Capture(c.x + kTimeField.x, c.y + kTimeField.y, 96, 16);
    };
    const Shot before = time();
    ClickAt(kPlay);
    EXPECT_TRUE(session->WaitUntil([&] { return !SamePixels(time(), before); }, 30))
        << "the time did not run";
    ClickAt(kStop);
    session->Settle(1);
    const Shot stopped = time();
    session->Settle(1.5);
    EXPECT_TRUE(SamePixels(time(), stopped)) << "the time runs on after stop";
    // 5. Ctrl+S: the show as made.
    const std::string show = Save();
    ASSERT_FALSE(show.empty()) << "the show was not saved";
    const std::string text = folder.Read(kShowName);
    for (const char* part : {"Stripes", "Posterize", "\"First\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << " is not in the saved show";
}

}  // namespace
}  // namespace operatortest
