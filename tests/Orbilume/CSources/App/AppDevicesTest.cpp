// The application's device inputs and windows: the USB DMX input on the simulated interface, MIDI
// through the application's input manager, the sound input on a private PulseAudio server, the
// MIDI and timecode windows and the HTTP panel's dialog.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreUI/LDialog.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/App/DocWindows.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/AppInputs.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Orbilume/CSources/HttpUI/CFormServerDlg.h"
#include "Orbilume/CSources/HttpUI/PanelAppInput.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Orbilume/CSources/Midi/CMidiInManager.h"
#include "Orbilume/CSources/MidiUI/CMultiMidiInWin.h"
#include "Orbilume/CSources/MidiUI/MidiAppInput.h"
#include "Orbilume/CSources/Sound/SoundInputSpec.h"
#include "Orbilume/CSources/SoundUI/CSoundInSel.h"
#include "Orbilume/CSources/SoundUI/CTcReaderWin.h"
#include "Orbilume/CSources/SoundUI/SoundAppInput.h"
#include "Orbilume/CSources/SoundUI/TimecodeAppInput.h"
#include "Orbilume/CSources/Timecode/TimecodeSource.h"
#include "Orbilume/CSources/Timecode/TimecodeSourceGroup.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoManager.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxIoDlg.h"
#include "Orbilume/CSources/UsbDmxUI/DmxAppInput.h"
#include "Platform/AppKit/Bell.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Audio/pulse/PulseAudioSystem.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/MIDI/MidiPacketList.h"
#include "Platform/MIDI/virtual/VirtualMidiSystem.h"
#include "Platform/USB/sim/SimDmxInterface.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/peers/PulseServer.h"

namespace {

using apptest::AppFixture;
using P = CAppPrefs;

// Set during static initialisation, so the fonts are pinned before a fixture creates the
// application; SetUp asserts the result.
const bool kAppDevicesFontsPinned = testsupport::PinFontsToDejaVu();

// What the current test does with a modal dialog. Answer forwards to it, so a test can swap in a
// new lambda between commands without installing the runner again.
std::function<uint32_t(LModalDialog*)> gAnswer;
uint32_t Answer(LModalDialog* dialog) {
    // With no answer set, a dialog gets 2, the result these tests use for Cancel.
    return gAnswer ? gAnswer(dialog) : 2;
}

bool Shown(const LFrame* f) {
    // A frame without a window counts as not shown; the frame pointer itself must not be null.
    return f->Window() && f->Window()->NativeWindow()->IsVisible();
}

// Turns the main run loop until done() or five seconds passed.
bool Pump(const std::function<bool()>& done, double seconds = 30) {
    // The condition is tested before the clock, so one that already holds returns true without
    // turning the loop. Each turn waits up to 0.01 s, so the limit can be overrun by one turn.
    const auto t0 = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > seconds)
            return false;
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
    }
    return true;
}

// SetUp only prepares the simulated USB host; the application is made by Start, or by the test
// itself when preferences have to be written between app.Create and OpenRequest, which opens the
// stored inputs.
class AppDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kAppDevicesFontsPinned);
        // The interface is plugged in and its host made current before there is an application, so
        // that start-up already finds both.
        host.Plug(sim.get());
        plat::UsbHost::SetCurrent(&host);
    }
    void Start() {
        app.Create();
        // Installed before OpenRequest, so a dialog run during start-up would be answered by
        // Answer too.
        CMainApp::SetDialogRunner(&Answer);
        gMainApp->OpenRequest({});
    }
    void TearDown() override {
        CMainApp::SetDialogRunner(nullptr);
        gAnswer = nullptr;
        // The application goes before the host is withdrawn, since its USB input may still have
        // the simulated interface open.
        app.Delete();
        plat::UsbHost::SetCurrent(nullptr);
    }
    CRecord* Prefs() { return CAppPrefs::Get()->Root(); }
    // The enabled and marked state of the command after "LMenuBar_Ready".
    std::pair<bool, bool> Ready(const char* command) {
        // Asks the application about one command without its real menus: a temporary bar with a
        // single item is sent through Handle, and the state the handler left on the item is read
        // back. The menu and the item are handed to their parents and not deleted here.
        LMenuBar bar(nullptr);
        auto* menu = new LMenu(&bar, LString("Test"));
        bar.AppendMenu(menu);
        auto* item = new LMenuItem(menu);
        item->SetCommand(command);
        menu->AppendItem(item);
        (void)gMainApp->Handle(LMessage(LMenuBar_Ready, &bar, gMainApp));
        return {item->IsEnabled(), item->IsMarked()};
    }

    AppFixture app;
    // Members are destroyed in reverse order, so sim and host go before app. That is why TearDown
    // has to delete the application explicitly.
    plat::sim::SimUsbHost host;
    // The key "SIM1" is what the dialog is expected to offer and the preferences to store.
    plat::Ref<plat::sim::SimDmxInterface> sim = plat::sim::SimDmxInterface::Make(2, 3, "SIM1");
};

