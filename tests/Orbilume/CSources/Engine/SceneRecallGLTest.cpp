/*
 * Runs scene recalls and control bindings against a real mix engine drawing into an OpenGL target.
 * The fixture writes a composition, loads it as the one layer of a show, and joins a hub, a binder
 * and a recall to the engine. Tests feed DMX, MIDI or OSC into the hub, then evaluate the binder,
 * step the recall or render a frame, and read back parameter text or pixels. Time is a counter
 * moved by hand, apart from recalls running beside a render thread. The last tests put rendering,
 * input and main-thread edits on separate threads.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CCtlInEngineBinder.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CSceneRecall.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Engine/CUnitPortList.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscPattern.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/FakeSoundSource.h"
#include "tests/support/fakes/HubFeed.h"
#include "tests/support/gl/EngineRenderThread.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/QcTestSupport.h"

using composertest::GraphBuilder;
using plat::Dictionary;
using plat::Value;
using namespace qctest;

namespace {

using T = CDocModelTypes;

// The width divides evenly for the sound tests: 16 spectrum bands of 2 pixels, or 8 waveform
// samples of 4 pixels.
constexpr int kSceneW = 32, kSceneH = 16;

// Milliseconds, moved by the tests themselves. It is a global because the clock is passed as a
// plain function, which cannot carry a fixture pointer; SetUp puts it back to 50000 for each test.
uint32_t gNow = 50000;
uint32_t Clock() {
    return gNow;
}

// Describes one shader uniform as a published input. A null bound leaves its key out, which
// differs from a bound of 0: "free" states 0..0 outright, while "choice" states no bounds and has
// its labels.
Value SceneUniform(const char* key, const char* type, Value def, Value min = Value(), Value max = Value(),
                   plat::ValueArray labels = {}) {
    Dictionary u;
    u.Set(plat::kPublishedPortKey, Value(key));
    u.Set(plat::kPortAttributeType, Value(type));
    u.Set(plat::kPortAttributeDefault, def);
    if (!min.IsNull()) u.Set(plat::kPortAttributeMinimum, min);
    if (!max.IsNull()) u.Set(plat::kPortAttributeMaximum, max);
    if (!labels.empty()) u.Set(plat::kPortAttributeMenuItems, Value(std::move(labels)));
    return Value(std::move(u));
}

void Put(CRecord* set, const char* key, const char* value) {
    CParamSet::SetString(CRecordRef(&set), nullptr, LString(key), LString(value));
}

// An engine over a show of one layer whose composition has a number "Amount" (0..10), an index
// "Level" (0..4), an index "Choice" (four labels), a number "Big" (0..1000), a number "Free" (no
// range) and a colour "Color"; it draws Color × (Amount / 10) in red and green.
class SceneRecallTest : public QcGLTest {
public:
    void SetUp() override {
        QcGLTest::SetUp();
        gNow = 50000;
        doc = std::make_unique<CDocModelHolder>();
        // The document gets a path inside the temporary folder before a layer is added, because
        // the layers name their files without a folder, as in "params.qtz".
        doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(dir.File("show.obm").c_str()));
        Dictionary state;
        // Level, choice, big and free are multiplied by 0, so they never show in the picture, yet
        // the shader still refers to them and they remain uniforms that can be set.
        state.Set(plat::kShaderStateFragment,
                  Value("uniform float amount; uniform vec4 color; uniform int level; uniform int choice;"
                        "uniform float big; uniform float free;"
                        "void main() { gl_FragColor = vec4(color.rgb * (amount / 10.0), 1.0)"
                        " + 0.0 * vec4(float(level + choice) + big + free); }"));
        state.Set(plat::kShaderStateUniforms,
                  Value(plat::ValueArray{
                      SceneUniform("amount", "number", Value(0.0), Value(0.0), Value(10.0)),
                      SceneUniform("color", "color", Value(plat::Color{1, 1, 1, 1})),
                      SceneUniform("level", "index", Value(0), Value(0), Value(4)),
                      SceneUniform("choice", "index", Value(0), Value(), Value(),
                                   plat::ValueArray{Value("a"), Value("b"), Value("c"), Value("d")}),
                      SceneUniform("big", "number", Value(0.0), Value(0.0), Value(1000.0)),
                      SceneUniform("free", "number", Value(0.0), Value(0.0), Value(0.0)),
                  }));
        GraphBuilder g;
        // Inputs are published with a capital letter, and it is these names, not the uniform
        // names, that the scenes, controls and tests use as keys.
        g.Node("g", plat::kNodeClassGLSL, state);
        g.PublishInput("Amount", "g", "amount")
            .PublishInput("Color", "g", "color")
            .PublishInput("Level", "g", "level")
            .PublishInput("Choice", "g", "choice")
            .PublishInput("Big", "g", "big")
            .PublishInput("Free", "g", "free");
        ASSERT_TRUE(plat::WritePropertyListFile(dir.File("params.qtz"), g.PropertyList(),
                                                plat::PropertyListFormat::Xml));
        // Position 99 lies far beyond the list; the layer lands at its end, so the first one added
        // is layer 0 and later tests expect 1 for the next.
        const int32_t n = UDocUnits::AddCompositionLayer(doc->Mix(), nullptr, 99, LString("params.qtz"));
        ASSERT_GE(n, 0);
        unitRecord = doc->Mix()->GetElement(T::kMixsLayers, 0)->GetSubRecord(T::kLayrUnit);
        // No engine exists yet, so these two go into the records alone and the layer starts from
        // them when it is loaded.
        SetInput("Amount", "0");
        SetInput("Color", "rgba(1,1,1,1)");
        window = new COpenGLFBOTarget(kSceneW, kSceneH, nullptr);
        {
            // The inner block keeps the context current only while the framebuffer and viewport
            // are set.
            COpenGLScope_Cca scope(window->context());
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, window->fbo());
            glViewport(0, 0, kSceneW, kSceneH);
        }
        engine = std::make_unique<CMixEngine>(doc.get(), &prefs);
        // Engine and recall are given the same clock, so a frame and a recall step agree on how
        // far a fade has come.
        engine->SetClock(&Clock);
        engine->SetOutputSize(kSceneW, kSceneH);
        engine->LoadLayers();
        ASSERT_EQ(engine->LayerCount(), 1u);
        binder = std::make_unique<CCtlInEngineBinder>(engine.get(), doc.get(), nullptr, nullptr, &hub);
        recall = std::make_unique<CSceneRecall>(engine.get(), binder.get());
        recall->SetClock(&Clock);
    }
    void TearDown() override {
        // Taken down in the reverse order of making: the recall points to the binder and engine,
        // the binder to the engine and document, and the engine to the document. The target is
        // released while the base class's GL setup still stands.
        recall.reset();
        binder.reset();
        engine.reset();
        doc.reset();
        if (window) window->Release();
        QcGLTest::TearDown();
    }

    // Render-thread values reach the records first, so a value equal to the stored one still applies.
    void SetInput(const char* key, const char* value) {
        if (engine) engine->ServiceSignal();
        ASSERT_TRUE(
            UDocUnits::SetUnitInput(doc->Mix(), nullptr, unitRecord, LString(key), LString(value), false));
    }
    CRecord* Control(const char* key) {
        CRecord* input = UDocModel::FindUnitInput(unitRecord, LString(key));
        return input ? input->GetSubRecord(T::kInptCtl) : nullptr;
    }
    std::string Text(const char* key) {
        CUnitParam* p = engine->LayerAt(0)->Param(key);
        // "?" marks a parameter that the layer does not have, and tests compare against it to see
        // that an input is gone.
        return p ? std::string(p->Value(engine.get()).CStr()) : std::string("?");
    }
    // The parameter's number as the frame reads it: the text read as a number, wherever it was made.
    void ExpectNumberOfText(const char* key) {
        CUnitParam* p = engine->LayerAt(0)->Param(key);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Number(), CUnitParam::ReadFloat(p->Value(engine.get()))) << key << " " << Text(key);
    }
    // Amount bound to DMX channel 3 and driven to its top; the control set.
    CRecord* BindAmountToDmx3() {
        // The 0 comes first because a new binding only remembers the first value it sees. The 255
        // is then a move, and 255 / 255 of the range 0..10 gives "10".
        CRecord* ctrl = Control("Amount");
        Put(ctrl, "type", "dmx");
        Put(ctrl, "dmxch", "3");
        Dmx(3, 0);
        binder->Evaluate();  // remembered
        Dmx(3, 255);
        binder->Evaluate();
        EXPECT_EQ(Text("Amount"), "10");
        return ctrl;
    }
    uint32_t Id() const { return unitRecord->GetUInt(T::kUnitId); }
    void Dmx(uint32_t slot, uint8_t value) { testsupport::Dmx(hub, slot, value); }
    void Midi(uint8_t status, uint8_t d1, uint8_t d2) {
        const uint8_t m[3] = {status, d1, d2};
        hub.MidiIn(m);
    }
    uint32_t Frame(int32_t x = kSceneW / 2, int32_t y = kSceneH / 2) {
        // Rendering also evaluates the bindings and steps the recall, so tests that use frames
        // need no separate Evaluate or Step.
        engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0});
        COpenGLScope_Cca scope(window->context());
        glFinish();
        // Alpha is forced to full, so comparisons look at the colour alone. Red is the second byte
        // from the top: full red reads 0xFFFF0000.
        return BoundPixel(x, y) | 0xFF000000u;
    }
    // Reads the target without drawing, so several places of one and the same frame can be
    // compared.
    uint32_t Pixel(int32_t x, int32_t y) {
        COpenGLScope_Cca scope(window->context());
        return BoundPixel(x, y) | 0xFF000000u;
    }
    // A scene of this show's list with the values and fade time.
    CRecord* Scene(std::vector<std::pair<const char*, const char*>> values, float fade, uint32_t id = 0) {
        CRecord* scene = UDocScenes::NewScene();
        scene->Slot(T::kScneFade).f32 = fade;
        // An id of 0 stands for the fixture's own layer. Another id may name a unit that does not
        // exist yet, which the test of pending values makes use of.
        for (auto& [k, v] : values)
            UDocScenes::SetSceneValue(scene, nullptr, id ? id : Id(), LString(k), LString(v), false);
        const uint32_t n = doc->Scenes()->ArrayCount(T::kScnsScenes);
        EXPECT_TRUE(UDocScenes::InsertScene(doc->Scenes(), nullptr, n, scene));
        // The scene is fetched again from the list after the insertion, so callers hold the
        // document's own element.
        return doc->Scenes()->GetElement(T::kScnsScenes, n);
    }

    testsupport::TempDir dir;
    CAppPrefs prefs;
    testsupport::FakeSoundSource sound;
    // Given the address of the sound source, which is therefore declared before the hub and
    // destroyed after it.
    CCtlInHub hub{&sound};
    std::unique_ptr<CDocModelHolder> doc;
    std::unique_ptr<CMixEngine> engine;
    std::unique_ptr<CCtlInEngineBinder> binder;
    std::unique_ptr<CSceneRecall> recall;
    // Points into the document's records at layer 0's unit, so it is valid only while the document
    // and that layer exist.
    CRecord* unitRecord = nullptr;
    COpenGLFBOTarget* window = nullptr;
};

TEST_F(SceneRecallTest, NumbersFadeWithTheClockWhileIndexesSwitchAtTheStart) {
    CRecord* scene = Scene({{"Amount", "10"}, {"Level", "3"}, {"Free", "1"}}, 2.0f);
    const uint32_t counter = engine->LayerAt(0)->sceneCounter();
    recall->Start(scene, 0, -1, -1);
    // A start counts up the scene counter of the layer once, and the index has switched before any
    // step, while the number still stands at its old value.
    EXPECT_EQ(engine->LayerAt(0)->sceneCounter(), counter + 1);
    EXPECT_EQ(Text("Level"), "3");
    EXPECT_EQ(Text("Amount"), "0");
    // 100 ms of a 2 s fade is a share of 0.05, which moves Amount from 0 towards 10 by 0.5 each
    // time. The twentieth step ends exactly on "10".
    for (int i = 1; i <= 20; ++i) {
        gNow += 100;
        (void)Frame();
        EXPECT_NEAR(recall->Progress(), 0.05f * i, 1e-5) << i;
        EXPECT_NEAR(std::stod(Text("Amount")), 0.5 * i, 1e-3) << i;
    }
    EXPECT_EQ(Text("Amount"), "10");
    EXPECT_EQ(Text("Free"), "1");
    // Range 0..0: three decimals, written with four.
    CRecord* third = Scene({{"Free", "2"}}, 3.0f);
    recall->Start(third, 0, -1, -1);
    gNow += 1000;
    recall->Step();
    // One of three seconds from 1 to 2 gives 1 + 1/3.
    EXPECT_EQ(Text("Free"), "1.3333");
    // Done: nothing moves any more.
    gNow += 5000;
    recall->Step();
    EXPECT_EQ(Text("Free"), "2");
    // A finished recall must not write again. If it did, the next step would put this hand-set 7
    // back to 2.
    SetInput("Free", "7");
    gNow += 100;
    recall->Step();
    EXPECT_EQ(Text("Free"), "7");
}

TEST_F(SceneRecallTest, SnapMakesNumbersJumpWhileTheBlendFades) {
    // With snap set, Amount is at its target straight after Start, before any step. The layer's
    // blend is exempt and goes from 1 to 0 over the second, so 500 ms leaves it at 0.5.
    doc->Scenes()->Slot(T::kScnsSnap).u8 = 1;
    CRecord* scene = Scene({{"Amount", "8"}, {"_oblayer_Blend", "0"}}, 1.0f);
    recall->Start(scene, 0, -1, -1);
    EXPECT_EQ(Text("Amount"), "8");
    gNow += 500;
    recall->Step();
    EXPECT_EQ(Text("_oblayer_Blend"), "0.5");
    gNow += 500;
    recall->Step();
    EXPECT_EQ(Text("_oblayer_Blend"), "0");
}

TEST_F(SceneRecallTest, OverridesHoldAndBadOnesAreTamed) {
    CRecord* scene = Scene({{"Amount", "10"}}, 2.0f);
    // A position of 0.3 replaces the clock: 3 s pass on a 2 s fade and Amount still reads 0.3 * 10
    // = 3.
    recall->Start(scene, 0, 0.3f, -1);
    for (int i = 0; i < 3; ++i) {
        gNow += 1000;
        recall->Step();
        EXPECT_FLOAT_EQ(recall->Progress(), 0.3f);
    }
    EXPECT_EQ(Text("Amount"), "3");
    recall->SetPositionOverride(0.1f);  // never back
    recall->Step();
    EXPECT_FLOAT_EQ(recall->Progress(), 0.3f);
    recall->SetPositionOverride(5.0f);  // above 1: the end, not beyond it
    recall->Step();
    EXPECT_FLOAT_EQ(recall->Progress(), 1.0f);
    EXPECT_EQ(Text("Amount"), "10");
    // Non-finite times and overrides: no "nan" ever.
    struct Case {
        float fade, position, time;
    } cases[] = {{NAN, -1, -1}, {2, NAN, -1}, {2, -1, NAN}, {INFINITY, -1, -1}, {2, -1, INFINITY}};
    // Each case puts one non-finite number into the fade, the position or the time, and the
    // setters add NAN on top. Three steps of 700 ms pass the end of a 2 s fade, so the beginning,
    // middle and end are all looked at.
    for (const Case& c : cases) {
        SetInput("Amount", "0");
        CRecord* s = Scene({{"Amount", "4"}}, c.fade);
        recall->Start(s, 0, c.position, c.time);
        recall->SetPositionOverride(NAN);
        recall->SetTimeOverride(NAN);
        for (int i = 0; i < 3; ++i) {
            gNow += 700;
            recall->Step();
            EXPECT_TRUE(std::isfinite(recall->Progress()));
            EXPECT_EQ(Text("Amount").find("nan"), std::string::npos);
            EXPECT_EQ(Text("Amount").find("inf"), std::string::npos);
        }
    }
}

// The mode decides what a recall does to a bound parameter. Mode 0 sets it regardless, mode 2
// leaves it alone, and mode 1 sets it only while its control has not moved since the last reset,
// which is why that mode appears twice in the table.
TEST_F(SceneRecallTest, ModesLeaveBoundParameters) {
    CRecord* ctrl = Control("Amount");
    ASSERT_NE(ctrl, nullptr);
    Put(ctrl, "type", "dmx");
    Put(ctrl, "dmxch", "0");
    struct Case {
        uint32_t mode;
        bool moved;
        const char* expected;
    } cases[] = {{0, false, "10"}, {2, false, "0"}, {1, false, "10"}, {1, true, "0"}};
    for (const Case& c : cases) {
        // The trace number packs both values: mode 1 with a moved control reads 11.
        SCOPED_TRACE(c.mode * 10 + c.moved);
        // Forgets the moves of the previous case, so that each one starts with a control that has
        // not moved.
        binder->ResetAll();
        Dmx(0, 0);
        binder->Evaluate();
        SetInput("Amount", "0");
        if (c.moved) {
            Dmx(0, 0);  // first value remembered, then a move sends 0 again
            Dmx(0, 1);
            binder->Evaluate();
            // The move to DMX 1 has written about 0.04 into Amount. It is set back to 0 so that
            // the expected "0" can only mean that the recall kept away.
            SetInput("Amount", "0");
        }
        recall->Start(Scene({{"Amount", "10"}}, 0.0f), c.mode, -1, -1);
        recall->Step();
        EXPECT_EQ(Text("Amount"), c.expected);
    }
}

TEST_F(SceneRecallTest, ColoursFadeOverFrames) {
    // Amount at its top makes the shader's factor 1, so the pixel shows the colour itself.
    SetInput("Amount", "10");
    SetInput("Color", "rgba(0,0,0,1)");
    EXPECT_TRUE(PixelNear(Frame(), 0xFF000000, 2));
    recall->Start(Scene({{"Color", "rgba(1,0.5,0,1)"}}, 1.0f), 0, -1, -1);
    gNow += 500;
    // Half way from black to (1, 0.5, 0) is (0.5, 0.25, 0), in bytes 0x80, 0x40 and 0x00.
    EXPECT_TRUE(PixelNear(Frame(), 0xFF804000, 3));
    EXPECT_EQ(Text("Color"), "rgba(0.5,0.25,0,1)");
    gNow += 500;
    EXPECT_TRUE(PixelNear(Frame(), 0xFFFF8000, 3));
}

TEST_F(SceneRecallTest, PendingValuesReachAUnitOnDemandOnce) {
    recall->Start(Scene({{"Level", "2"}}, 1.0f), 0, -1, -1);
    // The index is set at the start, yet its value stays on hand for one later request by the
    // unit.
    EXPECT_EQ(Text("Level"), "2");
    SetInput("Level", "0");  // as a freshly made unit would start
    recall->ApplyPendingToUnit(unitRecord);
    EXPECT_EQ(Text("Level"), "2");
    // The first request has used the entry up. Were it still pending, this 1 would turn back into
    // 2.
    SetInput("Level", "1");
    recall->ApplyPendingToUnit(unitRecord);  // no longer pending
    EXPECT_EQ(Text("Level"), "1");
    // Values for a unit the engine does not have yet wait in their entry until it is made.
    const uint32_t next = doc->Mix()->GetUInt(T::kMixsLastUnitId) + 1;
    // The scene names the id that the next unit will get, one above the last given. The unit with
    // that id is made further down, and an assertion there confirms the guess.
    recall->Start(Scene({{"Level", "4"}, {"Amount", "5"}}, 1.0f, next), 0, -1, -1);
    // The present layer keeps its own Level, because values are matched by unit id and not by key
    // alone.
    EXPECT_EQ(Text("Level"), "1");
    gNow += 500;
    recall->Step();
    ASSERT_EQ(UDocUnits::AddCompositionLayer(doc->Mix(), nullptr, 99, LString("params.qtz")), 1);
    CRecord* made = doc->Mix()->GetElement(T::kMixsLayers, 1)->GetSubRecord(T::kLayrUnit);
    ASSERT_EQ(made->GetUInt(T::kUnitId), next);
    CLayer* layer = engine->LayerAt(1);
    EXPECT_EQ(layer->Param("Level")->Value(engine.get()), "0");
    // Until this call the new layer shows its default 0. Afterwards the index has its full value,
    // and Amount has joined the running fade, so the next step can carry it on to 5.
    recall->ApplyPendingToUnit(made);
    EXPECT_EQ(layer->Param("Level")->Value(engine.get()), "4");
    // Numbers take the share of the fade done: half way from 0 to 5.
    EXPECT_EQ(layer->Param("Amount")->Value(engine.get()), "2.5");
    gNow += 500;
    recall->Step();
    EXPECT_EQ(layer->Param("Amount")->Value(engine.get()), "5");
}

TEST_F(SceneRecallTest, BlendOverridesSetEveryLayer) {
    const uint32_t ids[] = {Id()};
    const float levels[] = {0.25f};
    recall->Start(Scene({{"Amount", "1"}}, 1.0f), 0, -1, -1);
    // Ids and levels are parallel arrays with a shared count. The scene itself holds no blend, so
    // the 0.25 read below can come only from the override.
    recall->SetOverrides(ids, levels, 1);
    recall->Step();
    EXPECT_EQ(Text("_oblayer_Blend"), "0.25");
    recall->SetOverrides(nullptr, nullptr, 0);
}

TEST_F(SceneRecallTest, AddSceneUnitsFillsTheSceneOnce) {
    CRecord* scene = Scene({}, 1.0f);
    CSceneRecall::AddSceneUnits(nullptr, doc->Mix().Get(), scene, true);
    EXPECT_GE(UDocModel::FindSceneValue(scene, Id(), LString("Amount")), 0);
    SetInput("Amount", "6");
    // Called again with true, the scene keeps the "0" it already has although the input now stands
    // at 6. With false, further down, the entry at the same index takes the present value.
    CSceneRecall::AddSceneUnits(nullptr, doc->Mix().Get(), scene, true);
    const int32_t n = UDocModel::FindSceneValue(scene, Id(), LString("Amount"));
    EXPECT_EQ(scene->GetElement(T::kScneValues, static_cast<uint32_t>(n))->GetString(T::kPrmtValue), "0");
    CSceneRecall::AddSceneUnits(nullptr, doc->Mix().Get(), scene, false);
    EXPECT_EQ(scene->GetElement(T::kScneValues, static_cast<uint32_t>(n))->GetString(T::kPrmtValue), "6");
}

// --- the engine binder ------------------------------------------------------------------------

TEST_F(SceneRecallTest, BinderTable) {
    // Each case sends a first value in "before" and a second in "drive", and only the second may
    // show. Worked through: DMX 128 is 128 / 255 * 10 = 5.02, and controller 64 is 64 / 127 * 4,
    // rounded to the index 2. A 16-bit pair starting on the last channel has no low byte, so 255
    // there stops at 9.96 instead of 10.
    struct Case {
        const char* name;
        const char* key;
        std::vector<std::pair<const char*, const char*>> control;
        std::function<void(SceneRecallTest&)> before, drive;
        const char* expected;
    } cases[] = {
        {"dmx 128 on 0..10",
         "Amount",
         {{"type", "dmx"}, {"dmxch", "5"}},
         [](auto& t) { t.Dmx(5, 0); },
         [](auto& t) { t.Dmx(5, 128); },
         "5.02"},
        {"cc 64 on 0..4",
         "Level",
         {{"type", "midic"}, {"midich", "2"}, {"midicc", "9"}},
         [](auto& t) { t.Midi(0xB2, 9, 0); },
         [](auto& t) { t.Midi(0xB2, 9, 64); },
         "2"},
        {"cc 127 on 0..4",
         "Level",
         {{"type", "midic"}, {"midich", "2"}, {"midicc", "9"}},
         [](auto& t) { t.Midi(0xB2, 9, 0); },
         [](auto& t) { t.Midi(0xB2, 9, 127); },
         "4"},
        {"dmx2 on channel 512",
         "Amount",
         {{"type", "dmx2"}, {"dmxch", "511"}},
         [](auto& t) { t.Dmx(511, 0); },
         [](auto& t) { t.Dmx(511, 255); },
         "9.96"},
        {"range min only",
         "Big",
         {{"type", "dmx"}, {"dmxch", "7"}, {"range", "1"}, {"min", "100"}, {"max", ""}},
         [](auto& t) { t.Dmx(7, 255); },
         [](auto& t) { t.Dmx(7, 0); },
         "100"},
        {"four labels at full scale",
         "Choice",
         {{"type", "dmx"}, {"dmxch", "8"}},
         [](auto& t) { t.Dmx(8, 0); },
         [](auto& t) { t.Dmx(8, 255); },
         "3"},
        {"hsv hue from dmx 0",
         "Color",
         {{"type", "hsv"}},
         [](auto& t) {
             // Set here because the loop has just written "1" into the input. Green has a hue of
             // one third; DMX 0 turns it to 0, which is red, while brightness and alpha stay at
             // 0.5.
             t.SetInput("Color", "rgba(0,0.5,0,0.5)");
             t.Dmx(9, 128);
         },
         [](auto& t) { t.Dmx(9, 0); },
         "rgba(0.5,0,0,0.5)"},
        {"note with gate",
         "Amount",
         {{"type", "midin"}, {"midich", "0"}, {"miding", "1"}},
         [](auto& t) { t.Midi(0x90, 127, 100); },
         [](auto& t) { t.Midi(0x80, 127, 0); },
         "0"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one document, so the bindings left by earlier ones are taken off before
        // this case makes its own.
        for (const char* key : {"Amount", "Level", "Choice", "Big", "Color"}) Put(Control(key), "type", "");
        SetInput(c.key, "1");
        CRecord* ctrl = Control(c.key);
        for (auto& [k, v] : c.control) Put(ctrl, k, v);
        // A colour has a control set for each component inside its own. The hue's is "compo1", on
        // the channel that the case sends to.
        if (std::string(c.name).rfind("hsv", 0) == 0) {
            CRecord* compo = CParamSet::GetOrCreateSubSet(CRecordRef(&ctrl), nullptr, LString("compo1"));
            Put(compo, "type", "dmx");
            Put(compo, "dmxch", "9");
        }
        c.before(*this);
        const std::string before = Text(c.key);
        binder->Evaluate();  // only remembered
        // A desk's resting position must not overwrite a saved value, so the first evaluation of a
        // new binding may leave no trace in the text.
        EXPECT_EQ(Text(c.key), before);
        c.drive(*this);
        binder->Evaluate();
        EXPECT_EQ(Text(c.key), c.expected);
        ExpectNumberOfText(c.key);
    }
}

TEST_F(SceneRecallTest, OscPathMapsOnlyWithRange) {
    CRecord* ctrl = Control("Amount");
    Put(ctrl, "type", "osc");
    Put(ctrl, "oscadr", "/show/amount");
    OscPattern pattern;
    pattern.Compile("/show/amount");
    const OscArg half = OscArg::Float(0.5f);
    // A number bound to OSC is set by the message itself, without an Evaluate and without first
    // being remembered.
    hub.NotifyOsc(pattern, &half, 1);  // sent on first reception
    EXPECT_EQ(Text("Amount"), "0.5");
    // Without the range flag the 0.5 goes in as it is. With it, the argument counts as a share of
    // the input's 0..10 and becomes 5.
    Put(ctrl, "range", "1");
    hub.NotifyOsc(pattern, &half, 1);
    EXPECT_EQ(Text("Amount"), "5");
    // Rounded to the input's decimals: the number is the text's, not the mapped value.
    const OscArg third = OscArg::Float(1.0f / 3);
    hub.NotifyOsc(pattern, &third, 1);
    EXPECT_EQ(Text("Amount"), "3.33");
    ExpectNumberOfText("Amount");
    // Every type tag, none of them writing a non-number.
    const OscArg args[] = {OscArg::Int(7),
                           OscArg::Text("x"),
                           OscArg::Flag('T'),
                           OscArg::Flag('N'),
                           OscArg::Float(NAN),
                           OscArg::Float(INFINITY),
                           OscArg::TimeTag(1ull << 32),
                           OscArg::Blob(reinterpret_cast<const uint8_t*>("ab"), 2)};
    for (const OscArg& a : args) {
        hub.NotifyOsc(pattern, &a, 1);
        // std::stod throws on text that does not begin with a number, so this line checks the form
        // and the next one the finiteness.
        const std::string v = Text("Amount");
        EXPECT_TRUE(std::isfinite(std::stod(v))) << v;
    }
    hub.NotifyOsc(pattern, nullptr, 0);
    OscPattern other;
    other.Compile("/show/other");
    hub.NotifyOsc(other, &half, 1);
    // Colour components from OSC.
    Put(ctrl, "type", "");
    CRecord* color = Control("Color");
    Put(color, "type", "rgb");
    // "compo2" is the second component, green in an rgb control. Red, blue and alpha have no
    // source and keep their values from the input.
    CRecord* green = CParamSet::GetOrCreateSubSet(CRecordRef(&color), nullptr, LString("compo2"));
    Put(green, "type", "osc");
    Put(green, "oscadr", "/show/green");
    SetInput("Color", "rgba(1,0,0,1)");
    OscPattern g;
    g.Compile("/show/green");
    const OscArg two = OscArg::Float(2.0f);
    // Unlike the number above, a component waits for the binder: this 2 is only remembered, and
    // the 0.25 sent later is the first value to reach the colour.
    hub.NotifyOsc(g, &two, 1);
    binder->Evaluate();  // remembered
    Dmx(0, 1);
    const OscArg quarter = OscArg::Float(0.25f);
    hub.NotifyOsc(g, &quarter, 1);
    binder->Evaluate();
    EXPECT_EQ(Text("Color"), "rgba(1,0.25,0,1)");
}

// The binder keeps each binding's parameter between frames: layers made anew (their units and
// parameters freed) are found again, and a control set edited in place is read again.
TEST_F(SceneRecallTest, BindingsFollowLayersMadeAnewAndControlsEditedInPlace) {
    CRecord* ctrl = BindAmountToDmx3();
    for (int round = 0; round < 2; ++round) {
        // Makes the layers anew, after which a parameter pointer kept from before would point to
        // freed memory.
        engine->LoadLayers();
        ASSERT_EQ(engine->LayerCount(), 1u);
        Dmx(3, uint8_t(round == 0 ? 0 : 128));
        binder->Evaluate();
        // One evaluation after each reload is enough, so the value remembered for the binding
        // outlives the layer it was made for.
        EXPECT_EQ(Text("Amount"), round == 0 ? "0" : "5.02") << round;
    }
    Put(ctrl, "dmxch", "4");
    Put(ctrl, "range", "1");
    // Only the upper bound is given, so the input's own 0 remains the lower one and DMX 255 lands
    // on 2.
    Put(ctrl, "max", "2");
    Dmx(4, 0);
    binder->Evaluate();  // a changed control set is remembered first
    Dmx(4, 255);
    binder->Evaluate();
    EXPECT_EQ(Text("Amount"), "2");
}

// Numbers from DMX are written as they are made, under one hold of the parameter lock; a colour
// beside them reads its parameter's value, so that evaluation writes its values afterwards. Each
// evaluation writes the same either way.
TEST_F(SceneRecallTest, NumbersAndAColourBoundTogetherAllLand) {
    // The colour is added in the second round, and both rounds expect the same number and index.
    for (bool withColour : {false, true}) {
        SCOPED_TRACE(withColour ? "with a colour" : "numbers only");
        Put(Control("Amount"), "type", "dmx");
        Put(Control("Amount"), "dmxch", "3");
        Put(Control("Level"), "type", "dmx");
        Put(Control("Level"), "dmxch", "4");
        CRecord* color = Control("Color");
        Put(color, "type", withColour ? "hsv" : "");
        if (withColour) {
            CRecord* hue = CParamSet::GetOrCreateSubSet(CRecordRef(&color), nullptr, LString("compo1"));
            Put(hue, "type", "dmx");
            Put(hue, "dmxch", "5");
        }
        SetInput("Color", "rgba(0,0.5,0,0.5)");
        for (uint32_t slot : {3u, 4u, 5u}) Dmx(slot, 0);
        binder->Evaluate();  // remembered
        Dmx(3, 128);
        Dmx(4, 255);
        // DMX 1 is a hue of 1/255. At brightness 0.5 that gives full red and a green of 0.5 * 6 /
        // 255, which is written as 0.012.
        Dmx(5, 1);
        binder->Evaluate();
        EXPECT_EQ(Text("Amount"), "5.02");
        EXPECT_EQ(Text("Level"), "4");
        EXPECT_EQ(Text("Color"), withColour ? "rgba(0.5,0.012,0,0.5)" : "rgba(0,0.5,0,0.5)");
        ExpectNumberOfText("Amount");
        ExpectNumberOfText("Level");
    }
}

// A still show rests while every binding waits for input. A colour answers from its components:
// DMX, MIDI and OSC ones wait (their arrival wakes the engine and the next frame shows it), a sound
// level or local value keeps the frames coming.
TEST_F(SceneRecallTest, AColourRestsWhenEachComponentWaitsForInput) {
    struct Case {
        const char* type;
        const char* components[4];
        bool rests;
    } cases[] = {
        {"rgb", {"dmx", "midic", "osc", ""}, true},
        {"hsv", {"dmx2", "midin", "midiv", ""}, true},
        {"rgb", {"dmx", "spect", "", ""}, false},
        {"hsv", {"", "", "", "loc"}, false},
    };
    // The second member of the request allows the engine to leave out a frame that would change
    // nothing, and a false result says that it did.
    const auto skipped = [&] {
        return !engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0, true});
    };
    // Work still under way can make the first frames necessary, so up to ten are tried with the
    // main thread's share served in between. The closing call asks for one more skipped frame.
    const auto settle = [&] {
        for (int i = 0; i < 10 && !skipped(); ++i) engine->ServiceSignal();
        return skipped();
    };
    OscPattern blue;
    blue.Compile("/show/blue");
    SetInput("Amount", "10");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.components[0] + " " + c.components[1]);
        SetInput("Color", "rgba(0,0,0,1)");
        CRecord* color = Control("Color");
        Put(color, "type", c.type);
        for (int i = 0; i < 4; ++i) {
            const std::string name = "compo" + std::to_string(i + 1);
            CRecord* compo = CParamSet::GetOrCreateSubSet(CRecordRef(&color), nullptr, LString(name.c_str()));
            Put(compo, "type", c.components[i]);
            // Every component gets the same channel and address; its type alone decides which of
            // them it listens to.
            Put(compo, "dmxch", "20");
            Put(compo, "oscadr", "/show/blue");
        }
        Dmx(20, 0);
        // This holds for the cases that may not rest as well. Leaving out one unchanged frame and
        // being allowed to stop asking for frames are two separate answers.
        ASSERT_TRUE(settle());
        EXPECT_EQ(engine->Resting().MayRest(), c.rests);
        if (!c.rests || std::string(c.type) != "rgb") continue;
        // Each kind of input wakes the resting engine and its next frame shows it.
        uint32_t wakes = engine->Resting().WakeCount();
        // Moves the first component from the remembered 0 to full. Amount stands at 10, so the
        // frame is pure red.
        Dmx(20, 255);
        EXPECT_NE(engine->Resting().WakeCount(), wakes);
        EXPECT_TRUE(PixelNear(Frame(), 0xFFFF0000, 2));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(engine->Resting().MayRest());
        wakes = engine->Resting().WakeCount();
        const OscArg full = OscArg::Float(1.0f);
        hub.NotifyOsc(blue, &full, 1);
        // Only a changed count is asked for, since one message may wake the engine more than once.
        EXPECT_NE(engine->Resting().WakeCount(), wakes);
        // For the OSC component the test asks that a frame is drawn, not which colour it has.
        EXPECT_FALSE(skipped());
        ASSERT_TRUE(settle());
        EXPECT_TRUE(engine->Resting().MayRest());
    }
}

// The binder keeps each binding's parameter with its kind and range. A layer whose composition is
// replaced frees the parameter (AddressSanitizer reports a stale one); a composition without the
// input takes nothing, and one whose input has another range maps onto that range.
TEST_F(SceneRecallTest, ABoundInputFollowsItsCompositionReplaced) {
    // Writes a composition with or without "Amount" and puts it in place of the layer's present
    // one. Here the input's range is 0..1000, and the shader divides by 1000 to match.
    auto replace = [&](const char* file, bool withAmount) {
        Dictionary state;
        plat::ValueArray uniforms{SceneUniform("color", "color", Value(plat::Color{1, 1, 1, 1}))};
        if (withAmount)
            uniforms.push_back(SceneUniform("amount", "number", Value(0.0), Value(0.0), Value(1000.0)));
        state.Set(plat::kShaderStateFragment,
                  Value(withAmount ? "uniform float amount; uniform vec4 color;"
                                     "void main() { gl_FragColor = color * (amount / 1000.0); }"
                                   : "uniform vec4 color; void main() { gl_FragColor = color; }"));
        state.Set(plat::kShaderStateUniforms, Value(std::move(uniforms)));
        GraphBuilder g;
        g.Node("g", plat::kNodeClassGLSL, state).PublishInput("Color", "g", "color");
        if (withAmount) g.PublishInput("Amount", "g", "amount");
        ASSERT_TRUE(
            plat::WritePropertyListFile(dir.File(file), g.PropertyList(), plat::PropertyListFormat::Xml));
        // Written straight into the record, followed by an explicit reload that remakes the layer
        // from the new file.
        unitRecord->StringSlot(T::kUnitSpec) = LString(file);
        engine->LoadLayers();
        ASSERT_EQ(engine->LayerCount(), 1u);
        ASSERT_EQ(engine->LayerAt(0)->Param("Amount") != nullptr, withAmount);
    };
    (void)BindAmountToDmx3();

    replace("without.qtz", false);
    Dmx(3, 128);
    binder->Evaluate();  // nothing to take it
    EXPECT_EQ(Text("Amount"), "?");
    // This shader has no amount to multiply by, so the white colour shows in full although the
    // control still sends 128.
    EXPECT_TRUE(PixelNear(Frame(), 0xFFFFFFFF, 2));

    replace("wide.qtz", true);
    Dmx(3, 0);
    binder->Evaluate();
    EXPECT_EQ(Text("Amount"), "0");
    Dmx(3, 128);
    binder->Evaluate();
    EXPECT_EQ(Text("Amount"), "502");  // 0..1000 at no decimals, not 0..10 at two
    ExpectNumberOfText("Amount");
}

TEST_F(SceneRecallTest, ADmxFrameChangesTheNextFramesPixels) {
    SetInput("Color", "rgba(1,0,0,1)");
    CRecord* ctrl = Control("Amount");
    Put(ctrl, "type", "dmx");
    Put(ctrl, "dmxch", "0");
    // The first frame sees DMX 0 and only remembers it. No Evaluate is called in this test;
    // rendering does it.
    EXPECT_TRUE(PixelNear(Frame(), 0xFF000000, 2));
    Dmx(0, 255);
    EXPECT_TRUE(PixelNear(Frame(), 0xFFFF0000, 2));
    Dmx(0, 128);
    // 128 gives an Amount of 5.02, a factor of 0.502, and so a red byte of 0x80.
    EXPECT_TRUE(PixelNear(Frame(), 0xFF800000, 3));
}

// A desk already sending when the show starts: the value reaches the hub before the binding and
// before the first frame, and arrives again unchanged every frame. The binding only remembers it,
// so the layer keeps its saved value; the control's first move takes over.
TEST_F(SceneRecallTest, ControlsHeldBeforeTheFirstFrameTakeOverWhenTheyMove) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> control;
        std::function<void(SceneRecallTest&)> hold, move;
    } cases[] = {
        {"dmx",
         {{"type", "dmx"}, {"dmxch", "0"}},
         [](auto& t) { t.Dmx(0, 255); },
         [](auto& t) { t.Dmx(0, 0); }},
        {"midic",
         {{"type", "midic"}, {"midich", "0"}, {"midicc", "7"}},
         [](auto& t) { t.Midi(0xB0, 7, 127); },
         [](auto& t) { t.Midi(0xB0, 7, 0); }},
    };
    SetInput("Color", "rgba(1,0,0,1)");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(Control("Amount"), "type", "");
        SetInput("Amount", "5");
        // The control already stands at its top before the input is bound to it.
        c.hold(*this);
        for (auto& [k, v] : c.control) Put(Control("Amount"), k, v);
        for (int frame = 0; frame < 3; ++frame) {
            // Sending the same value again is no move. Amount stays at its saved 5, and the factor
            // 0.5 gives a red byte of 0x80 in each of the three frames.
            c.hold(*this);
            EXPECT_TRUE(PixelNear(Frame(), 0xFF800000, 3)) << frame;
            EXPECT_EQ(Text("Amount"), "5");
        }
        c.move(*this);
        EXPECT_TRUE(PixelNear(Frame(), 0xFF000000, 2));
        // Going back to the held value now counts, because the control has moved in between: the
        // same 255 or 127 that was ignored before gives 10.
        c.hold(*this);
        EXPECT_TRUE(PixelNear(Frame(), 0xFFFF0000, 2));
        EXPECT_EQ(Text("Amount"), "10");
    }
}

// The shipped spectrum visualizer, its spectrum input bound to the sound level, draws a bar for
// the band of a sine and follows it to another band.
TEST_F(SceneRecallTest, SpectrumBarsFollowASine) {
    const std::string shipped = std::string(SHARED_SUPPORT_DIR) + "/compositions/generators/SpectrumBars.qtz";
    plat::Value plist;
    ASSERT_TRUE(plat::ReadPropertyListFile(shipped, plist));
    // The shipped file is copied beside the show under a plain name, the way the other layers name
    // theirs.
    ASSERT_TRUE(plat::WritePropertyListFile(dir.File("bars.qtz"), plist, plat::PropertyListFormat::Xml));
    const int32_t n = UDocUnits::AddCompositionLayer(doc->Mix(), nullptr, 99, LString("bars.qtz"));
    ASSERT_EQ(n, 1);
    // No LoadLayers is needed here, as the engine follows a layer added to the document by itself.
    ASSERT_EQ(engine->LayerCount(), 2u);
    CRecord* bars = doc->Mix()->GetElement(T::kMixsLayers, 1)->GetSubRecord(T::kLayrUnit);
    CRecord* input = UDocModel::FindUnitInput(bars, LString(plat::kProtocolInputAudioSpectrum));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(engine->LayerAt(1)->Param(plat::kProtocolInputAudioSpectrum), nullptr);
    EXPECT_EQ(engine->LayerAt(1)->Param(plat::kProtocolInputAudioSpectrum)->audioSpectrum, 1);
    Put(input->GetSubRecord(T::kInptCtl), "type", "spect");
    // Each band is 2 pixels wide, and the probe takes the second of them in row 3: band 5 is read
    // at x = 11. Anything but black counts as lit.
    auto lit = [&](int band) { return Pixel(band * kSceneW / 16 + 1, 3) != 0xFF000000u; };
    sound.WriteSine(1, 20, 256);  // bin 20: band 5 (bins 16-21)
    (void)Frame();
    EXPECT_TRUE(lit(5));
    EXPECT_FALSE(lit(9));
    EXPECT_FALSE(lit(0));
    // The first sine is consumed before the second is written, so that band 5 can go dark in the
    // next frame.
    sound.Consume();
    sound.WriteSine(1, 50, 256);  // bin 50: band 9 (bins 46-55)
    (void)Frame();
    EXPECT_FALSE(lit(5));
    EXPECT_TRUE(lit(9));
}

// An ISF generator's audio input takes the sound input's newest 256 frames, mixed to mono around
// 0.5, resampled to the 8 samples its header asks for; each eighth of the picture shows one.
TEST_F(SceneRecallTest, AnIsfAudioInputShowsTheSoundInputsWaveform) {
    // The shader puts the sample into red and the width of the audio image into green, so one
    // pixel shows both the level and that the image is 8 samples wide.
    dir.Write("wave.fs",
              R"(/*{"INPUTS":[{"NAME":"wave","TYPE":"audio","MAX":8}]}*/)"
              "\nvoid main() {\n"
              "    float x = (floor(isf_FragNormCoord.x * 8.0) + 0.5) / 8.0;\n"
              "    gl_FragColor = vec4(IMG_NORM_PIXEL(wave, vec2(x, 0.5)).r, IMG_SIZE(wave).x / 255.0,"
              " 0.0, 1.0);\n}\n");
    ASSERT_EQ(UDocUnits::AddCompositionLayer(doc->Mix(), nullptr, 99, LString("wave.fs")), 1);
    ASSERT_EQ(engine->LayerCount(), 2u);
    ASSERT_NE(engine->LayerAt(1)->Param(plat::kProtocolInputAudioWaveform), nullptr);
    EXPECT_EQ(engine->LayerAt(1)->Param(plat::kProtocolInputAudioWaveform)->audioWaveform, 1);
    // Frames written twice round the ring: the newest 256 count, oldest first.
    int16_t left[512], right[512];
    // The older half is a constant 30000, which would stand out if it were read. In the newer half
    // left rises by 250 a frame from -32000 and right falls by 60 from 16000, so each sample has a
    // level of its own and swapped or missing channels show.
    for (int i = 0; i < 512; ++i) {
        left[i] = static_cast<int16_t>(i < 256 ? 30000 : (i - 256) * 250 - 32000);
        right[i] = static_cast<int16_t>(i < 256 ? 30000 : 16000 - (i - 256) * 60);
    }
    sound.Lock();
    for (int i = 0; i < 512; ++i) {
        // The write index only counts up, and the mask folds it into the ring. The lock is held
        // for the whole batch, so a reader cannot see half of it.
        int16_t* f = sound.Ring().frames[sound.Ring().writeIndex++ & CtlInSoundRing::kMask];
        f[0] = left[i];
        f[1] = right[i];
    }
    sound.Unlock();
    // Made the global hub just for this frame and taken back at once, so that no pointer to the
    // fixture's hub outlives the test.
    CCtlInHub::SetGlobal(&hub);
    (void)Frame();
    CCtlInHub::SetGlobal(nullptr);
    for (int s = 0; s < 8; ++s) {
        const int frame = 256 + s * 32;  // sample s of 8 over 256 frames
        // The sum is halved for mono, divided by 32768 for the range -1..1, and halved again
        // around 0.5. Sample 0 is 0.5 + (-32000 + 16000) / 131072 = 0.378, a red byte of 96.
        const double level = 0.5 + (left[frame] + right[frame]) / (4.0 * 32768.0);
        const uint32_t want = 0xFF000000u | static_cast<uint32_t>(std::lround(level * 255)) << 16 | 8u << 8;
        EXPECT_TRUE(PixelNear(Pixel(s * kSceneW / 8 + 2, kSceneH / 2), want, 2))
            << "sample " << s << ": " << std::hex << Pixel(s * kSceneW / 8 + 2, kSceneH / 2) << " want "
            << want;
    }
}

