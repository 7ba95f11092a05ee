// The application's live inputs against real peers inside the private namespace netns-run makes:
// ArtDmx and an OSC "/dmx" blob from Python sockets, "/scene" from oscsend, the scene announcements
// read by oscdump on port 51001.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/AppInputs.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/CSeqPlayer.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Osc/COSCSender.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Orbilume/CSources/OscUI/OscAppInput.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxSettingsDlg.h"
#include "Orbilume/CSources/UsbDmxUI/DmxAppInput.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/basics/EnvOverride.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using apptest::AppFixture;
using T = CDocModelTypes;
using P = CAppPrefs;

constexpr uint16_t kOscPort = 51000;
const bool kAppNetFontsPinned = testsupport::PinFontsToDejaVu();

template <class Pred>
bool RunUntil(Pred done, double seconds = 30) {
    // The predicate may consume what it looks at: asked once per turn.
    for (int i = 0; i < int(seconds * 100); ++i) {
        if (done()) return true;
        plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
    }
    return done();
}

void Spin(double seconds) {
    (void)RunUntil([] { return false; }, seconds);
}

bool Python(const std::string& script) {
    const std::string command = "python3 -c '" + script + "'";
    return std::system(command.c_str()) == 0;
}

// Sends one ArtDmx for the port address with every slot at value.
bool SendArtDmx(uint32_t universe, int value) {
    return Python(
        "import socket,struct\n"
        "p=b\"Art-Net\\0\"+struct.pack(\"<H\",0x5000)+bytes([0,14,0,0])+struct.pack(\"<H\"," +
        std::to_string(universe) + ")+struct.pack(\">H\",512)+bytes([" + std::to_string(value) +
        "])*512\n"
        "socket.socket(socket.AF_INET,socket.SOCK_DGRAM).sendto(p,(\"127.0.0.1\",6454))\n");
}

class AppNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::NetNamespace::Inside()) GTEST_SKIP() << "needs the private namespace of netns-run";
        app.Create();
        CRecordRef prefs = CAppPrefs::Get()->RootRef();
        (void)prefs.SetByte(nullptr, P::kPrefArtNetIn, 1);
        (void)prefs.SetByte(nullptr, P::kPrefArtNetNet, 1);
        (void)prefs.SetByte(nullptr, P::kPrefArtNetSubUni, 0x23);
        (void)prefs.SetByte(nullptr, P::kPrefOscIn, 1);
        (void)prefs.SetUInt(nullptr, P::kPrefOscPort, kOscPort);
        (void)prefs.SetByte(nullptr, P::kPrefOscDmx, 0);  // the preferences outlive each test
        gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.ShowPath().c_str())});
        ASSERT_EQ(gMainApp->DocumentCount(), 1u);
        doc = gMainApp->DocumentAt(0);
        ASSERT_NE(gMainApp->Inputs().Osc().Server(), nullptr);
        ASSERT_TRUE(gMainApp->Inputs().Osc().Server()->IsOpen());
    }
    uint8_t Slot(uint32_t n) { return CCtlInHub::Global()->DmxValue(n); }

    testsupport::TempDir runtime;
    testsupport::EnvOverride runtimeVar{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
    AppFixture app;
    CObDoc* doc = nullptr;
};

TEST_F(AppNetTest, ArtNetChangesTheHubOnlyForTheConfiguredPortAddress) {
    ASSERT_NE(gMainApp->Inputs().Dmx().ArtNet(), nullptr);
    ASSERT_TRUE(RunUntil([] { return gMainApp->Inputs().Dmx().ArtNet()->IsConnected(); }));
    ASSERT_TRUE(SendArtDmx(0x23, 20));
    ASSERT_TRUE(SendArtDmx(0x123, 10));
    ASSERT_TRUE(RunUntil([&] { return Slot(0) == 10 && Slot(511) == 10; }));
    ASSERT_TRUE(SendArtDmx(0x124, 30));
    ASSERT_TRUE(SendArtDmx(0x23, 40));
    Spin(0.3);
    EXPECT_EQ(Slot(0), 10);
}