TEST_F(AppDevicesTest, UsbDmxInputClaimsTheChosenInterfaceAndItsFramesReachTheHub) {
    Start();
    std::string offered;
    // The lambda only reads the selection and accepts it, so the key it records is the one the
    // dialog preselected. The command returns after the dialog is answered, so offered can be
    // checked straight away.
    gAnswer = [&offered](LModalDialog* d) {
        offered = static_cast<CDmxIoDlg*>(d)->SelectedKey().CStr();
        return 1u;
    };
    AppFixture::Command(gMainApp, "cDmxIn");
    EXPECT_EQ(offered, "SIM1");
    EXPECT_STREQ(Prefs()->GetString(P::kPrefUsbDmxKey).CStr(), "SIM1");
    EXPECT_EQ(Prefs()->GetByte(P::kPrefUsbDmxOn), 1);
    ASSERT_NE(gMainApp->Inputs().Dmx().UsbInput(), nullptr);
    // The input object exists as soon as the command returns, but opening may need turns of the
    // run loop, hence the wait.
    ASSERT_TRUE(Pump([] { return gMainApp->Inputs().Dmx().UsbInput()->IsOpen(); }));
    EXPECT_EQ(Ready("cDmxIn"), std::make_pair(true, true));

    // A frame holding only a start code offers nothing; a whole frame its slots (a frame ends
    // where the next one starts).
    sim->SendReports(plat::sim::SimDmxInterface::EncodeFrames({{0}, {0, 11, 22, 33}, {0}}));
    // Deliver is called by hand on each turn to pass merged values on to the hub. Hub indexes
    // leave out the start code: the frame {0, 11, 22, 33} gives value 0 = 11, value 1 = 22 and
    // value 2 = 33.
    ASSERT_TRUE(Pump([] {
        gMainApp->Inputs().Dmx().Merge().Deliver();
        return CCtlInHub::Global()->DmxValue(0) == 11;
    }));
    EXPECT_EQ(CCtlInHub::Global()->DmxValue(1), 22);
    EXPECT_EQ(CCtlInHub::Global()->DmxValue(2), 33);

    // Cancel releases the claim and switches the input off.
    gAnswer = [](LModalDialog*) { return 2u; };
    AppFixture::Command(gMainApp, "cDmxIn");
    EXPECT_EQ(gMainApp->Inputs().Dmx().UsbInput(), nullptr);
    EXPECT_EQ(Prefs()->GetByte(P::kPrefUsbDmxOn), 0);
    EXPECT_EQ(gMainApp->Inputs().Dmx().UsbManager().EntryCount(), 0u);
    // The command stays enabled with the input off, so that the dialog can be opened again; only
    // the mark goes.
    EXPECT_EQ(Ready("cDmxIn"), std::make_pair(true, false));
}

