// The image input's source pop-up as an operator meets it on an Image layer: every source can be
// chosen and does its job in the running program. A file chosen in the panel shows in the previews
// and the output; Color Fill, Video Input (a synthetic camera) and None follow; Show in File Browser
// reaches a file manager on the session bus with the file's URI and, without one, opens the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/peers/DbusSession.h"
#include "tests/support/peers/StandInFileManager.h"

namespace operatortest {
namespace {

// The source pop-up's rows that can be chosen, from the top, with no file as the source (a file
// adds its name and Show in File Browser above them).
enum SourceRow {
    kImageFile,
    kColorFill,
    kLocalTap,
    kMixBuffer,
    kVideoInput,
    kNone,
    kLoadFilter,
    kComposition
};
constexpr int kSourceRows = 8;
constexpr int kFileRows = 2;

// The share of a place's pixels that are red (the image), black (nothing) or neither.
struct Colours {
    double red = 0, black = 0, other = 0;
};

class OperatorImageSourceTest : public ShowFixture {
protected:
    struct Spot {
        int x, y;
    };
    // From the top-left of the console's client window, at its first size: the first channel's
    // preview, its image input's source slot and that input's preview.
    static constexpr Spot kLayerPreview{85, 72};
    static constexpr Spot kSlot{100, 162};
    static constexpr Spot kInputPreview{133, 195};
    // The first input's device pop-up in the Video Devices window.
    static constexpr Spot kFirstDevice{174, 30};

    OperatorSession::Options SessionOptions() override {
        WriteRedImageShow(shows, "image.obm", "");
        // The desktop's opener: notes what it was asked to open.
        tools.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + tools.File("opened") + "'\n");
        (void)std::system(("chmod +x '" + tools.File("xdg-open") + "'").c_str());
        OperatorSession::Options options;
        options.arguments = {shows.File("image.obm")};
        const char* path = std::getenv("PATH");
        options.environment = {texts.Environment(), "ORBILUME_SYNTHETIC_CAPTURE=Test Camera:64x48@10",
                               "PATH=" + tools.Path() + ":" + (path ? path : "/usr/bin:/bin")};
        return options;
    }

    void SetUp() override {
        if (!bus.Ok()) GTEST_SKIP() << bus.Why();
        fileManager = std::make_unique<testsupport::StandInFileManager>();
        ASSERT_TRUE(fileManager->Ok());
        ShowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The layer is built off the main thread: its input shows once it is.
        ASSERT_TRUE(SlotReads("None", 0)) << "the image input never showed";
        session->Settle();
        noneSlot = SlotFace();
    }
    void TearDown() override {
        CloseExtrasAndQuit();
        ShowFixture::TearDown();
    }

