#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/Container/CBytes.h"
#include "Common/OpenGL/CGLTexTarget.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/CUndoQueue.h"
#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreData/LHandler.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/MixFunctions.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CMediaUnit.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Engine/CUnitPortList.h"
#include "Orbilume/CSources/Engine/UClipName.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/GL/GLBindingScope.h"
#include "Platform/GL/GLObjectCounts.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/gl/EngineRenderThread.h"
#include "tests/support/gl/FrameOutputProbe.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/QcTestSupport.h"
#include "tests/support/loops/PollUntil.h"

using composertest::GraphBuilder;
using plat::Dictionary;
using plat::Value;
using namespace qctest;

namespace {

using T = CDocModelTypes;

constexpr int kW = 64, kH = 32;

Value Uniform(const char* key, const char* type, Value def = Value()) {
    Dictionary u;
    u.Set(plat::kPublishedPortKey, Value(key));
    u.Set(plat::kPortAttributeType, Value(type));
    if (!def.IsNull()) u.Set(plat::kPortAttributeDefault, def);
    return Value(std::move(u));
}

GraphBuilder Glsl(const std::string& fragment, plat::ValueArray uniforms) {
    Dictionary state;
    state.Set(plat::kShaderStateFragment, Value(fragment));
    state.Set(plat::kShaderStateUniforms, Value(std::move(uniforms)));
    GraphBuilder g;
    g.Node("g", plat::kNodeClassGLSL, state);
    return g;
}

std::string WriteXml(const CDocModelHolder& holder) {
    CBytes bytes;
    {
        CMemStream stream(bytes);
        holder.WriteXml(stream);
    }
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

bool ReadXml(CDocModelHolder& holder, std::string xml) {
    CMemStream stream(xml.data(), static_cast<uint32_t>(xml.size()));
    return holder.ReadXml(stream);
}

uint32_t Rgb(uint32_t argb) {
    return argb | 0xFF000000u;
}

// A 16 x 16 target the engine draws captures into, read at its middle.
class CaptureMonitor {
public:
    CaptureMonitor() {
        COpenGLScope_Cca scope(fTarget->context());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fTarget->fbo());
        glViewport(0, 0, 16, 16);
    }
    ~CaptureMonitor() { fTarget->Release(); }
    CaptureMonitor(const CaptureMonitor&) = delete;
    CaptureMonitor& operator=(const CaptureMonitor&) = delete;
    COpenGLContext_Cca& Context() { return fTarget->context(); }
    uint32_t Pixel() {
        COpenGLScope_Cca scope(fTarget->context());
        glFinish();
        return Rgb(BoundPixel(8, 8));
    }

private:
    COpenGLFBOTarget* fTarget = new COpenGLFBOTarget(16, 16, nullptr);
};

uint32_t gClock = 100000;
uint32_t FixedClock() {
    return gClock;
}

// An engine over a document of compositions in a temporary folder, rendering into a 64 × 32
// window stand-in (a target whose framebuffer stays bound in its context).
class MixEngineTest : public QcGLTest {
protected:
    void SetUp() override {
        QcGLTest::SetUp();
        doc = std::make_unique<CDocModelHolder>();
        doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
        GraphBuilder solid = Glsl("uniform vec4 color; void main() { gl_FragColor = color; }",
                                  {Uniform("color", "color", Value(plat::Color{1, 1, 1, 1}))});
        solid.PublishInput("Color", "g", "color");
        Write("solid.qtz", solid);
        GraphBuilder clock = Glsl(
            "uniform float time; void main() { gl_FragColor = vec4(clamp((time - 1.0) * 10.0, 0.0, 1.0), "
            "0.0, 0.0, 1.0); }",
            {});
        Write("clock.qtz", clock);
        // A layer that draws its image input stretched over the target.
        GraphBuilder show = Glsl(
            "uniform sampler2D image; uniform vec2 resolution;"
            "void main() { gl_FragColor = texture2D(image, gl_FragCoord.xy / resolution); }",
            {Uniform("image", "image")});
        show.PublishInput("Image", "g", "image");
        Write("show.qtz", show);
        window = new COpenGLFBOTarget(kW, kH, nullptr);
        COpenGLScope_Cca scope(window->context());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, window->fbo());
        glViewport(0, 0, kW, kH);
        gClock = 100000;
    }
    void TearDown() override {
        engine.reset();
        doc.reset();
        window->Release();
        QcGLTest::TearDown();
    }

    void Write(const char* name, const GraphBuilder& g) {
        ASSERT_TRUE(
            plat::WritePropertyListFile(dir.File(name), g.PropertyList(), plat::PropertyListFormat::Xml));
    }
    // "tap.qtz": a filter that offers its "Color" on the layer's tap; "showf.qtz": a filter that
    // shows its "Image" input.
    void WriteTapFilters() {
        Dictionary fill;
        GraphBuilder tap;
        tap.Node("c", plat::kNodeClassColorFill, fill)
            .PublishInput("Color", "c", "color")
            .PublishOutput("obprivate_Tap", "c", "image");
        Write("tap.qtz", tap);
        Dictionary state;
        state.Set(plat::kShaderStateFragment,
                  Value("uniform sampler2D src; uniform sampler2D image; uniform vec2 resolution;"
                        "void main() { gl_FragColor = texture2D(image, gl_FragCoord.xy / resolution); }"));
        state.Set(plat::kShaderStateUniforms,
                  Value(plat::ValueArray{Uniform("src", "image"), Uniform("image", "image")}));
        GraphBuilder show;
        show.Node("f", plat::kNodeClassImageShader, state)
            .PublishInput(plat::kProtocolInputImage, "f", "src")
            .PublishInput("Image", "f", "image")
            .PublishOutput(plat::kProtocolOutputImage, "f", "image");
        Write("showf.qtz", show);
    }
    // "half.qtz": a filter that scales red by P (0.5) and lifts blue to 1 - P.
    void WriteHalfFilter() {
        GraphBuilder g;
        Dictionary state;
        state.Set(plat::kShaderStateFragment,
                  Value("uniform sampler2D image; uniform float p; uniform vec2 resolution;"
                        "void main() { vec4 c = texture2D(image, gl_FragCoord.xy / resolution);"
                        " gl_FragColor = vec4(c.r * p, c.g, max(c.b, 1.0 - p), c.a); }"));
        Dictionary pu;
        pu.Set(plat::kPublishedPortKey, Value("p"));
        pu.Set(plat::kPortAttributeType, Value("number"));
        pu.Set(plat::kPortAttributeDefault, Value(0.5));
        state.Set(plat::kShaderStateUniforms, Value(plat::ValueArray{Uniform("image", "image"), Value(pu)}));
        g.Node("f", plat::kNodeClassImageShader, state)
            .PublishInput(plat::kProtocolInputImage, "f", "image")
            .PublishInput("P", "f", "p")
            .PublishOutput(plat::kProtocolOutputImage, "f", "image");
        Write("half.qtz", g);
    }

    CRecordRef Mix() { return doc->Mix(); }
    CRecord* LayerRecord(uint32_t n) { return Mix()->GetElement(T::kMixsLayers, n); }
    CRecord* LayerUnit(uint32_t n) { return LayerRecord(n)->GetSubRecord(T::kLayrUnit); }
    void SetInput(CRecord* unit, const char* key, const char* value) {
        const bool image = std::string(key) == "Image";
        ASSERT_TRUE(UDocUnits::SetUnitInput(Mix(), nullptr, unit, LString(key), LString(value), image));
    }
    CRecord* AddLayer(const char* path, const char* color = nullptr, const char* mode = "max",
                      const char* blend = "1") {
        const int32_t n = UDocUnits::AddCompositionLayer(Mix(), nullptr, 99, LString(path));
        EXPECT_GE(n, 0);
        CRecord* unit = LayerUnit(static_cast<uint32_t>(n));
        if (color) SetInput(unit, "Color", color);
        SetInput(unit, "_oblayer_MixFunc", mode);
        SetInput(unit, "_oblayer_Blend", blend);
        return unit;
    }

    // The engine over the document as read back from its XML.
    void StartFromXml() {
        const std::string xml = WriteXml(*doc);
        auto back = std::make_unique<CDocModelHolder>();
        back->SetDocumentPath(doc->DocumentPath());
        ASSERT_TRUE(ReadXml(*back, xml));
        doc = std::move(back);
        Start();
    }
    void Start() {
        engine = std::make_unique<CMixEngine>(doc.get(), &prefs);
        engine->SetClock(&FixedClock);
        engine->SetOutputSize(kW, kH);
        engine->LoadLayers();
    }

    uint32_t Frame(int32_t x = kW / 2, int32_t y = kH / 2, int32_t lag = 0) {
        engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{lag});
        COpenGLScope_Cca scope(window->context());
        glFinish();
        return BoundPixel(x, y);
    }

    testsupport::TempDir dir;
    CAppPrefs prefs;
    std::unique_ptr<CDocModelHolder> doc;
    std::unique_ptr<CMixEngine> engine;
    COpenGLFBOTarget* window = nullptr;
};