TEST_F(AppDevicesTest, UsbDmxInputOfAnAbsentInterfaceBeepsAndTheStoredInputOpensAtStart) {
    // Stored from an earlier run: opened at start-up.
    app.Create();
    (void)CAppPrefs::Get()->RootRef().SetString(nullptr, P::kPrefUsbDmxKey, LString("SIM1"));
    (void)CAppPrefs::Get()->RootRef().SetByte(nullptr, P::kPrefUsbDmxOn, 1);
    // Start is not used here because the key and the switch must be stored after app.Create and
    // before OpenRequest.
    CMainApp::SetDialogRunner(&Answer);
    gMainApp->OpenRequest({});
    ASSERT_NE(gMainApp->Inputs().Dmx().UsbInput(), nullptr);
    EXPECT_TRUE(Pump([] { return gMainApp->Inputs().Dmx().UsbInput()->IsOpen(); }));

    // Unplugged: the dialog offers no key, the choice is stored empty and nothing opens.
    host.Unplug(sim.get());
    gAnswer = [](LModalDialog*) { return 1u; };
    // Counted just before the command, so the check for exactly one more ring concerns this
    // command alone.
    const uint32_t rings = plat::Bell::RingCount();
    AppFixture::Command(gMainApp, "cDmxIn");
    EXPECT_EQ(plat::Bell::RingCount(), rings + 1);
    EXPECT_STREQ(Prefs()->GetString(P::kPrefUsbDmxKey).CStr(), "");
    EXPECT_EQ(Ready("cDmxIn"), std::make_pair(true, false));
}

TEST_F(AppDevicesTest, MidiSourcesListedByTheApplicationReachTheHubAndTheTimecodeSource) {
    Start();
    plat::MidiSystem* system = CMidiClient::Get()->System();
    ASSERT_NE(system, nullptr);
    // The cast below is valid only for the virtual backend, so its name is checked first.
    ASSERT_STREQ(system->BackendName(), "virtual") << "this test feeds Platform/MIDI's in-process source";
    auto* midi = static_cast<plat::VirtualMidiSystem*>(system);
    // The table puts the port name last: "Port 1", "Keys" and "Main" are listed as "Keys Main Port
    // 1".
    const plat::MidiObjectId keys = midi->AddSource("Port 1", "Keys", "Main");
    CMidiInManager* manager = gMainApp->Inputs().Midi().Manager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(Pump([&] { return manager->Table().RowCount() == 1; }));
    EXPECT_STREQ(manager->Table().GetName(0).CStr(), "Keys Main Port 1");
    manager->Table().SetUse(0, true);
    ASSERT_EQ(manager->Table().GetStat(0), 1);

    auto send = [&](std::vector<std::vector<uint8_t>> packets) {
        // An ASSERT inside a lambda leaves only the lambda, so the test goes on after a failed
        // send. The hub is read right after send without Pump, so the packets must have arrived by
        // the time Flush returns.
        ASSERT_TRUE(midi->Send(keys, plat::MakeMidiPacketList(packets)));
        midi->Flush();
    };
    // A note and a controller reach the hub; quarter frames of 01:02:03:04 the timecode source.
    send({{0x90, 0x3C, 0x40}, {0xB1, 0x07, 0x64}});
    // Status 0x90 is a note-on on channel index 0. The hub keeps the velocity in the low seven
    // bits and sets 0x80 while the note is held, so 0x40 reads as 0xC0.
    EXPECT_EQ(CCtlInHub::Global()->MidiNote(0, 0x3C), 0x80 | 0x40);
    // The low digit of status 0xB1 is the channel index, 1; controller 7 then holds 0x64.
    EXPECT_EQ(CCtlInHub::Global()->MidiCc(1, 7), 0x64);
    // In each data byte the high digit is the piece number and the low digit its value: pieces 0
    // and 1 give frame 4, 2 and 3 second 3, 4 and 5 minute 2, 6 and 7 hour 1 and the frame rate.
    // The ninth message, 0x06, begins the next set.
    send({{0xF1, 0x04, 0xF1, 0x10, 0xF1, 0x23, 0xF1, 0x30, 0xF1, 0x42, 0xF1, 0x50, 0xF1, 0x61, 0xF1, 0x76,
           0xF1, 0x06}});
    TimecodeSource* mtc = gMainApp->Inputs().TimecodeSources().mtc;
    ASSERT_NE(mtc, nullptr);
    // Eight quarter frames last two frames, so the time sent as frame 4 has moved on to frame 6
    // once the set is complete.
    EXPECT_TRUE(Pump([&] { return mtc->GetTime().Format() == "01:02:03:06"; })) << mtc->GetTime().Format();

    // Switching the row off releases the held note.
    manager->Table().SetUse(0, false);
    EXPECT_EQ(manager->Table().GetStat(0), 0);
    // Only the held bit is tested, as the velocity bits may keep their last value.
    EXPECT_EQ(CCtlInHub::Global()->MidiNote(0, 0x3C) & 0x80, 0);
    midi->RemoveSource(keys);
}

