// A show locked to timecode as an operator sets it up, its source chosen with the mouse from the
// transport's clock pop-up. LTC: the LTC reader on (Window > Timecode Reader, Read LTC), libltc's code
// played into a private PulseAudio server's speakers, whose monitor is the default input. MTC: the
// sender's port switched on in Window > MIDI Inputs, full frames from another client of a private
// JACK server. The show's time display is read from the program's own text log (every value it
// drew) and from the screen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/operator/LtcSpeakers.h"
#include "tests/operator/MenuDriver.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/media/LtcGenerator.h"
#include "tests/support/peers/JackMidiSender.h"
#include "tests/support/peers/JackServer.h"

namespace operatortest {
namespace {

// A show whose console's time display the case reads.
class TimecodeShowFixture : public ShownTextsFixture {
protected:
    static constexpr int kSyncX = 197, kSyncY = 386;  // the transport's clock pop-up in the console

    // The clock pop-up's item (1 LTC, 2 MTC), chosen by the mouse and the keys; the delay and its
    // label then show in place of the range.
    void ChooseSync(int item) {
        MenuDriver menus(*session);
        const WindowInfo console = Console();
        session->Click(console.x + kSyncX, console.y + kSyncY);
        WindowInfo popup;
        ASSERT_TRUE(session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 60))
            << "no pop-up";
        ASSERT_TRUE(ChooseInPopUp(menus, popup, {item})) << "item " << item << " not chosen";
        ASSERT_TRUE(session->WaitUntil(
            [&] {
                for (const ShownTexts::Text& t : texts.Read())
                    if (t.title.find("-Orbilume") != std::string::npos && t.text == "Delay") return true;
                return false;
            },
            60))
            << "the delay field did not show";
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
    size_t TextCount() { return texts.Read().size(); }
    // What the log holds that looks like a time, for a failure's message.
    std::string Colons(size_t from) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        std::string out;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].text.find(':') != std::string::npos)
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
};

class OperatorTimecodeChaseTest : public TimecodeShowFixture {
protected:
    void SetUp() override {
        if (const std::string why = ltc.Start(); !why.empty()) GTEST_SKIP() << why;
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

        ASSERT_NO_FATAL_FAILURE(ChooseSync(1));
    }
    void TearDown() override {
        ltc.Stop();
        ShownTextsFixture::TearDown();
    }

    // Code played into the speakers: the segments one after another, then silence.
    void Play(const std::vector<ltcpeer::Segment>& segments) {
        ASSERT_TRUE(ltc.Play(segments, session->Home().Path()));
    }
    bool PlayerDone() { return ltc.Done(); }

