// ISF shaders an operator drops into the user's composition folder while the program runs: listed in
// Edit > Add Composition without a restart, loaded into a layer through Load Composition, judged by
// a captured still; a shader that does not compile is reported once and the show goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/PNGDecoder.h"
#include "tests/operator/MenuDriver.h"
#include "tests/operator/ShowFixture.h"
#include "tests/support/media/TestPNG.h"

namespace operatortest {
namespace {

// A generator filling the picture with one colour, 0x33CC66.
constexpr char kGlow[] = R"(/*{
    "ISFVSN": "2",
    "DESCRIPTION": "One colour",
    "CATEGORIES": ["Test"]
}*/
void main() {
    gl_FragColor = vec4(0.2, 0.8, 0.4, 1.0);
}
)";

// A valid header over a body the driver refuses.
constexpr char kBroken[] = R"(/*{"ISFVSN": "2"}*/
void main() {
    gl_FragColor = vec4(undeclaredName, 1.0);
}
)";

class OperatorIsfTest : public ShowFixture {
protected:
    std::string UserFolder() const { return session->Home().File("data/orbilume/compositions"); }

    // Writes the file the way a copy does: created, then filled.
    static void Drop(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    // Opens Edit > Add Composition > (first category, the generators): its pop-up, id 0 when a step did
    // not open.
    WindowInfo OpenGenerators(MenuDriver& menus) {
        FocusConsole();
        const WindowInfo edit = menus.OpenTitle(Title("EDIT"));
        const MenuModel model = LoadMenu("EDIT");
        const int opener = model.Find("ADDCOMPO");
        if (!edit.id || opener < 0 || !menus.MoveTo(edit, {model.RowTop(size_t(opener)), 20})) return {};
        const WindowInfo categories = menus.OpenSubmenu(edit);
        return categories.id ? menus.OpenSubmenu(categories) : WindowInfo{};
    }

    // The rows that can be chosen in the generators' submenu; -1 when a step did not open.
    int GeneratorRows() {
        MenuDriver menus(*session);
        const WindowInfo generators = OpenGenerators(menus);
        const int rows = generators.id ? int(menus.SelectableRows(generators).size()) : -1;
        menus.CloseAll();
        return rows;
    }

    // The rows of each group of Edit > Add Composition > (the generators), top to bottom; empty when a
    // step did not open. The repository's group ("System") is always the last.
    std::vector<int> GeneratorGroups() {
        std::vector<int> counts;
        for (size_t group = 0;; ++group) {
            MenuDriver menus(*session);
            const WindowInfo generators = OpenGenerators(menus);
            int rows = -1;
            bool last = true;
            if (generators.id) {
                const std::vector<MenuDriver::Row> groups = menus.SelectableRows(generators);
                last = group + 1 >= groups.size();
                if (group < groups.size() && menus.MoveTo(generators, groups[group])) {
                    const WindowInfo sub = menus.OpenSubmenu(generators);
                    if (sub.id) rows = int(menus.SelectableRows(sub).size());
                }
            }
            menus.CloseAll();
            if (rows < 0) return {};
            counts.push_back(rows);
            if (last) return counts;
        }
    }

    // Load Composition from its key, then through the panel from the home folder by typing names;
    // true when the panel opened and (waitClosed) closed again.
    bool LoadComposition(const std::string& name, bool waitClosed = true) {
        FocusConsole();
        const size_t before = session->Windows().size();
        session->Key("ctrl+l");
        if (!session->WaitUntil([&] { return session->Windows().size() > before; }, 30)) return false;
        session->Settle(1);
        // Each Return enters the folder typed (a new folder starts a new name), the last chooses.
        for (const std::string& step :
             {std::string("data"), std::string("orbilume"), std::string("compositions"), name}) {
            session->Type(step);
            session->Key("Return");
            session->Settle(1);
        }
        return !waitClosed || session->WaitUntil([&] { return session->Windows().size() <= before; }, 10);
    }

    // The newest still of the capture folder, decoded; null when none came. Only finished stills
    // count: the saver's temporary file (a dot name) holds ".png" too while it is written.
    plat::Ref<plat::BitmapImage> Still(size_t count) {
        std::string newest;
        const bool written = session->WaitUntil(
            [&] {
                const std::vector<std::string> stills = Stills();
                if (stills.size() < count) return false;
                newest = stills.back();
                return true;
            },
            60);  // a shader's first frame is compiled on the render thread: slow under load
        if (!written) return nullptr;
        session->Settle(1);  // the file is written whole before it is renamed into place, but be sure
        const std::vector<uint8_t> bytes = testsupport::ReadTestFile(newest);
        return plat::PNGDecoder::Decode(bytes.data(), bytes.size());
    }

    // Loads the shader of the user's folder into a layer and captures the first still: its centre shows
    // the colour, and no shader failed to compile.
    void ExpectLayerOfColour(const std::string& name, uint32_t rgb) {
        ASSERT_TRUE(LoadComposition(name)) << "the panel did not close";
        session->Settle(2);
        ASSERT_TRUE(Choose("FILE", "CAppCmd_CapStill"));
        plat::Ref<plat::BitmapImage> still = Still(1);
        ASSERT_TRUE(still) << "no still; the program said: " << session->Errors();
        const uint32_t centre = still->PixelAt(still->Width() / 2, still->Height() / 2) & 0xFFFFFF;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((centre >> shift) & 0xFF) - int((rgb >> shift) & 0xFF);
            EXPECT_LE(std::abs(d), 3) << std::hex << centre;
        }
        EXPECT_EQ(session->Errors().find("does not compile"), std::string::npos) << session->Errors();
    }

