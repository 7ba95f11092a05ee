/*
 * Tests an edit field that shows a timecode, from its text conversions up to real typing. The
 * first group calls the conversions directly: counts to text, character positions to fields, and
 * text back to counts, with and without a sign column. TimecodeEditKeys then sends key and mouse
 * messages straight to a field under a fake owner, and TimecodeEditTyping types into a field
 * inside a window. In both fixtures an UpperRecorder sits above the field and keeps the ids of the
 * messages sent up, which is how the tests see whether a change was announced.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/ObjC/CEditText.h"
#include "Lib3/LSources/CoreUI/LTextBox.h"
#include "Orbilume/CSources/TimecodeUI/CTimecodeEdit.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/ui/EditFieldFixture.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

using testsupport::Str;

const char* const kUp = "\xEF\x9C\x80";
const char* const kDown = "\xEF\x9C\x81";

TEST(TimecodeEditText, CountsShowAsTheFieldWritesThem) {
    struct Case {
        int64_t count;
        uint32_t units;
        uint32_t code;
        bool isSigned;
        const char* text;
    };
    // The unsigned form wraps into the day and the signed form keeps a column for the sign. 3723 s
    // are 01:02:03, and 512 of 1024 units are half a second, or 12 of 24 frames. At code 25, -10
    // ms is a quarter of a 40 ms frame and rounds to zero, so no minus is shown.
    const Case cases[] = {
        {-1000, 1000, 25, false, "23:59:59:00"},  // wraps into the day
        {-1000, 1000, 25, true, "-00:00:01:00"},
        {-10, 1000, 25, true, " 00:00:00:00"},  // rounds to zero: blank sign column
        {2500, 1000, 30, true, " 00:00:02:15"},
        {3723 * 1024 + 512, 1024, 24, false, "01:02:03:12"},
        {90 * 1000, 1000, 1, false, "00:01:30"},
        {150, 100, 100, false, "00:00:01.50"},
        {-86400LL * 1000 * 3 - 1000, 1000, 30, false, "23:59:59:00"},  // several days back
        {12345, 0, 30, false, "00:00:00:00"},                          // no units: zero time
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTimecodeEdit::CountText(c.count, c.units, c.code, c.isSigned), c.text)
            << c.count << " at " << c.units << " code " << c.code;
}

TEST(TimecodeEditText, FieldsAndTheirSteps) {
    FakeOwner owner{nullptr, {0, 0, 300, 100}};
    CTimecodeEdit plain(&owner, 30, false);
    CTimecodeEdit sign(&owner, 30, true);
    CTimecodeEdit seconds(&owner, 1, false);
    // Characters of "hh:mm:ss:ff" (and " hh:mm:ss:ff").
    const uint32_t plainFields[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    const uint32_t signFields[] = {1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
    // A separator belongs to the field on its left: index 2 of the plain text is the first colon
    // and still counts as hours. The sign column moves each boundary one place to the right. Index
    // 11 lies past the last character of the plain text and stays with the frames.
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(plain.FieldAtIndex(i), plainFields[i]) << i;
        EXPECT_EQ(sign.FieldAtIndex(i), signFields[i]) << i;
    }
    EXPECT_EQ(seconds.FieldAtIndex(9), 3u);  // no frame field at code 1

    struct Step {
        uint32_t code, field;
        double seconds;
    };
    // Steps are in seconds. Code 29 uses the exact 1001/30000 rather than 1/30, a code without its
    // own entry such as 60 falls back to 1/30, and code 1 has no frames to step, hence 0.
    const Step steps[] = {
        {30, 1, 3600},           {30, 2, 60},         {30, 3, 1},        {24, 4, 1.0 / 24}, {25, 4, 1.0 / 25},
        {29, 4, 1001.0 / 30000}, {100, 4, 1.0 / 100}, {30, 4, 1.0 / 30}, {60, 4, 1.0 / 30}, {1, 4, 0}};
    for (const Step& s : steps)
        EXPECT_DOUBLE_EQ(CTimecodeEdit::FieldStep(s.code, s.field), s.seconds) << s.code << "/" << s.field;
}

TEST(TimecodeEditText, RangeValueAndCounts) {
    FakeOwner owner{nullptr, {0, 0, 300, 100}};
    CTimecodeEdit plain(&owner, 30, false);
    CTimecodeEdit sign(&owner, 30, true);
    EXPECT_EQ(plain.Maximum(), 86400.0f);
    // The plain field accepts values below zero because it wraps them when they are stored: -1
    // further down becomes 23:59:59:00.
    EXPECT_EQ(plain.Minimum(), -86400.0f);
    EXPECT_EQ(sign.Maximum(), 86399.0f);
    EXPECT_EQ(Str(plain.GetText()), "00:00:00:00");
    EXPECT_EQ(Str(sign.GetText()), " 00:00:00:00");

    sign.SetText(LString("-00:00:02:15"));
    // 2 s and 15 of 30 frames are 2.5 s, and the minus applies to the whole count. GetTimecode,
    // read below, gives the fields without the sign.
    EXPECT_EQ(sign.GetCount(1000), -2500);
    EXPECT_FLOAT_EQ(sign.GetValue(), -2.5f);
    const Timecode tc = sign.GetTimecode();
    EXPECT_EQ(tc.seconds, 2);
    EXPECT_EQ(tc.frames, 15);

    plain.StoreValue(-1.0f);
    EXPECT_EQ(Str(plain.GetText()), "23:59:59:00");
    plain.SetCount(61 * 1000, 1000);
    EXPECT_EQ(Str(plain.GetText()), "00:01:01:00");
    // A time at another rate is converted to the field's.
    Timecode pal;
    pal.Init(25);
    pal.Set(0, 0, 1, 5);  // 1.2 s
    sign.SetTimecode(pal);
    EXPECT_EQ(Str(sign.GetText()), " 00:00:01:06");
    // Long digit runs typed or stored never overflow.
    plain.SetText(LString("99999999999999999999:99999999999:1:1"));
    EXPECT_GE(plain.GetCount(1024), 0);
    // GetTypedCount limits each long digit run to 1,000,000 before multiplying, so the sum fits in
    // 64 bits. The last 33 is one frame of 1/30 s in whole milliseconds.
    EXPECT_EQ(plain.GetTypedCount(1000), (int64_t{1000000} * 3600 + 1000000 * 60 + 1) * 1000 + 33);
    // As typed, past the day: not wrapped.
    CTimecodeEdit hundredths(&owner, 100, false);
    struct Typed {
        const char* text;
        int32_t wrapped;
        int64_t typed;
    } typed[] = {
        {"25:00:00.50", 3600500, 90000500}, {"24:00:00.00", 0, 86400000}, {"-00:00:01.25", -1250, -1250}};
    // 25:00:00.50 is typed as 90,000,500 ms; GetCount takes off one day of 86,400,000 and leaves
    // 3,600,500. A negative time within the day is the same in both, even in a field without a
    // sign column.
    for (const Typed& t : typed) {
        hundredths.SetText(LString(t.text));
        EXPECT_EQ(hundredths.GetCount(1000), t.wrapped) << t.text;
        EXPECT_EQ(hundredths.GetTypedCount(1000), t.typed) << t.text;
    }
    hundredths.SetText(LString("00:00:01.50"));
    EXPECT_EQ(hundredths.GetTypedCount(1024), 1536);
}

// Keys through the keyboard record, the field focused in a fake key window.
class TimecodeEditKeys : public ::testing::Test {
protected:
    TimecodeEditKeys() {
        field.ChangeState(LPane::kChainShow);
        field.ChangeState(LPane::kChainEnable);
        field.SetBounds({0, 0, 120, 20});
        field.SetUpper(&upper);
    }
    // Builds a platform key event, lets the keyboard record read it, and sends the message
    // directly to the field, so no window or event queue takes part. Both character strings are
    // the same, which leaves the modifiers visible only in the flags.
    void KeyDown(const char* chars, uint32_t mods) {
        plat::Event e;
        e.type = plat::EventType::kKeyDown;
        e.characters = e.charactersIgnoringModifiers = chars;
        e.modifierFlags = mods;
        keyboard.Fill(e);
        LHandler::Dispatch(LMessage(LKeyboard_Down, &keyboard, &field));
    }
    testsupport::FakeClock clock;
    LMouse mouse;
    LKeyboard keyboard;
    // Declared in this order because owner takes the address of upper and field takes the address
    // of owner; destruction then runs the other way round.
    UpperRecorder upper{nullptr};
    FakeOwner owner{&upper, {0, 0, 300, 100}};
    CTimecodeEdit field{&owner, 30, false};
};

TEST_F(TimecodeEditKeys, ControlArrowsMoveByMinutesAndSecondsAndWrapWhenShown) {
    field.SetText(LString("00:00:30:00"));
    // Control steps by a minute and Control with Shift by a second. 30 s less 60 s is -30 s, which
    // the field shows as 23:59:30.
    KeyDown(kDown, plat::kControlKeyMask);
    EXPECT_EQ(Str(field.GetText()), "23:59:30:00");
    EXPECT_EQ(upper.Count("CNumVol_Fix"), 1);
    field.SetText(LString("00:00:30:00"));
    KeyDown(kUp, plat::kControlKeyMask | plat::kShiftKeyMask);
    EXPECT_EQ(Str(field.GetText()), "00:00:31:00");
    KeyDown(kUp, plat::kControlKeyMask);
    EXPECT_EQ(Str(field.GetText()), "00:01:31:00");
    // Emptied so that the messages of the earlier steps are not counted for the plain arrow.
    upper.ids.clear();
    KeyDown(kUp, 0);  // a plain arrow goes up unchanged
    EXPECT_EQ(Str(field.GetText()), "00:01:31:00");
    EXPECT_EQ(upper.Count("CNumVol_Fix"), 0);
}

TEST_F(TimecodeEditKeys, AClickWhileFocusedPicksTheFieldThatSteps) {
    field.ChangeState(LPane::kKeyOn);
    field.ChangeState(LPane::kFocus);
    field.SetText(LString("00:00:30:00"));
    LTextBox box;
    // Measures with the field's own text style, so the click positions follow the font instead of
    // fixed pixel numbers.
    box.SetStyle(field.TextStyle());
    const int32_t x0 = 4;  // frame, margin and inset of the text
    struct Case {
        const char* prefix;  // the click falls on the last character of it
        uint32_t field;
        float step;
    };
    const Case cases[] = {{"0", CTimecodeEdit::kHours, 3600},
                          {"00:0", CTimecodeEdit::kMinutes, 60},
                          {"00:00:3", CTimecodeEdit::kSeconds, 1},
                          {"00:00:30:0", CTimecodeEdit::kFrames, 1.0f / 30}};
    for (const Case& c : cases) {
        field.SetText(LString("00:00:30:00"));
        const float before = field.GetValue();
        // One pixel left of the end of the prefix, which puts the click inside its last character.
        mouse.SetLocation({x0 + int32_t(box.WidthOf(c.prefix)) - 1, 10});
        LHandler::Dispatch(LMessage(LMouse_Click, &mouse, &field));
        LHandler::Dispatch(LMessage(LMouse_Release, &mouse, &field));
        EXPECT_EQ(field.FocusedField(), c.field) << c.prefix;
        EXPECT_FLOAT_EQ(field.Step(), c.step) << c.prefix;
        // Direction tells whether the click stepped up or down, and either is accepted. An hour
        // back from 00:00:30 shows as 23:00:30, so the raw difference is 82,800 s; taking off a
        // day gives the real step of -3600.
        float moved = field.GetValue() - before;
        if (moved > 43200) moved -= 86400;  // shown wrapped into the day
        if (moved < -43200) moved += 86400;
        EXPECT_NEAR(moved, float(field.Direction()) * c.step, 0.002) << c.prefix;
    }
    field.ChangeState(LPane::kUnfocus);
    EXPECT_EQ(field.FocusedField(), CTimecodeEdit::kNoField);
}

// Typed in a shown window on the headless backend.
class TimecodeEditTyping : public EditFieldFixture {
protected:
    TimecodeEditTyping() : upper(frame) {}
    // The field becomes a child of the frame, which deletes it unless the test does so first.
    CTimecodeEdit* Add(CLRect bounds, uint32_t code, bool isSigned) {
        auto* f = new CTimecodeEdit(frame, code, isSigned);
        f->SetUpper(&upper);
        f->ChangeState(LPane::kChainShow);
        f->ChangeState(LPane::kChainEnable);
        f->SetBounds(bounds);
        return f;
    }
    UpperRecorder upper;
};

TEST_F(TimecodeEditTyping, TypedTimesSeparatorsAndFieldSelection) {
    CTimecodeEdit* tc = Add({10, 10, 200, 30}, 25, false);
    CTimecodeEdit* sign = Add({10, 40, 200, 60}, 25, true);
    tc->TakeFocus(0, true);
    ASSERT_NE(tc->Editor(), nullptr);
    Type("01:02:03:04");
    EXPECT_EQ(Str(tc->GetText()), "01:02:03:04");
    upper.ids.clear();
    Key("\r");
    EXPECT_EQ(upper.Count("CNumVol_Fix"), 1);
    // 01:02:03 is 3723 s, and 4 frames at 25 add 0.16 s.
    EXPECT_NEAR(tc->GetValue(), 3723.16, 0.001);
    // Control+Down through the window, all selected: a minute back.
    tc->Editor()->SelectAll();
    Key(kDown, plat::kControlKeyMask);
    EXPECT_EQ(Str(tc->GetText()), "01:01:03:04");

    // A ':' typed with the caret in the middle cuts what follows it.
    tc->Editor()->SetSelection(5, 0);
    Key(":");
    EXPECT_EQ(Str(tc->GetText()), "01:01:");

    // The focused field's two digits are selected; the sign column shifts them by one.
    // While the user types (a caret, no selection) a new count leaves the text alone.
    tc->SetCount(0, 1000);
    EXPECT_EQ(Str(tc->GetText()), "01:01:");
    // A selection instead of a caret means that nobody is typing, so the next SetCount may replace
    // the text.
    tc->Editor()->SelectAll();
    tc->SetFocusedField(CTimecodeEdit::kMinutes);
    tc->SetCount(0, 1000);
    // Values that neither result can have, so a GetSelection that wrote nothing would fail the
    // checks below.
    uint32_t start = 9, length = 9;
    tc->Editor()->GetSelection(start, length);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(Str(tc->GetText()), "00:00:00:00");

    sign->TakeFocus(0, true);
    ASSERT_NE(sign->Editor(), nullptr);
    EXPECT_EQ(tc->FocusedField(), CTimecodeEdit::kNoField);  // cleared with the focus
    // Frames begin at character 9 of the plain text and, behind the sign column, at 10.
    sign->SetFocusedField(CTimecodeEdit::kFrames);
    sign->SetCount(-1000, 1000);
    sign->Editor()->GetSelection(start, length);
    EXPECT_EQ(Str(sign->GetText()), "-00:00:01:00");
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(length, 2u);
    delete sign;
    delete tc;
}

TEST_F(TimecodeEditTyping, ClosingTheWindowWithATypedTimeRunsClean) {
    CTimecodeEdit* tc = Add({10, 10, 200, 30}, 29, true);
    tc->TakeFocus(0, true);
    ASSERT_NE(tc->Editor(), nullptr);
    Type("-1:2");
    EXPECT_TRUE(tc->IsDirty());
    upper.ids.clear();
    // The field still holds the focus and an unsaved text here, so its destructor path has to end
    // the editing while the window is going away.
    delete frame;  // deletes its children, the field among them
    frame = nullptr;
    // The recorder was linked to the frame that has just been deleted, so it gets a living object
    // above it before anything else is sent.
    upper.SetUpper(&root);
    EXPECT_EQ(upper.Count("LNumEdit_Enter"), 1);
}

}  // namespace