TEST_F(MixEngineTest, BlendTableFromADocumentReadBack) {
    struct LayerSpec {
        const char* color;
        const char* mode;
        const char* blend;
    };
    struct Case {
        const char* name;
        std::vector<LayerSpec> layers;
        uint32_t expected;
    } cases[] = {
        {"add then sub: the first unblended",
         {{"rgba(1,0,0,1)", "add", "1"}, {"rgba(0.5,0,0,1)", "sub", "1"}},
         0xFF800000},
        {"a first sub layer is hidden",
         {{"rgba(0,1,0,1)", "sub", "1"}, {"rgba(1,0,0,1)", "add", "1"}},
         0xFFFF0000},
        {"rep at 0.5 over white",
         {{"rgba(1,1,1,1)", "max", "1"}, {"rgba(0,0,1,1)", "rep", "0.5"}},
         0xFF8080FF},
        {"max per component",
         {{"rgba(0.2,0.8,0,1)", "add", "1"}, {"rgba(0.6,0.4,0,1)", "max", "1"}},
         0xFF99CC00},
        {"add", {{"rgba(0.25,0,0,1)", "max", "1"}, {"rgba(0.25,0.5,0,1)", "add", "1"}}, 0xFF808000},
        {"opacity 0 hides", {{"rgba(1,0,0,1)", "max", "0"}, {"rgba(0,0,1,1)", "add", "1"}}, 0xFF0000FF},
        {"an unknown mode blends as max",
         {{"rgba(0.2,0.8,0,1)", "add", "1"}, {"rgba(0.6,0.4,0,1)", "xyz", "1"}},
         0xFF99CC00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        doc = std::make_unique<CDocModelHolder>();
        doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
        for (const LayerSpec& l : c.layers) AddLayer("solid.qtz", l.color, l.mode, l.blend);
        StartFromXml();
        ASSERT_EQ(engine->LayerCount(), c.layers.size());
        EXPECT_TRUE(PixelNear(Rgb(Frame()), c.expected, 3)) << std::hex << Frame();
    }
}

// Each mix function: its stored name survives a save and reads back as its number in the document
// and the engine; over another layer the engine blends with its equation and factors; as the only
// layer it is drawn or left out as its row says.
TEST_F(MixEngineTest, EachMixFunctionRoundTripsAndSetsItsBlending) {
    struct Blending {
        GLint equation = 0, source = 0, destination = 0;
    };
    auto fresh = [&] {
        engine.reset();
        doc = std::make_unique<CDocModelHolder>();
        doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
    };
    for (uint32_t i = 0; i < MixFunctions::kCount; ++i) {
        const MixFunctions::MixFunction& f = MixFunctions::kTable[i];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(UCtlAttr::MixFuncIndex(LString(f.name)), static_cast<int>(i));
        EXPECT_STREQ(UCtlAttr::MixFuncName(static_cast<int>(i)), f.name);

        fresh();
        AddLayer("solid.qtz", "rgba(0.5,0.5,0.5,1)", "max");
        AddLayer("solid.qtz", "rgba(0.25,0.25,0.25,1)", f.name);
        StartFromXml();
        const CRecord* stored =
            UDocModel::FindUnitInput(LayerUnit(1), LString(ReservedInputKeys::kLayerMixFunc));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetString(T::kInptValue), f.name);
        EXPECT_EQ(UDocModel::GetLayerMixFunc(LayerRecord(1)), static_cast<int>(i));
        ASSERT_EQ(engine->LayerCount(), 2u);
        EXPECT_EQ(engine->LayerAt(1)->MixFunc(), i);
        Blending seen;
        {
            testsupport::FrameOutputProbe watch;
            watch.onDrawn = [&](COpenGLContext_Cca&) {
                glGetIntegerv(GL_BLEND_EQUATION_RGB, &seen.equation);
                glGetIntegerv(GL_BLEND_SRC_RGB, &seen.source);
                glGetIntegerv(GL_BLEND_DST_RGB, &seen.destination);
            };
            watch.Connect(*engine, IFrameOutput::Need::kOnRequest);
            Frame();
        }
        EXPECT_EQ(static_cast<uint32_t>(seen.equation), f.equation);
        EXPECT_EQ(static_cast<uint32_t>(seen.source), f.sourceFactor);
        EXPECT_EQ(static_cast<uint32_t>(seen.destination), f.destinationFactor);

        fresh();
        AddLayer("solid.qtz", "rgba(1,0,0,1)", f.name);
        Start();
        const bool skipped = f.first == MixFunctions::FirstLayer::kSkip;
        EXPECT_TRUE(PixelNear(Rgb(Frame()), skipped ? 0xFF000000 : 0xFFFF0000, 3)) << std::hex << Frame();
    }
}

// The first layer drawn is drawn with its own function's blending over the cleared mix (a software
// driver then builds one draw for it and the layers above, not one more for blending switched off),
// and comes out as its source, half-transparent or not.
TEST_F(MixEngineTest, TheFirstLayerIsDrawnWithItsFunctionsBlendingAndComesOutAsItsSource) {
    for (const MixFunctions::MixFunction& f : MixFunctions::kTable) {
        if (f.first == MixFunctions::FirstLayer::kSkip) continue;
        SCOPED_TRACE(f.name);
        for (const char* colour : {"rgba(1,0.5,0,1)", "rgba(1,0.5,0,0.5)"}) {
            SCOPED_TRACE(colour);
            engine.reset();
            doc = std::make_unique<CDocModelHolder>();
            doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
            AddLayer("solid.qtz", colour, f.name);
            Start();
            {
                // Blending no function uses, so only the first layer's own can be seen below.
                COpenGLScope_Cca scope(window->context());
                glBlendEquation(GL_FUNC_SUBTRACT);
                glBlendFunc(GL_ZERO, GL_SRC_COLOR);
            }
            GLint equation = 0, source = 0, destination = 0;
            testsupport::FrameOutputProbe watch;
            watch.onDrawn = [&](COpenGLContext_Cca&) {
                glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
                glGetIntegerv(GL_BLEND_SRC_RGB, &source);
                glGetIntegerv(GL_BLEND_DST_RGB, &destination);
            };
            watch.Connect(*engine, IFrameOutput::Need::kOnRequest);
            const uint32_t pixel = Frame();
            EXPECT_EQ(static_cast<uint32_t>(equation), f.equation);
            EXPECT_EQ(static_cast<uint32_t>(source), f.sourceFactor);
            EXPECT_EQ(static_cast<uint32_t>(destination), f.destinationFactor);
            EXPECT_TRUE(PixelNear(Rgb(pixel), 0xFFFF8000, 3)) << std::hex << pixel;
        }
    }
}

TEST_F(MixEngineTest, LagShiftsLayerTimesAndResolutionDividesTheSize) {
    AddLayer("clock.qtz");
    Start();
    CLayer* layer = engine->LayerAt(0);
    ASSERT_NE(layer, nullptr);
    layer->SetStart(gClock - 1000);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF000000, 2));
    EXPECT_TRUE(PixelNear(Rgb(Frame(kW / 2, kH / 2, 40)), 0xFF660000, 3));  // 1.04 s: 0.4 red
    // A layer made after the frame's clock reading has time 0.
    layer->SetStart(gClock + 5000);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF000000, 2));
    // Resolution 2 at 1920 × 1080 renders layers at 480 × 270.
    CRecord* pref = prefs.Root();
    const uint8_t note = pref->Slot(CAppPrefs::kPrefRunTime53).u8;
    (void)CRecordRef(&pref).SetUInt(nullptr, CAppPrefs::kPrefResolution, 2);
    EXPECT_NE(pref->Slot(CAppPrefs::kPrefRunTime53).u8, note);  // observers hear of the new size
    engine->SetOutputSize(1920, 1080);
    EXPECT_EQ(pref->Slot(CAppPrefs::kPrefRunTime53).u8, note);
    uint32_t w = 0, h = 0;
    engine->RenderSize(w, h);
    EXPECT_EQ(w, 480u);
    EXPECT_EQ(h, 270u);
    (void)Frame();
    EXPECT_EQ(layer->renderer()->TargetWidth(), 480u);
    EXPECT_EQ(layer->renderer()->TargetHeight(), 270u);
    // Before any output size a frame is 1 × 1; absurd sizes are clamped.
    CMixEngine fresh(doc.get(), &prefs);
    fresh.RenderSize(w, h);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    fresh.SetOutputSize(0xFFFFFFFF, 0xFFFFFFFF);
    fresh.FullOutputSize(w, h);
    GLint max = 0;
    {
        COpenGLScope_Cca scope(window->context());
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    }
    EXPECT_EQ(w, static_cast<uint32_t>(max));
}

TEST_F(MixEngineTest, RecordEditsShowInTheNextFrame) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 2));
    // Insert a layer above with add.
    AddLayer("solid.qtz", "rgba(0,0,1,1)", "add");
    ASSERT_EQ(engine->LayerCount(), 2u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF00FF, 2));
    // A value.
    SetInput(LayerUnit(1), "Color", "rgba(0,1,0,1)");
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFFFF00, 2));
    // Move the add layer to the bottom: it is drawn first, unblended; red goes over it with max.
    CRecord* mix = Mix().Get();
    CRecordRef(&mix).MoveRecord(nullptr, T::kMixsLayers, 1, 0);
    EXPECT_EQ(engine->LayerAt(0)->id(), LayerUnit(0)->GetUInt(T::kUnitId));
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFFFF00, 2));
    // A blend at or below 0 is stored as "0"; fading in raises the scene counter.
    CLayer* top = engine->LayerAt(1);
    const uint32_t scene = top->sceneCounter();
    SetInput(LayerUnit(1), "_oblayer_Blend", "-0.5");
    EXPECT_EQ(top->Param("_oblayer_Blend")->Value(engine.get()), "0");
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF00FF00, 2));
    EXPECT_EQ(top->sceneCounter(), scene);
    SetInput(LayerUnit(1), "_oblayer_Blend", "1");
    EXPECT_EQ(top->sceneCounter(), scene + 1);
    engine->BumpSceneCounters();
    EXPECT_EQ(top->sceneCounter(), scene + 2);
    // Remove the bottom layer.
    UDocUnits::DeleteLayer(*doc, nullptr, 0);
    ASSERT_EQ(engine->LayerCount(), 1u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 2));
    // Events naming indexes outside the engine's lists are ignored.
    SRecordEvent bad{nullptr, Mix(), SRecordEvent::kRemoved, T::kMixsLayers, 7, -1};
    engine->OnRecordChange(bad);
    bad.kind = SRecordEvent::kMoved;
    bad.index2 = 9;
    engine->OnRecordChange(bad);
    EXPECT_EQ(engine->LayerCount(), 1u);
}

TEST_F(MixEngineTest, FiltersInsertedMovedAndRemovedThroughTheRecords) {
    WriteHalfFilter();
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 2));
    const uint32_t id = unit->GetUInt(T::kUnitId);
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, 0, LString("half.qtz")));
    ASSERT_EQ(engine->LayerAt(0)->ChainCount(), 1u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF800080, 3));
    SetInput(unit->GetElement(T::kUnitFilters, 0), "P", "1");
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 3));
    // Bypassed through its record and back.
    SetInput(unit->GetElement(T::kUnitFilters, 0), "P", "0.5");
    SetInput(unit->GetElement(T::kUnitFilters, 0), "_obunit_Bypass", "1");
    EXPECT_TRUE(engine->LayerAt(0)->ChainAt(0)->IsBypassed());
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 3));
    SetInput(unit->GetElement(T::kUnitFilters, 0), "_obunit_Bypass", "0");
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF800080, 3));
    UDocUnits::DeleteUnitById(*doc, nullptr, unit->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId));
    EXPECT_EQ(engine->LayerAt(0)->ChainCount(), 0u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 2));
}

TEST_F(MixEngineTest, ServiceWritesBackWithoutMarkingTheDocument) {
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    (void)Frame();
    doc->SetModified(false);
    CLayer* layer = engine->LayerAt(0);
    // A value the render thread set (scene recall, bindings) reaches 'valu' through the service.
    engine->SetUnitParam(layer, static_cast<uint32_t>(layer->ParamIndex(LString("Color"))),
                         LString("rgba(0,1,0,1)"), nullptr);
    layer->SetChanged(true);
    const uint8_t run0 = unit->Slot(T::kUnitRun0).u8;
    engine->ServiceSignal();
    EXPECT_EQ(UDocModel::FindUnitInput(unit, LString("Color"))->GetString(T::kInptValue), "rgba(0,1,0,1)");
    EXPECT_FALSE(layer->changed());
    EXPECT_NE(unit->Slot(T::kUnitRun0).u8, run0);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF00FF00, 2));
}