    LtcSpeakers ltc;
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

// A show with scenes at 0, 20.1, 20.42 and 30 s, whose recalls are announced by OSC to a port of the
// case (File > Inputs > Scene Selection Send, stored in the preferences): each recall the sequence
// player makes arrives there as "/scene n".
class OperatorLtcScenesTest : public OperatorTimecodeChaseTest {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options = OperatorTimecodeChaseTest::SessionOptions();
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (announced < 0) {
            announced = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (announced < 0 || bind(announced, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
                ADD_FAILURE() << "no port for the announcements";
        }
        if (getsockname(announced, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            ADD_FAILURE() << "no port for the announcements";
        const auto entry = [](int index, const std::string& key, const std::string& value) {
            return "<key>a" + std::to_string(index) + "</key><dict><key>i   </key><string>" + key +
                   "</string><key>v   </key><string>" + value + "</string></dict>";
        };
        options.homeFiles.push_back(
            {"config/orbilume/orbilume.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>prefs</key><dict>"
             "<key>prefs</key><dict><key>snsl</key><dict><key>prms</key><dict>" +
                 entry(0, "send", "1") + entry(1, "oscport", std::to_string(ntohs(at.sin_port))) +
                 "</dict></dict></dict></dict></dict></plist>\n"});
        std::string scenes;
        for (const char* time : {"0", "20.1", "20.42", "30"})
            scenes += std::string("<YOBM_SCNE name=\"At ") + time + "\" extm=\"" + time + "\"/>";
        std::ofstream(shows.File("scenes.obm"), std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS luid=\"1\">"
               "</YOBM_MIXS></YOBM_OBMX_mixs><YOBM_OBMX_lyrs><YOBM_SCNS tmmd=\"1\"><YOBM_SCNS_scns>"
            << scenes << "</YOBM_SCNS_scns></YOBM_SCNS></YOBM_OBMX_lyrs></YOBM_OBMX>\n";
        options.arguments = {shows.File("scenes.obm")};
        return options;
    }
    void TearDown() override {
        OperatorTimecodeChaseTest::TearDown();
        if (announced >= 0) close(announced);
    }
    // The scenes announced so far ("/scene" with one int32), in order.
    std::vector<int> Announced() {
        uint8_t packet[512];
        for (ssize_t n; (n = recv(announced, packet, sizeof packet, MSG_DONTWAIT)) > 0;) {
            const std::string text(reinterpret_cast<const char*>(packet), size_t(n));
            // "/scene\0\0" ",i\0\0" then the big-endian int.
            if (n == 16 && text.compare(0, 6, "/scene") == 0 && text.compare(8, 2, ",i") == 0)
                recalls.push_back(int(uint32_t(packet[12]) << 24 | uint32_t(packet[13]) << 16 |
                                      uint32_t(packet[14]) << 8 | packet[15]));
        }
        return recalls;
    }

    static constexpr int kPlayX = 49, kPlayY = 364;  // the transport's play button in the console
    testsupport::TempDir shows;
    int announced = -1;
    std::vector<int> recalls;
};

// LTC parked at 00:00:20:00 with the transport armed; one stray frame ten frames on (a flipped bit of
// the frame units), then parked code again: the show parks on 20 s, recalls the scene there (the one
// at 0 s) once, and the stray neither starts the transport nor recalls a scene.
TEST_F(OperatorLtcScenesTest, AStrayFrameInParkedCodeMovesNothing) {
    const WindowInfo console = Console();
    session->Click(console.x + kPlayX, console.y + kPlayY);
    session->Settle(1);
    const ltcpeer::Time parked{0, 0, 20, 0}, stray{0, 0, 20, 10};
    std::vector<ltcpeer::Time> frames(100, parked);
    frames.push_back(stray);
    frames.insert(frames.end(), 100, parked);
    const size_t from = TextCount();
    ASSERT_NO_FATAL_FAILURE(Play({{25, frames}}));
    ASSERT_TRUE(session->WaitUntil([&] { return PlayerDone(); }, 90)) << "the code did not end";
    // The announcements and the display after the last frame: give the program a second to show them.
    std::vector<int> scenes;
    ASSERT_TRUE(session->WaitUntil([&] { return !(scenes = Announced()).empty(); }, 10))
        << "no scene recalled; texts with a colon: " << Colons(from);
    session->Settle(1);
    scenes = Announced();
    const std::vector<Shown> shown = TimesShown(from);
    std::string values;
    int highest = 0;
    for (const Shown& v : shown) {
        values += v.text + " ";
        highest = std::max(highest, v.ms);
    }
    std::printf("LTC parked at 20 s with one stray frame: scenes recalled %s; values shown %s\n",
                ::testing::PrintToString(scenes).c_str(), values.c_str());
    EXPECT_EQ(scenes, std::vector<int>{0});
    EXPECT_LE(highest, 20000 + 40) << values;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().ms, 20000) << values;
}

class OperatorMtcChaseTest : public TimecodeShowFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options = TimecodeShowFixture::SessionOptions();
        options.environment.push_back("ORBILUME_MIDI=jack");
        return options;
    }
    // The private JACK server the program and the sender join.
    virtual std::unique_ptr<testsupport::JackServer> MakeServer() {
        return std::make_unique<testsupport::JackServer>();
    }
    void SetUp() override {
        jack = MakeServer();
        if (!jack->Problem().empty()) GTEST_SKIP() << jack->Problem();
        ASSERT_NO_FATAL_FAILURE(StartSender());
        TimecodeShowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(ChooseSync(2));

        // The sender's port, the only source, switched on by its row's check box.
        const WindowInfo inputs = OpenInputs();
        ASSERT_NE(inputs.id, 0u) << "no MIDI inputs window";
        ASSERT_TRUE(session->WaitUntil([&] { return InputsDrew("Off", 0); }, 60)) << "no source listed";
        session->Settle();
        // Under the window's menu strip: the list's margin, then the row's check box.
        session->Click(inputs.x + 20, inputs.y + 41);
        ASSERT_TRUE(session->WaitUntil([&] { return InputsDrew("Connected", 0); }, 60)) << "not connected";
        ASSERT_NO_FATAL_FAILURE(PutInputsAway());
    }
    void TearDown() override {
        TimecodeShowFixture::TearDown();
        sender.reset();
        jack.reset();
    }

    // The sending client (of the same name each time) with its one port.
    void StartSender() {
        sender = std::make_unique<testsupport::JackMidiSender>(testsupport::JackServer::ClientName("mtc"));
        ASSERT_TRUE(sender->Ok());
        port = sender->AddPort("out");
        ASSERT_GE(port, 0);
    }
    // Window > MIDI Inputs through the menus; id 0 when it did not come.
    WindowInfo OpenInputs() {
        if (!ChooseItem({"WINDOW", "cMidiIn"})) {
            ADD_FAILURE() << menuFailure;
            return {};
        }
        return session->WaitForWindow([](const WindowInfo& w) { return w.title == "MIDI Inputs"; });
    }
    // The texts the MIDI inputs window drew, from the `from`-th text of the log on.
    std::vector<std::string> InputsTexts(size_t from) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        std::vector<std::string> out;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].title == "MIDI Inputs") out.push_back(all[i].text);
        return out;
    }
    bool InputsDrew(const std::string& what, size_t from) {
        const std::vector<std::string> drawn = InputsTexts(from);
        return std::find(drawn.begin(), drawn.end(), what) != drawn.end();
    }
    // The last line the window drew under its list about what MIDI was lost, from the `from`-th text
    // of the log on; empty when none showed.
    std::string LastHealthShown(size_t from) {
        static const std::regex health(R"(No MIDI lost|MIDI may be lost: .*|MIDI lost: \d+ events.*)");
        std::string last;
        for (const std::string& t : InputsTexts(from))
            if (std::regex_match(t, health)) last = t;
        return last;
    }
    // The inputs window closed (it stands over the console's time display), and the monitor made key,
    // so the console's time field is not focused in the key window (there it keeps what is typed in
    // it rather than the time); nothing stands over the field.
    void PutInputsAway() {
        ASSERT_TRUE(session->CloseWindows([&] {
            std::vector<WindowInfo> open;
            for (const WindowInfo& w : session->Windows())
                if (w.title == "MIDI Inputs") open.push_back(w);
            return open;
        }));
        std::vector<WindowInfo> docs = DocumentWindows();
        ASSERT_FALSE(docs.empty());
        const WindowInfo monitor = *std::min_element(
            docs.begin(), docs.end(),
            [](const auto& a, const auto& b) { return a.width * a.height < b.width * b.height; });
        session->Click(monitor.x + monitor.width / 2, monitor.y + monitor.height / 2);
        ASSERT_TRUE(session->WaitUntil([&] { return session->Focused() == monitor.id; }, 30))
            << "monitor not key";
        session->Settle();
    }

    struct Rate {
        int bits;  // the rate's two bits in the hours byte
        double fps;
        const char* name;
    };
    // Sends the i-th full frame of a run at the rate; how far (in frames) the closest time the display
    // drew within 30 s came to it (more than one when none came within a frame).
    double SendFullFrame(const Rate& r, int i) {
        const int nominal = int(std::lround(r.fps));
        const double frameMs = 1000.0 / r.fps;
        // Minutes a multiple of ten, so drop-frame time names every frame.
        const int h = 1 + r.bits, m = 10 * (i % 6), sec = i % 60, f = (i * 7) % nominal;
        // Within its ten-minute block 29.97 runs 1,001/1,000 of its labels; the blocks are whole.
        const double inBlock = sec * 1000.0 + f * 1000.0 / nominal;
        const double want = (h * 60 + m) * 60000.0 + inBlock * (r.bits == 2 ? 1.001 : 1.0);
        const size_t from = TextCount();
        if (!sender->Send(port, {{0xF0, 0x7F, 0x7F, 0x01, 0x01, uint8_t(r.bits << 5 | h), uint8_t(m),
                                  uint8_t(sec), uint8_t(f), 0xF7}})) {
            ADD_FAILURE() << "not sent";
            return 1e9;
        }
        double error = 1e9;
        session->WaitUntil(
            [&] {
                // Drawn with no input coming: nothing here reaches the program's windows.
                for (const Shown& shown : TimesShown(from))
                    error = std::min(error, std::abs(shown.ms - want));
                return error <= frameMs;
            },
            30);
        if (error > frameMs)
            ADD_FAILURE() << r.name << " full frame " << i << " not shown within a frame of " << want
                          << " ms; shown: " << Colons(from);
        return error / frameMs;
    }

    std::unique_ptr<testsupport::JackServer> jack;
    std::unique_ptr<testsupport::JackMidiSender> sender;
    int port = -1;
};