    // Chooses a top-level item of a menu of the bar from the keyboard.
    bool Choose(const std::string& menu, const std::string& command) {
        FocusConsole();
        return ChooseItem({menu, command});
    }

    // Saves the changed show under a name in the save panel, so that it quits without a question.
    void SaveShow() {
        const size_t before = session->Windows().size();
        FocusConsole();
        session->Key("ctrl+s");
        ASSERT_TRUE(session->WaitUntil([&] { return session->Windows().size() > before; }, 30))
            << "no save panel";
        session->Settle(1);
        session->Type("isf-show");
        session->Key("Return");
        ASSERT_TRUE(session->WaitUntil([&] { return session->Windows().size() <= before; }, 30));
    }

    int CountIn(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(OperatorIsfTest, AShaderDroppedIntoTheUserFolderIsListedAndRendersInALayer) {
    ASSERT_TRUE(session->WaitUntil([&] { return access(UserFolder().c_str(), W_OK) == 0; }, 30))
        << "the program made no user composition folder";
    const int before = GeneratorRows();
    ASSERT_GT(before, 0);
    Drop(UserFolder() + "/Glow.fs", kGlow);
    // The new generator's group appears in the generators' submenu while the program runs.
    int after = before;
    EXPECT_TRUE(session->WaitUntil([&] { return (after = GeneratorRows()) == before + 1; }, 20))
        << before << " rows before, " << after << " after";

    ExpectLayerOfColour("Glow", 0x33CC66);
    SaveShow();
}

// A shader as other ISF hosts run them (precision statements without a version line, an input named
// like a built-in function, an image's rectangle) is listed, loads and draws.
TEST_F(OperatorIsfTest, AShaderWrittenForOtherHostsLoadsAndRenders) {
    ASSERT_TRUE(session->WaitUntil([&] { return access(UserFolder().c_str(), W_OK) == 0; }, 30));
    const int before = GeneratorRows();
    ASSERT_GT(before, 0);
    Drop(UserFolder() + "/Portable.fs", R"(/*{
    "ISFVSN": "2",
    "CATEGORIES": ["Test"],
    "INPUTS": [
        {"NAME": "mix", "TYPE": "float", "DEFAULT": 0.8},
        {"NAME": "picture", "TYPE": "image"}
    ]
}*/
precision highp float;
void main() {
    mediump float blue = _picture_imgRect.z * 0.4;
    gl_FragColor = vec4(0.2, mix, blue, 1.0);
}
)");
    ASSERT_TRUE(session->WaitUntil([&] { return GeneratorRows() == before + 1; }, 20)) << "not listed";
    ExpectLayerOfColour("Portable", 0x33CC66);
    SaveShow();
}

// A shader of the user's folder whose category names a group the shipped generators already have
// joins that group: no group is added and the repository's group (the last) stays as it was.
TEST_F(OperatorIsfTest, AUserShaderJoinsTheGroupOfItsCategory) {
    ASSERT_TRUE(session->WaitUntil([&] { return access(UserFolder().c_str(), W_OK) == 0; }, 30));
    const std::vector<int> before = GeneratorGroups();
    ASSERT_GT(before.size(), 1u);
    std::string shader = kGlow;
    shader.replace(shader.find("\"Test\""), 6, "\"Generator\"");
    Drop(UserFolder() + "/Glow.fs", shader);
    std::vector<int> after;
    ASSERT_TRUE(session->WaitUntil(
        [&] {
            after = GeneratorGroups();
            int added = 0;
            for (size_t i = 0; i < after.size(); ++i) added += after[i] - (i < before.size() ? before[i] : 0);
            return added == 1;
        },
        90))
        << "the shader was not listed";
    ASSERT_EQ(after.size(), before.size()) << "a group was added";
    EXPECT_EQ(after.back(), before.back()) << "the shader joined the repository's group";
    int grown = 0;
    for (size_t i = 0; i + 1 < after.size(); ++i) grown += after[i] == before[i] + 1;
    EXPECT_EQ(grown, 1);
}

TEST_F(OperatorIsfTest, ABrokenShaderIsReportedOnceAndTheShowGoesOn) {
    ASSERT_TRUE(session->WaitUntil([&] { return access(UserFolder().c_str(), W_OK) == 0; }, 30));
    Drop(UserFolder() + "/Broken.fs", kBroken);
    ASSERT_TRUE(session->WaitUntil([&] { return GeneratorRows() > 0; }, 30));
    const size_t windows = session->Windows().size();
    ASSERT_TRUE(LoadComposition("Broken", false));
    // The message: a window of its own naming the file and the driver's log on standard error.
    const auto messageUp = [&] { return session->Windows().size() > windows; };
    ASSERT_TRUE(session->WaitUntil(messageUp, 20)) << session->Errors();
    EXPECT_EQ(CountIn(session->Errors(), "Broken.fs does not compile"), 1) << session->Errors();
    EXPECT_NE(session->Errors().find("undeclaredName"), std::string::npos) << session->Errors();
    session->Key("Return");
    ASSERT_TRUE(session->WaitUntil([&] { return !messageUp(); }, 30));
    // A second layer of the same file says nothing new; the show keeps running and drawing.
    ASSERT_TRUE(LoadComposition("Broken"));
    session->Settle(3);
    EXPECT_EQ(session->Windows().size(), windows);
    EXPECT_EQ(CountIn(session->Errors(), "Broken.fs does not compile"), 1) << session->Errors();
    EXPECT_TRUE(session->Running());
    ASSERT_TRUE(Choose("FILE", "CAppCmd_CapStill"));
    EXPECT_TRUE(Still(1)) << "no still after the broken layers; the program said: " << session->Errors();
    SaveShow();
}

}  // namespace
}  // namespace operatortest
