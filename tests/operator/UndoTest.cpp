// Undo and Redo of a show's edits as an operator meets them: a layer added from Edit > Add
// Composition and All Faders to Zero, each taken back with Ctrl+Z and brought again with
// Ctrl+Shift+Z. Judged by the Edit menu (which items can be chosen, and how long their texts are:
// "Undo Add Layer" is much wider than a plain "Redo"), the monitor's pixels and the saved file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace {

class OperatorUndoTest : public ShowFixture {
protected:
    // The program again, on a show file that does not exist yet: Ctrl+S saves there, no panel.
    void RestartOnShow() {
        (void)session->Quit();
        showPath = folder.File(kShowName);
        OperatorSession::Options options;
        options.arguments.push_back(showPath);
        session = std::make_unique<OperatorSession>(options);
        ASSERT_EQ(session->Failure(), "");
        ASSERT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 90))
            << "no show windows";
        session->Settle();
        FocusConsole();
    }
    // The part of the monitor's picture nothing covers: below its menu strip, left of the console.
    Shot MonitorPicture() {
        const WindowInfo m = Monitor();
        int right = m.x + m.width;
        for (const WindowInfo& w : DocumentWindows())
            if (w.id != m.id && w.x > m.x && w.x < right && w.y < m.y + m.height) right = w.x;
        return session->Capture(m.x + 4, m.y + 40, right - m.x - 8, m.height - 56);
    }
    // The monitor shows a picture (not one dark colour), waiting until it does or not. A hang guard: a
    // loaded machine may take long for the first frame of a newly added composition.
    bool WaitForPicture(bool picture) {
        return session->WaitUntil(
            [&] {
                const Shot shot = MonitorPicture();
                if (!shot.Ok()) return false;
                uint64_t sum = 0, samples = 0;
                for (int y = 0; y < shot.Height(); y += 4)
                    for (int x = 0; x < shot.Width(); x += 4, ++samples) {
                        const uint32_t p = shot.Pixel(x, y);
                        sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                    }
                const bool dark = samples && double(sum) / double(samples) < 3 * 12.0;
                return picture != dark;
            },
            60);
    }

    // The Edit menu as it opens now: its Undo and Redo rows, whether each can be chosen and how far
    // its label's ink reaches (the key equivalent at the right end is not counted).
    struct EditState {
        bool undo = false, redo = false;
        int undoWidth = 0, redoWidth = 0;
    };
    EditState ReadEdit() {
        EditState state;
        FocusConsole();
        MenuDriver menus(*session);
        const WindowInfo popup = menus.OpenTitle(Title("EDIT"));
        if (!popup.id) return state;
        const MenuModel model = LoadMenu("EDIT");
        const int undoTop = model.RowTop(size_t(model.Find("LStdCmd_Undo")));
        const int redoTop = model.RowTop(size_t(model.Find("LStdCmd_Redo")));
        state.undoWidth = SteadyLabelWidth(popup, undoTop);
        state.redoWidth = SteadyLabelWidth(popup, redoTop);
        for (const MenuDriver::Row& r : menus.SelectableRows(popup)) {
            if (r.top == undoTop) state.undo = true;
            if (r.top == redoTop) state.redo = true;
        }
        menus.CloseAll();
        return state;
    }
    // The label's width once the pop-up is drawn: the program has answered for the input that opened
    // it, and two captures of the whole pop-up agree (a loaded machine draws it in steps).
    int SteadyLabelWidth(const WindowInfo& popup, int top) {
        (void)session->Drain();
        Shot last;
        int width = 0;
        session->WaitUntil(
            [&] {
                Shot now = session->Capture(popup.x, popup.y, popup.width, popup.height);
                width = LabelWidth(popup, top);
                const bool steady = width > 0 && now.Ok() && last.Ok() && now.ChangedShare(last) == 0;
                last = std::move(now);
                return steady;
            },
            5);
        return width;
    }
    // The width of the row's label: the first run of pixels that differ from the row's ground, gaps
    // of up to 24 pixels (between words) included; the key equivalent further right is not reached.
    int LabelWidth(const WindowInfo& popup, int top) {
        const Shot row = session->Capture(popup.x, popup.y + top + 3, popup.width, 14);
        if (!row.Ok()) return 0;
        // The row's own ground (the highlight's blue on a lit row), left of the text.
        const uint32_t ground = row.Pixel(5, 0);
        auto differs = [&](uint32_t p) {
            int d = 0;
            for (int s = 0; s < 24; s += 8) d += std::abs(int((p >> s) & 0xFF) - int((ground >> s) & 0xFF));
            return d > 90;
        };
        int first = -1, last = -1;
        for (int x = 8; x < row.Width() - 2; ++x) {
            bool ink = false;
            for (int y = 0; y < row.Height() && !ink; ++y) ink = differs(row.Pixel(x, y));
            if (!ink) continue;
            if (first >= 0 && x - last > 24) break;
            if (first < 0) first = x;
            last = x;
        }
        return first < 0 ? 0 : last - first + 1;
    }
    // Chooses an item through the menus from the keyboard (menu, command).
    bool Choose(const std::string& menu, const std::string& command) {
        MenuDriver menus(*session);
        FocusConsole();
        const WindowInfo popup = menus.OpenTitle(Title(menu));
        const MenuModel model = LoadMenu(menu);
        const int index = model.Find(command);
        if (!popup.id || index < 0 || !menus.MoveTo(popup, {model.RowTop(size_t(index)), 20})) return false;
        session->Key("Return");
        return session->WaitUntil([&] { return session->PopUps().empty(); }, 5);
    }
    // Edit > Add Composition > the first category that holds compositions > its first group > the
    // group's first composition.
    bool AddFirstComposition() {
        MenuDriver menus(*session);
        FocusConsole();
        const WindowInfo edit = menus.OpenTitle(Title("EDIT"));
        const MenuModel model = LoadMenu("EDIT");
        const int opener = model.Find("ADDCOMPO");
        if (!edit.id || opener < 0 || !menus.MoveTo(edit, {model.RowTop(size_t(opener)), 20})) return false;
        const WindowInfo categories = menus.OpenSubmenu(edit);
        if (!categories.id) return false;
        for (const MenuDriver::Row& row : menus.SelectableRows(categories)) {
            if (!menus.MoveTo(categories, row)) continue;
            const WindowInfo groups = menus.OpenSubmenu(categories);
            if (!groups.id || !menus.OpenSubmenu(groups).id) continue;
            session->Key("Return");
            return session->WaitUntil([&] { return session->PopUps().empty(); }, 5);
        }
        menus.CloseAll();
        return false;
    }
    // Ctrl+S, then the file as written.
    std::string Save() {
        FocusConsole();
        const std::string before = folder.Read(kShowName);
        session->Key("ctrl+s");
        std::string now;
        session->WaitUntil([&] { return (now = folder.Read(kShowName)) != before; }, 10);
        return now;
    }
    void Key(const char* keys) {
        FocusConsole();
        session->Key(keys);
    }

    static constexpr const char* kShowName = "undo.obm";
    testsupport::TempDir folder;
    std::string showPath;
};