    // The source pop-up opened by a click on the slot, the pointer then moved off it; id 0 when
    // none came.
    WindowInfo OpenSources(MenuDriver& menus) {
        menus.CloseAll();
        const WindowInfo c = Console();
        session->Click(c.x + kSlot.x, c.y + kSlot.y);
        WindowInfo popup;
        if (!session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 60)) return {};
        const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
        const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
        session->MoveTo(sw - 2, sh - 2);
        session->Key("Down");
        session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 30);
        return popup;
    }
    // The rows of the source pop-up that can be chosen.
    std::vector<MenuDriver::Row> SourceRows() {
        MenuDriver menus(*session);
        const WindowInfo popup = OpenSources(menus);
        std::vector<MenuDriver::Row> rows;
        if (popup.id) rows = menus.SelectableRows(popup);
        menus.CloseAll();
        return rows;
    }
    // The rows of the source pop-up that show a check mark (dark pixels left of their text), read
    // with the highlight on the row `park`, which is not looked at.
    std::vector<int> MarkedRows(int park) {
        MenuDriver menus(*session);
        const WindowInfo popup = OpenSources(menus);
        std::vector<int> marked;
        const std::vector<MenuDriver::Row> rows =
            popup.id ? menus.SelectableRows(popup) : std::vector<MenuDriver::Row>{};
        if (size_t(park) < rows.size() && menus.MoveTo(popup, rows[size_t(park)]))
            for (size_t i = 0; i < rows.size(); ++i) {
                if (int(i) == park) continue;
                if (ShowsMark(popup, rows[i])) marked.push_back(int(i));
            }
        menus.CloseAll();
        return marked;
    }
    // Whether a row of a pop-up shows a check mark: dark pixels left of its text.
    bool ShowsMark(const WindowInfo& popup, const MenuDriver::Row& row) {
        const Shot box = session->Capture(popup.x + 2, popup.y + row.top + 2, 20, row.height - 4);
        int dark = 0;
        for (int y = 0; y < box.Height(); ++y)
            for (int x = 0; x < box.Width(); ++x) {
                const uint32_t p = box.Pixel(x, y);
                dark += ((p >> 16) & 255) < 0x60 && ((p >> 8) & 255) < 0x60 && (p & 255) < 0x60;
            }
        return dark > 6;
    }
    // The row-th row that can be chosen, chosen from the keyboard.
    bool ChooseSource(int row) {
        MenuDriver menus(*session);
        const WindowInfo popup = OpenSources(menus);
        if (!popup.id) return false;
        const std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
        if (size_t(row) >= rows.size() || !menus.MoveTo(popup, rows[size_t(row)])) {
            menus.CloseAll();
            return false;
        }
        session->Key("Return");
        return session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
    }

    // Whether the console drew the text (whole) after the first `after` entries of the text log.
    bool ConsoleDrew(const std::string& text, size_t after) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        for (size_t i = after; i < all.size(); ++i)
            if (all[i].part == "content" && all[i].title.find("-Orbilume") != std::string::npos &&
                all[i].text == text && all[i].whole)
                return true;
        return false;
    }
    // The slot shows the text: waited for in the text log from `after` on.
    bool SlotReads(const std::string& text, size_t after) {
        return session->WaitUntil([&] { return ConsoleDrew(text, after); }, 60);
    }

    Colours Look(const WindowInfo& w, Spot at) {
        const Shot shot = session->Capture(w.x + at.x - 8, w.y + at.y - 8, 16, 16);
        Colours c;
        const double n = shot.Width() * shot.Height();
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = 0; x < shot.Width(); ++x) {
                const uint32_t p = shot.Pixel(x, y);
                const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                if (r > 200 && g < 60 && b < 60)
                    c.red += 1 / n;
                else if (r < 24 && g < 24 && b < 24)
                    c.black += 1 / n;
                else
                    c.other += 1 / n;
            }
        return c;
    }
    // The middle of the monitor's left half (the console may cover its right).
    Spot MonitorSpot() {
        const WindowInfo m = Monitor();
        return {m.width / 4, m.height / 2};
    }
    bool OutputShows(const std::function<bool(const Colours&)>& is) {
        return session->WaitUntil([&] { return is(Look(Monitor(), MonitorSpot())); }, 60);
    }

    size_t TextCount() { return texts.Read().size(); }
    // Whether the Edit menu, opened now, draws the undo item's text.
    bool EditNames(const std::string& undo) {
        FocusConsole();
        const size_t after = TextCount();
        MenuDriver menus(*session);
        if (!menus.OpenTitle(Title("EDIT")).id) return false;
        const bool named = session->WaitUntil(
            [&] {
                const std::vector<ShownTexts::Text> all = texts.Read();
                return std::any_of(all.begin() + std::ptrdiff_t(std::min(after, all.size())), all.end(),
                                   [&](const ShownTexts::Text& t) { return t.text == undo; });
            },
            30);
        menus.CloseAll();
        return named;
    }
    // The slot's face (the text log notes a text once where it was drawn before).
    Shot SlotFace() {
        const WindowInfo c = Console();
        return session->Capture(c.x + kSlot.x - 12, c.y + kSlot.y - 6, 90, 12);
    }

    // Window > Video Inputs, the camera chosen for the first input from its pop-up button, closed.
    bool CameraOnFirstInput() {
        FocusConsole();
        if (!ChooseItem({"WINDOW", "cVideoIn"})) return false;
        const WindowInfo devices = session->WaitForWindow(
            [&](const WindowInfo& w) { return w.ours && w.title == "Video Devices"; }, 60);
        if (!devices.id) return false;
        session->Settle(1);
        MenuDriver menus(*session);
        session->Click(devices.x + kFirstDevice.x, devices.y + kFirstDevice.y);
        WindowInfo popup;
        if (!session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 30)) return false;
        session->Key("Down");
        const std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);  // None, the camera
        if (rows.size() != 2 || !menus.MoveTo(popup, rows[1])) {
            menus.CloseAll();
            return false;
        }
        // The slot's current device, None, is marked; the window shows its four rows whole.
        EXPECT_TRUE(ShowsMark(popup, rows[0])) << "the pop-up does not mark the current device";
        EXPECT_FALSE(ShowsMark(popup, rows[1]));
        // The rows' pitch and the fourth one's middle, from their numbers' ink.
        double first = -1, second = -1, fourth = -1;
        for (const ShownTexts::Text& t : texts.Read()) {
            if (t.title != "Video Devices") continue;
            int x = 0, y = 0, w = 0, h = 0;
            std::istringstream(t.ink) >> x >> y >> w >> h;
            const double middle = y + h / 2.0;
            if (t.text == "1") first = middle;
            if (t.text == "2") second = middle;
            if (t.text == "4") fourth = middle;
        }
        EXPECT_TRUE(first >= 0 && second > first && fourth > second) << "the rows' numbers were not drawn";
        // Its bottom above the window's 10 pixel margin (2 pixels of slack).
        EXPECT_LE(fourth + (second - first) / 2, devices.height - 8) << "the window cuts row 4";
        session->Key("Return");
        session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
        return session->CloseWindows([&] { return Extras(); });
    }

    testsupport::DbusSession bus;  // first: the program inherits its address
    std::unique_ptr<testsupport::StandInFileManager> fileManager;
    testsupport::TempDir shows, tools;
    ShownTexts texts;
    Shot noneSlot;
};