TEST_F(AppDevicesTest, MidiAndTimecodeCommandsShowTheirWindows) {
    Start();
    EXPECT_EQ(Ready("cMidiIn"), std::make_pair(true, false));
    EXPECT_EQ(Ready("cSMPTEIn"), std::make_pair(true, false));
    AppFixture::Command(gMainApp, "cMidiIn");
    ASSERT_NE(gMainApp->Inputs().Midi().Window(), nullptr);
    EXPECT_TRUE(Shown(gMainApp->Inputs().Midi().Window()));
    EXPECT_EQ(gMainApp->Inputs().Timecode().Window(), nullptr) << "made on first use";
    AppFixture::Command(gMainApp, "cSMPTEIn");
    ASSERT_NE(gMainApp->Inputs().Timecode().Window(), nullptr);
    EXPECT_TRUE(Shown(gMainApp->Inputs().Timecode().Window()));

    // Its settings go into 'stcr': shown at the end, made and shown again at the next start.
    app.Delete();
    // The record is read between Create and OpenRequest, before the window is made again, so "vis"
    // is what the first application stored. Its default of 0 makes a missing entry fail the check.
    app.Create();
    CRecord* stcr = CAppPrefs::Get()->Root()->GetSubRecord(P::kPrefTimecodeWin);
    ASSERT_NE(stcr, nullptr);
    EXPECT_EQ(CParamSet::GetIntOr(CRecordRef(&stcr), LString("vis"), 0), 1);
    gMainApp->OpenRequest({});
    ASSERT_NE(gMainApp->Inputs().Timecode().Window(), nullptr);
    EXPECT_TRUE(Shown(gMainApp->Inputs().Timecode().Window()));
}

// The setting dialogs of File > Inputs, as the menus run them: each has a modal window to show (a
// dialog made without one could never be answered and ran unseen until the program quit).
TEST_F(AppDevicesTest, EverySettingDialogOfTheInputsMenuHasAModalWindow) {
    Start();
    for (const char* command :
         {"cArtIn", "cSAcnIn", "cOscIn", "cSceneSelSend", "cDmxIn", "cDeadZone", "cSoundIn"}) {
        SCOPED_TRACE(command);
        // Counts the dialogs, so a command that opens none, or more than one, fails even though
        // the checks inside the lambda pass.
        int ran = 0;
        gAnswer = [&](LModalDialog* d) {
            ++ran;
            // The window is tested first, so a dialog without one fails the check instead of being
            // followed through a null pointer.
            EXPECT_TRUE(d->Window() && d->Window()->Kind() == LWindow::kModal);
            return 2u;
        };
        AppFixture::Command(gMainApp, command);
        EXPECT_EQ(ran, 1);
    }
}

