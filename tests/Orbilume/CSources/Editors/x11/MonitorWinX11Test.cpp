/*
 * Drives a real monitor window through one long test and checks the pixels on the X screen as well
 * as what the objects report. The fixture writes a one-shader composition into a temporary folder
 * and adds it twice, in different colours, to a document whose path lies in that folder. Document
 * and preferences feed the engine, and the engine feeds the window. Each stage turns events and
 * timers until the output size, view bounds, counters or centre pixel reach the expected value.
 * Objects are built from document to window and taken down in the opposite order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Editors/CMonitorWin.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/COutRenderWin.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/x11/X11Backend.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/loops/DueTimers.h"
#include "tests/support/x11/X11GLFrameworkTest.h"

// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/ui/WindowShot.h"
// clang-format on

namespace {

using testsupport::Near;
using testsupport::ScreenPixel;

using composertest::GraphBuilder;
using plat::Dictionary;
using plat::Value;

struct Root : LHandler {};

// A monitor window on a private Xvfb with GL window surfaces (llvmpipe), over an engine whose
// document mixes two solid-colour layers. The EGL display stays on its server for the process, so
// the whole story is one test.
class MonitorWinX11Test : public X11GLFrameworkTest {
protected:
    void SetUp() override { StartGLSession(&root); }
    // The window holds the engine it was given, and the engine was built on the document and
    // preferences, so users go before what they use. Resetting here puts this ahead of the base
    // class's teardown; left to the destructors, it would come after. If the test stopped before
    // making a window, the delete acts on null and does nothing.
    void TearDown() override {
        delete monitor;
        engine.reset();
        doc.reset();
        prefs.reset();
        X11GLFrameworkTest::TearDown();
    }

    // The name "color" must agree in three places: the shader's uniform, the port described in the
    // dictionary and the node port that is published. The outside name is "Color" with a capital,
    // which is the key AddLayer sets.
    void WriteSolid() {
        Dictionary u;
        u.Set(plat::kPublishedPortKey, Value("color"));
        u.Set(plat::kPortAttributeType, Value("color"));
        u.Set(plat::kPortAttributeDefault, Value(plat::Color{1, 1, 1, 1}));
        plat::ValueArray uniforms;
        uniforms.push_back(Value(std::move(u)));
        Dictionary state;
        state.Set(plat::kShaderStateFragment,
                  Value("uniform vec4 color; void main() { gl_FragColor = color; }"));
        state.Set(plat::kShaderStateUniforms, Value(std::move(uniforms)));
        GraphBuilder g;
        g.Node("g", plat::kNodeClassGLSL, state);
        g.PublishInput("Color", "g", "color");
        ASSERT_TRUE(plat::WritePropertyListFile(dir.File("solid.qtz"), g.PropertyList(),
                                                plat::PropertyListFormat::Xml));
    }

    // The ASSERT macros need a void function, and a failure returns from this helper alone. The
    // test's later check for two layers catches a layer that was not added.
    void AddLayer(const char* color, const char* mode) {
        CRecordRef mix = doc->Mix();
        // The test adds two layers at most, so 99 lies past the end of the list. The layer's real
        // index is the returned n, which must be checked for a negative value before the cast to
        // unsigned below.
        const int32_t n = UDocUnits::AddCompositionLayer(mix, nullptr, 99, LString("solid.qtz"));
        ASSERT_GE(n, 0);
        CRecord* unit = mix->GetElement(CDocModelTypes::kMixsLayers, uint32_t(n))
                            ->GetSubRecord(CDocModelTypes::kLayrUnit);
        for (auto [key, value] :
             {std::pair{"Color", color}, {"_oblayer_MixFunc", mode}, {"_oblayer_Blend", "1"}})
            ASSERT_TRUE(UDocUnits::SetUnitInput(mix, nullptr, unit, LString(key), LString(value), false));
    }

    // The view's centre on the screen.
    uint32_t CentrePixel() {
        // ScreenPixel reads the screen, so the view's offset is added to the content's position,
        // then half the view's size. A 320 by 240 view is sampled 160 right of and 120 below its
        // corner. Both rectangles are read afresh because the test resizes the window.
        const CLRect content = monitor->ContentRect();
        const CLRect view = monitor->ViewBounds();
        return ScreenPixel(backend->XDisplay(), content.left + view.left + view.Width() / 2,
                           content.top + view.top + view.Height() / 2);
    }
    std::pair<uint32_t, uint32_t> OutputSize() const {
        uint32_t w = 0, h = 0;
        engine->FullOutputSize(w, h);
        return {w, h};
    }

    // Declared first so that it is destroyed last: the session and the window are both given its
    // address.
    Root root;
    testsupport::TempDir dir;
    std::unique_ptr<CAppPrefs> prefs;
    std::unique_ptr<CDocModelHolder> doc;
    std::unique_ptr<CMixEngine> engine;
    CMonitorWin* monitor = nullptr;
};

TEST_F(MonitorWinX11Test, ShowsTheMixFollowsResizesAndRestartsAfterHiding) {
    MQcRenderer_::SetInternalFolder(std::string(SHARED_SUPPORT_DIR) + "/privatecompo");

    WriteSolid();
    prefs = std::make_unique<CAppPrefs>();
    doc = std::make_unique<CDocModelHolder>();
    doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
    // Red is 0.25 in both layers so that the mix mode shows. Added, it makes 0.5, about 0x80; one
    // layer alone, or the larger of the two, would leave 0.25, about 0x40, far outside the
    // tolerance of 3.
    AddLayer("rgba(0.25,0,0,1)", "max");
    AddLayer("rgba(0.25,0.5,0,1)", "add");
    engine = std::make_unique<CMixEngine>(doc.get(), prefs.get());
    engine->LoadLayers();
    ASSERT_EQ(engine->LayerCount(), 2u);

    monitor = new CMonitorWin(&root, engine.get(), false);
    monitor->SetViewSize(320, 240);
    monitor->ShowWindow();
    COutRenderWin* out = monitor->RenderWin();
    ASSERT_TRUE(out->Context()->valid());
    EXPECT_TRUE(testsupport::SendEventsAndTimersUntil(
        10, [&] { return OutputSize() == std::make_pair(320u, 240u); }));
    // The two layers added: (0.5, 0.5, 0).
    EXPECT_TRUE(testsupport::SendEventsAndTimersUntil(10, [&] { return Near(CentrePixel(), 0x808000, 3); }))
        << std::hex << CentrePixel();

    // A resize reaches the engine once the debounce has run.
    monitor->SetViewSize(400, 300);
    // Checked before any event or timer runs, so the old size must still stand. Turning the loop
    // ahead of this line could let the debounce finish and lose the point of the check.
    EXPECT_EQ(OutputSize(), std::make_pair(320u, 240u));
    EXPECT_TRUE(testsupport::SendEventsAndTimersUntil(
        10, [&] { return OutputSize() == std::make_pair(400u, 300u); }));
    EXPECT_EQ(monitor->ViewBounds(), (CLRect{0, 0, 400, 300}));
    EXPECT_TRUE(testsupport::SendEventsAndTimersUntil(10, [&] { return Near(CentrePixel(), 0x808000, 3); }))
        << std::hex << CentrePixel();

    // Resized by hand from outside (the window manager's way): the output follows the view.
    {
        // The request comes from another X client, so the new size has to arrive through window
        // events instead of SetViewSize.
        Xdotool("windowsize %W 360 280", monitor->Window()->NativeWindow());
        EXPECT_TRUE(
            testsupport::SendEventsAndTimersUntil(10, [&] { return monitor->ViewBounds().Width() == 360; }));
        // Read after the width has changed. The output is compared with the view's own measured
        // size, so the test assumes nothing about its height.
        const CLRect view = monitor->ViewBounds();
        EXPECT_TRUE(testsupport::SendEventsAndTimersUntil(
            10,
            [&] { return OutputSize() == std::make_pair(uint32_t(view.Width()), uint32_t(view.Height())); }))
            << view.Width() << "x" << view.Height();
        EXPECT_TRUE(
            testsupport::SendEventsAndTimersUntil(10, [&] { return Near(CentrePixel(), 0x808000, 3); }))
            << std::hex << CentrePixel();
    }

    // Hidden, the loop stops; shown again, it restarts and the mix is back (its first frame drawn
    // and presented by the next step; a still mix may rest after that).
    const uint32_t starts = out->StartCount();
    monitor->HideWindow();
    EXPECT_TRUE(testsupport::SendEventsAndTimersUntil(10, [&] { return !out->IsRunning(); }));
    // Taken once the loop has stopped; read earlier, a last frame still being drawn could raise
    // the count and fail the comparison below.
    const uint32_t frames = out->FrameCount();
    // The condition is never true, so this turns the loop for the full 0.2 seconds and gives a
    // timer left running the chance to draw.
    testsupport::SendEventsAndTimersUntil(0.2, [] { return false; });
    EXPECT_EQ(out->FrameCount(), frames);
    monitor->ShowWindow();
    // Exactly one more start is expected, so restarting twice for one show would fail here too.
    EXPECT_TRUE(testsupport::SendEventsAndTimersUntil(
        10, [&] { return out->StartCount() == starts + 1 && out->FrameCount() >= frames + 2; }));
    EXPECT_TRUE(testsupport::SendEventsAndTimersUntil(10, [&] { return Near(CentrePixel(), 0x808000, 3); }))
        << std::hex << CentrePixel();
}

}  // namespace
