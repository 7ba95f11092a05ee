// A schedule built as an operator builds it: named sequences of scenes in the Sequences window, an
// entry in the Schedule window given a sequence by dragging its row onto the entry's Sequence field,
// its minute typed ten minutes ahead; the program's calendar clock is then moved on to just before
// that minute (a test clock the program reads from a file), and at the minute the entry runs its
// sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int CenterX() const { return x + width / 2; }
    int CenterY() const { return y + height / 2; }
};

class OperatorScheduleTest : public ShownTextsFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options = ShownTextsFixture::SessionOptions();
        options.environment.push_back("ORBILUME_CLOCK_SHIFT_FILE=" + clock.File("shift"));
        return options;
    }
    // Moves the program's calendar clock: it reads now + seconds from now on.
    void ShiftClock(long seconds) { clock.Write("shift", std::to_string(seconds)); }
    // The show has changes when a step failed: its quit question is answered.
    void TearDown() override {
        QuitAnsweringDontSave();
        ShownTextsFixture::TearDown();
    }
    // The last place a window so titled drew the text's ink in its content, in the window's pixels;
    // only texts logged after the first `after` lines count. Empty when none.
    Box Drawn(const std::string& title, const std::string& text, size_t after = 0) {
        Box box;
        const std::vector<ShownTexts::Text> all = texts.Read();
        for (size_t i = after; i < all.size(); ++i) {
            const ShownTexts::Text& t = all[i];
            if (t.title == title && t.part == "content" && t.text == text)
                std::sscanf(t.ink.c_str(), "%d %d %d %d", &box.x, &box.y, &box.width, &box.height);
        }
        return box;
    }
    Box WaitDrawn(const std::string& title, const std::string& text, double seconds = 30, size_t after = 0) {
        Box box;
        session->WaitUntil([&] { return (box = Drawn(title, text, after)).width > 0; }, seconds);
        return box;
    }
    // The height of the menu strip a window so titled draws above its content (0 without one).
    int StripHeight(const std::string& title) {
        int height = 0;
        for (const ShownTexts::Text& t : texts.Read()) {
            int x = 0, y = 0, w = 0, h = 0;
            if (t.title == title && t.part == "strip" &&
                std::sscanf(t.visible.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4)
                height = std::max(height, y + h);
        }
        return height;
    }
    WindowInfo Titled(const std::string& title, double seconds = 30) {
        return session->WaitForWindow([&](const WindowInfo& w) { return w.ours && w.title == title; },
                                      seconds);
    }
    // Focuses a window by a click at a place of its content that holds nothing to act on.
    void FocusAt(const WindowInfo& w, int x, int y) {
        session->Click(w.x + x, w.y + y);
        session->WaitUntil([&] { return session->Focused() == w.id; }, 10);
    }
    // A press, a move in steps that the program follows, a release: a drag as a hand makes it. The
    // moves go on once the drag's image shows (a pop-up of the program's); false when it never did.
    bool DragBy(int fromX, int fromY, int toX, int toY) {
        session->MoveTo(fromX, fromY);
        session->Drain();
        session->MouseDown(1);
        session->Drain();
        // Held a moment first, as a hand does: a list starts dragging an unselected row after 333 ms.
        session->WaitUntil([] { return false; }, 0.5);
        constexpr int kSteps = 20;
        bool imaged = false;
        for (int i = 1; i <= kSteps; ++i) {
            session->MoveTo(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps);
            session->Drain();
            if (!imaged)
                imaged = session->WaitUntil([&] { return !session->PopUps().empty(); }, i == 2 ? 10 : 0.05);
        }
        // A hand hovers over the target before letting go: the drag hears the pointer there.
        for (int i = 0; i < 6; ++i) {
            session->MoveTo(toX + (i % 2 ? 2 : -2), toY);
            session->Drain();
            session->WaitUntil([] { return false; }, 0.1);
        }
        session->MoveTo(toX, toY);
        session->Drain();
        session->MouseUp(1);
        session->Drain();
        return imaged;
    }
    // Whether the Sequences window shows the edited sequence's marker (ink in the marker's column)
    // beside the row of a name's ink. Read from the screen: the text log notes a text once per place,
    // so a marker back in a row it stood in before is not noted again.
    bool Marked(const Box& marker, const Box& name) {
        const WindowInfo panel = Titled("Sequences", 5);
        if (panel.id == 0) return false;
        const Shot shot =
            session->Capture(panel.x + marker.x - 2, panel.y + name.CenterY() - 6, marker.width + 4, 13);
        int dark = 0;
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = 0; x < shot.Width(); ++x) {
                const uint32_t p = shot.Pixel(x, y);
                dark += ((p >> 16) & 0xFF) < 110 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110;
            }
        return dark >= 4;
    }
    // Pixels of a window so titled in the colour of a selected row.
    int SelectedPixels(const std::string& title) {
        const WindowInfo w = Titled(title, 5);
        if (w.id == 0) return 0;
        const Shot shot = session->Capture(w);
        int n = 0;
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = 0; x < shot.Width(); ++x) {
                const uint32_t p = shot.Pixel(x, y);
                n += std::abs(int((p >> 16) & 0xFF) - 0xB3) < 8 &&
                     std::abs(int((p >> 8) & 0xFF) - 0xD7) < 8 && std::abs(int(p & 0xFF) - 0xFF) < 8;
            }
        return n;
    }
    // The logged draws of these texts in a window so titled, for a failure's message.
    std::string Described(const std::string& title, const std::vector<std::string>& which) {
        std::vector<ShownTexts::Text> found;
        for (const ShownTexts::Text& t : texts.Read())
            if (t.title == title && std::find(which.begin(), which.end(), t.text) != which.end())
                found.push_back(t);
        if (found.size() > 12) found.erase(found.begin(), found.end() - 12);
        return ShownTexts::Describe(found);
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    testsupport::TempDir clock;
};