TEST_F(OperatorUndoTest, AddedLayerAndFadersComeAndGoWithTheUndoKeys) {
    RestartOnShow();
    ASSERT_TRUE(WaitForPicture(false)) << "a new show shows black";
    EditState fresh = ReadEdit();
    EXPECT_FALSE(fresh.undo);
    EXPECT_FALSE(fresh.redo);
    const int plain = fresh.undoWidth;  // "Undo"
    ASSERT_GT(plain, 10);

    ASSERT_TRUE(AddFirstComposition());
    ASSERT_TRUE(WaitForPicture(true)) << "the added layer shows";
    EditState added = ReadEdit();
    EXPECT_TRUE(added.undo);
    EXPECT_FALSE(added.redo);
    EXPECT_GT(added.undoWidth, plain + 30) << "the item names the edit (Undo Add Layer)";
    const std::string withLayer = Save();
    EXPECT_NE(withLayer.find("YOBM_LAYR"), std::string::npos);

    ASSERT_TRUE(Choose("FILE", "cFaderZero"));
    EXPECT_TRUE(WaitForPicture(false)) << "all faders at zero give black";
    const EditState zero = ReadEdit();
    EXPECT_GT(zero.undoWidth, added.undoWidth) << "Undo All Faders to Zero is wider than Undo Add Layer";
    const std::string faded = Save();
    EXPECT_NE(faded, withLayer);

    Key("ctrl+z");
    EXPECT_TRUE(WaitForPicture(true)) << "the faders are back";
    EditState one = ReadEdit();
    EXPECT_TRUE(one.undo);
    EXPECT_TRUE(one.redo);
    EXPECT_NEAR(one.redoWidth, zero.undoWidth, 4) << "Redo All Faders to Zero";
    EXPECT_GT(one.redoWidth, one.undoWidth);
    EXPECT_EQ(Save(), withLayer) << "the saved show is the one before the faders moved";

    Key("ctrl+z");
    EXPECT_TRUE(WaitForPicture(false)) << "the layer is gone";
    EditState none = ReadEdit();
    EXPECT_FALSE(none.undo);
    EXPECT_TRUE(none.redo);
    EXPECT_LE(std::abs(none.undoWidth - plain), 2);
    EXPECT_EQ(Save().find("YOBM_LAYR"), std::string::npos);

    Key("ctrl+shift+z");
    EXPECT_TRUE(WaitForPicture(true)) << "the layer is back";
    EXPECT_EQ(Save(), withLayer);
    Key("ctrl+shift+z");
    EXPECT_TRUE(WaitForPicture(false)) << "and its fader at zero again";
    EXPECT_EQ(Save(), faded);
    EditState redone = ReadEdit();
    EXPECT_TRUE(redone.undo);
    EXPECT_FALSE(redone.redo);
}

