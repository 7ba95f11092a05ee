// A show locked to LTC as an operator sets it up: the LTC reader on (Window > LTC Reader, Read LTC),
// "LTC" chosen with the mouse from the transport's clock pop-up; libltc's code played into a private
// PulseAudio server's speakers, whose monitor is the default input. The show's time display is read
// from the program's own text log (every value it drew) and from the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/media/LtcGenerator.h"
#include "tests/support/peers/PulseServer.h"

namespace operatortest {
namespace {

class OperatorTimecodeChaseTest : public ShownTextsFixture {
protected:
    static constexpr int kSyncX = 197, kSyncY = 386;  // the transport's clock pop-up in the console

    void SetUp() override {
#ifdef ORBILUME_NO_LIBLTC
        GTEST_SKIP() << "libltc (libltc-dev) is not installed";
#endif
        for (const char* tool : {"paplay", "pactl"})
            if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
        pulse = std::make_unique<testsupport::PulseServer>();
        if (!pulse->Ok()) GTEST_SKIP() << pulse->Why();
        ASSERT_EQ(std::system("pactl set-default-source speakers.monitor"), 0);
        ShownTextsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;

        ASSERT_TRUE(ChooseItem({"WINDOW", "cSMPTEIn"})) << menuFailure;
        const WindowInfo reader =
            session->WaitForWindow([](const WindowInfo& w) { return w.title == "LTC Reader"; });
        ASSERT_NE(reader.id, 0u) << "no reader window";
        session->Settle();
        // Read LTC: the left of the two buttons at the bottom right.
        session->Click(reader.x + reader.width - 200, reader.y + reader.height - 30);
        session->Settle();

        // The clock pop-up: its second item is LTC, which shows the delay and its label in place of
        // the range.
        MenuDriver menus(*session);
        const WindowInfo console = Console();
        session->Click(console.x + kSyncX, console.y + kSyncY);
        WindowInfo popup;
        ASSERT_TRUE(session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 60))
            << "no pop-up";
        ASSERT_TRUE(ChooseInPopUp(menus, popup, {1})) << "LTC not chosen";
        ASSERT_TRUE(session->WaitUntil(
            [&] {
                for (const ShownTexts::Text& t : texts.Read())
                    if (t.title.find("-Orbilume") != std::string::npos && t.text == "Delay") return true;
                return false;
            },
            60))
            << "the delay field did not show";
    }
    void TearDown() override {
        player.reset();
        ShownTextsFixture::TearDown();
    }

    // Code played into the speakers: the segments one after another, then silence.
    void Play(const std::vector<ltcpeer::Segment>& segments) {
        player.reset();
        std::vector<int16_t> samples;
        std::vector<size_t> ends;
        ASSERT_TRUE(ltcpeer::GenerateSegments(segments, 48000, -10, samples, ends));
        const std::string wav = session->Home().Path() + "/ltc.wav";
        ASSERT_TRUE(ltcpeer::WriteWav(wav, samples, 48000));
        player = std::make_unique<testsupport::BackgroundCommand>(std::string("exec paplay --device=") +
                                                                  testsupport::PulseServer::kSpeakers + " '" +
                                                                  wav + "' 2>&1");
        ASSERT_TRUE(player->Started());
    }
    bool PlayerDone() {
        return player->Done();
    }

    // A value the show's time display drew (hh:mm:ss.cc in the console), in milliseconds, in the
    // order they first showed, from the `from`-th text of the log on; with where it was drawn.
    struct Shown {
        int ms;
        std::string text, ink;
    };
    std::vector<Shown> TimesShown(size_t from) {
        static const std::regex time(R"((\d\d):(\d\d):(\d\d)\.(\d\d))");
        const std::vector<ShownTexts::Text> all = texts.Read();
        std::vector<Shown> out;
        std::smatch m;
        for (size_t i = from; i < all.size(); ++i) {
            const ShownTexts::Text& t = all[i];
            if (t.title.find("-Orbilume") == std::string::npos || t.part != "content") continue;
            if (!std::regex_match(t.text, m, time)) continue;
            const int ms = ((std::stoi(m[1]) * 60 + std::stoi(m[2])) * 60 + std::stoi(m[3])) * 1000 +
                           std::stoi(m[4]) * 10;
            out.push_back({ms, t.text, t.ink});
        }
        return out;
    }
    size_t TextCount() {
        return texts.Read().size();
    }
    // What the log holds that looks like a time, for a failure's message.
    std::string Colons(size_t from) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        std::string out;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].text.find(':') != std::string::npos || all[i].text.find('.') != std::string::npos)
                out += all[i].title + " " + all[i].part + ": \"" + all[i].text + "\"; ";
        return out;
    }
    static int Ms(int h, int m, int s, int f, int fps) {
        return ((h * 60 + m) * 60 + s) * 1000 + int(std::lround(f * 1000.0 / fps));
    }
    // The display's place on the screen, from where the texts were drawn.
    Shot Display(const Shown& shown) {
        int x = 0, y = 0, w = 0, h = 0;
        std::sscanf(shown.ink.c_str(), "%d %d %d %d", &x, &y, &w, &h);
        const WindowInfo console = Console();
        return session->Capture(console.x + x - 4, console.y + y - 4, w + 8, h + 8);
    }

    std::unique_ptr<testsupport::PulseServer> pulse;
    std::unique_ptr<testsupport::BackgroundCommand> player;
};