// 50 MTC full frames alone at each of the four rates, one after another: the display shows each one's
// time, within one frame, before the next is sent.
TEST_F(OperatorMtcChaseTest, EveryFullFrameLocatesTheTime) {
    const Rate rates[] = {{0, 24, "24"}, {1, 25, "25"}, {2, 30000.0 / 1001, "29.97 DF"}, {3, 30, "30"}};
    int total = 0, located = 0;
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.name);
        int here = 0;
        double worst = 0;
        for (int i = 0; i < 50; ++i) {
            const double error = SendFullFrame(r, i);
            ++total;
            if (error > 1) return;
            ++here;
            worst = std::max(worst, error);
        }
        located += here;
        std::printf("MTC %s fps: %d of 50 full frames located, worst %.2f frames off\n", r.name, here, worst);
    }
    std::printf("MTC: %d of %d full frames located within one frame\n", located, total);
    EXPECT_EQ(located, total);
}

// The JACK server stops and starts again while Window > MIDI Inputs is open: the window says MIDI is
// lost and its row goes, then the row shows again as it was (the sender's port, on, connected) with
// the counts under it, and full frames sent after the return locate the time as before. The log notes
// a text once per place, so what shows again is read from the screen.
TEST_F(OperatorMtcChaseTest, TheInputsWindowWatchesTheServerGoAndReturn) {
    const char* const kLost = "MIDI lost: waiting for its server";
    ASSERT_NE(OpenInputs().id, 0u) << "no MIDI inputs window";
    ASSERT_TRUE(session->WaitUntil([&] { return !LastHealthShown(0).empty(); }, 60)) << "no counts shown";
    session->Settle();
    // The row's band across the window, and the counts' line, where the log says they were drawn (in
    // the content's pixels, under the strip).
    const auto band = [&](const std::string& text) {
        const WindowInfo w =
            session->WaitForWindow([](const WindowInfo& i) { return i.title == "MIDI Inputs"; }, 5);
        int strip = 0, x = 0, y = 0, width = 0, height = 0;
        for (const ShownTexts::Text& t : texts.Read()) {
            if (t.title != "MIDI Inputs") continue;
            if (t.part == "strip" &&
                std::sscanf(t.visible.c_str(), "%d %d %d %d", &x, &y, &width, &height) == 4)
                strip = std::max(strip, y + height);
        }
        for (const ShownTexts::Text& t : texts.Read())
            if (t.title == "MIDI Inputs" && t.part == "content" && t.text.compare(0, text.size(), text) == 0)
                std::sscanf(t.ink.c_str(), "%d %d %d %d", &x, &y, &width, &height);
        return session->Capture(w.x + 4, w.y + strip + y - 4, w.width - 8, height + 8);
    };
    const Shot row = band("Connected");
    ASSERT_TRUE(row.Ok());

    const size_t beforeStop = TextCount();
    sender.reset();
    jack->Stop();
    const double stopped = session->Elapsed();
    ASSERT_TRUE(session->WaitUntil(
        [&] { return InputsDrew(kLost, beforeStop) && band("Connected").ChangedShare(row) > 0.05; }, 60))
        << "the window did not say MIDI is lost with the row gone; it drew: "
        << ::testing::PrintToString(InputsTexts(beforeStop));
    const double lostShown = session->Elapsed() - stopped;
    session->Settle();
    const Shot lost = band(kLost);

    ASSERT_TRUE(jack->Start()) << jack->Problem();
    ASSERT_NO_FATAL_FAILURE(StartSender());
    const double started = session->Elapsed();
    ASSERT_TRUE(session->WaitUntil(
        [&] { return band("Connected").ChangedShare(row) == 0 && band(kLost).ChangedShare(lost) > 0; }, 60))
        << "the window did not show the port back (" << band("Connected").ChangedShare(row)
        << " of the row differs)";
    const double backShown = session->Elapsed() - started;
    std::printf(
        "JACK server stopped: \"MIDI lost\" shown, the row gone after %.2f s; restarted: the row "
        "connected and the counts back after %.2f s\n",
        lostShown, backShown);

    ASSERT_NO_FATAL_FAILURE(PutInputsAway());
    const Rate r{1, 25, "25"};
    double worst = 0;
    int located = 0;
    for (int i = 0; i < 10; ++i) {
        const double error = SendFullFrame(r, i);
        if (error > 1) return;
        ++located;
        worst = std::max(worst, error);
    }
    std::printf("MTC 25 fps after the server's return: %d of 10 full frames located, worst %.2f frames off\n",
                located, worst);
}

