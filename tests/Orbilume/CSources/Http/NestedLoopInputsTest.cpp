// Each live input arriving while a nested loop runs (a modal window, a pop-up menu, a drag): it is
// handled inside that loop, the loop ends as it should, and the servers go on serving afterwards.
// MIDI comes from another client of a private JACK server, through the MIDI thread into the
// control hub, whose state the main thread reads inside the loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Http/FormPostHandlers.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Orbilume/CSources/Midi/CMidiInManager.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Dragging.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FolderWatch.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/MIDI/jack/JackMidiSystem.h"
#include "tests/Orbilume/CSources/Http/HttpTestServer.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/fakes/OscRecorder.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/JackMidiSender.h"
#include "tests/support/peers/JackServer.h"
#include "tests/support/peers/LoopbackClient.h"

namespace {

// Set during static initialization, so the fonts are pinned before any test runs; SetUp asserts
// the result.
const bool kNestedInputsFontsPinned = testsupport::PinFontsToDejaVu();  // the menu draws its rows

using nettest::kLoopback;
using plat::EventType;
using plat::headless::HeadlessBackend;

// An OSC message with no arguments.
std::string OscMessage(const std::string& address) {
    std::string m = address;
    // Pads to a multiple of four with at least one NUL, so the address stays terminated: "/osc"
    // has 4 characters and gets 4 NULs, making 8 bytes. The empty type tag string adds 4 more.
    m.append(4 - m.size() % 4, '\0');
    m += ",";
    m.append(3, '\0');
    return m;
}

// An ArtDmx packet of universe 0 with three slots.
std::string ArtDmx() {
    // The lengths are given explicitly because the literals contain NULs, at which a plain
    // conversion would stop. The packet comes to 8 + 10 + 3 = 21 bytes.
    std::string p("Art-Net\0", 8);
    p += std::string("\x00\x50\x00\x0e\x00\x00\x00\x00\x00\x03", 10);
    p += std::string("\x01\x02\x03", 3);
    return p;
}

// The least a drag needs from its source: it permits copying and ignores the end, since the test
// only cares that the drag loop returns.
struct Source : plat::DraggingSource {
    uint32_t SourceOperationMask(bool) override { return plat::kDragOperationCopy; }
    void DraggedImageEnded(plat::Point, uint32_t) override {}
};

// Holds what the timer callback Watch needs to reach from inside a nested loop: the current input
// and loop, the progress flags, and the state in which the inputs leave their traces. The servers
// run on the same main loop that the nested loops take over.
struct NestedLoopInputsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(kNestedInputsFontsPinned);
        // Events left by an earlier test, such as an Escape, could end a nested loop before its
        // input arrives.
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        plat::Application::Shared()->Activate();  // menus pop up in an active application only
        listener.addresses = {"/post", "/upload", "/osc"};
        server.AddPostHandler(&osceq);
        // Port 0 lets the system pick a free port, which Post reads back through Port(); the OSC
        // server does the same.
        ASSERT_EQ(server.Listen(0, kLoopback), 0);
        ASSERT_EQ(osc.Open(0, kLoopback), 0);
        window = plat::Window::Create({100, 100, 200, 150}, plat::kTitledWindowMask);
        content = plat::View::Create({0, 0, 200, 150});
        window->SetContentView(content.get());
        window->MakeKeyAndOrderFront();
        menu = plat::Menu::Create("Menu");
        menu->AddItem(plat::MenuItem::Create("Item", "item:", "").get());
    }
    void TearDown() override {
        window->Close();
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }

    // send runs once per pass. handled is polled on later ticks until it is true, so it must not
    // block, but it may do work of its own, such as reading more of the answer.
    struct Input {
        const char* name;
        std::function<void(NestedLoopInputsTest&)> send;
        std::function<bool(NestedLoopInputsTest&)> handled;
    };
    // run blocks for as long as the nested loop lasts, so end can only be called from something
    // that loop runs, here the timer callback.
    struct Loop {
        const char* name;
        // Runs the nested loop until end() is called from inside it.
        std::function<void(NestedLoopInputsTest&)> run;
        std::function<void(NestedLoopInputsTest&)> end;
    };

    // Sends and returns without waiting, because the answer can only come once the callback has
    // given control back to the loop. The client is kept in the fixture so that Answered can read
    // from it on later ticks.
    void Post(const std::string& type, const std::string& body) {
        client = std::make_unique<testsupport::LoopbackClient>(uint16_t(server.Port()));
        const std::string request = "POST /.Osceq HTTP/1.1\r\nHost: x\r\nContent-Type: " + type +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        client->Send(request);
    }
    bool Answered() {
        if (!client) return false;
        // The answer may come in several reads, so they are collected; the blank line after the
        // head is enough, as the expected 204 has no body.
        answer += client->ReadNow();
        return answer.find("\r\n\r\n") != std::string::npos;
    }

    // Drives one pass from inside the nested loop: the first tick sends the input, later ticks
    // poll for its effect, and the first success ends the loop. It is static because the timer
    // takes a plain function and a context pointer.
    static void Watch(plat::RunLoopTimer*, void* self) {
        auto& t = *static_cast<NestedLoopInputsTest*>(self);
        t.main.IdlePass();  // as the application's idle timer does, in every mode
        if (!t.sent) {
            t.sent = true;
            t.input->send(t);
        } else if (!t.ended && t.input->handled(t)) {
            // Set before end is called, so later ticks can't end the loop twice. A second Escape
            // would stay queued and could reach the next loop.
            t.ended = true;
            t.handledInside = true;
            t.loop->end(t);
        }
    }

    // Comes first because the server and the timer run on its loop; members are destroyed in
    // reverse order, so the loop outlives them.
    nettest::MainLoop main;
    testsupport::HeadlessScreens screens;
    testsupport::TempDir root;
    // Kept apart from root so that an uploaded file can't be taken for the change that the file
    // watch row waits for.
    testsupport::TempDir watched;
    osctest::OscRecorder listener;
    OsceqPostHandler osceq{root.Path(), &listener, nullptr};
    httptest::TestServer server{main.Loop()};
    OscServer osc{&listener};
    nettest::RawUdp udp;
    plat::Ref<plat::Window> window;
    plat::Ref<plat::View> content;
    plat::Ref<plat::Menu> menu;
    std::unique_ptr<testsupport::LoopbackClient> client;
    std::string answer;
    bool folderChanged = false;
    int dmxFrames = 0;
    nettest::Recorder timerOwner;
    std::unique_ptr<LAsyncTimer> timer;
    const Input* input = nullptr;
    const Loop* loop = nullptr;
    bool sent = false, ended = false, handledInside = false;
};

