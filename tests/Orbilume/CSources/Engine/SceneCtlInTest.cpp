#include <gtest/gtest.h>

#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CSceneCtlIn.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscPattern.h"
#include "tests/support/fakes/HubFeed.h"

namespace {

using T = CDocModelTypes;

void Put(CRecord* set, const char* key, const char* value) {
    CParamSet::SetString(CRecordRef(&set), nullptr, LString(key), LString(value));
}

using testsupport::Dmx;
using testsupport::Midi;

// A document with n scenes in its own list, a hub and a scene control on them.
class SceneCtlInTest : public testing::Test {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 8; ++i)
            ASSERT_TRUE(UDocScenes::InsertScene(doc.Scenes(), nullptr, i, UDocScenes::NewScene()));
        ctl = std::make_unique<CSceneCtlIn>(doc.Scenes(), &hub);
        (void)doc.AddObserver(this, [](void* c, const SRecordEvent* e) {
            auto* self = static_cast<SceneCtlInTest*>(c);
            if (e->record.Get() == self->doc.Scenes().Get() && e->field == T::kScnsRecall && e->kind == 0) {
                const int32_t n = self->doc.Scenes()->GetInt(T::kScnsRecall);
                if (n >= 0) self->recalls.push_back(n);
            }
        });
    }
    void TearDown() override { ctl.reset(); }

    void Configure(std::vector<std::pair<const char*, const char*>> keys) {
        CRecord* set = doc.SceneControl().Get();
        for (auto& [k, v] : keys) Put(set, k, v);
        ctl->Setup(set);
    }
    // After each recall the player's index goes to the scene after the recalled one.
    void MoveThePlayerAsTheDocumentDoes() {
        (void)doc.AddObserver(this, [](void* c, const SRecordEvent* e) {
            CRecord* scns = static_cast<SceneCtlInTest*>(c)->doc.Scenes().Get();
            const int32_t n = scns->GetInt(T::kScnsRecall);
            if (e->record.Get() == scns && e->field == T::kScnsRecall && e->kind == 0 && n >= 0)
                scns->Slot(T::kScnsCurIndex).u32 = static_cast<uint32_t>(n) + 1;
        });
    }
    // The selected scene, as a recall leaves it.
    void SetCurrent(uint32_t n) { doc.Scenes()->Slot(T::kScnsRecall).i32 = static_cast<int32_t>(n); }

    CDocModelHolder doc;
    CCtlInHub hub;
    std::unique_ptr<CSceneCtlIn> ctl;
    std::vector<int32_t> recalls;
};

TEST_F(SceneCtlInTest, DmxTriggerRecallsOnRisingEdgesWithinTheSceneCount) {
    Configure({{"ctlr", "dmx"}, {"usage", "trig"}, {"dmxch", "10"}});
    Dmx(hub, 12, 255);
    ctl->Step();
    Dmx(hub, 12, 200);  // still on: nothing more
    ctl->Step();
    Dmx(hub, 18, 255);  // scene 8 of 8: ignored
    Dmx(hub, 30, 255);
    ctl->Step();
    EXPECT_EQ(recalls, std::vector<int32_t>{2});
    EXPECT_GT(ctl->SignalCount(), 0u);
}

TEST_F(SceneCtlInTest, DmxSelectRecallsOnceAndIgnoresValuesBeyondTheList) {
    Configure({{"ctlr", "dmx"}, {"usage", "sel"}, {"dmxch", "0"}});
    Dmx(hub, 0, 3);
    ctl->Step();
    ctl->Step();
    Dmx(hub, 0, 8);
    ctl->Step();
    Dmx(hub, 0, 200);
    ctl->Step();
    EXPECT_EQ(recalls, std::vector<int32_t>{3});
}

