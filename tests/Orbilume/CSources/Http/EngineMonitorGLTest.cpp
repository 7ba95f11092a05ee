// "/.monitor" against a real mix engine rendering off screen, checked with curl and pngcheck.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/App/EngineMonitorSource.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/PNGDecoder.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/FormTestDocuments.h"
#include "tests/support/fakes/OscRecorder.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/QcTestSupport.h"
#include "tests/support/loops/NetTestLoop.h"

using composertest::GraphBuilder;
using namespace qctest;

namespace {

using T = CDocModelTypes;
// The 2:1 shape matters: at a width of 48 the picture must be 48 * 32 / 64 = 24 high, which no
// 16:9 picture of that width is.
constexpr int kW = 64, kH = 32;

// The shell's exit status carries the answer: "command -v" ends with 0 when it finds the program,
// and its output is thrown away.
bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test body
// itself. The argument has to be a string literal, as it is joined to the message at compile time.
#define NEED(program) \
    if (!HaveProgram(program)) GTEST_SKIP() << program " is not installed"

// A panel whose monitor is an engine drawing one solid layer into a 64 x 32 window stand-in; frames
// are rendered on the main thread while a client waits.
class EngineMonitorTest : public QcGLTest {
protected:
    void SetUp() override {
        QcGLTest::SetUp();
        const GraphBuilder solid = composertest::SolidColorGraph();
        // The layer below names solid.qtz without a folder, so the composition is written to the
        // same folder that the document path points into.
        ASSERT_TRUE(plat::WritePropertyListFile(dir.File("solid.qtz"), solid.PropertyList(),
                                                plat::PropertyListFormat::Xml));
        doc = std::make_unique<CDocModelHolder>();
        doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
        CRecordRef mix = doc->Mix();
        // A negative index means that no layer was added; it has to be ruled out before the cast
        // to unsigned below.
        const int32_t n = UDocUnits::AddCompositionLayer(mix, nullptr, 99, LString("solid.qtz"));
        ASSERT_GE(n, 0);
        CRecord* unit = mix->GetElement(T::kMixsLayers, static_cast<uint32_t>(n))->GetSubRecord(T::kLayrUnit);
        ASSERT_TRUE(
            UDocUnits::SetUnitInput(mix, nullptr, unit, LString("Color"), LString("rgba(0,0.5,1,1)"), false));

        // Held by a raw pointer and given back with Release in TearDown, not deleted.
        window = new COpenGLFBOTarget(kW, kH, nullptr);
        {
            // The framebuffer binding and viewport are state of the window's context, so that
            // context has to be current while they are set. The block ends the scope before the
            // engine is built.
            COpenGLScope_Cca scope(window->context());
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, window->fbo());
            glViewport(0, 0, kW, kH);
        }
        engine = std::make_unique<CMixEngine>(doc.get(), &prefs);
        engine->SetOutputSize(kW, kH);
        engine->LoadLayers();
        source = std::make_unique<EngineMonitorSource>(engine.get());

        FormServerSettings settings;
        settings.root = root.Path();
        // The width the monitor pictures are expected to have; the height follows from the shape
        // of the picture.
        settings.monsz = 48;
        server = std::make_unique<CFormServer>(main.Loop(), &listener, &documents, settings, nullptr);
        server->SetFragments(formtest::Fragments());
        server->SetMonitorSource(source.get());
        // Port 0 lets the system choose a free port, so the address can be put together only after
        // listening.
        ASSERT_EQ(server->Listen(0, nettest::kLoopback), 0);
        base = "http://127.0.0.1:" + std::to_string(server->Port());
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the server was given a pointer to the source,
        // the source one to the engine, and the engine one to the document.
        server.reset();
        source.reset();
        engine.reset();
        doc.reset();
        // Still null when an ASSERT ended SetUp early, since TearDown runs even then.
        if (window) window->Release();
        QcGLTest::TearDown();
    }