TEST_F(MixEngineTest, ClipNamesClassify) {
    struct Case {
        const char* name;
        SClipKind::Kind kind;
        int32_t slot;
    } cases[] = {
        {".colorfill", SClipKind::kColorFill, -1},
        {".mixbuffer", SClipKind::kMixBuffer, -1},
        {".localtap", SClipKind::kLocalTap, -1},
        {".videoinput2", SClipKind::kVideoInput, 2},
        {".videoinputab", SClipKind::kVideoInput, 0},
        {".videoinput-3", SClipKind::kVideoInput, -1},
        {".videoinput99999999999", SClipKind::kVideoInput, -1},
        {"movie.mov", SClipKind::kFile, -1},
        {"", SClipKind::kFile, -1},
        {".colorfillx", SClipKind::kFile, -1},
    };
    for (const Case& c : cases) {
        const SClipKind k = ClassifyClip(LString(c.name));
        EXPECT_EQ(k.kind, c.kind) << c.name;
        EXPECT_EQ(k.videoSlot, c.slot) << c.name;
    }
}

TEST_F(MixEngineTest, MediaUnitsPlayColourFillMixAndVideoInput) {
    // Layer 1 white, layer 2 red added, layer 3 shows the mix of layers 1-2 by replacing.
    AddLayer("solid.qtz", "rgba(0,0,1,1)");
    AddLayer("solid.qtz", "rgba(1,0,0,1)", "add");
    CRecord* fill = AddLayer("show.qtz", nullptr, "rep", "1");
    CRecord* mixed = AddLayer("show.qtz", nullptr, "max", "0");
    Start();
    CLayer* fillLayer = engine->LayerAt(2);
    CUnitParam* image = fillLayer->Param("Image");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->mediaUnit(), nullptr);
    // Colour fill: green over everything.
    SetInput(fill, "Image", ".colorfill");
    CMediaUnit* media = image->mediaUnit();
    EXPECT_EQ(media->CurrentSlot(), CMediaUnit::kColorFillSlot);
    ASSERT_NE(media->Param("Color"), nullptr);
    media->Param("Color")->SetValue(engine.get(), "rgba(0,1,0,1)", nullptr, false);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF00FF00, 2));
    // The mix buffer: layer 3 sees layers 1-2 only (blue + red), so the frame stays magenta.
    EXPECT_EQ(engine->ReadBackUsers(), 0u);
    SetInput(fill, "Image", ".mixbuffer");
    EXPECT_EQ(media->CurrentSlot(), CMediaUnit::kMixBufferSlot);
    EXPECT_EQ(engine->ReadBackUsers(), 1u);
    (void)Frame();
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF00FF, 3));
    // Switching lowers the read-back users; the fill comes back with the colour it was made with
    // (the green was set live, not stored).
    SetInput(fill, "Image", ".colorfill");
    EXPECT_EQ(engine->ReadBackUsers(), 0u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFFFFFF, 2));
    // Video input: a slot in range binds, others bind nothing; without a link the default image
    // (black) shows.
    SetInput(fill, "Image", ".videoinput2");
    EXPECT_EQ(media->VideoSource(), 2);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF000000, 2));
    SetInput(fill, "Image", ".videoinput-1");
    EXPECT_EQ(media->VideoSource(), -1);
    SetInput(fill, "Image", ".videoinput4000000000");
    EXPECT_EQ(media->VideoSource(), -1);
    (void)Frame();
    // Two mix-buffer clips: each layer's copy holds the layers below it, and both count.
    SetInput(fill, "Image", ".mixbuffer");
    SetInput(mixed, "Image", ".mixbuffer");
    SetInput(mixed, "_oblayer_Blend", "1");
    SetInput(mixed, "_oblayer_MixFunc", "rep");
    EXPECT_EQ(engine->ReadBackUsers(), 2u);
    // Layer 4 sees layers 1-3 (magenta); deleting the layer lets its unit's count go.
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF00FF, 3));
    UDocUnits::DeleteLayer(*doc, nullptr, 3);
    EXPECT_EQ(engine->ReadBackUsers(), 1u);
}

// A layer with two image inputs both on ".mixbuffer" copies the mix once.
TEST_F(MixEngineTest, TwoMixBufferClipsInOneLayerShareACopy) {
    GraphBuilder two = Glsl(
        "uniform sampler2D a; uniform sampler2D b; uniform vec2 resolution;"
        "void main() { vec2 p = gl_FragCoord.xy / resolution;"
        " gl_FragColor = vec4(texture2D(a, p).r, 0.0, texture2D(b, p).b, 1.0); }",
        {Uniform("a", "image"), Uniform("b", "image")});
    two.PublishInput("Image", "g", "a").PublishInput("Image2", "g", "b");
    Write("two.qtz", two);
    AddLayer("solid.qtz", "rgba(1,0,1,1)");
    CRecord* unit = AddLayer("two.qtz", nullptr, "rep", "1");
    Start();
    SetInput(unit, "Image", ".mixbuffer");
    ASSERT_TRUE(
        UDocUnits::SetUnitInput(Mix(), nullptr, unit, LString("Image2"), LString(".mixbuffer"), true));
    EXPECT_EQ(engine->ReadBackUsers(), 2u);
    (void)Frame();
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF00FF, 3));
}

TEST_F(MixEngineTest, ImageProxyPrunesGroupsByMediaKind) {
    CRecord* unit = AddLayer("show.qtz", nullptr, "max", "1");
    Start();
    CMediaUnit* media = engine->LayerAt(0)->Param("Image")->mediaUnit();
    ASSERT_NE(media, nullptr);
    // Nothing loaded: no image, no sound, no duration — a still keeps none of the medium groups.
    SetInput(unit, "Image", "picture.png");
    EXPECT_EQ(media->CurrentSlot(), CMediaUnit::kFileSlot);
    EXPECT_EQ(media->Param("Brightness"), nullptr);
    EXPECT_EQ(media->Param("Volume"), nullptr);
    EXPECT_EQ(media->Param("Rate"), nullptr);
    EXPECT_EQ(media->Param("Turn"), nullptr);
    EXPECT_EQ(media->Param("MovieTime"), nullptr);
    // What the media-in driver would have set: flags 1 image, 2 sound, 4 model, and a duration.
    struct Case {
        float flags, duration;
        bool image, audio, movie, model;
    } cases[] = {{3, 10, true, true, true, false},
                 {1, 10, true, false, true, false},
                 {5, 0, true, false, false, true},
                 {1, 0.05f, true, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SetInput(unit, "Image", ".colorfill");
        MQcRenderer_* file = media->SlotRenderer(CMediaUnit::kFileSlot);
        ASSERT_NE(file, nullptr);
        file->SetNumber(LString("obprivate_MediaIn"), c.flags);
        file->SetNumber(LString("obprivate_DurationIn"), c.duration);
        SetInput(unit, "Image", "picture.png");
        EXPECT_EQ(media->Param("Brightness") != nullptr, c.image);
        EXPECT_EQ(media->Param("Volume") != nullptr, c.audio);
        EXPECT_EQ(media->Param("Rate") != nullptr, c.movie);
        EXPECT_EQ(media->Param("Turn") != nullptr, c.model);
    }
}

TEST_F(MixEngineTest, CapturesReadBackAndMerge) {
    CRecord* unit = AddLayer("solid.qtz", "rgba(0,0,1,1)");
    AddLayer("solid.qtz", "rgba(1,0,0,1)", "add");
    Start();
    (void)Frame();
    CaptureMonitor monitor;
    // The mix.
    engine->RequestMixCapture(&monitor.Context());
    EXPECT_EQ(engine->QueuedCaptures(), 1u);
    (void)Frame();
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
    EXPECT_TRUE(PixelNear(monitor.Pixel(), 0xFFFF00FF, 3));
    // One unit (layer 1 by its id: the unit it drew); two requests merge.
    const uint32_t id = unit->GetUInt(T::kUnitId);
    engine->RequestCapture(id, &monitor.Context(), false);
    engine->RequestCapture(id, &monitor.Context(), true);
    EXPECT_EQ(engine->QueuedCaptures(), 1u);
    (void)Frame();
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
    EXPECT_TRUE(PixelNear(monitor.Pixel(), 0xFF0000FF, 3));
    // A missing unit clears at once and queues nothing.
    {
        COpenGLScope_Cca scope(monitor.Context());
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    engine->RequestCapture(123456, &monitor.Context(), false);
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
    EXPECT_EQ(monitor.Pixel(), 0xFF000000u);
    // Cancel moves queued requests to the free list.
    engine->RequestMixCapture(&monitor.Context());
    engine->CancelCaptures(&monitor.Context());
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
}

// The engine's first frame goes up before any capture is drawn: a request waiting then is served
// by the next frame, and the first frame still shows the mix.
TEST_F(MixEngineTest, CapturesWaitingForTheFirstFrameAreServedByTheNext) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    CaptureMonitor monitor;
    engine->RequestMixCapture(&monitor.Context());
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 3));
    EXPECT_EQ(engine->QueuedCaptures(), 1u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 3));
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
    EXPECT_TRUE(PixelNear(monitor.Pixel(), 0xFFFF0000, 3));
}

// A reader of the kept mix that reads nothing now (a stopped LED output) costs no mix buffer: the
// layers go straight into the window. Once it reads, the next frame is drawn into the buffer for it,
// even when nothing else changed.
TEST_F(MixEngineTest, AKeptMixReaderThatIsNotReadingLeavesTheMixInTheWindow) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    testsupport::FrameOutputProbe led;
    led.reading = false;
    uint32_t keptPixel = 0;
    led.onKept = [&](CMixEngine& e) {
        CGLTexTarget* mix = e.MixBuffer();
        COpenGLScope_Cca scope(mix->context());
        const plat::GLFramebufferBindingScope bind(mix->fbo());
        keptPixel = BoundPixel(kW / 2, kH / 2);
    };
    led.Connect(*engine, IFrameOutput::Need::kKeptMix);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 2));
    EXPECT_EQ(engine->MixBuffer()->texture(), nullptr);
    EXPECT_EQ(led.kept.load(), 0u);
    // Unchanged, the frame is skipped.
    EXPECT_FALSE(engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, true}));
    led.reading = true;
    EXPECT_TRUE(engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, true}));
    EXPECT_NE(engine->MixBuffer()->texture(), nullptr);
    EXPECT_EQ(led.kept.load(), 1u);
    EXPECT_TRUE(PixelNear(Rgb(keptPixel), 0xFFFF0000, 2)) << std::hex << keptPixel;
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 2));
    // Unchanged again: skipped, and the reader reads the mix the last frame kept.
    EXPECT_FALSE(engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, true}));
    EXPECT_EQ(led.kept.load(), 3u);
}