const auto kRed = [](const Colours& c) { return c.red > 0.9; };
const auto kBlack = [](const Colours& c) { return c.black > 0.9; };

TEST_F(OperatorImageSourceTest, EverySourceOfThePopUpCanBeChosenAndDoesItsJob) {
    // Nothing chosen yet: every source, Load Filter… and the Composition opener can be chosen.
    ASSERT_EQ(SourceRows().size(), size_t(kSourceRows)) << "the source pop-up's items are not all enabled";
    EXPECT_TRUE(OutputShows(kBlack)) << "the output shows something before a source was chosen";

    SCOPED_TRACE("Color Fill");
    size_t mark = TextCount();
    ASSERT_TRUE(ChooseSource(kColorFill));
    EXPECT_TRUE(SlotReads("Color Fill", mark));
    EXPECT_TRUE(OutputShows([](const Colours& c) { return c.black < 0.1; })) << "the fill does not show";
    EXPECT_TRUE(EditNames("Undo Image Source Change")) << "the Edit menu does not name the source change";

    SCOPED_TRACE("Image File…");
    mark = TextCount();
    ASSERT_TRUE(ChooseSource(kImageFile));
    const WindowInfo panel = session->WaitForWindow(
        [&](const WindowInfo& w) { return w.ours && w.title.find("-Orbilume") == std::string::npos; }, 60);
    ASSERT_NE(panel.id, 0u) << "no file panel";
    session->WaitUntil([&] { return session->Focused() == panel.id; }, 10);
    session->Settle(1);
    session->Type(shows.File("red.png"));
    session->Key("Return");
    ASSERT_TRUE(session->WaitUntilGone(panel.id, 30)) << "the panel did not take the file";
    EXPECT_TRUE(SlotReads("red.png", mark));
    EXPECT_TRUE(OutputShows(kRed)) << "the file does not show in the output";
    EXPECT_TRUE(session->WaitUntil([&] { return kRed(Look(Console(), kLayerPreview)); }, 60))
        << "the file does not show in the layer's preview";
    EXPECT_TRUE(session->WaitUntil([&] { return kRed(Look(Console(), kInputPreview)); }, 60))
        << "the file does not show in the input's preview";

    // A file as the source: its name and Show in File Browser come first; the mark is on Image File….
    EXPECT_EQ(SourceRows().size(), size_t(kFileRows + kSourceRows));
    EXPECT_EQ(MarkedRows(kFileRows + kColorFill), std::vector<int>{kFileRows + kImageFile})
        << "the mark is not on Image File…";

    SCOPED_TRACE("Show in File Browser");
    ASSERT_TRUE(ChooseSource(1));
    ASSERT_TRUE(fileManager->WaitForCall(1, 60)) << "no ShowItems call reached the file manager";
    EXPECT_EQ(fileManager->calls[0], std::vector<std::string>{"file://" + shows.File("red.png")});
    fileManager.reset();
    ASSERT_TRUE(ChooseSource(1));
    EXPECT_TRUE(
        session->WaitUntil([&] { return tools.Read("opened") == "file://" + shows.Path() + "\n"; }, 60))
        << "without a file manager the folder did not open: " << tools.Read("opened");

    SCOPED_TRACE("Video Input");
    ASSERT_TRUE(CameraOnFirstInput()) << "the camera could not be put on the first video input";
    mark = TextCount();
    ASSERT_TRUE(ChooseSource(kFileRows + kVideoInput));
    const WindowInfo dialog = session->WaitForWindow(
        [&](const WindowInfo& w) { return w.ours && w.title.find("-Orbilume") == std::string::npos; }, 60);
    ASSERT_NE(dialog.id, 0u) << "no video input dialog";
    session->WaitUntil([&] { return session->Focused() == dialog.id; }, 10);
    session->Settle(1);
    session->Key("Return");  // OK, with the first input
    ASSERT_TRUE(session->WaitUntilGone(dialog.id, 30)) << "OK did not close the dialog";
    EXPECT_TRUE(SlotReads("Video Input 1", mark));
    EXPECT_TRUE(OutputShows([](const Colours& c) { return c.red < 0.5 && c.black < 0.9; }))
        << "the camera does not show in the output";
    EXPECT_TRUE(session->WaitUntil([&] { return !kBlack(Look(Console(), kInputPreview)); }, 60))
        << "the camera does not show in the input's preview";

    SCOPED_TRACE("None");
    ASSERT_TRUE(ChooseSource(kNone));
    EXPECT_TRUE(session->WaitUntil([&] { return noneSlot.ChangedShare(SlotFace()) < 0.01; }, 60))
        << "the slot does not read None again";
    EXPECT_TRUE(OutputShows(kBlack)) << "the output still shows a source";
    EXPECT_TRUE(session->Running()) << session->Errors();
}

}  // namespace
}  // namespace operatortest
