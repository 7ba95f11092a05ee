/*
 * Drives the scene and sequence control dialogs headless: the tests build a dialog on the
 * fixture's root pane, act on its controls, and check which panes show and which keys reach a
 * document's parameter set. Setting a control's value and announcing it are separate steps here.
 * The helpers set the value first and then dispatch the control's message to its upper handler, as
 * a user's action would, while a bare SetValue only prepares state. Stored results are read back
 * as text through Entries and Value, so the checks see the same keys and strings that Load starts
 * from.
 */
#include <algorithm>
#include <clocale>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/CScriptLayoutPane.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Editors/CNoteVol.h"
#include "Orbilume/CSources/Editors/CScnCtlDlg.h"
#include "Platform/AppKit/Window.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using dialogtest::HeadlessDialogTest;

// Tests the pane's own flag, not whether it can be seen: most dialogs here are never put on
// screen, yet their panes still report what the dialog chose to show.
bool Shown(const LPane* p) {
    return (p->State() & LPane::kShown) != 0;
}

class CScnCtlDlgTest : public HeadlessDialogTest {
protected:
    // A choice as the pop-up reports it.
    static void Choose(LPopupList* popup, int32_t value) {
        popup->SetValue(value);
        // The message carries the pop-up and not the value, so the value must already be set when
        // the handler runs.
        LHandler::Dispatch(LMessage(LPopupList_Changed, popup, popup->Upper()));
    }
    static void Tick(LStdCheck* check, bool on) {
        check->SetValue(on ? 1 : 0);
        LHandler::Dispatch(LMessage(LStdCheck_Change, check, check->Upper()));
    }
    static void Fix(CNumVol* knob, float value) {
        knob->SetValue(value);
        // SetValue alone does not put the two bounds in order; that takes this message, which
        // stands for a committed edit.
        LHandler::Dispatch(LMessage(CNumVol_Fix, knob, knob->Upper()));
    }
    // The one page shown, -1 for none.
    static int32_t ShownPage(const CScnCtlDlg& d) {
        int32_t shown = -1;
        for (uint32_t p = 0; p < CScnCtlDlg::kPageCount; ++p) {
            if (!Shown(d.PagePane(p))) continue;
            // A second shown page gives -2, which matches neither a page index nor "none", so
            // overlapping pages fail the comparisons in the tests.
            if (shown >= 0) return -2;
            shown = int32_t(p);
        }
        return shown;
    }
};

TEST_F(CScnCtlDlgTest, BuiltFromItsStringsAndLayouts) {
    ASSERT_TRUE(resources.Ok());
    CScnCtlDlg d(&root, nullptr);
    EXPECT_STREQ(d.OkButton()->GetTitle().CStr(), "OK");
    // The source and mode titles are UCtlAttr's controllers and usages, in order.
    struct Row {
        const char* name;
        const char* title;
    };
    const Row sources[] = {{"dmx", "DMX"},
                           {"osc", "OSC"},
                           {"mcc", "MIDI Control Change"},
                           {"mnt", "MIDI Note"},
                           {"mpg", "MIDI Program Change"}};
    const Row modes[] = {
        {"sel", "Select"}, {"step", "Step"}, {"trig", "Trigger"}, {"fade", "Fade"}, {"mix", "Mix"}};
    // These two asserts keep the loops below inside the local tables: a controller or usage added
    // to UCtlAttr stops the test here instead of reading past the end.
    ASSERT_EQ(std::size(sources), size_t(UCtlAttr::kControllerCount));
    ASSERT_EQ(std::size(modes), size_t(UCtlAttr::kUsageCount));
    // Item 0 is "None", so controller i sits at item i + 1: "osc" is controller 1 and pop-up item
    // 2, and five controllers make six items. The mode pop-ups have no such entry, so there usage
    // i is item i.
    ASSERT_EQ(d.SourcePopup()->Count(), UCtlAttr::kControllerCount + 1);
    EXPECT_STREQ(d.SourcePopup()->ItemTitle(0).CStr(), "None");
    for (int i = 0; i < UCtlAttr::kControllerCount; ++i) {
        EXPECT_STREQ(UCtlAttr::kControllerNames[i], sources[i].name);
        EXPECT_STREQ(d.SourcePopup()->ItemTitle(i + 1).CStr(), sources[i].title);
    }
    ASSERT_EQ(d.DmxMode()->Count(), UCtlAttr::kUsageCount);
    EXPECT_EQ(d.MidiCCMode()->Count(), UCtlAttr::kUsageCount);
    for (int i = 0; i < UCtlAttr::kUsageCount; ++i) {
        EXPECT_STREQ(UCtlAttr::kUsageNames[i], modes[i].name);
        EXPECT_STREQ(d.DmxMode()->ItemTitle(i).CStr(), modes[i].title);
    }
    for (CNumVol* bound : {d.LowBound(), d.HighBound()}) {
        EXPECT_FLOAT_EQ(bound->Minimum(), 0.0f);
        EXPECT_FLOAT_EQ(bound->Maximum(), 99.9f);
        EXPECT_FLOAT_EQ(bound->Step(), 0.1f);
        EXPECT_EQ(bound->Decimals(), 1u);
    }
    // The pages lie below the source row, inside the dialog, over one another.
    d.SetBounds({0, 0, 500, 400});
    // Bounds are compared only after this explicit layout, since the size was set just above.
    d.UpdateLayout();
    const CLRect page = d.PagePane(CScnCtlDlg::kDmx)->Bounds();
    EXPECT_FALSE(page.IsEmpty());
    EXPECT_GE(page.top, d.SourcePopup()->Bounds().bottom);
    EXPECT_LE(page.bottom, d.OkButton()->Bounds().top);
    // Page 0 is the DMX page measured above, so the loop starts at 1. Identical bounds let the
    // pages replace one another without moving anything else.
    for (uint32_t p = 1; p < CScnCtlDlg::kPageCount; ++p) EXPECT_EQ(d.PagePane(p)->Bounds(), page);
}

