// Control inputs assigned to a parameter as an operator assigns them: File > Settings > Show Control
// Assignments, the tint's "No Control" slot clicked, DMX, MIDI Control Change or OSC chosen from its
// pop-up (by the pointer or by the keys), the editor's fields typed, and the input's real sender
// moving the parameter: an Art-Net sender, a client of a private JACK server, oscsend. The monitor's
// orange turns blue and back; the Edit menu names the step; the saved show holds the record; the
// show opened again shows the assignment and still follows the sender.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/operator/StoredPreferences.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/peers/JackMidiSender.h"
#include "tests/support/peers/JackServer.h"

namespace operatortest {
namespace controlassign {
namespace {

constexpr uint16_t kOscPort = 51000;  // inside the suite's own network namespace
// The show windows' menu strip: the text log measures the content below it.
constexpr int kStrip = 20;

// One layer, orange, through a tint whose amount (0: none, 1: all blue) no control drives yet.
const char kShow[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX>\n<YOBM_OBMX_mixs>\n<YOBM_MIXS luid=\"2\">\n"
    "<YOBM_MIXS_lyrs>\n<YOBM_LAYR name=\"Fill\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"1\" "
    "spec=\"fill.qtz\">\n<YOBM_UNIT_flts>\n<YOBM_UNIT unid=\"2\" spec=\"tint.qtz\">\n<YOBM_UNIT_inps>\n"
    "<YOBM_INPT spec=\"Amount\" valu=\"0\"/>\n</YOBM_UNIT_inps>\n</YOBM_UNIT>\n</YOBM_UNIT_flts>\n"
    "</YOBM_UNIT>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n</YOBM_MIXS_lyrs>\n</YOBM_MIXS>\n</YOBM_OBMX_mixs>\n"
    "</YOBM_OBMX>\n";

// OSC input on kOscPort and Art-Net input (port address 0).
std::string InputPreferences() {
    return PreferencesPlist(PreferenceString("osus", "1") +
                            PreferenceString("ospt", std::to_string(kOscPort)) +
                            PreferenceString("anus", "1"));
}

// A text's ink box in its window ("x y w h").
struct Ink {
    int x = 0, y = 0, w = 0, h = 0;
    bool Ok() const { return w > 0; }
    int Right() const { return x + w; }
    int MidY() const { return y + h / 2; }
};
Ink ReadInk(const std::string& text) {
    Ink ink;
    std::istringstream(text) >> ink.x >> ink.y >> ink.w >> ink.h;
    return ink;
}

// Art-Net from a socket of this process: universe 0, one channel set, the rest 0.
class ArtNetSender {
public:
    ArtNetSender() : fFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~ArtNetSender() { close(fFd); }
    ArtNetSender(const ArtNetSender&) = delete;
    ArtNetSender& operator=(const ArtNetSender&) = delete;
    void Send(int channel, uint8_t value) {
        uint8_t slots[512] = {};
        slots[channel - 1] = value;
        uint8_t packet[dmxpkt::kArtDmxSize];
        const uint32_t length = dmxpkt::BuildArtDmx(packet, 0, slots);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(dmxpkt::kArtNetPort);
        (void)sendto(fFd, packet, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int fFd;
};

class OperatorControlAssignTest : public ShowFixture {
protected:
    // The assignment types as the pop-up lists them.
    enum Type { kDmx = 1, kMidiCc = 3, kOsc = 6, kRange = 12 };

    void SetUp() override {
        shows.Write("show.obm", kShow);
        for (const char* file : {"fill.qtz", "tint.qtz"})
            shows.Write(
                file, Slurp(std::string(ORBILUME_SOURCE_DIR) + "/tests/Orbilume/CSources/fixtures/" + file));
        if (usesMidi) {
            jack = std::make_unique<testsupport::JackServer>();
            if (!jack->Problem().empty()) GTEST_SKIP() << jack->Problem();
            midi = std::make_unique<testsupport::JackMidiSender>(testsupport::JackServer::ClientName("ctl"));
            ASSERT_TRUE(midi->Ok());
            midiPort = midi->AddPort("out");
            ASSERT_GE(midiPort, 0);
        }
        if (!Have("oscsend")) GTEST_SKIP() << "oscsend is not installed";
        ShowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(Prepare());
    }
    void TearDown() override {
        CloseExtrasAndQuit();
        ShowFixture::TearDown();
        midi.reset();
        jack.reset();
    }
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.arguments = {shows.File("show.obm")};
        options.homeFiles = {{"config/orbilume/orbilume.plist", InputPreferences()}};
        options.environment = {texts.Environment()};
        if (usesMidi) options.environment.push_back("ORBILUME_MIDI=jack");
        return options;
    }

    // After a start (the log's texts from `from` on): the sender's MIDI port switched on in Window >
    // MIDI Inputs, then File > Settings > Show Control Assignments, the slot under Amount reading slot.
    void Prepare(size_t from = 0, const std::string& slot = "No Control") {
        ASSERT_TRUE(session->WaitUntil([&] { return Drawn("Amount", from).Ok(); }, 90))
            << "the tint never showed";
        if (usesMidi) {
            ASSERT_NO_FATAL_FAILURE(ConnectMidi(from));
        }
        FocusConsoleBesideLayers();
        const size_t shown = texts.Read().size();
        ASSERT_TRUE(ChooseItem({"FILE", "SHOW", "cCtlAssign"})) << menuFailure;
        ASSERT_TRUE(session->WaitUntil([&] { return AmountSlot(shown, slot).Ok(); }, 60))
            << "no slot reading " << slot << " under Amount";
        slotText = slot;
        session->Settle();
    }
    void ConnectMidi(size_t from) {
        ASSERT_TRUE(ChooseItem({"WINDOW", "cMidiIn"})) << menuFailure;
        const WindowInfo inputs =
            session->WaitForWindow([](const WindowInfo& w) { return w.title == "MIDI Inputs"; });
        ASSERT_NE(inputs.id, 0u) << "no MIDI inputs window";
        ASSERT_TRUE(session->WaitUntil([&] { return InputsDrew("Off", from); }, 60)) << "no source listed";
        session->Settle();
        session->Click(inputs.x + 20, inputs.y + 41);  // the row's check box, under the strip
        ASSERT_TRUE(session->WaitUntil([&] { return InputsDrew("Connected", from); }, 60)) << "not connected";
        ASSERT_TRUE(session->CloseWindows([&] { return Extras(); }));
    }

    bool InputsDrew(const std::string& what, size_t from) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].title == "MIDI Inputs" && all[i].text == what) return true;
        return false;
    }
    // The last ink of a text the console drew, from the `from`-th text of the log on.
    Ink Drawn(const std::string& what, size_t from) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        Ink ink;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].part == "content" && all[i].title.find("-Orbilume") != std::string::npos &&
                all[i].text == what)
                ink = ReadInk(all[i].ink);
        return ink;
    }
    // Whether any window drew the text from the `from`-th text on (a menu's rows included).
    bool AnyDrew(const std::string& what, size_t from) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].text == what) return true;
        return false;
    }
    // The assignment slot beside Amount's value: the slot text last drawn on its label's row.
    Ink AmountSlot(size_t from, const std::string& label = "No Control") {
        const Ink amount = Drawn("Amount", 0);
        const std::vector<ShownTexts::Text> all = texts.Read();
        Ink best;
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].text != label || all[i].title.find("-Orbilume") == std::string::npos) continue;
            const Ink ink = ReadInk(all[i].ink);
            if (amount.Ok() && ink.x > amount.x && std::abs(ink.y - amount.y) < 40) best = ink;
        }
        return best;
    }

    // The share of the monitor's uncovered picture that is blue (the tint at its full amount) and
    // orange (none).
    struct Tint {
        double blue = 0, orange = 0;
    };
    Tint MonitorTint() {
        const WindowInfo m = Monitor();
        int right = m.x + m.width;
        for (const WindowInfo& w : DocumentWindows())
            if (w.id != m.id && w.x > m.x && w.x < right && w.y < m.y + m.height) right = w.x;
        const Shot shot = session->Capture(m.x + 4, m.y + 40, right - m.x - 8, m.height - 56);
        Tint t;
        int n = 0;
        for (int y = 0; y < shot.Height(); y += 4)
            for (int x = 0; x < shot.Width(); x += 4, ++n) {
                const uint32_t p = shot.Pixel(x, y);
                const int r = (p >> 16) & 255, b = p & 255;
                t.blue += b > 200 && r < 60;
                t.orange += r > 200 && b < 120;
            }
        if (n) {
            t.blue /= n;
            t.orange /= n;
        }
        return t;
    }
    // Sends high or low through drive until the monitor is blue or orange; false when it never is.
    bool Follows(const std::function<void(bool high)>& drive) {
        for (const bool high : {true, false}) {
            const bool reached = session->WaitUntil(
                [&] {
                    drive(high);
                    const Tint t = MonitorTint();
                    return high ? t.blue > 0.5 : t.orange > 0.5;
                },
                30);
            if (!reached) {
                const Tint t = MonitorTint();
                ADD_FAILURE() << "the picture did not follow the sender to " << (high ? "blue" : "orange")
                              << " (blue " << t.blue << ", orange " << t.orange << ")";
                return false;
            }
        }
        return true;
    }

    // The slot's pop-up opened by a click; the type's row chosen by the pointer or by Down and Return.
    void ChooseType(int type, bool byKeys) {
        const WindowInfo c = Console();
        const Ink slot = AmountSlot(0, slotText);
        ASSERT_TRUE(slot.Ok()) << "no slot reading " << slotText;
        MenuDriver menus(*session);
        WindowInfo popup;
        // A click the unit's frame took (it selects the unit) is given again, as a person would.
        for (int attempt = 0; attempt < 3 && !popup.id; ++attempt) {
            FocusConsoleBesideLayers();
            session->Click(c.x + slot.x + slot.w / 2, c.y + kStrip + slot.MidY());
            session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, attempt < 2 ? 10 : 60);
        }
        ASSERT_NE(popup.id, 0u) << "no pop-up from a click at " << slot.x + slot.w / 2 << "," << slot.MidY();
        const MenuModel model = LoadMenu("INCTLSEL");
        const int top = model.RowTop(size_t(type));
        if (byKeys) {
            const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
            const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
            session->MoveTo(sw - 2, sh - 2);
            ASSERT_TRUE(menus.MoveTo(popup, {top, 20})) << "the row was never highlighted";
            session->Key("Return");
        } else {
            session->MoveTo(popup.x + popup.width / 2, popup.y + top + 10);
            ASSERT_TRUE(session->WaitUntil([&] { return menus.Highlight(popup).top == top; }, 10))
                << "the row under the pointer did not light";
            session->Click(popup.x + popup.width / 2, popup.y + top + 10);
        }
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 30));
    }

    // A number typed into the field right of a label the editor drew.
    void TypeBeside(const std::string& label, size_t from, const std::string& value) {
        Ink ink;
        ASSERT_TRUE(session->WaitUntil([&] { return (ink = Drawn(label, from)).Ok(); }, 30))
            << "the editor drew no \"" << label << "\"";
        const WindowInfo c = Console();
        session->Click(c.x + ink.Right() + 16, c.y + kStrip + ink.MidY());
        session->Key("ctrl+a");
        session->Type(value);
        session->Key("Return");
        session->Settle(1);
    }

    // Ctrl+S, then the saved show once it holds every text wanted.
    std::string SavedHolding(const std::vector<std::string>& wanted) {
        FocusConsoleBesideLayers();
        session->Key("ctrl+s");
        std::string saved;
        session->WaitUntil(
            [&] {
                saved = Slurp(shows.File("show.obm"));
                return std::all_of(wanted.begin(), wanted.end(),
                                   [&](const std::string& w) { return saved.find(w) != std::string::npos; });
            },
            30);
        return saved;
    }

    struct Case {
        const char* name;
        Type type;
        const char* word;                       // the type as stored
        bool byKeys;                            // chosen by Down and Return, else by the pointer
        std::function<void(size_t from)> edit;  // the editor's fields, typed
        std::vector<std::string> stored;        // what the saved show holds besides the type
        std::function<void(bool high)> drive;   // the sender, high or low
    };
    void Run(const Case& c);

    testsupport::TempDir shows;
    ShownTexts texts;
    std::unique_ptr<testsupport::JackServer> jack;
    std::unique_ptr<testsupport::JackMidiSender> midi;
    int midiPort = -1;
    bool usesMidi = false;  // a private JACK server and the program's MIDI on it
    std::string slotText = "No Control";
};