    // Runs the command while the main loop turns, rendering a frame each turn when asked to.
    std::string Serve(const std::string& command, bool render) {
        std::atomic<bool> done{false};
        std::string out;
        // The command blocks until the client has its answer, and that answer comes from the loop
        // turning on this thread, so the command needs a thread of its own.
        std::thread t([&] {
            out = testsupport::CommandOutput(command);
            done = true;
        });
        // EXPECT and not ASSERT: returning here would destroy a thread that is not yet joined,
        // which ends the process. The limit of 20 is longer than the 10 s that curl allows itself.
        EXPECT_TRUE(main.RunUntil(
            [&] {
                // A test may have ended the engine already, so it is checked on each turn.
                if (render && engine) {
                    engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{});
                    ++frames;
                }
                return done.load();
            },
            20));
        // The thread writes to the local string, so it must be finished before that string is
        // returned.
        t.join();
        return out;
    }

    nettest::MainLoop main;
    testsupport::TempDir dir;
    // The server's root, also used for the pictures curl saves; the show and its composition lie
    // in the other folder.
    testsupport::TempDir root;
    osctest::OscRecorder listener;
    formtest::Documents documents;
    CAppPrefs prefs;
    std::unique_ptr<CDocModelHolder> doc;
    std::unique_ptr<CMixEngine> engine;
    std::unique_ptr<EngineMonitorSource> source;
    std::unique_ptr<CFormServer> server;
    COpenGLFBOTarget* window = nullptr;
    std::string base;
    int frames = 0;
};

TEST_F(EngineMonitorTest, MonitorShowsTheRenderedColourScaledToTheSetting) {
    NEED("curl");
    NEED("pngcheck");
    const std::string file = root.File("m.png");
    // curl writes the headers to standard output and the body to the file, so the returned text is
    // the response head alone.
    const std::string head =
        Serve("curl -s -D - --noproxy '*' --max-time 10 -o '" + file + "' " + base + "/.monitor", true);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_GT(frames, 0);
    // The exit status is echoed into the text because the output is what gets looked at here.
    const std::string check = testsupport::CommandOutput("pngcheck '" + file + "' 2>&1; echo rc=$?");
    EXPECT_NE(check.find("48x24"), std::string::npos) << check;
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::Ref<plat::BitmapImage> image = plat::PNGDecoder::Decode(bytes.data(), bytes.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Width(), 48);
    ASSERT_EQ(image->Height(), 24);
    // First, middle and last pixel of the 48 x 24 picture. The layer's 0, 0.5, 1 with alpha 1
    // become 00, 80, FF with alpha FF in front; the 3 leaves room for rounding.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{24, 12}, std::pair{47, 23}})
        EXPECT_TRUE(PixelNear(image->PixelAt(x, y), 0xFF0080FF, 3))
            << x << "," << y << " " << std::hex << image->PixelAt(x, y);
    // One request counts as one capture, however many frames were drawn while it waited.
    EXPECT_EQ(server->Monitor().Captures(), 1u);
}

TEST_F(EngineMonitorTest, NothingRenderingOrTheEngineEndedAnswers503) {
    NEED("curl");
    // No frame comes: the 2 s limit answers.
    const std::string idle =
        Serve("curl -s -D - -o /dev/null --noproxy '*' --max-time 10 " + base + "/.monitor", false);
    EXPECT_EQ(idle.rfind("HTTP/1.1 503", 0), 0u) << idle;
    // The engine ends while a capture waits: the wait fails at once; later requests too.
    std::atomic<bool> done{false};
    std::string out;
    std::thread t([&] {
        out = testsupport::CommandOutput("curl -s -D - -o /dev/null --noproxy '*' --max-time 10 " + base +
                                         "/.monitor");
        done = true;
    });
    // The idle request above was the first capture, so a count of 2 means that this one has
    // reached the monitor. Ending the engine sooner would test a request that arrives afterwards,
    // which is the case further down.
    EXPECT_TRUE(main.RunUntil([&] { return server->Monitor().Captures() == 2; }, 30));
    engine.reset();
    EXPECT_TRUE(source->EngineEnded());
    EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, 5));  // curl itself gives up at 10 s
    t.join();
    EXPECT_EQ(out.rfind("HTTP/1.1 503", 0), 0u) << out;
    // The source is still set though its engine is gone, and that gives 503, not the fixed picture
    // of a panel without a source.
    const std::string after =
        Serve("curl -s -D - -o /dev/null --noproxy '*' --max-time 10 " + base + "/.monitor", false);
    EXPECT_EQ(after.rfind("HTTP/1.1 503", 0), 0u) << after;
}

// Without an engine the panel shows the fixed picture.
TEST_F(EngineMonitorTest, NoEngineFallsBackToTheFixedPicture) {
    NEED("curl");
    NEED("pngcheck");
    server->SetMonitorSource(nullptr);
    const std::string file = root.File("f.png");
    const std::string head =
        Serve("curl -s -D - --noproxy '*' --max-time 10 -o '" + file + "' " + base + "/.monitor", false);
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    const std::string check = testsupport::CommandOutput("pngcheck '" + file + "' 2>&1; echo rc=$?");
    // Still 48 wide as the setting asks, but 27 high, where the engine's 64 x 32 output would give
    // 24.
    EXPECT_NE(check.find("48x27"), std::string::npos) << check;
}

}  // namespace