TEST_F(MixEngineTest, ReadersOfTheKeptMixCountAsReadBackUsers) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    testsupport::FrameOutputProbe after, other, still;
    still.Connect(*engine, IFrameOutput::Need::kOnRequest);
    EXPECT_EQ(engine->ReadBackUsers(), 0u);
    after.Connect(*engine, IFrameOutput::Need::kKeptMix);
    other.Connect(*engine, IFrameOutput::Need::kKeptMix);
    // The same output twice is one connection.
    LCallbackConnection again = engine->ConnectOutput(other, IFrameOutput::Need::kKeptMix);
    EXPECT_FALSE(again.IsConnected());
    EXPECT_EQ(engine->ReadBackUsers(), 1u);
    // Drawn off screen into the mix buffer and through the adjustment into the window.
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 2));
    EXPECT_EQ(after.kept.load(), 1u);
    EXPECT_EQ(after.drawn.load(), 1u);
    EXPECT_EQ(still.kept.load(), 0u);
    after.connection.Disconnect();
    EXPECT_EQ(engine->ReadBackUsers(), 1u);
    other.connection.Disconnect();
    EXPECT_EQ(engine->ReadBackUsers(), 0u);
    still.connection.Disconnect();
    EXPECT_EQ(engine->ReadBackUsers(), 0u);
    // The output adjustment: brightness halves the frame.
    engine->ApplyOutputKey(LString("brt"), LString("0.5"));
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF800000, 3));
    // An engine that ends tells its outputs, which disconnect there.
    after.Connect(*engine, IFrameOutput::Need::kKeptMix);
    engine.reset();
    EXPECT_TRUE(after.ended);
    EXPECT_FALSE(after.connection.IsConnected());
    EXPECT_FALSE(still.ended);
}

// A layer faded out is not drawn, so a capture of its unit (the console's preview of its cell) cannot
// be served: it waits without asking for frames, so the show still rests, and is served by the
// first frame that draws the layer again.
TEST_F(MixEngineTest, ACaptureOfAFadedOutLayerLetsTheShowRest) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    CRecord* hidden = AddLayer("solid.qtz", "rgba(0,0,1,1)", "max", "0");
    Start();
    const auto skipped = [&] {
        return !engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, true});
    };
    for (int i = 0; i < 10 && !skipped(); ++i) engine->ServiceSignal();
    ASSERT_TRUE(skipped());
    CaptureMonitor monitor;
    for (const bool blank : {true, false}) {
        engine->RequestCapture(hidden->GetUInt(T::kUnitId), &monitor.Context(), blank);
        int drawn = 0;
        for (; drawn < 10 && !skipped(); ++drawn) engine->ServiceSignal();
        EXPECT_LT(drawn, 10) << "a capture nothing draws keeps the frames coming (blank " << blank << ")";
        EXPECT_TRUE(engine->Resting().MayRest());
        EXPECT_EQ(engine->QueuedCaptures(), 1u);
    }
    // Faded in: the next frame draws the layer and serves the capture.
    CLayer* layer = engine->LayerAt(1);
    ASSERT_NE(layer, nullptr);
    engine->SetUnitParam(layer, CLayer::kBlendIndex, LString("1"), nullptr);
    EXPECT_FALSE(skipped());
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
    EXPECT_TRUE(PixelNear(monitor.Pixel(), 0xFF0000FF, 3));
}

// A mix that stands still: the preview's captures are drawn from the mix its reader keeps, with no
// frame drawn; without that reader a capture draws one. A skipped frame lets the render thread rest
// unless a reader of every kept mix or a pre-render callback wants the next one.
TEST_F(MixEngineTest, AStillMixIsCapturedFromTheKeptMixAndRests) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    testsupport::FrameOutputProbe preview;
    preview.Connect(*engine, IFrameOutput::Need::kMixReadBack);
    EXPECT_EQ(engine->ReadBackUsers(), 1u);
    const auto skipped = [&] {
        return !engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, true});
    };
    // The first frames draw and write their values back.
    for (int i = 0; i < 10 && !skipped(); ++i) engine->ServiceSignal();
    ASSERT_TRUE(skipped());
    EXPECT_TRUE(engine->Resting().MayRest());

    CaptureMonitor monitor;
    const uint32_t drawn = engine->DrawnFrames();
    const uint32_t wakes = engine->Resting().WakeCount();
    engine->RequestMixCapture(&monitor.Context());
    EXPECT_NE(engine->Resting().WakeCount(), wakes);  // a resting render thread comes to serve it
    EXPECT_TRUE(skipped());
    EXPECT_EQ(engine->DrawnFrames(), drawn);
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
    EXPECT_TRUE(PixelNear(monitor.Pixel(), 0xFFFF0000, 3));
    EXPECT_TRUE(engine->Resting().MayRest());

    // What keeps the frames coming: a reader of every kept mix; a callback that wants the next frame.
    {
        testsupport::FrameOutputProbe led;
        led.Connect(*engine, IFrameOutput::Need::kKeptMix);
        (void)skipped();  // the connection's frame
        EXPECT_TRUE(skipped());
        EXPECT_FALSE(engine->Resting().MayRest());
    }
    (void)skipped();
    EXPECT_TRUE(skipped());
    EXPECT_TRUE(engine->Resting().MayRest());
    {
        CMixEngine::PreRenderFunction* wantNext = [](void*, CMixEngine* e) { e->Resting().WantNextFrame(); };
        LCallbackConnection fade = engine->ConnectPreRender(this, wantNext);
        ASSERT_TRUE(fade.IsConnected());
        (void)skipped();
        EXPECT_TRUE(skipped());
        EXPECT_FALSE(engine->Resting().MayRest());
    }
    (void)skipped();
    EXPECT_TRUE(skipped());
    EXPECT_TRUE(engine->Resting().MayRest());

    // Without the reader the mix is not kept: a capture draws a frame.
    preview.connection.Disconnect();
    EXPECT_EQ(engine->ReadBackUsers(), 0u);
    (void)skipped();
    EXPECT_TRUE(skipped());
    engine->RequestMixCapture(&monitor.Context());
    EXPECT_FALSE(skipped());
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
    EXPECT_TRUE(PixelNear(monitor.Pixel(), 0xFFFF0000, 3));
}

}  // namespace

namespace {

// A filter that offers a colour on its tap, and a filter that shows its "Image" input: a
// ".localtap" clip on the second shows the first's tap.
TEST_F(MixEngineTest, LocalTapShowsTheTapUnitOfTheLayer) {
    WriteTapFilters();
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    const uint32_t id = unit->GetUInt(T::kUnitId);
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, 0, LString("tap.qtz")));
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, 1, LString("showf.qtz")));
    SetInput(unit->GetElement(T::kUnitFilters, 0), "Color", "rgba(0,1,0,1)");
    Start();
    ASSERT_EQ(engine->LayerAt(0)->ChainCount(), 2u);
    SetInput(unit->GetElement(T::kUnitFilters, 1), "Image", ".localtap");
    (void)Frame();
    EXPECT_EQ(engine->LayerAt(0)->tapUnit(), engine->LayerAt(0)->ChainAt(0));
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF00FF00, 3));
    // Removing the tap unit makes the layer forget it; the clip shows its default image.
    UDocUnits::DeleteUnitById(*doc, nullptr, unit->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId));
    EXPECT_EQ(engine->LayerAt(0)->tapUnit(), nullptr);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF000000, 3));
}

}  // namespace

namespace {

// A render thread renders for two seconds while the main thread edits values and structure (layers
// built on the builder thread) and asks for captures; every edit shows up without deadlock, and
// the engine ends cleanly.
TEST_F(MixEngineTest, StressRenderWhileTheMainThreadEdits) {
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    AddLayer("clock.qtz", nullptr, "add", "1");
    Start();
    engine->AttachRenderThread();
    COpenGLFBOTarget* monitor = new COpenGLFBOTarget(16, 16, nullptr);
    std::atomic<bool> stop{false};
    testsupport::EngineRenderThread render(*engine, window->context(), stop);
    // Two seconds, longer on a loaded machine until the render thread has made a few frames.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(2), limit = start + std::chrono::seconds(60);
    uint32_t i = 0;
    for (auto now = start; now < limit && (now < end || render.Frames() <= 5);
         now = std::chrono::steady_clock::now()) {
        char value[64];
        snprintf(value, sizeof value, "rgba(%.2f,0,0,1)", (i % 100) / 100.0);
        SetInput(unit, "Color", value);
        if (i % 50 == 10) AddLayer("solid.qtz", "rgba(0,0,1,1)", "add", "0.5");
        if (i % 50 == 30 && Mix()->ArrayCount(T::kMixsLayers) > 2) UDocUnits::DeleteLayer(*doc, nullptr, 2);
        if (i % 20 == 0) engine->RequestMixCapture(&monitor->context());
        if (i % 20 == 5) engine->RequestCapture(unit->GetUInt(T::kUnitId), &monitor->context(), i % 40 == 5);
        if (i % 30 == 0) engine->BumpSceneCounters();
        if (i % 25 == 0) engine->ServiceSignal();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++i;
    }
    stop.store(true);
    render.Join();
    EXPECT_GT(render.Frames(), 5u);
    // The layers still building are swapped in; from here on edits build at once.
    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         engine->BuildsPending() && std::chrono::steady_clock::now() < limit;)
        engine->ServiceSignal();
    engine->DetachRenderThread();
    engine->CancelCaptures(&monitor->context());
    SetInput(unit, "Color", "rgba(0,1,0,1)");
    while (Mix()->ArrayCount(T::kMixsLayers) > 1) UDocUnits::DeleteLayer(*doc, nullptr, 1);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF00FF00, 2));
    // After warm-up, frames (with filters, an off-screen mix and captures) make no GL objects.
    AddLayer("solid.qtz", "rgba(0,0,1,1)", "add", "0.5");
    Dictionary state;
    state.Set(
        plat::kShaderStateFragment,
        Value("uniform sampler2D image; uniform vec2 resolution; uniform float time;"
              "void main() { gl_FragColor = texture2D(image, gl_FragCoord.xy / resolution) * (0.5 + 0.5 * "
              "sin(time)); }"));
    state.Set(plat::kShaderStateUniforms, Value(plat::ValueArray{Uniform("image", "image")}));
    GraphBuilder filter;
    filter.Node("f", plat::kNodeClassImageShader, state)
        .PublishInput(plat::kProtocolInputImage, "f", "image")
        .PublishOutput(plat::kProtocolOutputImage, "f", "image");
    Write("pulse.qtz", filter);
    CRecord* timed = AddLayer("clock.qtz", nullptr, "add", "1");
    ASSERT_TRUE(
        UDocUnits::AddFilterUnit(Mix(), nullptr, timed->GetUInt(T::kUnitId), 0, LString("pulse.qtz")));
    engine->ApplyOutputKey(LString("rotz"), LString("10"));
    for (int k = 0; k < 10; ++k) (void)Frame();
    const uint64_t before = plat::GLCreated().Total();
    for (int k = 0; k < 10; ++k) {
        engine->RequestMixCapture(&monitor->context());
        (void)Frame();
    }
    EXPECT_EQ(plat::GLCreated().Total(), before);
    monitor->Release();
}

}  // namespace