// Recalls, resets and OSC messages on the main thread while another thread renders.
TEST_F(SceneRecallTest, MainThreadWorkWhileFramesRender) {
    CRecord* ctrl = Control("Amount");
    Put(ctrl, "type", "osc");
    Put(ctrl, "oscadr", "/a");
    CRecord* level = Control("Level");
    Put(level, "type", "dmx");
    CRecord* a = Scene({{"Amount", "10"}, {"Color", "rgba(1,0,0,1)"}, {"Level", "1"}}, 0.05f);
    CRecord* b = Scene({{"Amount", "0"}, {"Color", "rgba(0,0,1,1)"}, {"Level", "3"}}, 0.05f);
    std::atomic<bool> stop{false};
    // Takes the hand-moved clock away: nobody moves it here, and the fades of 0.05 s should start,
    // run and end while frames are drawn.
    recall->SetClock(nullptr);
    testsupport::EngineRenderThread render(*engine, window->context(), stop);
    std::thread dmx([&] {
        uint8_t v = 0;
        while (!stop.load()) {
            std::vector<uint8_t> frame(513, v++);
            hub.DmxIn(frame.data(), 513);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    OscPattern pattern;
    pattern.Compile("/a");
    // At least 2 s and 10 frames (slow builds render slowly), at most 30 s.
    const auto start = std::chrono::steady_clock::now();
    auto running = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < start + std::chrono::seconds(30) &&
               (now < start + std::chrono::seconds(2) || render.Frames() < 10);
    };
    uint32_t i = 0;
    while (running()) {
        // The differing divisors mix the work: the scenes alternate, the mode goes through 0, 1
        // and 2, and every fifth start is held at half way. Resets and channel changes fall on yet
        // other rounds, so they meet recalls in varied states.
        recall->Start(i % 2 ? a : b, i % 3, i % 5 == 0 ? 0.5f : -1.0f, -1);
        if (i % 4 == 0) binder->ResetAll();
        const OscArg v = OscArg::Float(static_cast<float>(i % 10) / 10);
        hub.NotifyOsc(pattern, &v, 1);
        if (i % 7 == 0) Put(level, "dmxch", i % 2 ? "1" : "2");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++i;
    }
    stop.store(true);
    // Both threads use locals of this test by reference, so they are joined before it ends; a
    // std::thread destroyed while still joinable would end the program.
    render.Join();
    dmx.join();
    EXPECT_GE(render.Frames(), 10u);
}

}  // namespace

// The render thread evaluates five DMX-bound values per frame (numbers, an index, a colour, the
// layer's blend) while the main thread takes the same locks in the other order's places: value and
// port-list reads and plain writes under the parameter lock, bound keys and OSC under the binder's.
// Debug builds abort on a lock taken out of order; ThreadSanitizer reports a value written outside
// the parameter lock. Afterwards one frame brings every bound value to the last DMX frame's.
TEST_F(SceneRecallTest, BoundValuesOfAFrameLandWhileTheMainThreadUsesTheLocks) {
    // The position in this list is also the DMX channel that the key is bound to below.
    const char* bound[] = {"Amount", "Big", "Level", "Color", "_oblayer_Blend"};
    for (uint32_t i = 0; i < 5; ++i) {
        CRecord* input = UDocModel::FindUnitInput(unitRecord, LString(bound[i]));
        // An input without a record has no control set to bind. Setting a value creates the
        // record, and it is then looked up again; index 3 is the colour and needs a colour's text.
        if (!input) {
            SetInput(bound[i], i == 3 ? "rgba(1,1,1,1)" : "0");
            input = UDocModel::FindUnitInput(unitRecord, LString(bound[i]));
        }
        ASSERT_NE(input, nullptr) << bound[i];
        Put(input->GetSubRecord(T::kInptCtl), "type", "dmx");
        Put(input->GetSubRecord(T::kInptCtl), "dmxch", std::to_string(i).c_str());
    }
    Put(Control("Free"), "type", "osc");
    Put(Control("Free"), "oscadr", "/f");
    std::atomic<bool> stop{false};
    testsupport::EngineRenderThread render(*engine, window->context(), stop);
    std::thread dmx([&] {
        uint8_t v = 0;
        while (!stop.load()) {
            // Keeping 255 out of the running frames makes the closing frame of 255 a real change
            // on every channel, so each binding has to take it.
            std::vector<uint8_t> frame(513, static_cast<uint8_t>(v++ % 255));  // never 255
            // The first byte is the DMX start code, where 0 announces channel data, so channel 0
            // is at index 1 of the 513 bytes.
            frame[0] = 0;
            hub.DmxIn(frame.data(), 513);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    OscPattern pattern;
    pattern.Compile("/f");
    const auto start = std::chrono::steady_clock::now();
    auto running = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < start + std::chrono::seconds(30) &&
               (now < start + std::chrono::seconds(1) || render.Frames() < 20);
    };
    std::vector<std::pair<LString, bool>> keys;
    for (uint32_t i = 0; running(); ++i) {
        for (const char* key : bound) EXPECT_NE(Text(key), "?");
        EXPECT_NE(engine->PortList(Id()), nullptr);
        EXPECT_TRUE(binder->BoundKeys(Id(), keys));
        const OscArg f = OscArg::Float(static_cast<float>(i % 10));
        hub.NotifyOsc(pattern, &f, 1);
        // Choice has no control bound to it, so these writes share the parameter lock with the
        // render thread without competing for a bound value.
        engine->SetUnitParamByKey(Id(), LString("Choice"), LString(i % 2 ? "b" : "c"));
    }
    stop.store(true);
    render.Join();
    dmx.join();
    EXPECT_GE(render.Frames(), 20u);
    std::vector<uint8_t> last(513, 255);
    last[0] = 0;
    hub.DmxIn(last.data(), 513);
    // Rendered on the test's own thread, which is possible because the render thread has been
    // joined. Full scale then gives the top of each range: 10, 1000, 4, white and a blend of 1.
    Frame();
    EXPECT_EQ(Text("Amount"), "10");
    EXPECT_EQ(Text("Big"), "1000");
    EXPECT_EQ(Text("Level"), "4");
    EXPECT_EQ(Text("Color"), "rgba(1,1,1,1)");
    EXPECT_EQ(Text("_oblayer_Blend"), "1");
}

// With a render thread attached, layers and filters come and go on the main thread without the
// frame lock while frames fade scenes, hold blend overrides over every layer and evaluate a DMX
// binding, which look layers, chains and units up on the render thread: they walk the frame's
// lists, never the ones the main thread edits (ThreadSanitizer reports such a read; AddressSanitizer
// may see a list read after it grew). Afterwards the layers and filters follow the records.
TEST_F(SceneRecallTest, FramesLookUpTheirOwnUnitsWhileLayersAndFiltersComeAndGo) {
    // A filter that swaps red and blue, written beside the show so that it can be added by name
    // like the layers.
    Dictionary state;
    state.Set(plat::kShaderStateFragment,
              Value("uniform sampler2D image; uniform vec2 resolution;"
                    "void main() { gl_FragColor = texture2D(image, gl_FragCoord.xy / resolution).bgra; }"));
    Dictionary image;
    image.Set(plat::kPublishedPortKey, Value("image"));
    image.Set(plat::kPortAttributeType, Value("image"));
    state.Set(plat::kShaderStateUniforms, Value(plat::ValueArray{Value(std::move(image))}));
    GraphBuilder swap;
    swap.Node("f", plat::kNodeClassImageShader, state)
        .PublishInput(plat::kProtocolInputImage, "f", "image")
        .PublishOutput(plat::kProtocolOutputImage, "f", "image");
    ASSERT_TRUE(plat::WritePropertyListFile(dir.File("swap.qtz"), swap.PropertyList(),
                                            plat::PropertyListFormat::Xml));
    Put(Control("Amount"), "type", "dmx");
    Put(Control("Amount"), "dmxch", "0");
    CRecord* a = Scene({{"Amount", "10"}, {"Color", "rgba(1,0,0,1)"}}, 0.05f);
    CRecord* b = Scene({{"Amount", "0"}, {"Color", "rgba(0,0,1,1)"}}, 0.05f);
    recall->SetClock(nullptr);
    recall->Start(a, 0, -1, -1);
    // Holds the layer's blend at 1, which leaves the picture as it is but makes each frame look
    // the unit up by its id.
    const uint32_t ids[1] = {Id()};
    const float levels[1] = {1};
    recall->SetOverrides(ids, levels, 1);
    // The engine is told of the render thread before that thread starts, and the attachment is
    // undone only after it has been joined.
    engine->AttachRenderThread();
    std::atomic<bool> stop{false};
    testsupport::EngineRenderThread render(*engine, window->context(), stop);
    std::thread dmx([&] {
        uint8_t v = 0;
        while (!stop.load()) {
            Dmx(0, v++);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    CRecordRef mix = doc->Mix();
    const auto start = std::chrono::steady_clock::now();
    auto running = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < start + std::chrono::seconds(30) &&
               (now < start + std::chrono::seconds(2) || render.Frames() < 20);
    };
    for (uint32_t i = 0; running(); ++i) {
        if (i % 4 == 0) {
            ASSERT_GE(UDocUnits::AddCompositionLayer(mix, nullptr, 99, LString("params.qtz")), 0);
        }
        // Every four rounds add one layer and remove the last one. The count check keeps layer 0,
        // whose unit record, scenes and DMX binding are in use for the whole test.
        if (i % 4 == 2 && mix->ArrayCount(T::kMixsLayers) > 1)
            UDocUnits::DeleteLayer(*doc, nullptr, mix->ArrayCount(T::kMixsLayers) - 1);
        // Filters change on a cycle of three rounds against four for layers, so the two kinds of
        // edit meet in shifting combinations. A new filter goes in at the front, and it is the
        // front one that is deleted.
        if (i % 3 == 0) {
            ASSERT_TRUE(UDocUnits::AddFilterUnit(mix, nullptr, Id(), 0, LString("swap.qtz")));
        }
        if (i % 3 == 2 && unitRecord->ArrayCount(T::kUnitFilters) > 0)
            UDocUnits::DeleteUnitById(*doc, nullptr,
                                      unitRecord->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId));
        if (i % 5 == 0) recall->Start(i % 2 ? a : b, 0, -1, -1);
        // Lets the main thread do its share of the engine's work each round, while the frames go
        // on elsewhere.
        engine->ServiceSignal();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    render.Join();
    dmx.join();
    EXPECT_GE(render.Frames(), 20u);
    // Builds may still be under way when the threads stop. They are served for up to 60 s, since
    // the engine's lists can be compared with the records only once none is pending.
    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         engine->BuildsPending() && std::chrono::steady_clock::now() < limit;)
        engine->ServiceSignal();
    engine->DetachRenderThread();
    // The order counts as well as the number: each engine layer must carry the unit id of the
    // record at the same index, and the filters of layer 0 are compared in the same way.
    ASSERT_EQ(engine->LayerCount(), mix->ArrayCount(T::kMixsLayers));
    for (uint32_t i = 0; i < engine->LayerCount(); ++i)
        EXPECT_EQ(engine->LayerAt(i)->id(),
                  mix->GetElement(T::kMixsLayers, i)->GetSubRecord(T::kLayrUnit)->GetUInt(T::kUnitId));
    CLayer* layer = engine->LayerAt(0);
    ASSERT_EQ(layer->ChainCount(), unitRecord->ArrayCount(T::kUnitFilters));
    for (uint32_t i = 0; i < layer->ChainCount(); ++i)
        EXPECT_EQ(layer->ChainAt(i)->id(), unitRecord->GetElement(T::kUnitFilters, i)->GetUInt(T::kUnitId));
}