// A server that goes on without a late client (as a live rig's does), with a short period (5.3 ms):
// the program stopped for 300 ms at a time, as a starved one is. Stopped while no MIDI comes, the
// cycles it missed lost nothing and Window > MIDI Inputs says so; stopped while full frames come every
// 20 ms, what was sent meanwhile is gone, and the window says MIDI may be lost.
class OperatorMtcLateClientTest : public OperatorMtcChaseTest {
protected:
    std::unique_ptr<testsupport::JackServer> MakeServer() override {
        return std::make_unique<testsupport::JackServer>(256, testsupport::JackServer::LateClient::kGoOn);
    }
    // Stops the program for 300 ms; with `sending`, full frames go out every 20 ms from 200 ms before
    // the stop to 200 ms after it.
    void HoldUp(bool sending) {
        const auto start = std::chrono::steady_clock::now();
        const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
        bool stopped = false, resumed = false;
        for (int i = 0; std::chrono::steady_clock::now() < at(700); ++i) {
            const auto now = std::chrono::steady_clock::now();
            if (!stopped && now >= at(200)) {
                ASSERT_EQ(kill(session->Pid(), SIGSTOP), 0);
                stopped = true;
            }
            if (stopped && !resumed && now >= at(500)) {
                ASSERT_EQ(kill(session->Pid(), SIGCONT), 0);
                resumed = true;
            }
            if (sending) {
                ASSERT_TRUE(sender->Send(port, {{0xF0, 0x7F, 0x7F, 0x01, 0x01, uint8_t(1 << 5 | 2), 0,
                                                 uint8_t(i / 25 % 60), uint8_t(i % 25), 0xF7}}));
            }
            std::this_thread::sleep_until(at(20 * (i + 1)));
        }
        if (!resumed) {
            ASSERT_EQ(kill(session->Pid(), SIGCONT), 0);
        }
    }
};