namespace {

// Scene recall bumps counters inside its own mutex while a render thread may hold the frame lock
// and wait for that mutex: bumping must not take the frame lock.
TEST_F(MixEngineTest, SceneCountersBumpWhileAFrameHoldsTheLock) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    const uint32_t before = engine->LayerAt(0)->sceneCounter();
    std::atomic<bool> locked{false}, done{false};
    std::thread frame([&] {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(engine->FrameLock());
        locked.store(true);
        (void)testsupport::PollUntil([&] { return done.load(); }, 60);
    });
    while (!locked.load()) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    engine->BumpSceneCounters();
    const auto waited = std::chrono::steady_clock::now() - start;
    done.store(true);
    frame.join();
    EXPECT_LT(waited, std::chrono::seconds(30));  // waiting for the frame lock would take the minute
    EXPECT_EQ(engine->LayerAt(0)->sceneCounter(), before + 1);
}

// A capture of a layer that does not draw (opacity 0) stays queued, once, frame after frame; its
// blank request clears the monitor.
TEST_F(MixEngineTest, CaptureOfAHiddenLayerIsQueuedAgainEachFrame) {
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)", "max", "0");
    Start();
    COpenGLFBOTarget* monitor = new COpenGLFBOTarget(16, 16, nullptr);
    {
        COpenGLScope_Cca scope(monitor->context());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, monitor->fbo());
        glViewport(0, 0, 16, 16);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    engine->RequestCapture(unit->GetUInt(T::kUnitId), &monitor->context(), true);
    ASSERT_EQ(engine->QueuedCaptures(), 1u);
    for (int i = 0; i < 5; ++i) {
        (void)Frame();
        EXPECT_EQ(engine->QueuedCaptures(), 1u);
    }
    {
        COpenGLScope_Cca scope(monitor->context());
        glFinish();
        EXPECT_EQ(Rgb(BoundPixel(8, 8)), 0xFF000000u);
    }
    // Made visible, the next frame serves it.
    SetInput(unit, "_oblayer_Blend", "1");
    (void)Frame();
    EXPECT_EQ(engine->QueuedCaptures(), 0u);
    {
        COpenGLScope_Cca scope(monitor->context());
        glFinish();
        EXPECT_TRUE(PixelNear(Rgb(BoundPixel(8, 8)), 0xFFFF0000, 2));
    }
    monitor->Release();
}

// A faded-out layer's capture waits for the layer without touching its monitor; a request to blank
// that monitor (the layer's preview as its fader reaches 0) clears it even when it joins the waiting
// capture, in each state that one is in.
TEST_F(MixEngineTest, ABlankRequestJoiningAWaitingCaptureClearsTheMonitor) {
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    const uint32_t id = unit->GetUInt(T::kUnitId);
    CaptureMonitor monitor;
    (void)Frame();
    // Frames in which the waiting capture was queued again by a frame, and parked.
    for (const int waited : {1, 3}) {
        SCOPED_TRACE(waited);
        SetInput(unit, "_oblayer_Blend", "1");
        engine->RequestCapture(id, &monitor.Context(), false);
        (void)Frame();
        ASSERT_TRUE(PixelNear(monitor.Pixel(), 0xFFFF0000, 2)) << std::hex << monitor.Pixel();
        SetInput(unit, "_oblayer_Blend", "0");
        engine->RequestCapture(id, &monitor.Context(), false);
        for (int i = 0; i < waited; ++i) (void)Frame();
        EXPECT_TRUE(PixelNear(monitor.Pixel(), 0xFFFF0000, 2)) << "a plain request clears nothing";
        engine->RequestCapture(id, &monitor.Context(), true);
        EXPECT_EQ(engine->QueuedCaptures(), 1u);
        (void)Frame();
        EXPECT_EQ(monitor.Pixel(), 0xFF000000u);
        EXPECT_EQ(engine->QueuedCaptures(), 1u);
    }
}

// A capture asked for while a frame is drawn is left to a later frame: that frame may have read the
// layer before the change that asked for it. Faded out during a frame, a layer's preview goes dark
// and does not keep the picture the frame drew.
TEST_F(MixEngineTest, ACaptureAskedDuringAFrameIsDrawnByALaterOne) {
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    CLayer* layer = engine->LayerAt(0);
    ASSERT_NE(layer, nullptr);
    const uint32_t id = unit->GetUInt(T::kUnitId);
    CaptureMonitor monitor;
    const auto frame = [&] { (void)engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0}); };
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 10; ++i) frame();
    const Clock::duration span = (Clock::now() - t0) / 10;
    // Each round fades the layer out a little later in a frame drawn on another thread, over the
    // frame's first twentieth (where it reads the layer and draws the capture).
    constexpr int kRounds = 200;
    std::atomic<int> go{0}, done{0};
    std::thread render([&] {
        for (int r = 1; r <= kRounds; ++r) {
            while (go.load() < r) std::this_thread::yield();
            frame();
            done.store(r);
        }
    });
    std::vector<int> bright;
    for (int r = 1; r <= kRounds; ++r) {
        engine->SetUnitParam(layer, CLayer::kBlendIndex, LString("1"), nullptr);
        frame();
        frame();
        const Clock::time_point at = Clock::now() + span * r / (kRounds * 20);
        go.store(r);
        while (Clock::now() < at) {
        }
        engine->SetUnitParam(layer, CLayer::kBlendIndex, LString("0"), nullptr);
        engine->RequestCapture(id, &monitor.Context(), true);
        while (done.load() < r) std::this_thread::yield();
        frame();
        frame();
        if (monitor.Pixel() != 0xFF000000u) bright.push_back(r);
    }
    render.join();
    EXPECT_TRUE(bright.empty()) << "rounds whose preview kept the faded layer: " << bright.size()
                                << ", the first " << bright.front() << " of " << kRounds;
}

// The editors' copy of a unit's inputs: the composition's ports with their values, the engine's
// own settings without a display name, an animator's inputs nested under the input it drives.
TEST_F(MixEngineTest, PortListCopiesAUnitsInputs) {
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    CRecord* color = UDocModel::FindUnitInput(unit, LString("Color"));
    ASSERT_NE(color, nullptr);
    ASSERT_TRUE(UDocUnits::SetAnimator(Mix(), nullptr, color, LString("solid.qtz")));
    Start();
    const uint32_t id = unit->GetUInt(T::kUnitId);
    std::unique_ptr<CUnitPortList> list = engine->PortList(id);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->unitId, id);
    const CUnitPort* colour = nullptr;
    const CUnitPort* blend = nullptr;
    std::string keys;
    for (const CUnitPort& p : list->ports) {
        keys += std::string(p.key.CStr()) + " ";
        if (p.key == LString("Color")) colour = &p;
        if (p.key == LString("_oblayer_Blend")) blend = &p;
    }
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->kind, 5u);
    EXPECT_STREQ(colour->name.CStr(), "Color");
    EXPECT_EQ(colour->visible, 1);
    ASSERT_NE(blend, nullptr) << keys;
    EXPECT_TRUE(blend->name.IsEmpty());  // the engine's own: not shown
    ASSERT_NE(colour->nested, nullptr);
    EXPECT_NE(colour->nested->unitId, 0u);
    EXPECT_EQ(engine->PortList(id)->ports.size(), list->ports.size());
    EXPECT_EQ(engine->PortList(0xFFFFFFF0u), nullptr);
}

// ---- a layer's opacity and mix function --------------------------------------------------------

// Counts the document's value events on one input record.
struct InputValueEvents {
    InputValueEvents(CDocModelHolder* holder, const CRecord* input) : doc(holder), watched(input) {
        (void)doc->AddObserver(this, &Observe);
    }
    ~InputValueEvents() { (void)doc->RemoveObserver(this, &Observe); }
    static void Observe(void* context, const SRecordEvent* event) {
        auto* self = static_cast<InputValueEvents*>(context);
        if (event->kind == SRecordEvent::kValueChanged && event->record.Get() == self->watched &&
            event->field == T::kInptValue)
            ++self->count;
    }
    CDocModelHolder* doc;
    const CRecord* watched;
    uint32_t count = 0;
};

// A change reaches the document once: an edit there is not marked to be written back to it, a
// value set in the engine is written back once.
TEST_F(MixEngineTest, AnOpacityChangeNotifiesOnce) {
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    (void)Frame();
    engine->ServiceSignal();
    CLayer* layer = engine->LayerAt(0);
    CRecord* blend = UDocModel::FindUnitInput(unit, LString(ReservedInputKeys::kLayerBlend));
    ASSERT_NE(blend, nullptr);
    InputValueEvents events(doc.get(), blend);
    const CUnitParam* param = layer->ParamAt(CLayer::kBlendIndex);

    SetInput(unit, ReservedInputKeys::kLayerBlend, "0.5");
    EXPECT_EQ(layer->Blend(), 0.5f);
    EXPECT_EQ(param->fWriteBack, 0) << "the document's own value is not written back";
    engine->ServiceSignal();
    EXPECT_EQ(events.count, 1u);

    engine->SetUnitParam(layer, CLayer::kBlendIndex, LString("0.25"), nullptr);
    EXPECT_EQ(layer->Blend(), 0.25f);
    EXPECT_EQ(param->fWriteBack, 1);
    engine->ServiceSignal();
    engine->ServiceSignal();
    EXPECT_EQ(events.count, 2u);
    EXPECT_EQ(blend->GetString(T::kInptValue), "0.25");
    EXPECT_EQ(layer->Param(LString(ReservedInputKeys::kLayerBlend))->Value(engine.get()), "0.25");

    // A text the engine corrects is a second change: the document gets the corrected text.
    SetInput(unit, ReservedInputKeys::kLayerBlend, "-2");
    engine->ServiceSignal();
    EXPECT_EQ(blend->GetString(T::kInptValue), "0");
    EXPECT_EQ(layer->Blend(), 0.0f);
    EXPECT_EQ(events.count, 4u);

    struct MixCase {
        const char* text;
        uint32_t mode;
    };
    for (const MixCase& c : {MixCase{"add", 1}, {"sub", 2}, {"rep", 3}, {"max", 0}, {"2", 0}, {"", 0}}) {
        SetInput(unit, ReservedInputKeys::kLayerMixFunc, c.text);
        EXPECT_EQ(layer->MixFunc(), c.mode) << c.text;
    }
}