// Which page and panes show, source by source and mode by mode.
TEST_F(CScnCtlDlgTest, PagesFollowTheSourceAndTheirModes) {
    ASSERT_TRUE(resources.Ok());
    CScnCtlDlg d(&root, nullptr);
    EXPECT_EQ(ShownPage(d), -1);  // the first entry: no page
    // Pop-up values 1 to 5 map to pages 0 to 4, one less because of "None": value 3, MIDI Control
    // Change, shows page 2. ShownPage also proves that the page chosen before has gone.
    for (int32_t v = 1; v <= 5; ++v) {
        Choose(d.SourcePopup(), v);
        EXPECT_EQ(ShownPage(d), v - 1) << v;
    }
    Choose(d.SourcePopup(), 0);
    EXPECT_EQ(ShownPage(d), -1);

    // DMX: mode 0 shows group A, 1 group B and the check boxes, 2 group B only.
    Choose(d.SourcePopup(), 1);
    struct Mode {
        int32_t mode;
        bool a, b, checks;
    };
    for (const Mode& m : {Mode{0, true, false, false}, Mode{1, false, true, true},
                          Mode{2, false, true, false}, Mode{4, false, true, false}}) {
        // Each mode is chosen on top of the previous one, so the loop also covers the changes 0 to
        // 1, 1 to 2 and 2 to 4, not just each mode from a fresh dialog.
        Choose(d.DmxMode(), m.mode);
        EXPECT_EQ(Shown(d.DmxGroupA()), m.a) << m.mode;
        EXPECT_EQ(Shown(d.DmxGroupB()), m.b) << m.mode;
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Shown(d.DmxCheck(i)), m.checks) << m.mode;
    }
    // Mode 1 to 2: the check boxes go, group B stays.
    Choose(d.DmxMode(), 1);
    Choose(d.DmxMode(), 2);
    EXPECT_FALSE(Shown(d.DmxCheck(0)));
    EXPECT_TRUE(Shown(d.DmxGroupB()));

    // MIDI control change: the same rule with its own pop-up and groups.
    Choose(d.SourcePopup(), 3);
    for (const Mode& m :
         {Mode{0, true, false, false}, Mode{1, false, true, true}, Mode{3, false, true, false}}) {
        Choose(d.MidiCCMode(), m.mode);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Shown(d.MidiCCGroupA(i)), m.a) << m.mode;
            EXPECT_EQ(Shown(d.MidiCCGroupB(i)), m.b) << m.mode;
            // Group C plays the part of the DMX check boxes: it shows in mode 1 and in neither of
            // the other modes tried.
            EXPECT_EQ(Shown(d.MidiCCGroupC(i)), m.checks) << m.mode;
        }
    }

    // MIDI note: the check box governs its four panes.
    Choose(d.SourcePopup(), 4);
    // Off, on, off: the last round shows that the panes go away again once they have been shown.
    for (bool on : {false, true, false}) {
        Tick(d.NoteCheck(), on);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Shown(d.NotePane(i)), on) << on << " " << i;
    }
}

