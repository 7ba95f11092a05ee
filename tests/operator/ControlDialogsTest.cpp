// The scene and sequence control dialogs as an operator sets OSC in them: File > Scenes > Scene
// Control… (and Sequence Control…), "OSC" chosen with the mouse from the "Control by" pop-up; the
// page's explanation shows whole (the program's own text log says which texts it drew cut).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"

namespace operatortest {
namespace {

class OperatorControlDialogsTest : public ShownTextsFixture {};

TEST_F(OperatorControlDialogsTest, TheOscExplanationShowsWholeInTheSceneAndSequenceControlDialogs) {
    struct Case {
        const char* command;
        const char* title;
    } cases[] = {{"cCtlScene", "Scene Control"}, {"cCtlSeq", "Sequence Control"}};
    constexpr int kSources = 6;  // None, DMX, OSC, MIDI Control Change, MIDI Note, MIDI Program Change
    constexpr int kOsc = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FocusConsole();
        ASSERT_TRUE(ChooseItem({"FILE", "SCENE", c.command})) << "the menus did not reach the item";
        const WindowInfo dialog =
            session->WaitForWindow([&](const WindowInfo& w) { return w.title == c.title; }, 15);
        ASSERT_NE(dialog.id, 0u) << "no window titled " << c.title;
        session->Settle(1);
        // "Control by" and its pop-up form the dialog's first row.
        session->Click(dialog.x + 160, dialog.y + 33);
        std::vector<WindowInfo> popUps;
        ASSERT_TRUE(session->WaitUntil([&] { return !(popUps = session->PopUps()).empty(); }, 30))
            << "no pop-up";
        session->Settle(0.5);
        const WindowInfo& list = popUps.front();
        const int row = list.height / kSources;
        session->Click(list.x + list.width / 2, list.y + row * kOsc + row / 2);
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 30));
        session->Settle(1);
        bool osc = false;
        for (const ShownTexts::Text& t : texts.Read())
            osc = osc || (t.title == c.title && t.text.find("OSC messages") != std::string::npos);
        EXPECT_TRUE(osc) << "the OSC page did not show";
        EXPECT_EQ(ShownTexts::Describe(texts.Cut(c.title)), "") << "cut text";
        session->Key("Escape");
        EXPECT_TRUE(session->WaitUntil(
            [&] {
                const std::vector<WindowInfo> all = session->Windows();
                return std::none_of(all.begin(), all.end(),
                                    [&](const WindowInfo& w) { return w.id == dialog.id; });
            },
            30))
            << "Escape did not close it";
    }
}

}  // namespace
}  // namespace operatortest