// The type chosen by the pointer or by the keys; the editor's fields typed; the sender drives the
// picture; saved, opened again, it still does.
void OperatorControlAssignTest::Run(const Case& c) {
    const std::string label = LoadMenu("INCTLSEL").items.at(size_t(c.type)).text;
    const size_t chosenFrom = texts.Read().size();
    for (const auto& [type, byKeys] : std::vector<std::pair<int, bool>>{{c.type, c.byKeys}}) {
        const std::string reads = type ? label : "No Control";
        SCOPED_TRACE(reads + (byKeys ? " by the keys" : " by the pointer"));
        const size_t from = texts.Read().size();
        ASSERT_NO_FATAL_FAILURE(ChooseType(type, byKeys));
        ASSERT_TRUE(session->WaitUntil([&] { return AmountSlot(from, reads).Ok(); }, 30))
            << "the slot does not read " << reads;
        slotText = reads;
        // The Edit menu names the step.
        FocusConsoleBesideLayers();
        const size_t menuFrom = texts.Read().size();
        MenuDriver menus(*session);
        ASSERT_NE(menus.OpenTitle(Title("EDIT")).id, 0u);
        EXPECT_TRUE(session->WaitUntil([&] { return AnyDrew("Undo Control Change", menuFrom); }, 30))
            << "the Edit menu does not name the step";
        menus.CloseAll();
    }
    ASSERT_NO_FATAL_FAILURE(c.edit(chosenFrom));
    std::vector<std::string> stored = c.stored;
    stored.insert(stored.begin(), "<YUND_PRAM i=\"type\" v=\"" + std::string(c.word) + "\"/>");
    const std::string saved = SavedHolding(stored);
    for (const std::string& s : stored)
        EXPECT_NE(saved.find(s), std::string::npos) << s << " not saved:\n" << saved;
    EXPECT_TRUE(Follows(c.drive)) << "before the show was opened again";

    // The saved show opened again: the assignment shows, and the sender still moves the parameter.
    const size_t before = texts.Read().size();
    RestartUnder(OperatorSession::DefaultWindowManager());
    const size_t after = texts.Read().size();
    ASSERT_NO_FATAL_FAILURE(Prepare(after < before ? 0 : before, label));
    EXPECT_TRUE(Follows(c.drive)) << "after the show was opened again";
}