TEST_F(NestedLoopInputsTest, EachInputIsHandledInsideEachNestedLoop) {
    const std::string boundary = "XyZ";
    // Not const, since the MIDI row is added further down only when a JACK server could be
    // started.
    std::vector<Input> inputs = {
        {"panel post",
         [](NestedLoopInputsTest& t) { t.Post("application/x-www-form-urlencoded", "%2Fpost=1"); },
         [](NestedLoopInputsTest& t) { return t.Answered() && !t.listener.messages.empty(); }},
        {"panel upload",
         [&](NestedLoopInputsTest& t) {
             t.Post("multipart/form-data; boundary=" + boundary,
                    "--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"/upload\"; "
                        "filename=\"up.obm\"\r\n\r\n<x/>\r\n--" +
                        boundary + "--\r\n");
         },
         [](NestedLoopInputsTest& t) {
             // The answer alone would not show that the upload was stored, so the file must be
             // readable as well.
             return t.Answered() && access(t.root.File("Upload/up.obm").c_str(), R_OK) == 0;
         }},
        {"OSC",
         [](NestedLoopInputsTest& t) { (void)t.udp.SendTo(uint16_t(t.osc.LocalPort()), OscMessage("/osc")); },
         [](NestedLoopInputsTest& t) { return !t.listener.messages.empty(); }},
        {"file watch", [](NestedLoopInputsTest& t) { t.watched.Write("new.txt", "x"); },
         [](NestedLoopInputsTest& t) { return t.folderChanged; }},
        // Through the multiplexer: the second receiver is a client of the first one's stream.
        {"DMX (Art-Net, multiplexed)", [](NestedLoopInputsTest& t) { (void)t.udp.SendTo(6454, ArtDmx()); },
         [](NestedLoopInputsTest& t) {
             // Sent again on each tick until a frame arrives, as a datagram sent too early is
             // simply lost.
             if (t.dmxFrames == 0) (void)t.udp.SendTo(6454, ArtDmx());  // a new client may not listen yet
             return t.dmxFrames > 0;
         }},
        {"loop timer", [](NestedLoopInputsTest& t) { t.timer->Start(1); },
         [](NestedLoopInputsTest& t) { return t.timerOwner.Count(LAsyncTimer_Expire) > 0; }},
    };
    // Declared before the sender and the MIDI client, so that the server outlives both. The
    // preferences and the hub likewise outlive the input manager that refers to them.
    testsupport::JackServer jack;
    CAppPrefs prefs;
    CCtlInHub hub;
    std::unique_ptr<testsupport::JackMidiSender> sender;
    std::unique_ptr<CMidiClient> midiClient;
    std::unique_ptr<CMidiInManager> midiIn;
    int midiOut = -1;
    if (jack.Problem().empty()) {
        sender = std::make_unique<testsupport::JackMidiSender>(
            testsupport::JackServer::ClientName("nested-sender"));
        midiOut = sender->AddPort("out");
        std::unique_ptr<plat::JackMidiSystem> system =
            plat::JackMidiSystem::Open(testsupport::JackServer::ClientName("orbilume-nested"));
        ASSERT_TRUE(sender->Ok() && midiOut >= 0 && system);
        midiClient = std::make_unique<CMidiClient>("orbilume", std::move(system));
        CRecord* root = prefs.Root();
        midiIn = std::make_unique<CMidiInManager>(
            midiClient.get(), CRecordRef(&root->Slot(CAppPrefs::kPrefMidiTable).record),
            CRecordRef(&root->Slot(CAppPrefs::kPrefMidiIn).record), &hub, &CCtlInHub::MidiProc);
        // The sender's port appears in the table only after the loop has run for a while; row 0
        // can't be switched on before it exists.
        ASSERT_TRUE(main.RunUntil([&] { return midiIn->Table().RowCount() > 0; }));
        midiIn->Table().SetUse(0, true);
        inputs.push_back({"MIDI (JACK, the MIDI thread into the control hub)",
                          [&](NestedLoopInputsTest&) {
                              // The hub keeps its note state between passes, so without the reset
                              // the note from an earlier loop would count as handled at once.
                              hub.ResetMidi();
                              (void)sender->Send(midiOut, {{0x90, 0x3C, 0x64}});
                          },
                          [&](NestedLoopInputsTest&) { return (hub.MidiNote(0, 0x3C) & 0x80) != 0; }});
    } else {
        // The other rows still run without JACK; the reason is recorded and printed so that the
        // gap shows in the results.
        RecordProperty("midi", "not run: " + jack.Problem());
        std::printf("MIDI row not run: %s\n", jack.Problem().c_str());
    }
    const Loop loops[] = {
        {"modal window",
         [](NestedLoopInputsTest& t) {
             (void)plat::Application::Shared()->RunModalForWindow(t.window.get());
         },
         [](NestedLoopInputsTest&) { plat::Application::Shared()->StopModal(); }},
        {"pop-up menu",
         [](NestedLoopInputsTest& t) {
             (void)t.menu->PopUp(nullptr, {150, 150}, nullptr);
         },
         [](NestedLoopInputsTest& t) {
             // An Escape key press closes the menu; it is addressed to no window, unlike the one
             // that ends the drag.
             t.screens.Backend().Inject(HeadlessBackend::KeyEvent(EventType::kKeyDown, nullptr, "\x1b", 53));
         }},
        {"drag",
         [](NestedLoopInputsTest& t) {
             // May live on the stack because DragImage returns only when the drag is over.
             Source source;
             const plat::Event down =
                 HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, t.window.get(), {20, 20});
             // Queued before the drag starts, so its loop finds a movement of 10 points from the
             // mouse-down waiting for it.
             t.screens.Backend().Inject(
                 HeadlessBackend::MouseEvent(EventType::kLeftMouseDragged, t.window.get(), {30, 20}));
             (void)t.content->DragImage(nullptr, {0, 0}, {0, 0}, down, plat::Pasteboard::Drag(), &source,
                                        true);
         },
         [](NestedLoopInputsTest& t) {
             t.screens.Backend().Inject(
                 HeadlessBackend::KeyEvent(EventType::kKeyDown, t.window.get(), "\x1b", 53));
         }},
    };
    plat::FolderWatch folderWatch({watched.Path()});
    ASSERT_GE(folderWatch.Fd(), 0);
    // The callback is a lambda without captures and gets a single pointer, so both addresses
    // travel in this struct, which must live until the source is invalidated.
    struct WatchInfo {
        plat::FolderWatch* watch;
        bool* changed;
    } info{&folderWatch, &folderChanged};
    plat::Ref<plat::FdSource> watchSource = plat::FdSource::Create(
        folderWatch.Fd(), plat::FdSource::kReadable,
        [](plat::FdSource*, int, uint32_t, void* i) {
            auto* w = static_cast<WatchInfo*>(i);
            // Only ever sets the flag; each pass clears it beforehand.
            if (w->watch->TakeChanges()) *w->changed = true;
        },
        &info);
    // The common modes matter: a source added to the default mode alone would stay silent while a
    // nested loop runs in its own mode.
    ASSERT_TRUE(plat::RunLoop::Main()->AddFdSource(watchSource.get(), plat::kRunLoopCommonModes));
    timer = std::make_unique<LAsyncTimer>(&timerOwner, main.Loop());
    LHandler dmxRoot{nullptr};
    CUdpMuxLink::Config mux;
    // Created inside the watched folder after the watch began, so it can itself count as a change;
    // each pass therefore takes pending changes before it starts.
    mux.folder = watched.Path() + "/mux";
    ASSERT_EQ(mkdir(mux.folder.c_str(), 0700), 0);
    CArtNetIn serving(&dmxRoot, main.Loop(), nullptr, nullptr, mux);
    CArtNetIn dmxClient(
        &dmxRoot, main.Loop(), &dmxFrames,
        [](void* frames, const CNetAddress&, uint32_t, const uint8_t*) { ++*static_cast<int*>(frames); },
        mux);
    // The order decides the roles: the first to start serves the shared stream and the second
    // joins it as a client. Only the client counts frames, so a count shows that the data went
    // through the multiplexer.
    ASSERT_TRUE(serving.Start());
    ASSERT_TRUE(dmxClient.Start());
    ASSERT_TRUE(main.RunUntil([&] { return serving.Link().IsServing() && dmxClient.IsConnected(); }));

    for (const Loop& l : loops) {
        for (const Input& in : inputs) {
            SCOPED_TRACE(std::string(in.name) + " in a " + l.name);
            // The handled checks look at collected state, so whatever an earlier pass left behind
            // would make this one succeed without its input. Dropping the client also marks which
            // rows posted, for the answer check below.
            listener.messages.clear();
            answer.clear();
            client.reset();
            folderChanged = false;
            dmxFrames = 0;
            timerOwner.ids.clear();
            (void)unlink(root.File("Upload/up.obm").c_str());
            (void)unlink(watched.File("new.txt").c_str());
            (void)folderWatch.TakeChanges();
            input = &in;
            loop = &l;
            sent = ended = handledInside = false;
            // Fires at once and then every 2 ms. It is both the sender and what ends the loop, so
            // it has to run in the common modes too.
            plat::Ref<plat::RunLoopTimer> watcher =
                plat::RunLoopTimer::Create(plat::ClockNow(), 0.002, &Watch, this);
            ASSERT_TRUE(plat::RunLoop::Main()->AddTimer(watcher.get(), plat::kRunLoopCommonModes));
            {
                // Keeps a loop that never ends from hanging the whole test; having fired counts as
                // a failure.
                testsupport::NestedLoopGuard guard(10);
                l.run(*this);
                EXPECT_FALSE(guard.Fired()) << "the loop did not end";
            }
            // Stopped before the next pass, or this timer would go on ticking with the next input
            // and loop.
            watcher->Invalidate();
            // Tells a loop ended by its input from one that returned by itself or was stopped by
            // the guard.
            EXPECT_TRUE(handledInside);
            if (client) {
                // rfind from position 0 is a test for the beginning of the string: the answer must
                // start with this status line.
                EXPECT_EQ(answer.rfind("HTTP/1.1 204 No Content.", 0), 0u) << answer;
            }
            // An Escape that the finished loop didn't consume would otherwise end the next one
            // early.
            plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        }
    }
    // Detached while the watch and the struct it points to still exist, since the main run loop
    // keeps running below.
    watchSource->Invalidate();
    // The servers serve on.
    testsupport::LoopbackClient after(uint16_t(server.Port()));
    after.Send("GET /known HTTP/1.0\r\n\r\n");
    std::string got;
    ASSERT_TRUE(
        main.RunUntil([&] { return (got += after.ReadNow()).find("hello") != std::string::npos; }, 10));
}

}  // namespace