// Each edit of a scene's fields names itself in the Edit menu, as the layer edits do ("Undo Fade
// Time Change", not a bare "Undo").
TEST_F(OperatorUndoTest, EditsOfASceneNameTheirUndo) {
    RestartOnShow();
    const int plain = ReadEdit().undoWidth;  // "Undo"
    ASSERT_GT(plain, 10);
    const auto console = [&] {
        std::vector<WindowInfo> docs = DocumentWindows();
        return *std::max_element(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
            return a.width * a.height < b.width * b.height;
        });
    };
    ASSERT_TRUE(NewScene(console, 0, "A"));
    struct Case {
        const char* field;
        int x, y;  // in the console, on the first scene's row
        const char* typed;
    };
    const Case cases[] = {{"fade time", 697, 412, "2.5"}, {"scene time", 78, 412, "00:00:05.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const WindowInfo w = console();
        session->Click(w.x + c.x, w.y + c.y);
        session->Settle(0.5);
        session->Key("ctrl+a");
        session->Type(c.typed);
        session->Key("Return");
        session->Settle(0.5);
        const EditState edited = ReadEdit();
        EXPECT_TRUE(edited.undo);
        EXPECT_GT(edited.undoWidth, plain + 30) << "the Undo item does not name the edit";
    }
    // The show changed: the quit asks, and Don't Save ends it.
    QuitAnsweringDontSave();
}

// Undoing an added layer takes its column away: the console's channel area shows no picture of
// the layer's preview afterwards.
TEST_F(OperatorUndoTest, UndoingAnAddedLayerLeavesNoPreviewBehind) {
    RestartOnShow();
    const WindowInfo console = FocusConsole();
    // The left of the first channel's cell: its number, preview and mix pop-up (the Edit menu's
    // pop-ups open further right).
    auto cell = [&] { return session->Capture(console.x + 4, console.y + 32, 100, 110); };
    session->Settle();
    const Shot empty = cell();
    ASSERT_GT(empty.DominantShare(), 0.95) << "a new show's channel area is empty";
    ASSERT_TRUE(AddFirstComposition());
    ASSERT_TRUE(session->WaitUntil([&] { return cell().DominantShare() < 0.8; }, 20)) << "no preview";
    Key("ctrl+z");
    session->Settle();
    EXPECT_TRUE(session->WaitUntil([&] { return cell().DominantShare() > 0.95; }, 30))
        << "the removed layer's preview stays: " << cell().DominantShare();
    EXPECT_EQ(Save().find("YOBM_LAYR"), std::string::npos);  // saved: the quit asks nothing
}

}  // namespace
}  // namespace operatortest