// The note page's bounds stay in order when one of them is committed.
TEST_F(CScnCtlDlgTest, TheBoundsStayInOrder) {
    ASSERT_TRUE(resources.Ok());
    // The bound being committed wins and the other one is moved to meet it. With high at 10,
    // committing low as 12.5 lifts high to 12.5; with low at 5, committing high as 3 pulls low
    // down to 3. Equal or ordered values stay untouched.
    struct Case {
        const char* name;
        float low, high;  // before
        bool fromLow;     // which one is committed (with its value above)
        float wantLow, wantHigh;
    };
    const Case cases[] = {
        {"low above high", 12.5f, 10.0f, true, 12.5f, 12.5f},
        {"high below low", 5.0f, 3.0f, false, 3.0f, 3.0f},
        {"equal from low", 5.0f, 5.0f, true, 5.0f, 5.0f},
        {"equal from high", 5.0f, 5.0f, false, 5.0f, 5.0f},
        {"in order", 2.0f, 8.0f, true, 2.0f, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScnCtlDlg d(&root, nullptr);
        // The knob about to be committed starts at 0 and gets its real value from Fix, so the
        // other bound is the only one holding a case value beforehand.
        d.LowBound()->SetValue(c.fromLow ? 0.0f : c.low);
        d.HighBound()->SetValue(c.fromLow ? c.high : 0.0f);
        Fix(c.fromLow ? d.LowBound() : d.HighBound(), c.fromLow ? c.low : c.high);
        EXPECT_FLOAT_EQ(d.LowBound()->GetValue(), c.wantLow);
        EXPECT_FLOAT_EQ(d.HighBound()->GetValue(), c.wantHigh);
    }
    // A fix from a knob of another page changes nothing.
    CScnCtlDlg d(&root, nullptr);
    // The bounds are left out of order on purpose, 7 over 1, and no message is sent. If the
    // foreign knob's commit set off the ordering, one of them would have to move.
    d.LowBound()->SetValue(7.0f);
    d.HighBound()->SetValue(1.0f);
    auto* other = new CNumVol(d.PagePane(CScnCtlDlg::kDmx), 0, 0);
    // The range reaches 512 so that 300 is a legal value for this knob, though far above the 99.9
    // the bounds allow.
    other->SetRange(0, 512, 1);
    Fix(other, 300);
    EXPECT_FLOAT_EQ(d.LowBound()->GetValue(), 7.0f);
    EXPECT_FLOAT_EQ(d.HighBound()->GetValue(), 1.0f);
}

TEST_F(CScnCtlDlgTest, ReturnAnswersOkAndEscapeCancel) {
    ASSERT_TRUE(resources.Ok());
    {
        CScnCtlDlg d(&root, nullptr);
        Show(&d);
        // The key goes in before RunUntilResult is entered, so the call has an answer to find.
        // Return must end with result 1 and Escape with result 2, each on a dialog of its own.
        Inject(&d, "\r");
        EXPECT_EQ(d.RunUntilResult(), 1u);
    }
    {
        CScnCtlDlg d(&root, nullptr);
        Show(&d);
        Inject(&d, "\x1b");
        EXPECT_EQ(d.RunUntilResult(), 2u);
    }
}

using Keys = std::vector<std::pair<std::string, std::string>>;

// The entries of a set in order.
Keys Entries(CRecordRef set) {
    Keys keys;
    const uint32_t n = set->ArrayCount(CParamSet::kSetEntries);
    for (uint32_t i = 0; i < n; ++i) {
        const CRecord* e = set->GetElement(CParamSet::kSetEntries, i);
        keys.emplace_back(e->GetString(CParamSet::kEntryKey).CStr(),
                          e->GetString(CParamSet::kEntryValue).CStr());
    }
    return keys;
}

std::string Value(CRecordRef set, const char* key) {
    LString value;
    // Find gives a negative result for a missing key. The marker text keeps that apart from a key
    // that is present with an empty value.
    if (CParamSet::Find(set, LString(key), &value) < 0) return "<absent>";
    return value.CStr();
}

// Writes the pairs in the order given. The load test relies on this, since it compares the set's
// entries with its own list without sorting.
void Put(CRecordRef set, const Keys& keys) {
    for (const auto& [k, v] : keys)
        CParamSet::SetString(set, nullptr, LString(k.c_str()), LString(v.c_str()));
}

// Load fills every area whatever the controller; store writes "ctlr" and only the chosen
// controller's keys.
TEST_F(CScnCtlDlgTest, LoadFillsEveryAreaAndStoreWritesOnlyTheChosenController) {
    ASSERT_TRUE(resources.Ok());
    CDocModelHolder doc;
    CRecordRef set = doc.SceneControl();
    const Keys all = {{"ctlr", "dmx"},   {"usage", "step"}, {"dmxch", "10"},  {"steprwnd", "1"},
                      {"stepback", "1"}, {"midich", "3"},   {"midicc", "20"}, {"midicno", "1"},
                      {"midinn", "61"},  {"midivlt", "1"},  {"tmin", "2.5"},  {"tmax", "7"}};
    Put(set, all);
    CScnCtlDlg d(&root, nullptr);
    d.Load(set);
    EXPECT_EQ(d.SourcePopup()->GetValue(), 1);
    // Both mode pop-ups are filled from the single "usage" key, so "step" selects item 1 in each,
    // although the controller is "dmx".
    EXPECT_EQ(d.DmxMode()->GetValue(), 1);
    EXPECT_EQ(d.MidiCCMode()->GetValue(), 1);
    // Channels are stored from 0 and shown from 1: "10" appears as 11, and "3" as 4 on each MIDI
    // channel knob. The controller number has no such shift, so "20" stays 20.
    EXPECT_FLOAT_EQ(d.DmxChannel()->GetValue(), 11);
    EXPECT_TRUE(d.DmxCheck(0)->GetValue());
    EXPECT_TRUE(d.DmxCheck(1)->GetValue());
    // The set has no "stepsub" key, and a missing key leaves its check box clear.
    EXPECT_FALSE(d.DmxCheck(2)->GetValue());
    EXPECT_EQ(d.MidiCCRadio(0)->GroupValue(), 1);
    for (uint32_t k = 0; k < CScnCtlDlg::kChannelKnobCount; ++k)
        EXPECT_FLOAT_EQ(d.MidiChannel(k)->GetValue(), 4);
    EXPECT_FLOAT_EQ(d.MidiController()->GetValue(), 20);
    // Note 61 reads as C#4, which puts C4 at 60.
    EXPECT_STREQ(d.NoteKnob()->GetText().CStr(), "C#4");
    EXPECT_TRUE(d.NoteCheck()->GetValue());
    EXPECT_FLOAT_EQ(d.LowBound()->GetValue(), 2.5f);
    EXPECT_FLOAT_EQ(d.HighBound()->GetValue(), 7.0f);
    EXPECT_EQ(ShownPage(d), int32_t(CScnCtlDlg::kDmx));

    // "osc" writes only "ctlr"; every other key stays as it was.
    Choose(d.SourcePopup(), 2);
    // A decoy: if Store wrote the DMX keys while another controller is chosen, "dmxch" would turn
    // into "98". The knob keeps this 99 through the "mpg" store below as well.
    d.DmxChannel()->SetValue(99);
    d.Store(set);
    // The comparison is ordered, so it also proves that "ctlr" was replaced in its place and not
    // removed and added at the end.
    Keys want = all;
    want[0].second = "osc";
    EXPECT_EQ(Entries(set), want);

    // "dmx" then "mpg": the stored DMX channel stays, the program channel is stored shown - 1.
    Choose(d.SourcePopup(), 5);
    d.MidiChannel(CScnCtlDlg::kChannelProgram)->SetValue(16);
    d.Store(set);
    EXPECT_EQ(Value(set, "ctlr"), "mpg");
    EXPECT_EQ(Value(set, "dmxch"), "10");
    EXPECT_EQ(Value(set, "midich"), "15");

    // None deletes "ctlr" and nothing else.
    Choose(d.SourcePopup(), 0);
    d.Store(set);
    EXPECT_EQ(Value(set, "ctlr"), "<absent>");
    EXPECT_EQ(Value(set, "midicc"), "20");
}

TEST_F(CScnCtlDlgTest, StoresEachControllersKeys) {
    ASSERT_TRUE(resources.Ok());
    // One row per controller setup: the pop-up value to choose, the edits made as a user would,
    // and the complete set of keys expected afterwards. A key too many fails just as a missing one
    // does.
    struct Case {
        const char* name;
        int32_t source;
        void (*edit)(CScnCtlDlg& d);
        Keys want;
    };
    const Case cases[] = {
        {"dmx trig, typed channel outside the range clamps",
         1,
         [](CScnCtlDlg& d) {
             // Mode 2 is "trig". The typed 9999 is held to the knob's top of 512, which is stored
             // as 511.
             Choose(d.DmxMode(), 2);
             (void)d.DmxChannel()->SetText(LString("9999"));
             d.DmxCheck(2)->SetValue(1);
         },
         {{"ctlr", "dmx"}, {"usage", "trig"}, {"dmxch", "511"}, {"stepsub", "1"}}},
        {"mcc sel",
         3,
         [](CScnCtlDlg& d) {
             Choose(d.MidiCCMode(), 0);
             // Shown channel 2 is stored as "1". "sel" writes no "midicno", unlike the step case
             // that follows.
             d.MidiChannel(CScnCtlDlg::kChannelCC)->SetValue(2);
             (void)d.MidiController()->SetText(LString("64.9"));  // truncated
         },
         {{"ctlr", "mcc"}, {"usage", "sel"}, {"midich", "1"}, {"midicc", "64"}}},
        {"mcc step by controller numbers",
         3,
         [](CScnCtlDlg& d) {
             // The edit leaves the channel and controller knobs alone, so "midich" 0 and "midicc"
             // 7 are what the dialog holds after loading a new document's set.
             Choose(d.MidiCCMode(), 1);
             d.MidiCCRadio(0)->SetGroupValue(1);
             // The accessor returns a plain pane, hence the cast. Index 1 is stored as "stepback";
             // index 0 stays clear and a clear box writes no key.
             static_cast<LStdCheck*>(d.MidiCCGroupC(1))->SetValue(1);
         },
         {{"ctlr", "mcc"},
          {"usage", "step"},
          {"midicno", "1"},
          {"midich", "0"},
          {"midicc", "7"},
          {"stepback", "1"}}},
        {"mnt",
         4,
         [](CScnCtlDlg& d) {
             (void)d.NoteKnob()->SetText(LString("E#4"));
             // The E#4 typed above is one semitone over E4, so with C4 at 60 it is stored as 65.
             // Shown channel 10 becomes "9". The note controller writes no "usage" key.
             d.MidiChannel(CScnCtlDlg::kChannelNote)->SetValue(10);
             Tick(d.NoteCheck(), true);
             d.LowBound()->SetValue(2.5f);
             d.HighBound()->SetValue(12.3f);
         },
         {{"ctlr", "mnt"},
          {"midich", "9"},
          {"midinn", "65"},
          {"midivlt", "1"},
          {"tmin", "2.5"},
          {"tmax", "12.3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDocModelHolder doc;
        CRecordRef set = doc.SceneControl();
        CScnCtlDlg d(&root, nullptr);
        // Load also sets the source pop-up, so the case's own source has to be chosen after it.
        d.Load(set);
        Choose(d.SourcePopup(), c.source);
        c.edit(d);
        d.Store(set);
        Keys got = Entries(set);
        Keys want = c.want;
        // Both lists are sorted because the order in which Store adds keys is not under test here.
        // A duplicate key would still make the lists differ.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// Numbers are written in the C locale whatever the user's.
TEST_F(CScnCtlDlgTest, TimesStoreInTheCLocale) {
    ASSERT_TRUE(resources.Ok());
    // Copied into a string because setlocale's result may be overwritten by the next call, and the
    // old name is needed to restore the locale.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // German writes a decimal comma, so a locale-dependent conversion would store "2,5". When the
    // locale is not installed, setlocale returns null and changes nothing, so skipping leaves the
    // process as it was.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    CDocModelHolder doc;
    CRecordRef set = doc.SceneControl();
    {
        CScnCtlDlg d(&root, nullptr);
        d.Load(set);
        Choose(d.SourcePopup(), 4);
        Tick(d.NoteCheck(), true);
        d.HighBound()->SetValue(1.0f);
        // High stands at 1, so committing 2.5 as low lifts it to 2.5. That is why "tmin" and
        // "tmax" are expected to be the same text.
        Fix(d.LowBound(), 2.5f);
        d.Store(set);
    }
    // Restored before the checks, and after the dialog's scope has closed, so the dialog lives
    // entirely under the German locale and later tests do not.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(Value(set, "tmin"), "2.5");
    EXPECT_EQ(Value(set, "tmax"), "2.5");
}

TEST_F(CScnCtlDlgTest, AreasFollowTheUsageAndAreLaidOutAgain) {
    ASSERT_TRUE(resources.Ok());
    CScnCtlDlg d(&root, nullptr);
    d.SetBounds({0, 0, 600, 400});
    d.UpdateLayout();
    Choose(d.SourcePopup(), 1);
    Choose(d.DmxMode(), 0);
    EXPECT_TRUE(Shown(d.DmxGroupA()));
    EXPECT_TRUE(Shown(d.DmxChannel()));
    // From here on UpdateLayout is not called again. The positions checked below are right only if
    // the mode change itself lays the page out anew.
    Choose(d.DmxMode(), 1);
    EXPECT_FALSE(Shown(d.DmxGroupA()));
    EXPECT_TRUE(Shown(d.DmxGroupB()));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(Shown(d.DmxCheck(i)));
    // The channel knob sits beside the label, the check boxes below both.
    const CLRect knob = d.DmxChannel()->Bounds();
    EXPECT_GE(knob.left, d.DmxGroupB()->Bounds().right);
    EXPECT_GE(d.DmxCheck(0)->Bounds().top, knob.bottom);
    Choose(d.DmxMode(), 2);
    EXPECT_FALSE(Shown(d.DmxCheck(0)));
    EXPECT_TRUE(Shown(d.DmxGroupB()));
    // Control change: the channel and controller knobs stay, with labels or radios beside them.
    Choose(d.SourcePopup(), 3);
    Choose(d.MidiCCMode(), 2);
    EXPECT_TRUE(Shown(d.MidiChannel(CScnCtlDlg::kChannelCC)));
    EXPECT_TRUE(Shown(d.MidiController()));
    EXPECT_TRUE(Shown(d.MidiCCRadio(0)));
    EXPECT_FALSE(Shown(d.MidiCCGroupA(0)));
    // The + 1 lets the edges touch: a radio ending at 100 beside a knob starting at 100 passes,
    // since 100 is less than 101. The two knobs on the next line must have a real gap between
    // them.
    EXPECT_LT(d.MidiCCRadio(0)->Bounds().right, d.MidiChannel(CScnCtlDlg::kChannelCC)->Bounds().left + 1);
    EXPECT_LT(d.MidiChannel(CScnCtlDlg::kChannelCC)->Bounds().right, d.MidiController()->Bounds().left);
}

TEST_F(CScnCtlDlgTest, TheSequenceDialogOffersThreeUsagesAndNoFadeTimes) {
    ASSERT_TRUE(resources.Ok());
    CDocModelHolder doc;
    CRecordRef set = doc.SequenceControl();
    // The set is loaded with what this dialog must ignore: a usage it does not offer, the fade
    // check switched on, and times in the wrong order, 5 over 1.
    Put(set, {{"ctlr", "mnt"}, {"usage", "mix"}, {"midivlt", "1"}, {"tmin", "5"}, {"tmax", "1"}});
    CSeqCtlDlg d(&root, nullptr);
    EXPECT_EQ(d.Window()->NativeWindow()->Title(), "Sequence Control");
    EXPECT_STREQ(d.OscLabel()->Text().CStr(),
                 "Sequences are started by OSC messages \"/sequence\" with the sequence number.");
    for (LPopupList* usage : {d.DmxMode(), d.MidiCCMode()}) {
        ASSERT_EQ(usage->Count(), 3);
        EXPECT_STREQ(usage->ItemTitle(2).CStr(), "Trigger");
    }
    d.Load(set);
    EXPECT_EQ(d.DmxMode()->GetValue(), 2);  // "mix" is not offered: the last item
    EXPECT_EQ(ShownPage(d), int32_t(CScnCtlDlg::kMidiNote));
    // Run after each route that shows the panes in the scene dialog: loading "midivlt" as 1,
    // ticking the check box, and leaving the page and coming back.
    auto noFadeTimes = [&] {
        EXPECT_FALSE(Shown(d.NoteCheck()));
        for (uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(Shown(d.NotePane(i))) << i;
    };
    noFadeTimes();
    Tick(d.NoteCheck(), true);
    noFadeTimes();
    Choose(d.SourcePopup(), 1);
    Choose(d.SourcePopup(), 4);
    noFadeTimes();
    EXPECT_TRUE(Shown(d.NoteKnob()));
    // No coupling of the bounds.
    d.HighBound()->SetValue(1.0f);
    // The scene dialog would lift high from 1 to 5 here; this one must leave it.
    Fix(d.LowBound(), 5.0f);
    EXPECT_FLOAT_EQ(d.HighBound()->GetValue(), 1.0f);
}

}  // namespace