// The render thread reads the opacity and mix function while the main thread sets them: every
// read is a value that was set (run it on the tsan preset for the race check).
TEST_F(MixEngineTest, RenderThreadReadsWholeLayerValues) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    CLayer* layer = engine->LayerAt(0);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> reads{0};
    std::atomic<uint32_t> bad{0};
    std::thread render([&] {
        while (!stop.load()) {
            const float blend = layer->Blend();
            const uint32_t mode = layer->MixFunc();
            if (!(blend == 1.0f || blend == 0.25f || blend == 0.75f) || mode > 1) bad.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (uint32_t i = 0; (i < 2000 || reads.load() < 1000) && std::chrono::steady_clock::now() < limit; ++i) {
        engine->SetUnitParam(layer, CLayer::kBlendIndex, LString(i % 2 ? "0.25" : "0.75"), nullptr);
        engine->SetUnitParam(layer, CLayer::kMixFuncIndex, LString(i % 2 ? "add" : "max"), nullptr);
    }
    stop.store(true);
    render.join();
    EXPECT_GE(reads.load(), 1000u);
    EXPECT_EQ(bad.load(), 0u);
}

// ---- the output is always the render of the current mix ------------------------------------------

// The ways a frame reaches the output: straight into the window, through the mix buffer for a
// reader (the console's preview, stills, the dimmer), and with a mix capture waiting.
enum class OutputPath { kDirect, kReadBack, kCapture };
const struct {
    const char* name;
    OutputPath path;
} kOutputPaths[] = {{"direct", OutputPath::kDirect},
                    {"read back", OutputPath::kReadBack},
                    {"mix capture", OutputPath::kCapture}};

class MixOutputTest : public MixEngineTest {
protected:
    void TearDown() override {
        Fresh();
        if (monitor) monitor->Release();
        monitor = nullptr;
        MixEngineTest::TearDown();
    }
    // No engine, an empty document.
    void Fresh() {
        if (engine && monitor) engine->CancelCaptures(&monitor->context());
        readBack.connection.Disconnect();
        engine.reset();
        doc = std::make_unique<CDocModelHolder>();
        doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
        gClock = 100000;
    }
    // The show as the application opens it: an engine following an empty document, the file read
    // into that document, then the layers loaded.
    void Open() {
        const std::string xml = WriteXml(*doc);
        doc = std::make_unique<CDocModelHolder>();
        doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
        Start();
        ASSERT_TRUE(ReadXml(*doc, xml));
        engine->LoadLayers();
        EXPECT_EQ(engine->LayerCount(), Mix()->ArrayCount(T::kMixsLayers));
    }
    void Use(OutputPath p) {
        path = p;
        if (p == OutputPath::kReadBack) readBack.Connect(*engine, IFrameOutput::Need::kKeptMix);
        if (p == OutputPath::kCapture && !monitor) monitor = new COpenGLFBOTarget(16, 16, nullptr);
    }
    // The whole frame, bottom row first.
    std::vector<uint32_t> Shot() {
        if (path == OutputPath::kCapture) engine->RequestMixCapture(&monitor->context());
        engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, skip});
        COpenGLScope_Cca scope(window->context());
        glFinish();
        std::vector<uint32_t> pixels(kW * kH);
        glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        for (uint32_t& p : pixels) p = Rgb(p);
        return pixels;
    }
    // Every pixel of two frames in a row is near the colour.
    testing::AssertionResult FramesAre(uint32_t expected) {
        for (int frame = 0; frame < 2; ++frame) {
            const std::vector<uint32_t> shot = Shot();
            for (size_t i = 0; i < shot.size(); ++i) {
                testing::AssertionResult r = PixelNear(shot[i], expected, 3);
                if (!r) return r << " at pixel " << i << " of frame " << frame;
            }
        }
        return testing::AssertionSuccess();
    }

    OutputPath path = OutputPath::kDirect;
    bool skip = false;  // frames as the output pane asks for them: unchanged ones skipped
    testsupport::FrameOutputProbe readBack;  // connected for the read-back path
    COpenGLFBOTarget* monitor = nullptr;
};

TEST_F(MixOutputTest, AllFadersAtZeroGiveBlack) {
    for (const auto& p : kOutputPaths) {
        SCOPED_TRACE(p.name);
        Fresh();
        AddLayer("solid.qtz", "rgba(1,0,0,1)");
        AddLayer("clock.qtz", nullptr, "add");
        AddLayer("solid.qtz", "rgba(0,0,1,1)", "add");
        Open();
        Use(p.path);
        engine->LayerAt(1)->SetStart(gClock - 2000);
        ASSERT_TRUE(FramesAre(0xFFFF00FF));
        // As All Faders to Zero sets them.
        for (uint32_t i = 0; i < 3; ++i) UDocUnits::SetLayerBlend(LayerRecord(i), 0.0);
        EXPECT_TRUE(FramesAre(0xFF000000));
        UDocUnits::SetLayerBlend(LayerRecord(2), 1.0);
        EXPECT_TRUE(FramesAre(0xFF0000FF));
    }
}

TEST_F(MixOutputTest, ADeletedLayerIsGoneInTheNextFrame) {
    for (const auto& p : kOutputPaths) {
        SCOPED_TRACE(p.name);
        Fresh();
        AddLayer("solid.qtz", "rgba(1,0,0,1)");
        AddLayer("solid.qtz", "rgba(0,1,0,1)", "add");
        AddLayer("solid.qtz", "rgba(0,0,1,1)", "add");
        Open();
        Use(p.path);
        ASSERT_TRUE(FramesAre(0xFFFFFFFF));
        UDocUnits::DeleteLayer(*doc, nullptr, 1);
        EXPECT_TRUE(FramesAre(0xFFFF00FF));
        UDocUnits::DeleteLayer(*doc, nullptr, 0);
        EXPECT_TRUE(FramesAre(0xFF0000FF));
        UDocUnits::DeleteLayer(*doc, nullptr, 0);
        EXPECT_TRUE(FramesAre(0xFF000000));
    }
}

// A quit asks the render threads to stop while a frame is under way (here at its start, from a
// pre-render callback): that frame draws no layer and reaches no output, and no frame follows.
TEST_F(MixOutputTest, AFrameAskedToStopDrawsNothingMore) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Open();
    Use(OutputPath::kReadBack);
    ASSERT_TRUE(FramesAre(0xFFFF0000));
    const uint32_t drawn = readBack.drawn.load(), kept = readBack.kept.load();
    const uint32_t unit = engine->LayerAt(0)->drawnUnitId();
    engine->LayerAt(0)->SetDrawnUnitId(0);
    const auto stop = [](void*, CMixEngine* e) { e->AskRenderThreadsToStop(); };
    engine->AddPreRenderCallback(this, stop);
    EXPECT_FALSE(engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, false}));
    engine->RemovePreRenderCallback(this, stop);
    EXPECT_FALSE(engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, false}));
    EXPECT_EQ(readBack.drawn.load(), drawn);
    EXPECT_EQ(readBack.kept.load(), kept);
    EXPECT_NE(unit, 0u);
    EXPECT_EQ(engine->LayerAt(0)->drawnUnitId(), 0u) << "the layer was drawn";
}

TEST_F(MixOutputTest, AMixChangeOfStillLayersShowsInTheNextFrame) {
    for (const auto& p : kOutputPaths) {
        SCOPED_TRACE(p.name);
        Fresh();
        AddLayer("solid.qtz", "rgba(0.6,0.6,0.2,1)");
        AddLayer("solid.qtz", "rgba(0.2,0.4,0.6,1)", "max");
        Open();
        Use(p.path);
        CRecord* top = LayerUnit(1);
        const struct {
            const char* mode;
            uint32_t expected;
        } steps[] = {{"max", 0xFF999999}, {"add", 0xFFCCFFCC}, {"sub", 0xFF663300},
                     {"rep", 0xFF336699}, {"max", 0xFF999999}, {"sub", 0xFF663300}};
        for (const auto& s : steps) {
            SCOPED_TRACE(s.mode);
            SetInput(top, "_oblayer_MixFunc", s.mode);
            EXPECT_TRUE(FramesAre(s.expected));
        }
    }
}

// As the output pane asks for its first frames: the first one already shows the still layers, and
// an output of the drawn frames (a recording) never gets a clear frame before them.
TEST_F(MixOutputTest, AStillShowsFirstFrameHoldsItsLayers) {
    for (const auto& p : kOutputPaths) {
        SCOPED_TRACE(p.name);
        Fresh();
        skip = true;
        AddLayer("solid.qtz", "rgba(1,0,0,1)");
        AddLayer("solid.qtz", "rgba(0,0,1,1)", "add");
        Open();
        Use(p.path);
        testsupport::FrameOutputProbe recorder;
        std::vector<uint32_t> recorded;
        recorder.onDrawn = [&](COpenGLContext_Cca&) {
            uint32_t pixel = 0;
            glReadPixels(kW / 2, kH / 2, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
            recorded.push_back(Rgb(pixel));
        };
        recorder.Connect(*engine, IFrameOutput::Need::kEveryFrame);
        const std::vector<uint32_t> first = Shot();
        EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint32_t c) {
            return PixelNear(c, 0xFFFF00FF, 3);
        })) << "the first frame";
        EXPECT_TRUE(engine->DrewLayers());
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_TRUE(PixelNear(recorded[0], 0xFFFF00FF, 3));
        EXPECT_TRUE(FramesAre(0xFFFF00FF));
    }
}