TEST_F(OperatorScheduleTest, ASequenceDraggedOntoAnEntryRunsAtItsMinute) {
    ASSERT_TRUE(ChooseItem({"WINDOW", "cSeqsWin"})) << menuFailure;
    ASSERT_NE(Titled("Sequences").id, 0u) << "no Sequences window";

    // Two named sequences of one scene each: File > Settings > New Sequence opens the new row's
    // name for typing, and the transport's New Scene adds to the sequence just made.
    const auto console = [&] { return Console(); };
    for (const auto& [sequence, scene] : {std::pair{"Warmup", "A"}, std::pair{"Finale", "B"}}) {
        SCOPED_TRACE(sequence);
        FocusConsole();
        ASSERT_TRUE(ChooseItem({"FILE", "SHOW", "cAddSeq"})) << menuFailure;
        session->Settle(1);
        session->Type(sequence);
        // The new row shows selected while its name is typed.
        EXPECT_TRUE(session->WaitUntil([&] { return SelectedPixels("Sequences") > 600; }, 10))
            << "the new sequence's row is not shown selected";
        session->Key("Return");
        ASSERT_GT(WaitDrawn("Sequences", sequence).width, 0) << "the typed name did not show in the list";
        ASSERT_TRUE(NewScene(console, 0, scene)) << "no scene row in the new sequence";
    }

    // The Schedule window and its first entry, from the window's own menu.
    FocusConsole();
    ASSERT_TRUE(ChooseItem({"WINDOW", "cSchEdWin"})) << menuFailure;
    const WindowInfo schedule = Titled("Schedule");
    ASSERT_NE(schedule.id, 0u) << "no Schedule window";
    const Box header = WaitDrawn("Schedule", "Sequence");
    ASSERT_GT(header.width, 0) << "the entry list's header was not drawn";
    const int strip = StripHeight("Schedule");
    FocusAt(schedule, header.x, strip + header.y + 200);  // the empty list below the rows
    const std::vector<std::string> strips = LoadBar("APPW");
    std::vector<std::string> scheduleBar = strips;
    scheduleBar.insert(std::find(scheduleBar.begin(), scheduleBar.end(), "WINDOW"), "QLTSCHWIN");
    ASSERT_TRUE(ChooseItemIn(scheduleBar, {"QLTSCHWIN", "CSchEdWin_AddEvent"})) << menuFailure;
    session->Settle(1);
    // The entry named: a click into its Name keeps the row selected (and its conditions open).
    const Box nameHeader = WaitDrawn("Schedule", "Name");
    ASSERT_GT(nameHeader.width, 0);
    session->Click(schedule.x + nameHeader.x + 20, schedule.y + strip + header.y + header.height + 18);
    session->Settle(0.5);
    session->Type("Fire");
    EXPECT_TRUE(session->WaitUntil([&] { return SelectedPixels("Schedule") > 600; }, 10))
        << "the entry's row lost its selection to the click into its name";

    // The two windows apart: the Sequences window put right of the Schedule window through the
    // manager (a drag by the title lost the focus under fluxbox), then in front (Window > Sequences).
    WindowInfo panel = Titled("Sequences");
    const WindowInfo placed = schedule;
    const int panelX = std::min(placed.x + placed.width + 40, 1440 - panel.width - 10);
    session->MoveWindow(panel.id, panelX, placed.y);
    ASSERT_TRUE(session->WaitUntil([&] { return std::abs(Titled("Sequences").x - panelX) < 40; }, 10))
        << "the Sequences window did not move";
    ASSERT_TRUE(ChooseItemIn(scheduleBar, {"WINDOW", "cSeqsWin"})) << menuFailure;
    session->Settle(1);
    panel = Titled("Sequences");
    const int dropX = placed.x + header.x + 30;
    const int dropY = placed.y + strip + header.y + header.height + 18;
    ASSERT_GE(panel.x, placed.x + placed.width) << "the Sequences window covers the Schedule window";
    const Box finale = Drawn("Sequences", "Finale");
    ASSERT_GT(finale.width, 0);
    // From the row's slot column: a click on the selected row's name opens the name for typing.
    const bool imaged = DragBy(panel.x + finale.x - 20, panel.y + finale.CenterY(), dropX, dropY);
    const Box given = WaitDrawn("Schedule", "Finale");
    ASSERT_GT(given.width, 0) << "the dropped sequence's name did not show in the entry's field"
                              << (imaged ? "" : " (no drag image showed)");

    // The minute ten minutes ahead, typed before the hour, so that the entry matches no time before
    // that minute; then Warmup is the sequence edited.
    const std::time_t now = std::time(nullptr);
    const std::time_t at = now - now % 60 + 600;
    std::tm local{};
    localtime_r(&at, &local);
    const Box minute = WaitDrawn("Schedule", "Minute:");
    const Box hour = WaitDrawn("Schedule", "Hour:");
    ASSERT_GT(minute.width, 0);
    ASSERT_GT(hour.width, 0);
    for (const auto& [label, value] : {std::pair{minute, local.tm_min}, std::pair{hour, local.tm_hour}}) {
        // At the field's right end: the Sequences window may stand over its left part.
        session->Click(placed.x + placed.width - 40, placed.y + strip + label.CenterY());
        session->Settle(0.5);
        session->Type(std::to_string(value));
        session->Key("Tab");
        session->Settle(0.5);
    }
    const Box warmup = Drawn("Sequences", "Warmup");
    panel = Titled("Sequences");
    session->Click(panel.x + warmup.x + 12, panel.y + warmup.CenterY());
    const Box marker = Drawn("Sequences", ">");
    ASSERT_GT(marker.width, 0) << "no sequence's marker was drawn";
    const bool edited =
        session->WaitUntil([&] { return Marked(marker, warmup) && !Marked(marker, finale); }, 20);
    ASSERT_TRUE(edited) << "Warmup is not the sequence edited:\n"
                        << Described("Sequences", {">", "Warmup", "Finale"});
    ASSERT_LT(std::time(nullptr), at) << "the minute came before the entry was ready";

    // The program's clock three seconds before the minute; at the minute the entry runs Finale: its
    // row takes the marker of the edited sequence.
    const long shift = long(at - std::time(nullptr)) - 3;
    ShiftClock(shift);
    const bool fired =
        session->WaitUntil([&] { return Marked(marker, finale) && !Marked(marker, warmup); }, 30);
    const std::time_t seen = std::time(nullptr) + shift;
    ASSERT_TRUE(fired) << "Finale did not run at " << local.tm_hour << ":" << local.tm_min << ":\n"
                       << Described("Sequences", {">", "Warmup", "Finale"});
    EXPECT_GE(seen, at) << "it ran before its minute";
    EXPECT_LE(seen, at + 5) << "it ran late";

    // The saved show holds the entry's command naming Finale's id.
    FocusConsole();
    const std::vector<std::string> names = SaveAsTyped("scheduled");
    ASSERT_FALSE(names.empty()) << "the show was not saved";
    std::string saved;
    session->WaitUntil(
        [&] {
            const std::vector<std::string> found = FilesNamed(session->Home().Path(), "scheduled");
            saved = found.empty() ? std::string() : Read(found.front());
            return saved.find("</YOBM_OBMX>") != std::string::npos;
        },
        30);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(saved, id, std::regex("<YOBM_SQNC name=\"Finale\" sqid=\"([0-9]+)\"")));
    EXPECT_NE(saved.find("<YOBM_SCEX sqid=\"" + id[1].str() + "\"/>"), std::string::npos)
        << "the saved entry has no command for Finale";
    EXPECT_NE(saved.find("name=\"Fire\""), std::string::npos) << "the entry's typed name was not kept";

    // Schedule > Test…: the test window is drawn on the window's colour, its date with the "/"
    // between the fields and its weekday; Escape closes it and leaves the Schedule window. The save
    // left the console in front of it: a click on the Schedule window's list left of the console.
    FocusAt(Titled("Schedule"), 12, strip + header.y + 200);
    session->Settle(1);
    ASSERT_TRUE(ChooseItemIn(scheduleBar, {"QLTSCHWIN", "CSchEdWin_Test"})) << menuFailure;
    const WindowInfo test = Titled("Schedule Test");
    ASSERT_NE(test.id, 0u) << "no Schedule Test window";
    session->Settle(1);
    const Shot shot = session->Capture(test);
    int black = 0;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) black += (shot.Pixel(x, y) & 0xFFFFFF) < 0x202020;
    EXPECT_LT(black, shot.Width() * shot.Height() / 5) << "the test window is drawn on black";
    const std::time_t today = std::time(nullptr) + shift;  // the program's clock
    std::tm day{};
    localtime_r(&today, &day);
    const char* const weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
    EXPECT_GT(WaitDrawn("Schedule Test", weekdays[day.tm_wday], 10).width, 0) << "no weekday";
    EXPECT_GT(WaitDrawn("Schedule Test", "/", 10).width, 0) << "no date separators";
    // The test window takes the keys as it opens: Escape typed into it.
    EXPECT_TRUE(session->WaitUntil([&] { return session->Focused() == test.id; }, 10))
        << "the test window did not take the keyboard";
    session->Key("Escape");
    EXPECT_TRUE(session->WaitUntilGone(test.id, 10)) << "Escape left the test window open";
    session->Settle(1);
    EXPECT_NE(Titled("Schedule", 2).id, 0u) << "Escape in the test window closed the Schedule window too";

    // Window > Output Adjustment from the Schedule window: the panel opens in front of it.
    FocusAt(Titled("Schedule"), 12, strip + header.y + 200);
    ASSERT_TRUE(ChooseItemIn(scheduleBar, {"WINDOW", "cOutAdj"})) << menuFailure;
    ASSERT_NE(Titled("Output Adjustment").id, 0u) << "no Output Adjustment window";
    const auto place = [&](const std::string& title) {  // in the stacking order, bottom first
        const std::vector<WindowInfo> all = session->Windows();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].ours && all[i].title == title) return int(i);
        return -1;
    };
    EXPECT_TRUE(session->WaitUntil([&] { return place("Output Adjustment") > place("Schedule"); }, 10))
        << "the Output Adjustment window opened behind the Schedule window";
}

}  // namespace
}  // namespace operatortest