TEST_F(OperatorMtcLateClientTest, TheInputsWindowSaysWhenMidiMayBeLost) {
    const WindowInfo inputs = OpenInputs();
    ASSERT_NE(inputs.id, 0u) << "no MIDI inputs window";
    ASSERT_TRUE(session->WaitUntil([&] { return LastHealthShown(0) == "No MIDI lost"; }, 60))
        << "the window did not say no MIDI was lost; it drew: " << ::testing::PrintToString(InputsTexts(0));
    // Quiet: three holds, about 56 periods each, and nothing was sent.
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(HoldUp(false));
    session->Settle(2.5);  // the window reads the counts every second
    EXPECT_EQ(LastHealthShown(0), "No MIDI lost") << ::testing::PrintToString(InputsTexts(0));

    // Full frames coming in: each hold is shown within a few seconds; a loaded machine may hold the
    // server back as well, so up to five holds.
    static const std::regex mayBeLost(R"(MIDI may be lost: held up while it came in \((\d+) so far\))");
    std::smatch m;
    std::string shown;
    int holds = 0;
    while (holds < 5 && !std::regex_match(shown, m, mayBeLost)) {
        ++holds;
        ASSERT_NO_FATAL_FAILURE(HoldUp(true));
        session->WaitUntil([&] { return std::regex_match(shown = LastHealthShown(0), m, mayBeLost); }, 5);
    }
    std::printf("after %d holds of 300 ms while full frames came: \"%s\"\n", holds, shown.c_str());
    ASSERT_TRUE(std::regex_match(shown, m, mayBeLost)) << ::testing::PrintToString(InputsTexts(0));
    EXPECT_GE(std::stoi(m[1]), 1);
    // Still connected, and still locating.
    ASSERT_NO_FATAL_FAILURE(PutInputsAway());
    EXPECT_LE(SendFullFrame({1, 25, "25"}, 3), 1);
}

}  // namespace
}  // namespace operatortest