// As the output pane asks for frames: a still show draws once and then leaves the picture as it
// is, an edit of anything the picture reads draws exactly the next frame, and an animated layer,
// a recording or a waiting capture draws every frame. Readers of the kept mix still run each frame.
TEST_F(MixOutputTest, OnlyAFrameWhoseInputsChangedIsDrawn) {
    const std::string stripes = std::string(SHARED_SUPPORT_DIR) + "/compositions/generators/Stripes.qtz";
    for (const auto& p : kOutputPaths) {
        SCOPED_TRACE(p.name);
        Fresh();
        skip = true;
        AddLayer("solid.qtz", "rgba(1,0,0,1)");
        AddLayer("solid.qtz", "rgba(0,0,1,1)", "add");
        CRecord* animated = AddLayer(stripes.c_str(), nullptr, "add", "0");
        SetInput(animated, "Speed", "3");
        Open();
        Use(p.path);
        testsupport::FrameOutputProbe afterFrames;
        afterFrames.Connect(*engine, IFrameOutput::Need::kKeptMix);
        // Drawn frames over five more after the picture settled (the first ones write values back).
        auto drawnOverFive = [&] {
            const uint32_t before = engine->DrawnFrames();
            for (int i = 0; i < 5; ++i) (void)Shot();
            return engine->DrawnFrames() - before;
        };
        for (int i = 0; i < 10 && drawnOverFive() > 0; ++i) {
            gClock += 17;
            engine->ServiceSignal();
        }
        const uint32_t settled = p.path == OutputPath::kCapture ? 5 : 0;  // a capture waits each frame
        ASSERT_EQ(drawnOverFive(), settled);
        EXPECT_TRUE(FramesAre(0xFFFF00FF));
        const uint32_t calls = afterFrames.kept;
        (void)drawnOverFive();
        EXPECT_EQ(afterFrames.kept, calls + 5);

        const struct {
            const char* name;
            std::function<void()> edit;
            uint32_t picture;
        } edits[] = {
            {"colour", [&] { SetInput(LayerUnit(0), "Color", "rgba(0,1,0,1)"); }, 0xFF00FFFF},
            {"blend", [&] { UDocUnits::SetLayerBlend(LayerRecord(1), 0.0); }, 0xFF00FF00},
            {"blend back", [&] { UDocUnits::SetLayerBlend(LayerRecord(1), 1.0); }, 0xFF00FFFF},
            {"mix function", [&] { SetInput(LayerUnit(1), "_oblayer_MixFunc", "rep"); }, 0xFF0000FF},
            {"output size",
             [&] {
                 engine->SetOutputSize(kW, kH + 1);
                 engine->SetOutputSize(kW, kH);
             },
             0xFF0000FF},
        };
        for (const auto& e : edits) {
            SCOPED_TRACE(e.name);
            e.edit();
            const uint32_t before = engine->DrawnFrames();
            const std::vector<uint32_t> shot = Shot();
            EXPECT_EQ(engine->DrawnFrames(), before + 1);
            EXPECT_TRUE(PixelNear(shot[shot.size() / 2], e.picture, 3));
            for (int i = 0; i < 10 && drawnOverFive() > 0; ++i) engine->ServiceSignal();
            EXPECT_EQ(drawnOverFive(), settled);
        }

        // A reader of one frame (a still, the panel's monitor) asks for it; a recording reads every frame.
        {
            testsupport::FrameOutputProbe still;
            still.Connect(*engine, IFrameOutput::Need::kOnRequest);
            (void)drawnOverFive();  // the connection's own frame
            EXPECT_EQ(drawnOverFive(), settled);
            engine->Invalidate();
            EXPECT_EQ(drawnOverFive(), settled ? settled : 1u);
            testsupport::FrameOutputProbe recording;
            recording.Connect(*engine, IFrameOutput::Need::kEveryFrame);
            EXPECT_EQ(drawnOverFive(), 5u);
        }
        for (int i = 0; i < 10 && drawnOverFive() > 0; ++i) engine->ServiceSignal();
        EXPECT_EQ(drawnOverFive(), settled);

        // An animated layer shown: every frame.
        UDocUnits::SetLayerBlend(LayerRecord(2), 1.0);
        for (int i = 0; i < 3; ++i) {
            gClock += 17;
            const uint32_t before = engine->DrawnFrames();
            (void)Shot();
            EXPECT_EQ(engine->DrawnFrames(), before + 1);
        }
    }
}

// A layer that animates renders the same picture as a fresh engine does at the same time, frame
// after frame. The references depend on the show and the time only: rendered once, each on an
// engine of its own, and compared with every path's frames.
TEST_F(MixOutputTest, AnAnimatedLayerIsItsOwnRenderEveryFrame) {
    const std::string stripes = std::string(SHARED_SUPPORT_DIR) + "/compositions/generators/Stripes.qtz";
    std::vector<std::vector<uint32_t>> references;
    uint32_t referencesStart = 0;
    for (const auto& p : kOutputPaths) {
        SCOPED_TRACE(p.name);
        Fresh();
        CRecord* unit = AddLayer(stripes.c_str());
        SetInput(unit, "Width", "8");
        SetInput(unit, "Speed", "3");
        Open();
        Use(p.path);
        CLayer* layer = engine->LayerAt(0);
        ASSERT_NE(layer->renderer(), nullptr);
        const uint32_t start = layer->start();
        std::vector<std::vector<uint32_t>> shots;
        for (int i = 0; i < 4; ++i) {
            gClock = start + 1000 * static_cast<uint32_t>(i) + 170;
            shots.push_back(Shot());
        }
        if (start != referencesStart) references.clear();
        referencesStart = start;
        for (int i = 0; references.size() < 4; ++i) {
            auto fresh = std::make_unique<CMixEngine>(doc.get(), &prefs);
            fresh->SetClock(&FixedClock);
            fresh->SetOutputSize(kW, kH);
            fresh->LoadLayers();
            fresh->LayerAt(0)->SetStart(start);
            gClock = start + 1000 * static_cast<uint32_t>(i) + 170;
            fresh->RenderFrame(window->context(), CMixEngine::SFrameRequest{0});
            std::vector<uint32_t> want(kW * kH);
            {
                COpenGLScope_Cca scope(window->context());
                glFinish();
                glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, want.data());
            }
            for (uint32_t& px : want) px = Rgb(px);
            references.push_back(std::move(want));
        }
        ASSERT_EQ(references.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            size_t differing = 0;
            for (size_t k = 0; k < references[i].size(); ++k)
                if (!PixelNear(shots[i][k], references[i][k], 3)) ++differing;
            EXPECT_EQ(differing, 0u);
        }
    }
}

}  // namespace

namespace {

// The document's side of undo: the edits' entries go to its queue.
struct UndoEditor : LHandler {
    LMessage Handle(const LMessage& msg) override {
        if (queue.HandleMessage(msg)) return LMessage();
        return LHandler::Handle(msg);
    }
    CUndoQueue queue{0x100000};
};

// A render thread is attached; another thread stands for a long frame, holding the frame lock and
// the GL lock until the main thread's edits are done (or 20 s went by).
class StructuralEditTest : public MixEngineTest {
protected:
    void TearDown() override {
        if (engine) engine->DetachRenderThread();
        MixEngineTest::TearDown();
    }
    // Runs the edits while the long frame lasts; false when they outlasted it (they waited for it).
    template <typename Edits>
    bool DuringALongFrame(Edits edits) {
        std::atomic<bool> locked{false}, done{false}, ranOut{false};
        std::thread frame([&] {
            std::lock_guard<plat::OrderedRecursiveMutex> lock(engine->FrameLock());
            COpenGLScope_Cca scope(window->context());
            locked.store(true);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done.load()) {
                if (std::chrono::steady_clock::now() > end) {
                    ranOut.store(true);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (!locked.load()) std::this_thread::yield();
        edits();
        done.store(true);
        frame.join();
        return !ranOut.load();
    }
    // Services and renders until every build is swapped in (at most a minute).
    void SettleBuilds() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (engine->BuildsPending() && std::chrono::steady_clock::now() < limit) {
            engine->ServiceSignal();
            (void)Frame();
        }
        ASSERT_FALSE(engine->BuildsPending());
    }
    // The engine's layers are the records' units, each running.
    void ExpectLayersFollowTheRecords() {
        const uint32_t n = Mix()->ArrayCount(T::kMixsLayers);
        ASSERT_EQ(engine->LayerCount(), n);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(engine->LayerAt(i)->id(), LayerUnit(i)->GetUInt(T::kUnitId)) << "layer " << i;
            EXPECT_NE(engine->LayerAt(i)->renderer(), nullptr) << "layer " << i;
        }
    }
};

TEST_F(StructuralEditTest, AddsAndARemovalInQuickSuccessionEndInTheRecordsOrder) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    engine->AttachRenderThread();
    ASSERT_TRUE(DuringALongFrame([&] {
        AddLayer("clock.qtz", nullptr, "add", "1");
        AddLayer("solid.qtz", "rgba(0,0,1,1)", "add", "1");
        UDocUnits::DeleteLayer(*doc, nullptr, 1);  // the clock, still building
        AddLayer("solid.qtz", "rgba(0,1,0,1)", "add", "0");
    }));
    SettleBuilds();
    ExpectLayersFollowTheRecords();
    EXPECT_EQ(engine->LayerCount(), 3u);
    // Red under blue; the green layer is faded out.
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF00FF, 3));
    // A layer removed from the list is deleted by the next frame, and the mix drops it.
    UDocUnits::DeleteLayer(*doc, nullptr, 1);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 3));
    ExpectLayersFollowTheRecords();
}

TEST_F(StructuralEditTest, UndoOfAnAddInFlightLeavesNoLayerAndRedoBuildsItAgain) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    engine->AttachRenderThread();
    UndoEditor editor;
    ASSERT_TRUE(DuringALongFrame([&] {
        ASSERT_GE(UDocUnits::AddCompositionLayer(Mix(), &editor, 99, LString("show.qtz")), 0);
        ASSERT_TRUE(editor.queue.Perform(0));
        EXPECT_EQ(engine->LayerCount(), 1u);
    }));
    SettleBuilds();
    ExpectLayersFollowTheRecords();
    EXPECT_EQ(engine->LayerCount(), 1u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 3));
    ASSERT_TRUE(editor.queue.Perform(1));
    SettleBuilds();
    ExpectLayersFollowTheRecords();
    EXPECT_EQ(engine->LayerCount(), 2u);
}