// The receivers read on a thread of their own: a frame reaches the merge while the main thread does
// something else (a flood on the main thread kept OSC and the windows waiting for the processor), and
// the hub still hears it on the main loop.
TEST_F(AppNetTest, NetworkDmxReachesTheMergeWhileTheMainThreadIsBusy) {
    CRecordRef prefs = CAppPrefs::Get()->RootRef();
    (void)prefs.SetByte(nullptr, P::kPrefSacnIn, 1);
    (void)prefs.SetUInt(nullptr, P::kPrefSacnUniverse, 9);
    DmxAppInput& dmx = gMainApp->Inputs().Dmx();
    dmx.Apply();
    ASSERT_TRUE(RunUntil([&] { return dmx.ArtNet() && dmx.ArtNet()->IsConnected(); }));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const struct {
        const char* name;
        uint16_t port;
        uint8_t value;
    } kCases[] = {{"Art-Net", dmxpkt::kArtNetPort, 60}, {"sACN", dmxpkt::kSAcnPort, 70}};
    uint8_t sequence = 0;
    dmxpkt::E131Source source;
    source.priority = 150;  // over the Art-Net sender of the first case
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = dmx.Merge().AcceptedFrames();
        uint8_t p[dmxpkt::kE131MaxSize];
        std::vector<uint8_t> values(513, c.value);
        values[0] = 0;
        const uint32_t n =
            c.port == dmxpkt::kArtNetPort
                ? dmxpkt::BuildArtDmx(p, 0x123, values.data() + 1)
                : dmxpkt::BuildE131(p, 9 - 1, sequence++, values.data(), 513, source);  // from 0
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(c.port);
        ASSERT_EQ(sendto(fd, p, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), ssize_t(n));
        // The main loop is not turned meanwhile.
        bool taken = false;
        for (int i = 0; i < 500 && !taken; ++i) {
            taken = dmx.Merge().AcceptedFrames() > before;
            if (!taken) usleep(10000);
        }
        EXPECT_TRUE(taken) << "the frame waited for the main loop";
        EXPECT_TRUE(RunUntil([&] { return Slot(0) == c.value && Slot(511) == c.value; }));
    }
    close(fd);
    (void)prefs.SetByte(nullptr, P::kPrefSacnIn, 0);
    dmx.Apply();
}

TEST_F(AppNetTest, OscDmxBlobGives512SlotsOnlyWithTheSwitchOn) {
    const std::string send =
        "import socket,struct\n"
        "b=bytes([0])+bytes([9])*599\n"
        "m=b\"/dmx\\0\\0\\0\\0,b\\0\\0\"+struct.pack(\">i\",len(b))+b\n"
        "socket.socket(socket.AF_INET,socket.SOCK_DGRAM).sendto(m,(\"127.0.0.1\"," +
        std::to_string(kOscPort) + "))\n";
    ASSERT_TRUE(Python(send));
    Spin(0.3);
    EXPECT_EQ(Slot(0), 0);
    (void)CAppPrefs::Get()->RootRef().SetByte(nullptr, P::kPrefOscDmx, 1);
    gMainApp->Inputs().Osc().Apply();
    ASSERT_TRUE(Python(send));
    ASSERT_TRUE(RunUntil([&] { return Slot(0) == 9 && Slot(511) == 9; }));
}