TEST_F(OperatorControlAssignTest, DmxMovesTheParameterItIsAssignedTo) {
    ArtNetSender dmx;
    Run({"DMX",
         kDmx,
         "dmx",
         false,
         [&](size_t from) {
             TypeBeside("ch ", from, "7");
             // The range fields, shown by the pop-up's Range item, typed the wrong way round and
             // wider than the amount's: the channel at full gives the amount's least, below 50% its
             // most.
             const size_t ranged = texts.Read().size();
             ChooseType(kRange, false);
             TypeBeside("max", ranged, "0");
             TypeBeside("min", ranged, "2");
         },
         {"<YUND_PRAM i=\"dmxch\" v=\"6\"/>", "<YUND_PRAM i=\"range\" v=\"1\"/>",
          "<YUND_PRAM i=\"max\" v=\"0.000\"/>", "<YUND_PRAM i=\"min\" v=\"2.000\"/>"},
         // Blue from 100 of 255 (without the range the amount would need 255), orange from 255. A
         // control takes hold of its parameter once it moves from the value it had when bound.
         [&](bool high) { dmx.Send(7, high ? 100 : 255); }});
}

class OperatorControlAssignMidiTest : public OperatorControlAssignTest {
protected:
    OperatorControlAssignMidiTest() { usesMidi = true; }
};