// Values set while a layer builds, through its record and through the engine by id, are the
// values it starts with once swapped in; the engine's value reaches the record too.
TEST_F(StructuralEditTest, ValuesEditedWhileALayerBuildsAreKept) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    engine->AttachRenderThread();
    CRecord* top = nullptr;
    ASSERT_TRUE(DuringALongFrame([&] {
        top = AddLayer("solid.qtz", "rgba(0,0,1,1)", "rep", "1");
        EXPECT_TRUE(engine->BuildsPending());
        engine->SetUnitParamByKey(top->GetUInt(T::kUnitId), LString("Color"), LString("rgba(0,1,0,1)"));
    }));
    SettleBuilds();
    ExpectLayersFollowTheRecords();
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF00FF00, 3));
    const CRecord* color = UDocModel::FindUnitInput(top, LString("Color"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(std::string(color->GetString(T::kInptValue).CStr()), "rgba(0,1,0,1)");
}

// A filter added while a render thread is attached stands as an empty unit that passes the image
// on until its built unit takes its place; a value set and a filter removed meanwhile are followed.
TEST_F(StructuralEditTest, FiltersBuildOnTheBuilderAndFollowTheRecords) {
    WriteHalfFilter();
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    engine->AttachRenderThread();
    const uint32_t id = unit->GetUInt(T::kUnitId);
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, 0, LString("half.qtz")));
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, 1, LString("half.qtz")));
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, 2, LString("half.qtz")));
    CLayer* layer = engine->LayerAt(0);
    ASSERT_EQ(layer->ChainCount(), 3u);
    EXPECT_TRUE(engine->BuildsPending());
    // The first filter's value goes to its record while it builds; the last one goes.
    SetInput(unit->GetElement(T::kUnitFilters, 0), "P", "1");
    UDocUnits::DeleteUnitById(*doc, nullptr, unit->GetElement(T::kUnitFilters, 2)->GetUInt(T::kUnitId));
    ASSERT_EQ(layer->ChainCount(), 2u);
    SettleBuilds();
    ASSERT_EQ(engine->LayerAt(0), layer) << "the layer itself is not built again";
    ASSERT_EQ(layer->ChainCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(layer->ChainAt(i)->id(), unit->GetElement(T::kUnitFilters, i)->GetUInt(T::kUnitId));
        EXPECT_NE(layer->ChainAt(i)->renderer(), nullptr) << "filter " << i;
    }
    // Red through P = 1, then P = 0.5.
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF800080, 3));
    CRecord* held = unit;
    CRecordRef(&held).MoveRecord(nullptr, T::kUnitFilters, 1, 0);
    EXPECT_EQ(layer->ChainAt(0)->id(), unit->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId));
    UDocUnits::DeleteUnitById(*doc, nullptr, unit->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId));
    EXPECT_EQ(layer->ChainCount(), 1u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 3));
}

// While a thread renders, adding, moving and removing a layer's filters never waits for a frame:
// the chain frames walk changes at a frame's start. The chain then follows the records.
TEST_F(StructuralEditTest, FilterEditsDoNotWaitForAFrame) {
    WriteHalfFilter();
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    engine->AttachRenderThread();
    const uint32_t id = unit->GetUInt(T::kUnitId);
    const auto filterId = [&](uint32_t i) {
        return unit->GetElement(T::kUnitFilters, i)->GetUInt(T::kUnitId);
    };
    ASSERT_TRUE(DuringALongFrame([&] {
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, i, LString("half.qtz")));
        CRecord* held = unit;
        CRecordRef(&held).MoveRecord(nullptr, T::kUnitFilters, 2, 0);
        UDocUnits::DeleteUnitById(*doc, nullptr, filterId(1));
    }));
    SettleBuilds();
    CLayer* layer = engine->LayerAt(0);
    ASSERT_EQ(layer->ChainCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(layer->ChainAt(i)->id(), filterId(i)) << "filter " << i;
    // Red through P = 0.5 twice.
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF400080, 3));
    // A built filter goes without waiting too; the next frame draws without it.
    ASSERT_TRUE(DuringALongFrame([&] { UDocUnits::DeleteUnitById(*doc, nullptr, filterId(0)); }));
    ASSERT_EQ(layer->ChainCount(), 1u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF800080, 3));
}

// A media unit's chain likewise: filters added, moved and removed on a layer's colour fill while a
// frame holds the lock; the chain then follows the image unit's records and the pixels show it.
TEST_F(StructuralEditTest, MediaFilterEditsDoNotWaitForAFrame) {
    WriteHalfFilter();
    CRecord* unit = AddLayer("show.qtz");
    SetInput(unit, "Image", ".colorfill");
    CRecord* image = UDocModel::FindUnitInput(unit, LString("Image"))->GetSubRecord(T::kInptImage);
    ASSERT_NE(image, nullptr);
    Start();
    SetInput(image, "Color", "rgba(1,0,0,1)");
    ASSERT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF0000, 3));
    engine->AttachRenderThread();
    CMediaUnit* media = engine->LayerAt(0)->Param("Image")->mediaUnit();
    ASSERT_NE(media, nullptr);
    const uint32_t id = image->GetUInt(T::kUnitId);
    const auto filterId = [&](uint32_t i) {
        return image->GetElement(T::kUnitFilters, i)->GetUInt(T::kUnitId);
    };
    ASSERT_TRUE(DuringALongFrame([&] {
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, i, LString("half.qtz")));
        CRecord* held = image;
        CRecordRef(&held).MoveRecord(nullptr, T::kUnitFilters, 2, 0);
        UDocUnits::DeleteUnitById(*doc, nullptr, filterId(1));
    }));
    SettleBuilds();
    ASSERT_EQ(engine->LayerAt(0)->Param("Image")->mediaUnit(), media);
    ASSERT_EQ(media->ChainCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(media->ChainAt(i)->id(), filterId(i)) << "filter " << i;
        EXPECT_NE(media->ChainAt(i)->renderer(), nullptr) << "filter " << i;
    }
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF400080, 3));
    ASSERT_TRUE(DuringALongFrame([&] { UDocUnits::DeleteUnitById(*doc, nullptr, filterId(0)); }));
    ASSERT_EQ(media->ChainCount(), 1u);
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF800080, 3));
}

// A filter of a media unit's chain that offers the layer's tap: removed while a thread renders, the
// frame that deletes it makes the layer forget it, and a ".localtap" clip shows its default image.
TEST_F(StructuralEditTest, ATapFilterLeavingAMediaChainIsForgottenByItsLayer) {
    WriteTapFilters();
    CRecord* unit = AddLayer("show.qtz");
    SetInput(unit, "Image", ".colorfill");
    CRecord* image = UDocModel::FindUnitInput(unit, LString("Image"))->GetSubRecord(T::kInptImage);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, image->GetUInt(T::kUnitId), 0, LString("tap.qtz")));
    SetInput(image->GetElement(T::kUnitFilters, 0), "Color", "rgba(0,1,0,1)");
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, unit->GetUInt(T::kUnitId), 0, LString("showf.qtz")));
    SetInput(unit->GetElement(T::kUnitFilters, 0), "Image", ".localtap");
    Start();
    engine->AttachRenderThread();
    (void)Frame();
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF00FF00, 3));
    UDocUnits::DeleteUnitById(*doc, nullptr, image->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId));
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFF000000, 3));
}

// What a view of a filter sees while it arrives: the inputs the built filter adds to its record
// come while the engine still says it is building, and the run toggle after, once the unit is in
// (ports and all), exactly once per filter. A filter removed while it builds toggles nothing.
TEST_F(StructuralEditTest, AFiltersArrivalTogglesItsRunFieldOnceWithItsUnitIn) {
    WriteHalfFilter();
    CRecord* unit = AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    engine->AttachRenderThread();
    struct Seen {
        CMixEngine* engine;
        std::vector<std::string> events;
    } seen{engine.get(), {}};
    auto observe = [](void* context, const SRecordEvent* e) {
        auto* s = static_cast<Seen*>(context);
        CRecord* r = e->record.Get();
        if (!r || !r->IsOfType(T::kDomain, T::kUNIT)) return;
        const uint32_t id = r->GetUInt(T::kUnitId);
        const bool building = s->engine->UnitBuilding(id);
        if (e->field == T::kUnitInputs && e->kind == SRecordEvent::kInserted) {
            s->events.push_back(std::to_string(id) + (building ? " input while building" : " input after"));
        } else if (e->field == T::kUnitRun1) {
            const auto ports = s->engine->PortList(id);
            s->events.push_back(std::to_string(id) + " run" + (building ? " while building" : "") +
                                (ports && !ports->ports.empty() ? " with ports" : " without ports"));
        }
    };
    LCallbackConnection connection(doc->Observers(), &seen, +observe);
    const uint32_t id = unit->GetUInt(T::kUnitId);
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, 0, LString("half.qtz")));
    ASSERT_TRUE(UDocUnits::AddFilterUnit(Mix(), nullptr, id, 1, LString("half.qtz")));
    const uint32_t kept = unit->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId);
    const uint32_t gone = unit->GetElement(T::kUnitFilters, 1)->GetUInt(T::kUnitId);
    EXPECT_TRUE(engine->UnitBuilding(kept));
    EXPECT_TRUE(engine->UnitBuilding(gone));
    UDocUnits::DeleteUnitById(*doc, nullptr, gone);
    SettleBuilds();
    EXPECT_FALSE(engine->UnitBuilding(kept));
    EXPECT_FALSE(engine->UnitBuilding(gone));
    const std::string k = std::to_string(kept);
    std::vector<std::string> expected;
    for (size_t i = 0; i + 1 < seen.events.size(); ++i) expected.push_back(k + " input while building");
    expected.push_back(k + " run with ports");
    EXPECT_EQ(seen.events, expected);
    EXPECT_GE(seen.events.size(), 2u) << "the filter adds its inputs to its record";
}

// The engine ends while layers are still building: the builder stops after the job in hand, drops
// the queued ones, and nothing it made outlives the engine (the sanitizers watch).
TEST_F(StructuralEditTest, EndingWhileLayersBuildStopsTheBuilder) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    Start();
    engine->AttachRenderThread();
    for (int i = 0; i < 4; ++i) AddLayer(i % 2 ? "clock.qtz" : "show.qtz", nullptr, "add", "1");
    EXPECT_TRUE(engine->BuildsPending());
    engine->DetachRenderThread();
    engine.reset();
}

// A show read while a render thread draws: its layers are built once, by the load after the read
// (none goes to the builder to be dropped by that load), and the next frame draws them.
TEST_F(StructuralEditTest, AShowReadWhileTheEngineFollowsIsBuiltOnceByTheLoad) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    AddLayer("solid.qtz", "rgba(0,0,1,1)", "add", "1");
    const std::string xml = WriteXml(*doc);
    auto empty = std::make_unique<CDocModelHolder>();
    empty->SetDocumentPath(doc->DocumentPath());
    doc = std::move(empty);
    Start();
    engine->AttachRenderThread();
    engine->SetReading(true);
    ASSERT_TRUE(ReadXml(*doc, xml));
    engine->SetReading(false);
    EXPECT_EQ(engine->LayerCount(), 2u);
    EXPECT_FALSE(engine->BuildsPending());
    engine->LoadLayers();
    EXPECT_FALSE(engine->BuildsPending());
    ExpectLayersFollowTheRecords();
    EXPECT_TRUE(PixelNear(Rgb(Frame()), 0xFFFF00FF, 2));
}

TEST_F(StructuralEditTest, AMoveWhileALayerBuildsKeepsItsPlace) {
    AddLayer("solid.qtz", "rgba(1,0,0,1)");
    AddLayer("solid.qtz", "rgba(0,0,1,1)", "add", "1");
    Start();
    engine->AttachRenderThread();
    ASSERT_TRUE(DuringALongFrame([&] {
        AddLayer("clock.qtz", nullptr, "add", "1");
        Mix().MoveRecord(nullptr, T::kMixsLayers, 2, 0);
    }));
    SettleBuilds();
    ExpectLayersFollowTheRecords();
}

}  // namespace