// Parked code, one frame sent again and again for 20 s at 24 and 25 fps: from the first time the
// display shows it, every value it draws is that frame, within one frame.
TEST_F(OperatorTimecodeChaseTest, ParkedCodeHoldsTheTimeOnItsFrame) {
    struct Case {
        double fps;
        ltcpeer::Time frame;
    } cases[] = {{25, {0, 0, 10, 24}}, {24, {0, 1, 10, 23}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const int fps = int(c.fps);
        const double frameMs = 1000.0 / fps;
        const int target = Ms(c.frame.h, c.frame.m, c.frame.s, c.frame.f, fps);
        const size_t from = TextCount();
        ASSERT_NO_FATAL_FAILURE(Play({{c.fps, std::vector<ltcpeer::Time>(size_t(c.fps * 20), c.frame)}}));
        std::vector<Shown> shown;
        const bool reached = session->WaitUntil(
            [&] {
                shown = TimesShown(from);
                return shown.size() > 3 || std::any_of(shown.begin(), shown.end(), [&](const Shown& s) {
                           return std::abs(s.ms - target) <= frameMs + 5;
                       });
            },
            60);
        ASSERT_TRUE(reached) << "the display never showed the code; texts with a colon: " << Colons(from);
        const size_t first =
            size_t(std::find_if(shown.begin(), shown.end(),
                                [&](const Shown& s) { return std::abs(s.ms - target) <= frameMs + 5; }) -
                   shown.begin());
        ASSERT_TRUE(session->WaitUntil([&] { return PlayerDone(); }, 90)) << "the code did not end";
        shown = TimesShown(from);
        double worst = 0;
        std::string values;
        for (size_t i = first; i < shown.size(); ++i) {
            worst = std::max(worst, std::abs(shown[i].ms - target) / frameMs);
            values += shown[i].text + " ";
        }
        std::printf(
            "LTC %d fps parked at %02d:%02d:%02d:%02d: %zu values shown (%s), worst %.2f frames off\n", fps,
            c.frame.h, c.frame.m, c.frame.s, c.frame.f, shown.size() - first, values.c_str(), worst);
        // The display rounds to hundredths.
        EXPECT_LE(worst * frameMs, frameMs + 5) << values;
    }
}

// Running code that ends: the display runs on at most 150 ms past the last frame, stands there, and
// does not move again (no run-on to the watchdog, no jump back) once the transport has stopped.
TEST_F(OperatorTimecodeChaseTest, CodeThatStopsLeavesTheTimeWhereItRanOnTo) {
    std::vector<ltcpeer::Time> running;
    for (int i = 0; i < 100; ++i) running.push_back({0, 2, 8 + i / 25, i % 25});
    const int last = Ms(0, 2, 11, 24, 25);
    const size_t from = TextCount();
    ASSERT_NO_FATAL_FAILURE(Play({{25, running}}));
    ASSERT_TRUE(session->WaitUntil([&] { return PlayerDone(); }, 90)) << "the code did not end";
    // Stands: no new value for a second after the code ended.
    size_t count = 0;
    int quiet = 0;
    ASSERT_TRUE(session->WaitUntil(
        [&] {
            const size_t now = TimesShown(from).size();
            quiet = now == count ? quiet + 1 : 0;
            count = now;
            session->Settle(0.25);
            return now > 0 && quiet >= 4;
        },
        60));
    const std::vector<Shown> shown = TimesShown(from);
    ASSERT_FALSE(shown.empty());
    int highest = 0;
    for (const Shown& s : shown) highest = std::max(highest, s.ms);
    const Shot stood = Display(shown.back());
    // Past the watchdog (2 s): the display stays as it stood.
    const bool moved = session->WaitUntil([&] { return Display(shown.back()).ChangedShare(stood) > 0; }, 5);
    std::printf("LTC stopped at 00:02:11:24 (%d ms): %zu values shown, the highest %s (%+d ms), last %s\n",
                last, shown.size(), shown.back().text.c_str(), highest - last, shown.back().text.c_str());
    EXPECT_LE(highest, last + 150 + 10);
    EXPECT_GE(highest, last - 80);
    EXPECT_EQ(shown.back().ms, highest);
    EXPECT_FALSE(moved) << "the display moved after it stood";
}

}  // namespace
}  // namespace operatortest
