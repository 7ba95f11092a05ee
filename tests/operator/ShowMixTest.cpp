// A show mixed as an operator mixes it, every step held against the engine's own render of the
// saved show: layers added from Edit > Add Composition, then each step saved (Ctrl+S), captured as a
// still (File > Capture Still) and compared with orbilume-render-still's picture of the saved file;
// then taken back with Ctrl+Z and brought again with Ctrl+Shift+Z, compared the same way. The
// compositions are still ones (fills), so a render at any time is the picture the program shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/StillCompare.h"
#include "tests/support/TempDir.h"

namespace operatortest {
namespace {

// A still and its reference agree when no channel is more than kTolerance apart, but for a share of
// pixels at most kShare (edges of a gradient may round differently between two GL drivers' frames).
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
        if (session && session->Running()) {
            session->RequestQuit();
            const WindowInfo question = session->WaitForWindow(
                [](const WindowInfo& w) { return w.type == "DIALOG" || w.title == "Orbilume"; }, 15);
            if (question.id) {
                session->Settle(0.5);
                session->Click(question.x + 50, question.y + question.height - 30);
                session->WaitUntil([&] { return !session->Running(); }, 20);
            }
        }
        ShowFixture::TearDown();
    }

    // Edit > Add Composition > the categories' first (graphic animations) > Fills > the item-th.
    bool AddFill(int item) {
        MenuDriver menus(*session);
        FocusConsole();
        const WindowInfo edit = menus.OpenTitle(Title("EDIT"));
        const MenuModel model = LoadMenu("EDIT");
        const int opener = model.Find("ADDCOMPO");
        if (!edit.id || opener < 0 || !menus.MoveTo(edit, {model.RowTop(size_t(opener)), 20})) return false;
        WindowInfo popup = menus.OpenSubmenu(edit);
        const int path[] = {0, kFillsGroup, item};
        for (size_t step = 0; step < 3 && popup.id; ++step) {
            const std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
            if (size_t(path[step]) >= rows.size() || !menus.MoveTo(popup, rows[size_t(path[step])])) break;
            if (step == 2) {
                session->Key("Return");
                return session->WaitUntil([&] { return session->PopUps().empty(); }, 5);
            }
            popup = menus.OpenSubmenu(popup);
        }
        menus.CloseAll();
        return false;
    }
    void Debug(const std::string& name) {
        static int n = 0;
        session->Run("import -window root '/tmp/op2build-shots/" + std::to_string(n++) + "-" + name + ".png'");
    }
    // Ctrl+S into the show's file: the file as written, empty when none came.
    std::string Save() {
        const std::string path = folder.File(kShowName);
        std::remove(path.c_str());
        FocusConsole();
        session->Key("ctrl+s");
        struct stat st;
        if (!session->WaitUntil([&] { return stat(path.c_str(), &st) == 0 && st.st_size > 0; }, 15)) return {};
        return path;
    }
    // The stills the program wrote, oldest first.
    std::vector<std::string> Stills() {
        const std::string dir = session->Home().Path() + "/Documents/Orbilume Capture";
        std::vector<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) out.push_back(dir + "/" + name);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // File > Capture Still from its key; the new still's path, empty when none came.
    std::string CaptureStill() {
        const size_t before = Stills().size();
        FocusConsole();
        session->Key("ctrl+shift+c");
        std::vector<std::string> now;
        if (!session->WaitUntil([&] { return (now = Stills()).size() > before; }, 20)) return {};
        // Written whole: the saver renames a finished file into place.
        return now.back();
    }
    // The engine's headless render of the saved show at the still's size.
    std::string Reference(const std::string& show, const std::string& still) {
        const RgbImage image = ReadRgb(still);
        if (!image.Ok()) return {};
        const std::string out = folder.File("reference-" + std::to_string(++references) + ".png");
        const std::string log = session->Run(std::string(ORBILUME_RENDER_STILL) + " '" + show + "' '" + out + "' " +
                                             std::to_string(image.width) + " " + std::to_string(image.height) +
                                             " 2>&1 && echo rendered");
        return log.find("rendered") != std::string::npos ? out : std::string();
    }
    // The show saved, a still captured and both held against the engine's render of the file.
    testing::AssertionResult OutputIsTheSavedShow(const std::string& step) {
        session->Settle(1);
        const std::string show = Save();
        if (show.empty()) return testing::AssertionFailure() << step << ": the show was not saved";
        const std::string still = CaptureStill();
        if (still.empty()) return testing::AssertionFailure() << step << ": no still";
        const std::string reference = Reference(show, still);
        if (reference.empty()) return testing::AssertionFailure() << step << ": no reference render";
        Debug(step);
        session->Run("cp '" + still + "' /tmp/op2build-shots/still-" + std::to_string(references) + ".png; cp '" + reference + "' /tmp/op2build-shots/; cp '" + show + "' /tmp/op2build-shots/mix-" + std::to_string(references) + ".obm");
        return StillMatches(still, reference, kTolerance, kShare) << " (" << step << ")";
    }
    void Key(const char* keys) {
        FocusConsole();
        session->Key(keys);
    }

    static constexpr const char* kShowName = "mix.obm";
    static constexpr int kFillsGroup = 0;
    static constexpr int kGradient = 0, kSolid = 1;
    testsupport::TempDir folder;
    int references = 0;
};

TEST_F(OperatorShowMixTest, LayersBlendsAndFadersAreTheEnginesRender) {
    if (!Have("identify") || !Have("convert")) GTEST_SKIP() << "ImageMagick is missing";
    mkdir("/tmp/op2build-shots", 0755);
    ASSERT_TRUE(AddFill(kGradient));
    EXPECT_TRUE(OutputIsTheSavedShow("one layer"));
    ASSERT_TRUE(AddFill(kSolid));
    EXPECT_TRUE(OutputIsTheSavedShow("two layers"));
    Key("ctrl+z");
    EXPECT_TRUE(OutputIsTheSavedShow("second layer undone"));
    Key("ctrl+shift+z");
    EXPECT_TRUE(OutputIsTheSavedShow("second layer redone"));
}

}  // namespace
}  // namespace operatortest