TEST_F(SceneCtlInTest, DmxStepControlsStopAtBothEnds) {
    Configure({{"ctlr", "dmx"}, {"usage", "step"}, {"dmxch", "4"}, {"steprwnd", "1"}, {"stepback", "1"}});
    struct Case {
        uint32_t current;
        uint32_t channel;  // 4 rewind, 5 back, 6 forward
        std::vector<int32_t> expected;
    } cases[] = {
        {3, 6, {4}}, {7, 6, {}}, {0, 5, {}}, {5, 5, {4}}, {6, 4, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        recalls.clear();
        SetCurrent(c.current);
        Dmx(hub, c.channel, 255);
        ctl->Step();
        Dmx(hub, c.channel, 0);
        ctl->Step();
        EXPECT_EQ(recalls, c.expected);
    }
}

// Stepping as the document runs it: each recall leaves the player's index on the scene after the
// recalled one; forward goes one scene on from the selected scene and back one before it.
TEST_F(SceneCtlInTest, StepsGoFromTheSelectedSceneNotThePlayersIndex) {
    Configure({{"ctlr", "dmx"}, {"usage", "step"}, {"dmxch", "4"}, {"stepback", "1"}});
    MoveThePlayerAsTheDocumentDoes();
    auto press = [&](uint32_t channel) {  // 4 back, 5 forward
        Dmx(hub, channel, 255);
        ctl->Step();
        Dmx(hub, channel, 0);
        ctl->Step();
    };
    SetCurrent(1);
    press(5);
    press(5);
    press(5);
    press(4);
    press(4);
    EXPECT_EQ(recalls, (std::vector<int32_t>{2, 3, 4, 3, 2}));
}

TEST_F(SceneCtlInTest, MidiNoteWithVelocityTimeAndPendingBeyondTheListDropped) {
    Configure(
        {{"ctlr", "mnt"}, {"midich", "2"}, {"midinn", "48"}, {"midivlt", "1"}, {"tmin", "1"}, {"tmax", "5"}});
    Midi(hub, 0x92, 50, 64);
    ctl->Step();
    ASSERT_EQ(recalls, std::vector<int32_t>{2});
    EXPECT_NEAR(doc.Scenes()->GetFloat(T::kScnsFadeTime), 1 + 4 * 63.0f / 126, 1e-5);
    // Note 60 names scene 12 of 8: dropped, and it does not linger.
    Midi(hub, 0x92, 60, 100);
    EXPECT_EQ(ctl->PendingScene(), 12);
    ctl->Step();
    EXPECT_EQ(ctl->PendingScene(), -1);
    EXPECT_EQ(recalls.size(), 1u);
    // Another channel, and a velocity 0 note-on: nothing.
    Midi(hub, 0x93, 50, 64);
    Midi(hub, 0x92, 50, 0);
    EXPECT_EQ(ctl->PendingScene(), -1);
}

TEST_F(SceneCtlInTest, MidiFadeControllerMovesTheRunningOverride) {
    Configure({{"ctlr", "mcc"}, {"usage", "fade"}, {"midich", "1"}, {"midicc", "20"}});
    Midi(hub, 0xB3, 20, 40);  // channel 3 = scene 2 rising
    ctl->Step();
    ASSERT_EQ(recalls, std::vector<int32_t>{2});
    EXPECT_NEAR(doc.Scenes()->GetFloat(T::kScnsPosition), 40 / 127.0f, 1e-6);
    // The document hands the running recall what it hears of the override field.
    std::vector<float> heard;
    const LCallbackConnection hear(
        doc.Observers(), &heard, +[](void* c, const SRecordEvent* e) {
            if (e->kind == SRecordEvent::kValueChanged && e->field == T::kScnsPosition)
                static_cast<std::vector<float>*>(c)->push_back(e->record->GetFloat(T::kScnsPosition));
        });
    Midi(hub, 0xB3, 20, 100);  // not rising: moves the fade only
    ctl->Step();
    EXPECT_EQ(recalls.size(), 1u);
    EXPECT_NEAR(ctl->PositionOverride(), 100 / 127.0f, 1e-6);
    EXPECT_NEAR(doc.Scenes()->GetFloat(T::kScnsPosition), 100 / 127.0f, 1e-6);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0], 100 / 127.0f, 1e-6);
}