// The fixture's "Open" and "Bright" with "Finale" and "Intro" added by "cNewScene" after them (the
// sequence "Intro" is no scene). oscsend selects by name and by index; oscdump on port 51001 reads
// the announcements.
TEST_F(AppNetTest, OscSceneRecallsAndTheAnnouncementReachesPort51001) {
    for (const char* tool : {"oscsend", "oscdump"})
        if (!testsupport::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    CRecordRef scns = doc->Model().Scenes();
    // Off the time line a recall sets the player's scene.
    (void)scns.SetByte(nullptr, T::kScnsTimeLine, 0);
    doc->Player().Stop();
    const std::pair<const char*, float> added[] = {{"Finale", 10.0f}, {"Intro", 20.0f}};
    for (const auto& [name, time] : added) {
        (void)scns.SetFloat(nullptr, T::kScnsCurTime, time);
        const uint32_t before = UDocModel::GetSceneCount(scns.Get());
        apptest::AppFixture::Command(doc, "cNewScene");
        ASSERT_EQ(UDocModel::GetSceneCount(scns.Get()), before + 1) << name;
        CRecord* scene = UDocModel::GetSceneAt(scns.Get(), before);
        ASSERT_NE(scene, nullptr);
        (void)CRecordRef(&scene).SetString(nullptr, T::kScneName, LString(name));
    }
    std::vector<std::string> names;
    for (uint32_t i = 0; i < UDocModel::GetSceneCount(scns.Get()); ++i)
        names.push_back(UDocModel::GetSceneAt(scns.Get(), i)->GetString(T::kScneName).CStr());
    ASSERT_EQ(names, (std::vector<std::string>{"Open", "Bright", "Finale", "Intro"}));

    UCtlAttr::SetCtlr(doc->Model().SceneControl(), 2);  // "osc"
    CRecord* snsl = CAppPrefs::Get()->Root()->GetSubRecord(P::kPrefSceneSelSend);
    ASSERT_NE(snsl, nullptr);
    CParamSet::SetString(CRecordRef(&snsl), nullptr, LString("send"), LString("1"));
    testsupport::BackgroundCommand dump("exec oscdump -L 51001");
    ASSERT_TRUE(dump.Started());
    // The messages oscdump printed, without their arrival times.
    auto dumped = [&] {
        std::vector<std::string> lines;
        std::istringstream in(dump.Output());
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            if (space != std::string::npos) line.erase(0, space + 1);
            while (!line.empty() && line.back() == ' ') line.pop_back();  // oscdump ends with one
            lines.push_back(line);
        }
        return lines;
    };
    auto announced = [&] {
        std::vector<std::string> scenes;
        for (const std::string& line : dumped())
            if (line.rfind("/scene", 0) == 0) scenes.push_back(line);
        return scenes;
    };
    // oscdump listens once a probe of our own comes back.
    ASSERT_TRUE(RunUntil(
        [&] {
            (void)std::system("oscsend 127.0.0.1 51001 /probe");
            const std::vector<std::string> lines = dumped();
            return std::find(lines.begin(), lines.end(), "/probe") != lines.end();
        },
        20))
        << dump.Output();

    const std::string to = "oscsend 127.0.0.1 " + std::to_string(kOscPort) + " /scene ";
    ASSERT_EQ(std::system((to + "s Intro").c_str()), 0);
    ASSERT_TRUE(RunUntil([&] { return scns->GetUInt(T::kScnsCurIndex) == 4; }));
    ASSERT_NE(gMainApp->Inputs().Osc().Sender(), nullptr);
    ASSERT_TRUE(gMainApp->Inputs().Osc().Sender()->IsOpen());
    ASSERT_TRUE(RunUntil([&] { return announced().size() == 1; }))
        << gMainApp->Inputs().Osc().Sender()->QueuedCount() << " queued, "
        << gMainApp->Inputs().Osc().Sender()->DroppedCount() << " dropped";
    ASSERT_EQ(std::system((to + "i 2").c_str()), 0);
    ASSERT_TRUE(RunUntil([&] { return scns->GetUInt(T::kScnsCurIndex) == 3; }));
    ASSERT_TRUE(RunUntil([&] { return announced().size() == 2; })) << dump.Output();
    EXPECT_EQ(announced(), (std::vector<std::string>{"/scene i 3", "/scene i 2"}));
    CParamSet::SetString(CRecordRef(&snsl), nullptr, LString("send"), LString());
}

uint32_t AnswerCancel(LModalDialog*) {
    return 2;
}

// Net 2, Sub-Net 3, Universe 4: the port address 0x234.
uint32_t AnswerArtNet234(LModalDialog* dialog) {
    auto* d = static_cast<CArtNetDlg*>(dialog);
    EXPECT_EQ(d->PortAddress(), 0x123) << "preset from 'annt' and 'anun'";
    d->KnobPane(CArtNetDlg::kNet)->SetValue(2);
    d->KnobPane(CArtNetDlg::kSubNet)->SetValue(3);
    d->KnobPane(CArtNetDlg::kUniverse)->SetValue(4);
    return 1;
}