// Every item of File > Inputs and the inputs' windows is enabled; none is checked while its input is
// off, and the scene sender's follows its "send" entry.
TEST_F(AppDevicesTest, EveryInputItemIsEnabledAndCheckedOnlyWhileItsInputRuns) {
    Start();
    for (const char* command : {"cArtIn", "cSAcnIn", "cOscIn", "cSceneSelSend", "cDmxIn", "cDeadZone",
                                "cSoundIn", "cFormSvr", "cMidiIn", "cSMPTEIn"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Ready(command), std::make_pair(true, false));
    }
    // Refers to the record in the preferences' own slot, so the writes below change what the
    // application reads for the menu mark without running the dialog.
    const CRecordRef snsl(&Prefs()->Slot(CAppPrefs::kPrefSceneSelSend).record);
    ASSERT_NE(snsl.Get(), nullptr);
    CParamSet::SetString(snsl, nullptr, LString("send"), LString("1"));
    EXPECT_EQ(Ready("cSceneSelSend"), std::make_pair(true, true));
    CParamSet::SetString(snsl, nullptr, LString("send"), LString());
    EXPECT_EQ(Ready("cSceneSelSend"), std::make_pair(true, false));
}

// A start-up window that notes when it was shown and hidden.
struct StartupTimes {
    std::chrono::steady_clock::time_point shown, hidden;
    bool visible = false;
};
// Kept outside the window because the application owns that object and may have destroyed it by
// the time the test reads the times.
StartupTimes gStartup;

// Only Show, Hide and IsVisible do any work, all through gStartup; the other overrides do nothing
// or return an empty frame.
class FakeStartup : public IDocWindow {
public:
    // Points into the window itself, so it is valid only while the window lives.
    LHandler* Handler() override { return &handler; }
    void Show() override {
        gStartup.shown = std::chrono::steady_clock::now();
        gStartup.visible = true;
    }
    void Hide() override {
        gStartup.hidden = std::chrono::steady_clock::now();
        gStartup.visible = false;
    }
    bool IsVisible() const override { return gStartup.visible; }
    void Select() override {}
    CLRect Frame() const override { return CLRect{}; }
    void SetFrame(const CLRect&) override {}
    void SetTitle(const LString&) override {}
    LHandler handler;
};

// The factory and the hold must be set before Start, which makes the window. The checks follow
// without Pump, so the window has to be shown, held and hidden before Start returns.
TEST_F(AppDevicesTest, TheStartUpWindowStaysUpForItsHoldThenCloses) {
    SetAppWindowFactory(EAppWindow::kStartup, [](LHandler*) -> std::unique_ptr<IDocWindow> {
        return std::make_unique<FakeStartup>();
    });
    // Longer than the default, so that the default or no hold at all end it early: a lower bound,
    // which a busy machine cannot break.
    const uint32_t hold = CMainApp::kStartupHoldMs + 500;
    CMainApp::SetStartupHoldMs(hold);
    // Clears both times, so a window never shown or hidden leaves a difference of zero and fails
    // the lower bound.
    gStartup = StartupTimes{};
    Start();
    // TearDown does not restore the factory or the hold, so both are put back here for the tests
    // that follow.
    SetAppWindowFactory(EAppWindow::kStartup, nullptr);
    CMainApp::SetStartupHoldMs(CMainApp::kStartupHoldMs);
    EXPECT_FALSE(gStartup.visible);
    EXPECT_GE(gStartup.hidden - gStartup.shown, std::chrono::milliseconds(hold))
        << "the hold set, not the default";
    EXPECT_LT(gStartup.hidden - gStartup.shown, std::chrono::seconds(60));  // a hang guard
}