TEST_F(SceneCtlInTest, MidiMixLeavesNothingPendingAndMirrorsLevels) {
    Configure({{"ctlr", "mcc"}, {"usage", "mix"}, {"midich", "0"}, {"midicc", "7"}});
    Midi(hub, 0xB0, 7, 127);
    Midi(hub, 0xB5, 7, 64);
    EXPECT_EQ(ctl->PendingScene(), -1);
    ctl->Step();
    EXPECT_TRUE(recalls.empty());
    CRecord* scns = doc.Scenes().Get();
    ASSERT_EQ(scns->ArrayCount(T::kScnsFaderLevels), 16u);
    const auto* levels = static_cast<const float*>(scns->ArrayData(T::kScnsFaderLevels));
    EXPECT_FLOAT_EQ(levels[0], 1.0f);
    EXPECT_FLOAT_EQ(levels[5], 64 / 127.0f);
    EXPECT_FLOAT_EQ(levels[1], 0.0f);
    // Another source: the levels empty.
    ctl->Setup(nullptr);
    ctl->Step();
    EXPECT_EQ(scns->ArrayCount(T::kScnsFaderLevels), 0u);
}

TEST_F(SceneCtlInTest, MidiSelectStepAndProgram) {
    Configure({{"ctlr", "mcc"},
               {"usage", "step"},
               {"midich", "0"},
               {"midicc", "30"},
               {"midicno", "1"},
               {"stepback", "1"}});
    SetCurrent(3);
    Midi(hub, 0xB0, 31, 127);  // forward (after back at 30)
    ctl->Step();
    Midi(hub, 0xB0, 31, 0);
    ctl->Step();
    SetCurrent(4);
    Midi(hub, 0xB0, 30, 127);  // back
    ctl->Step();
    EXPECT_EQ(recalls, (std::vector<int32_t>{4, 3}));
    recalls.clear();
    Put(doc.SceneControl().Get(), "ctlr", "mpg");
    ctl->Setup(doc.SceneControl().Get());
    Midi(hub, 0xC0, 5, 0);
    Midi(hub, 0xC0, 9, 0);  // beyond: dropped
    ctl->Step();
    EXPECT_EQ(recalls, std::vector<int32_t>{});  // the later message replaced the first
    Midi(hub, 0xC0, 5, 0);
    ctl->Step();
    EXPECT_EQ(recalls, std::vector<int32_t>{5});
}

// Assignments from documents hold any text: channels are clamped, times finite.
TEST_F(SceneCtlInTest, OutOfRangeAssignmentsStayInsideTheInputs) {
    Configure({{"ctlr", "dmx"}, {"usage", "trig"}, {"dmxch", "9999"}});
    Dmx(hub, 511, 255);  // the last channel is scene 0 now; nothing beyond it is read
    ctl->Step();
    EXPECT_EQ(recalls, std::vector<int32_t>{0});
    recalls.clear();
    Configure({{"ctlr", "mnt"},
               {"midich", "99"},
               {"midinn", "-4"},
               {"midivlt", "1"},
               {"tmin", "nan"},
               {"tmax", "inf"}});
    Midi(hub, 0x9F, 3, 1);  // channel 16, note 3 above note 0
    ctl->Step();
    EXPECT_EQ(recalls, std::vector<int32_t>{3});
    EXPECT_TRUE(std::isfinite(doc.Scenes()->GetFloat(T::kScnsFadeTime)));
    recalls.clear();
    Configure({{"ctlr", "dmx"}, {"usage", "step"}, {"dmxch", "511"}, {"stepsub", "1"}});
    Dmx(hub, 511, 0);
    ctl->Step();
    SetCurrent(2);
    Dmx(hub, 511, 9);  // forward on the last channel; the second forward would be past the end
    ctl->Step();
    EXPECT_EQ(recalls, std::vector<int32_t>{3});
}

}  // namespace