// The Art-Net dialog through the application: any other answer stops the receiver; OK stores the
// address, starts it again and only the new port address reaches the hub.
TEST_F(AppNetTest, ArtNetDialogStoresTheAddressAndStartsTheReceiver) {
    ASSERT_NE(gMainApp->Inputs().Dmx().ArtNet(), nullptr);
    ASSERT_TRUE(RunUntil([] { return gMainApp->Inputs().Dmx().ArtNet()->IsConnected(); }));
    CRecord* prefs = CAppPrefs::Get()->Root();

    CMainApp::SetDialogRunner(&AnswerCancel);
    apptest::AppFixture::Command(gMainApp, "cArtIn");
    EXPECT_EQ(prefs->GetByte(P::kPrefArtNetIn), 0);
    EXPECT_FALSE(gMainApp->Inputs().Dmx().ArtNet()->IsConnected());
    ASSERT_TRUE(SendArtDmx(0x123, 70));
    Spin(0.3);
    EXPECT_EQ(Slot(0), 0);

    CMainApp::SetDialogRunner(&AnswerArtNet234);
    apptest::AppFixture::Command(gMainApp, "cArtIn");
    CMainApp::SetDialogRunner(nullptr);
    EXPECT_EQ(prefs->GetByte(P::kPrefArtNetIn), 1);
    EXPECT_EQ(prefs->GetByte(P::kPrefArtNetNet), 2);
    EXPECT_EQ(prefs->GetByte(P::kPrefArtNetSubUni), 0x34);
    ASSERT_TRUE(RunUntil([] { return gMainApp->Inputs().Dmx().ArtNet()->IsConnected(); }));
    ASSERT_TRUE(SendArtDmx(0x123, 80));
    ASSERT_TRUE(SendArtDmx(0x234, 90));
    ASSERT_TRUE(RunUntil([&] { return Slot(0) == 90 && Slot(511) == 90; }));
    ASSERT_TRUE(SendArtDmx(0x123, 100));
    Spin(0.3);
    EXPECT_EQ(Slot(0), 90);
}

uint32_t AnswerUniverse300(LModalDialog* dialog) {
    static_cast<CSAcnDlg*>(dialog)->KnobPane(0)->SetText(LString("300"));
    return 1;
}

// A universe above 255 is stored whole and joined again at the next start.
TEST_F(AppNetTest, SAcnUniverse300IsJoinedStoredAndJoinedAgainAfterARestart) {
    ASSERT_TRUE(testsupport::NetNamespace::Ip("route add 239.0.0.0/8 dev lo"));
    CMainApp::SetDialogRunner(&AnswerUniverse300);
    apptest::AppFixture::Command(gMainApp, "cSAcnIn");
    CMainApp::SetDialogRunner(nullptr);
    EXPECT_EQ(CAppPrefs::Get()->Root()->GetUInt(P::kPrefSacnUniverse), 300u);
    EXPECT_EQ(CAppPrefs::Get()->Root()->GetByte(P::kPrefSacnIn), 1);
    ASSERT_NE(gMainApp->Inputs().Dmx().SAcn(), nullptr);
    ASSERT_TRUE(gMainApp->Inputs().Dmx().SAcn()->IsOpen());
    EXPECT_EQ(gMainApp->Inputs().Dmx().SAcn()->Universe(), 300);

    // The next start reads the stored settings (they outlive the application object here).
    app.Delete();
    app.Create();
    gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.ShowPath().c_str())});
    ASSERT_NE(gMainApp->Inputs().Dmx().SAcn(), nullptr);
    EXPECT_TRUE(gMainApp->Inputs().Dmx().SAcn()->IsOpen());
    EXPECT_EQ(gMainApp->Inputs().Dmx().SAcn()->Universe(), 300);
    (void)CAppPrefs::Get()->RootRef().SetByte(nullptr, P::kPrefSacnIn, 0);
}

uint32_t AnswerLoopbackInterface(LModalDialog* dialog) {
    auto* d = static_cast<CSAcnDlg*>(dialog);
    d->KnobPane(0)->SetText(LString("7"));
    (void)d->InterfacePopup()->SetValue(d->InterfacePopup()->FindItem(LString("lo")));
    return 1;
}

uint32_t AnswerDefaultInterface(LModalDialog* dialog) {
    (void)static_cast<CSAcnDlg*>(dialog)->InterfacePopup()->SetValue(0);
    return 1;
}