TEST_F(OperatorControlAssignMidiTest, MidiControlChangeMovesTheParameterItIsAssignedTo) {
    Run({"MIDI Control Change",
         kMidiCc,
         "midic",
         true,
         [&](size_t from) {
             TypeBeside("ch ", from, "3");
             TypeBeside("cc ", from, "21");
         },
         {"<YUND_PRAM i=\"midich\" v=\"2\"/>", "<YUND_PRAM i=\"midicc\" v=\"21\"/>"},
         [&](bool high) {
             midi->Send(midiPort, {{0xB2, 21, uint8_t(high ? 127 : 0)}});
         }});
}

TEST_F(OperatorControlAssignTest, OscMovesTheParameterItIsAssignedTo) {
    Run({"OSC",
         kOsc,
         "osc",
         true,
         [&](size_t) {
             // The address field: the editor's one pane, under the slot.
             const Ink slot = AmountSlot(0, slotText);
             const WindowInfo c = Console();
             session->Click(c.x + slot.x + 30, c.y + kStrip + slot.y + slot.h + 16);
             session->Key("ctrl+a");
             session->Type("/amount");
             session->Key("Tab");
             session->Settle(1);
         },
         {"<YUND_PRAM i=\"oscadr\" v=\"/amount\"/>"},
         [&](bool high) {
             (void)testsupport::CommandOutput("oscsend osc.udp://127.0.0.1:" + std::to_string(kOscPort) +
                                              " /amount f " + (high ? "1.0" : "0.0"));
         }});
}

}  // namespace
}  // namespace controlassign
}  // namespace operatortest