// A TCP port on the wildcard address that is free now.
uint16_t FreeTcpPort() {
    // Binding the zeroed address asks for port 0 on the wildcard address; the system picks a port
    // and getsockname tells which. The socket is closed before returning so that the server under
    // test can bind that port. A failure gives 0.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t n = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// A listener on the wildcard address also answers on loopback. The system completes the connection
// from the listen queue, so this works without the run loop turning to accept it.
bool ConnectsOnLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

TEST_F(AppDevicesTest, HttpPanelDialogListensOnItsPortAPortInUseBeepsCancelStops) {
    Start();
    // The dialog runs modally: the runner answers it with the port typed in.
    auto answer = [](uint16_t port, LMsgId id) {
        bool asked = false;
        gAnswer = [&](LModalDialog* d) {
            // The panel's is the one dialog here with a port field and a root path.
            auto* dialog = static_cast<CFormServerDlg*>(d);
            asked = true;
            // A float holds every 16-bit port number exactly, so the conversion loses nothing.
            dialog->PortField()->SetValue(float(port));
            // Any id other than LDialog_Default is answered as Cancel.
            return id == LDialog_Default ? 1u : 2u;
        };
        AppFixture::Command(gMainApp, "cFormSvr");
        // The lambda refers to this call's locals and parameters, so it must not stay installed
        // after the call.
        gAnswer = nullptr;
        EXPECT_TRUE(asked);
    };
    CRecord* fmsv = Prefs()->GetSubRecord(P::kPrefFormServer);
    ASSERT_NE(fmsv, nullptr);
    const uint16_t port = FreeTcpPort();
    answer(port, LDialog_Default);
    EXPECT_EQ(CParamSet::GetIntOr(CRecordRef(&fmsv), LString("use"), 0), 1);
    EXPECT_EQ(CParamSet::GetIntOr(CRecordRef(&fmsv), LString("port"), 0), port);
    ASSERT_NE(gMainApp->Inputs().Panel().Server(), nullptr);
    EXPECT_EQ(gMainApp->Inputs().Panel().Server()->Port(), port);
    EXPECT_TRUE(ConnectsOnLoopback(port));
    EXPECT_EQ(Ready("cFormSvr"), std::make_pair(true, true));

    // Another listener holds the next port.
    const int busy = socket(AF_INET, SOCK_STREAM, 0);
    // Again port 0 on the wildcard address, so the system picks the port. The socket must stay
    // open and listening until the panel has tried that port and its state has been checked.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&a), &n), 0);
    const uint32_t rings = plat::Bell::RingCount();
    answer(ntohs(a.sin_port), LDialog_Default);
    EXPECT_EQ(plat::Bell::RingCount(), rings + 1);
    // The server object remains after a failed start; a negative port means that it is not
    // listening.
    EXPECT_LT(gMainApp->Inputs().Panel().Server()->Port(), 0);
    close(busy);

    answer(port, LDialog_Escape);
    // The default is 1 here, the opposite of the value expected, so a missing entry cannot pass
    // for a stored 0.
    EXPECT_EQ(CParamSet::GetIntOr(CRecordRef(&fmsv), LString("use"), 1), 0);
    EXPECT_LT(gMainApp->Inputs().Panel().Server()->Port(), 0);
    EXPECT_EQ(Ready("cFormSvr"), std::make_pair(true, false));
}

// The sound input on a private PulseAudio server: a tone played on "Speakers" is captured from its
// monitor into the hub's sample ring.
class AppSoundTest : public AppDevicesTest {
protected:
    void SetUp() override {
        AppDevicesTest::SetUp();
        // A skip leaves the test body unrun, but TearDown still runs, with no application made and
        // audio still null.
        if (!server.Ok()) GTEST_SKIP() << server.Why();
        if (std::system("command -v sox >/dev/null && command -v paplay >/dev/null") != 0)
            GTEST_SKIP() << "sox or paplay is not installed";
        audio = plat::PulseAudioSystem::Connect("orbilume-test");
        ASSERT_NE(audio, nullptr);
        // The system is handed over as a plain pointer and audio keeps the ownership. It is set
        // before a test calls Start, so the application finds the private server.
        plat::SetAudioSystem(audio.get());
    }
    void TearDown() override {
        // The base class deletes the application first, so its sound input is gone before the
        // audio system is withdrawn.
        AppDevicesTest::TearDown();
        plat::SetAudioSystem(nullptr);
    }
    // The loudest sample of the hub's ring.
    int Loudest() {
        // The lock is held for the whole scan so that capture cannot change the ring meanwhile.
        // Both channels count, and silence gives 0.
        CCtlInSoundSource& s = gMainApp->Inputs().Sound().Samples();
        s.Lock();
        int most = 0;
        for (const auto& pair : s.Ring().frames)
            most = std::max({most, std::abs(int(pair[0])), std::abs(int(pair[1]))});
        s.Unlock();
        return most;
    }
    bool PlayTone() {
        const std::string wav = server.Dir().File("tone.wav");
        // Half volume in 16 bits peaks near 16384, about twice the 8000 the test waits for.
        const std::string make = "sox -n -r 44100 -c 2 -b 16 " + wav + " synth 1.5 sine 440 vol 0.5";
        // sox finishes the file before playback starts. The "&" lets the test turn the run loop
        // while the tone sounds, so the result covers the launch of paplay and not its success.
        return std::system(make.c_str()) == 0 &&
               std::system(("paplay --device=speakers " + wav + " &").c_str()) == 0;
    }

    // Declared before audio, so it is destroyed after it and the connection closes while the
    // server still runs.
    testsupport::PulseServer server;
    std::unique_ptr<plat::PulseAudioSystem> audio;
};

TEST_F(AppSoundTest, ChosenDeviceIsStoredOpenedAndItsSoundReachesTheHub) {
    Start();
    // The device is set in the dialog by name and accepted, as if picked from its list.
    gAnswer = [](LModalDialog* d) {
        SoundInputSpec spec;
        spec.device = LString("Speakers");
        static_cast<CSoundInSel*>(d)->Set(spec);
        return 1u;
    };
    AppFixture::Command(gMainApp, "cSoundIn");
    EXPECT_EQ(Prefs()->GetByte(P::kPrefSoundIn), 1);
    CRecord* sisp = Prefs()->GetSubRecord(P::kPrefSoundSelect);
    ASSERT_NE(sisp, nullptr);
    SoundInputSpec stored;
    stored.ReadSettings(CRecordRef(&sisp));
    EXPECT_STREQ(stored.device.CStr(), "Speakers");
    // Fatal on failure, since without an open input the wait for the tone could only time out.
    ASSERT_EQ(Ready("cSoundIn"), std::make_pair(true, true));

    ASSERT_TRUE(PlayTone());
    EXPECT_TRUE(Pump([&] { return Loudest() > 8000; }, 30)) << Loudest();

    // Cancel closes it and switches it off; the next start leaves it closed.
    gAnswer = [](LModalDialog*) { return 2u; };
    AppFixture::Command(gMainApp, "cSoundIn");
    EXPECT_EQ(Prefs()->GetByte(P::kPrefSoundIn), 0);
    EXPECT_EQ(Ready("cSoundIn"), std::make_pair(true, false));
}

TEST_F(AppSoundTest, StoredInputOpensAtStartAMissingDeviceStaysClosed) {
    struct Row {
        const char* device;
        bool opens;
    };
    // Each row is a whole life of the application: create, store the choice, open, check, delete.
    // No dialog runner is needed, as the input is opened from the preferences alone.
    for (const Row& r : {Row{"Speakers", true}, Row{"No Such Device", false}}) {
        SCOPED_TRACE(r.device);
        app.Create();
        CRecordRef prefs = CAppPrefs::Get()->RootRef();
        SoundInputSpec spec;
        spec.device = LString(r.device);
        spec.WriteSettings(CRecordRef(&prefs->Slot(P::kPrefSoundSelect).record), nullptr);
        (void)prefs.SetByte(nullptr, P::kPrefSoundIn, 1);
        gMainApp->OpenRequest({});
        // Only the mark is compared, because it tells whether the input runs; a missing device
        // leaves it off although the preference is on.
        EXPECT_EQ(Ready("cSoundIn").second, r.opens);
        // TearDown calls Delete once more after the last row, so Delete has to accept an
        // application that is already gone.
        app.Delete();
    }
}

}  // namespace
