/*
 * Checks how a text description becomes a flat list of controls, and how that list is then applied
 * to the inputs of a preferences unit. The first tests load descriptions, shipped or inline, and
 * look at order, defaults, bounds and failures. The fixture tests load the shipped description,
 * create inputs by key and use the controls to restore defaults, list OSC addresses and give a
 * binder its ranges. What an input holds (value, control type, address) lives in the record, while
 * name, default and range come from the description.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CCtlInDocBinder.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/COutAdjustControls.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/basics/TempDir.h"

namespace {

using T = CDocModelTypes;

using testsupport::Str;

// Passes the length explicitly, so the terminating null is not part of the text and "" arrives
// with size 0.
bool Load(COutAdjustControls& c, const std::string& text) {
    return c.LoadText(text.data(), static_cast<uint32_t>(text.size()));
}

// Keeps the order of Controls(), so comparisons against this list pin the order as well as the set
// of ids.
std::vector<std::string> Ids(const COutAdjustControls& c) {
    std::vector<std::string> ids;
    for (const auto& control : c.Controls()) ids.push_back(Str(control.id));
    return ids;
}

// The shipped description: one numeric control per key of the output adjustment, each default a
// value the adjustment starts from.
TEST(COutAdjustControlsTest, TheShippedDescriptionCoversEveryKey) {
    COutAdjustControls c;
    ASSERT_TRUE(c.Load(std::string(SHARED_SUPPORT_DIR) + "/editor/outadj"));
    const std::vector<std::string> keys{"brt",     "sizx",    "sizy",    "posx",    "posy",    "rotz",
                                        "rotx",    "roty",    "divr",    "gmode",   "gcnrblx", "gcnrbly",
                                        "gcnrbrx", "gcnrbry", "gcnrtlx", "gcnrtly", "gcnrtrx", "gcnrtry"};
    EXPECT_EQ(Ids(c), keys);
    const std::pair<const char*, const char*> defaults[] = {
        {"brt", "1"},     {"sizx", "1"},    {"posx", "0"},    {"rotz", "0"},    {"gmode", "0"},
        {"gcnrblx", "0"}, {"gcnrbrx", "1"}, {"gcnrtly", "1"}, {"gcnrtry", "1"}, {"divr", "0"},
    };
    // Defaults are compared as text, so "1" would not match "1.0". The lower bound must lie
    // strictly below the upper one, or the control would have no usable range.
    for (const auto& [key, text] : defaults) {
        const auto* control = c.Find(LString(key));
        ASSERT_NE(control, nullptr) << key;
        EXPECT_TRUE(control->IsNumeric()) << key;
        EXPECT_EQ(Str(control->defaultText), text) << key;
        EXPECT_LT(control->min, control->max) << key;
        EXPECT_FALSE(control->name.IsEmpty()) << key;
    }
    EXPECT_EQ(c.Find(LString("brt"))->max, 1.0f);
}

// Groups without an id add no entry themselves; only their children appear, at the place where the
// group stands. The default is "ini" divided by "scale": 5 / 10 gives "0.5", and it is stored as
// text. An empty "ini" stays empty, while a missing one becomes "0".
TEST(COutAdjustControlsTest, NestedControlsAreVisitedDepthFirst) {
    COutAdjustControls c;
    ASSERT_TRUE(Load(c,
                     "obfx: { controls: { id: a; type: numeric; min: \"-1\"; max: 1; ini: 5; scale: 10 },"
                     " { name: group; controls: { id: b; type: check }, { controls: { id: c; ini: } } },"
                     " { id: d; type: numeric; min: 0; max: 9 } }"));
    EXPECT_EQ(Ids(c), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(Str(c.Controls()[0].defaultText), "0.5");
    EXPECT_EQ(c.Controls()[0].min, -1.0f);
    EXPECT_FALSE(c.Controls()[1].IsNumeric());
    EXPECT_EQ(Str(c.Controls()[2].defaultText), "");   // an empty "ini"
    EXPECT_EQ(Str(c.Controls()[3].defaultText), "0");  // no "ini"
}

// A bound is checked as the float it is kept as: beyond the float range it is no bound.
TEST(COutAdjustControlsTest, BoundsBeyondTheFloatRangeReadAsZero) {
    // 5.5e38 fits a double but not a float, whose limit is about 3.4028e38, so it reads as 0.
    // -3.4e38 is just inside and is kept. 1e400 is too large even for a double. Each bound is
    // judged alone: b keeps its minimum though its maximum is dropped.
    COutAdjustControls c;
    ASSERT_TRUE(Load(c,
                     "obfx: { controls: { id: a; type: numeric; min: \"-5.5e38\"; max: \"5.5e38\" },"
                     " { id: b; type: numeric; min: \"-3.4e38\"; max: \"1e400\" } }"));
    ASSERT_EQ(c.Controls().size(), 2u);
    EXPECT_EQ(c.Controls()[0].min, 0.0f);
    EXPECT_EQ(c.Controls()[0].max, 0.0f);
    EXPECT_EQ(c.Controls()[1].min, -3.4e38f);
    EXPECT_EQ(c.Controls()[1].max, 0.0f);
}

// Missing, malformed or shapeless descriptions give no controls, and so no ranges.
TEST(COutAdjustControlsTest, BadDescriptionsGiveNoControls) {
    const char* texts[] = {
        "obfx: { controls: { id: a; type: numeric; min: 0; max: 1 }",  // unterminated
        "obfx: { controls: { id: a; type numeric } }",                 // no colon
        "controls: { id: a; type: numeric }",                          // no obfx
        "obfx: { other: 1 }",
        "",
    };
    for (const char* text : texts) {
        COutAdjustControls c;
        // Load something valid first, so that the empty list below proves that a failed load
        // discards the earlier controls and does not merely add none.
        ASSERT_TRUE(Load(c, "obfx: { controls: { id: z } }"));
        EXPECT_FALSE(Load(c, text)) << text;
        EXPECT_TRUE(c.Controls().empty()) << text;
    }
    // Nested deeper than the reader allows.
    std::string deep = "obfx: { controls: ";
    for (int i = 0; i < 100; ++i) deep += "{ controls: ";
    COutAdjustControls c;
    EXPECT_FALSE(Load(c, deep));
    EXPECT_TRUE(c.Controls().empty());
    testsupport::TempDir dir;
    // The temporary directory is new and nothing was written to it, so this path names no file.
    EXPECT_FALSE(c.Load(dir.File("outadj")));
    EXPECT_TRUE(c.Controls().empty());
}

// Supplies a unit record from the preferences and the shipped controls. The unit pointer is
// borrowed from the record tree of prefs, so prefs has to live as long as it is used. A failed
// ASSERT in SetUp keeps the test body from running with a null unit.
class OutAdjustUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit = prefs.Root()->GetSubRecord(CAppPrefs::kPrefOutAdjUnit);
        ASSERT_NE(unit, nullptr);
        ASSERT_TRUE(c.Load(std::string(SHARED_SUPPORT_DIR) + "/editor/outadj"));
    }
    // Uses EXPECT because ASSERT needs a function returning void; a null result is reported here
    // and still returned to the caller.
    CRecord* Input(const char* key, const char* value) {
        CRecord* input = UDocUnits::FindOrAddUnitInput(unit, nullptr, LString(key), LString(value));
        EXPECT_NE(input, nullptr);
        return input;
    }
    // Writes one setting into the control part of an input, next to its value and not over it. The
    // reference is built from the address of the pointer, so ctrl has to be a named variable.
    static void Put(CRecord* input, const char* key, const char* value) {
        CRecord* ctrl = input->GetSubRecord(T::kInptCtl);
        CParamSet::SetString(CRecordRef(&ctrl), nullptr, LString(key), LString(value));
    }

    CAppPrefs prefs;
    CRecord* unit = nullptr;
    COutAdjustControls c;
};

// Both inputs start away from their defaults, 0.25 against 1 and 1.5 against 0, so a restore that
// did nothing would show.
TEST_F(OutAdjustUnitTest, DefaultsRestoreOnlyExistingInputs) {
    CRecord* brt = Input("brt", "0.25");
    CRecord* posx = Input("posx", "1.5");
    c.RestoreDefaults(unit);
    EXPECT_EQ(Str(brt->GetString(T::kInptValue)), "1");
    EXPECT_EQ(Str(posx->GetString(T::kInptValue)), "0");
    EXPECT_EQ(COutAdjustControls::FindInput(unit, LString("sizx")), nullptr);  // none is made
}

// An entry needs both the type "osc" and an address. sizx fails on the address and posy on the
// type, which leaves two of the four inputs. Address and value come from the input; name and range
// come from the description.
TEST_F(OutAdjustUnitTest, TheOscListHoldsTheControlsWithAnAddress) {
    CRecord* brt = Input("brt", "0.5");
    CRecord* rotz = Input("rotz", "12");
    CRecord* sizx = Input("sizx", "1");
    CRecord* posy = Input("posy", "0");
    Put(brt, "type", "osc");
    Put(brt, "oscadr", "/out/brt");
    Put(rotz, "type", "osc");
    Put(rotz, "oscadr", "/out/rotz");
    Put(sizx, "type", "osc");  // without an address
    Put(posy, "type", "dmx");
    Put(posy, "oscadr", "/not/osc");
    std::vector<COutAdjustControls::OscControl> list;
    c.OscControlList(unit, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Str(list[0].address), "/out/brt");
    EXPECT_EQ(Str(list[0].name), "Brightness");
    EXPECT_EQ(Str(list[0].value), "0.5");
    EXPECT_EQ(list[0].min, 0.0f);
    EXPECT_EQ(list[0].max, 1.0f);
    EXPECT_EQ(Str(list[1].address), "/out/rotz");
    EXPECT_EQ(Str(list[1].value), "12");
    EXPECT_EQ(list[1].min, -180.0f);
}

// The ranges reach the binder: DMX on 'brt' writes its value; without a description nothing binds.
TEST_F(OutAdjustUnitTest, RangesLetDmxDriveTheInputs) {
    CRecord* brt = Input("brt", "1");
    Put(brt, "type", "dmx");
    Put(brt, "dmxch", "7");
    CCtlInHub hub;
    // Sends a frame of 513 bytes: a DMX start code followed by 512 channel values. The "dmxch"
    // setting counts from 0, so channel 7 is found at index 7 + 1 = 8, past the start code.
    auto dmx = [&](uint8_t value) {
        std::vector<uint8_t> frame(513, 0);
        frame[7 + 1] = value;
        hub.DmxIn(frame.data(), 513);
    };
    {
        // Input and DMX data are in order here and only the ranges are missing, so the unchanged
        // "1" can be put down to them. The inner scope ends this binder before the next one is
        // made on the same unit and hub.
        COutAdjustControls none;
        CCtlInDocBinder binder(unit, &hub);
        none.AddRanges(binder);
        dmx(128);
        binder.Evaluate();
        EXPECT_EQ(Str(brt->GetString(T::kInptValue)), "1");
    }
    CCtlInDocBinder binder(unit, &hub);
    c.AddRanges(binder);
    // A different level from the 128 above, so the result cannot stem from the earlier frame. The
    // byte is scaled over the range of brt, 0 to 1: 64 / 255 = 0.25098, written as "0.251". The
    // ranges are added before Evaluate, which does the writing.
    dmx(64);
    binder.Evaluate();
    EXPECT_EQ(Str(brt->GetString(T::kInptValue)), "0.251");
}

}  // namespace