// The interface chosen in the dialog is stored with the settings and the group is joined on it.
TEST_F(AppNetTest, SAcnInterfaceChosenInTheDialogIsStoredAndJoinedOn) {
    CRecordRef misc(&CAppPrefs::Get()->Root()->Slot(P::kPrefMisc).record);
    CMainApp::SetDialogRunner(&AnswerLoopbackInterface);
    apptest::AppFixture::Command(gMainApp, "cSAcnIn");
    CMainApp::SetDialogRunner(nullptr);
    LString stored;
    ASSERT_GE(CParamSet::Find(misc, LString("sacnif"), &stored), 0);
    EXPECT_STREQ(stored.CStr(), "lo");
    ASSERT_NE(gMainApp->Inputs().Dmx().SAcn(), nullptr);
    EXPECT_EQ(gMainApp->Inputs().Dmx().SAcn()->Interface(), "lo");
    EXPECT_EQ(gMainApp->Inputs().Dmx().SAcn()->Universe(), 7);
    EXPECT_EQ(gMainApp->Inputs().Dmx().SAcn()->JoinedOn(), std::vector<uint32_t>{0x7F000001});
    // Back to the default: the entry goes.
    CMainApp::SetDialogRunner(&AnswerDefaultInterface);
    apptest::AppFixture::Command(gMainApp, "cSAcnIn");
    CMainApp::SetDialogRunner(nullptr);
    EXPECT_LT(CParamSet::Find(misc, LString("sacnif")), 0);
    EXPECT_EQ(gMainApp->Inputs().Dmx().SAcn()->Interface(), "");
    (void)CAppPrefs::Get()->RootRef().SetByte(nullptr, P::kPrefSacnIn, 0);
}

uint32_t AnswerReplugInterface(LModalDialog* dialog) {
    auto* d = static_cast<CSAcnDlg*>(dialog);
    d->KnobPane(0)->SetText(LString("7"));
    (void)d->InterfacePopup()->SetValue(d->InterfacePopup()->FindItem(LString("orbapp0")));
    return 1;
}

// One end of a veth pair whose ends both stay in this namespace, as a USB network adapter plugged in.
bool PlugInterface() {
    using testsupport::NetNamespace;
    return NetNamespace::Ip("link add orbapp0 type veth peer name orbapp0p") &&
           NetNamespace::Ip("addr add 10.97.0.1/24 dev orbapp0") &&
           NetNamespace::Ip("link set orbapp0p up") && NetNamespace::Ip("link set orbapp0 up");
}

// sACN through the interface chosen in the dialog keeps coming after the interface is gone and back
// under the same name, with nothing done in the application.
TEST_F(AppNetTest, SAcnInputComesBackWhenItsInterfaceIsPluggedAgain) {
    (void)testsupport::NetNamespace::Ip("link del orbapp0");
    ASSERT_TRUE(PlugInterface());
    CMainApp::SetDialogRunner(&AnswerReplugInterface);
    apptest::AppFixture::Command(gMainApp, "cSAcnIn");
    CMainApp::SetDialogRunner(nullptr);
    ASSERT_NE(gMainApp->Inputs().Dmx().SAcn(), nullptr);
    ASSERT_EQ(gMainApp->Inputs().Dmx().SAcn()->Interface(), "orbapp0");
    CUdpSocket sender(nullptr, nullptr);
    ASSERT_EQ(sender.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, nullptr), 0);
    uint8_t sequence = 0;
    // Sends out of the interface (set again each time: a new interface has a new index).
    const auto heard = [&](uint8_t value) {
        return RunUntil([&] {
            if (Slot(0) == value) return true;
            in_addr out{};
            out.s_addr = htonl(0x0A610001);  // 10.97.0.1
            (void)setsockopt(sender.Fd(), IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
            std::vector<uint8_t> values(513, value);
            values[0] = 0;
            uint8_t p[dmxpkt::kE131MaxSize];
            const uint32_t n = dmxpkt::BuildE131(p, 6, sequence++, values.data(), 513, dmxpkt::E131Source());
            (void)sender.SendTo(CNetAddress::IPv4(CSAcnIn::GroupOf(7), dmxpkt::kSAcnPort), p, n);
            return false;
        });
    };
    EXPECT_TRUE(heard(40));
    ASSERT_TRUE(testsupport::NetNamespace::Ip("link del orbapp0"));
    ASSERT_TRUE(PlugInterface());
    EXPECT_TRUE(heard(70)) << "sACN input did not come back with its interface";
    (void)testsupport::NetNamespace::Ip("link del orbapp0");
    (void)CAppPrefs::Get()->RootRef().SetByte(nullptr, P::kPrefSacnIn, 0);
}

}  // namespace
