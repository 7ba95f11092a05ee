/*
 * Exercises editable text fields in two settings: a window frame in which keys and pastes reach a
 * live native editor, and a bare owner under a fake clock that decides when a delayed edit starts.
 * In both, a recorder sits above the field in the handler chain, and many checks count the
 * messages that reach it. With a window, a test adds a field, sets its text and focuses it, which
 * creates the editor, then sends input and reads back text, selection or pixels. A focused field
 * still reports to the recorder while it is being destroyed, so the recorder has to outlive it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ObjC/CEditText.h"
#include "Common/ObjC/CLatentEditText.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LScrollBar.h"
#include "Lib3/LSources/CoreUI/LTextBox.h"
#include "Platform/AppKit/TextField.h"
#include "Platform/Graphics/DrawContext.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/loops/DueTimers.h"
#include "tests/support/ui/EditFieldFixture.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// Key() is given a key as its characters, so the caret keys are strings just like the "\t" or "a"
// in the case tables.
const char* const kLeft = "\xEF\x9C\x82";
const char* const kRight = "\xEF\x9C\x83";
const char* const kDown = "\xEF\x9C\x81";
const char* const kHome = "\xEF\x9C\xA9";
const char* const kEnd = "\xEF\x9C\xAB";

using testsupport::Str;

// A field whose AcceptChar refuses what the test says.
struct PickyEdit : LEditText {
    PickyEdit(LPane* owner, uint32_t mode, uint32_t options) : LEditText(owner, mode, options) {}
    // The cast keeps the low byte alone, so refused and the text tried against it should be ASCII.
    // With refused empty, find() fails for any character and all are accepted.
    bool AcceptChar(uint32_t ch) override { return refused.find(char(ch)) == std::string::npos; }
    std::string refused;
};

// Holds one field at a time in the fixture's frame. The field reports to upper, which is itself
// built with the frame as the handler above it.
class LEditTextTest : public EditFieldFixture {
protected:
    LEditTextTest() : upper(frame) {}
    // Runs before upper and the base fixture's frame are destroyed; a field deleted later would
    // report its lost focus to a handler that is gone.
    ~LEditTextTest() override { DeleteField(); }

    // Puts a shown and enabled field into the frame and remembers it for Editor() and
    // DeleteField(). The pointer to an earlier field is overwritten, so loops call DeleteField()
    // before the next Add().
    template <class T = LEditText>
    T* Add(uint32_t mode, uint32_t options = 0, CLRect bounds = {10, 10, 210, 40}) {
        T* f = new T(frame, mode, options);
        f->SetUpper(&upper);
        f->ChangeState(LPane::kChainShow);
        f->ChangeState(LPane::kChainEnable);
        f->SetBounds(bounds);
        field = f;
        return f;
    }
    // The field must already be shown and enabled. A failed ASSERT leaves this helper but not the
    // calling test, which then runs on without an editor.
    void Focus(LEditText* f) {
        f->TakeFocus(0, true);
        ASSERT_TRUE(f->State() & LPane::kFocused)
            << f->CanTakeFocus() << " frame " << std::hex << frame->State() << " field " << f->State();
        ASSERT_NE(f->Editor(), nullptr);
    }
    // Valid between Focus() and the loss of focus; at other times the field's Editor() is null and
    // this would dereference it.
    plat::TextView* Editor() const { return field->Editor()->CurrentEditor(); }
    // Clearing the pointer makes a second call harmless, as when a test deletes its field and the
    // destructor then does so again.
    void DeleteField() {
        delete field;
        field = nullptr;
    }

    UpperRecorder upper;
    LEditText* field = nullptr;
};

TEST_F(LEditTextTest, TypedTextReachesTheFieldAndComesBackWhenTheFocusGoes) {
    LEditText* f = Add(LEditText::kSingleLine);
    f->SetText("old");
    Focus(f);
    EXPECT_EQ(native->FirstResponder(), Editor());
    // Taking the focus selects the whole text, which is why the typing below replaces "old"
    // instead of adding to it.
    EXPECT_TRUE(f->Editor()->AllSelected());
    Type("Grüße 42");
    EXPECT_EQ(Str(f->GetText()), "Grüße 42");
    // One notice per character, not per byte: "Grüße 42" has 8 characters but 10 bytes in UTF-8.
    // It also shows that SetText() and taking the focus sent none.
    EXPECT_EQ(upper.Count("LEditText_Change"), 8);
    f->ChangeState(LPane::kUnfocus);
    EXPECT_EQ(f->Editor(), nullptr);
    EXPECT_EQ(Str(f->GetText()), "Grüße 42");
    EXPECT_EQ(upper.Count("LEditText_Unfocused"), 1);
}

// A key that goes up is seen as one "LEditText_Down" at the recorder; a key that stays is seen by
// its absence and, for editing keys, by the changed text.
TEST_F(LEditTextTest, KeysTheEditorMustSeeStayWithItTheOthersGoUp) {
    struct Case {
        uint32_t mode;
        const char* key;
        uint32_t mods;
        bool allSelected;
        bool goesUp;
        std::string text;  // after the key, from "ab" with the caret at the end
    };
    // The mode decides for Tab and Return: Tab is text in kMultiLine alone, while Return is text
    // in kWrapped too. For arrows the selection counts as well: Down stays in a multi-line field
    // with a caret but goes up when all is selected, and Left with Shift stays even then, since it
    // changes the selection.
    const Case cases[] = {
        {LEditText::kSingleLine, "\t", 0, false, true, "ab"},
        {LEditText::kWrapped, "\t", 0, false, true, "ab"},
        {LEditText::kMultiLine, "\t", 0, false, false, "ab\t"},
        {LEditText::kSingleLine, "\r", 0, false, true, "ab"},
        {LEditText::kMultiLine, "\r", 0, false, false, "ab\n"},
        {LEditText::kWrapped, "\r", 0, false, false, "ab\n"},
        {LEditText::kSingleLine, "\x7f", 0, false, false, "a"},
        {LEditText::kSingleLine, "\x1b", 0, false, true, "ab"},
        {LEditText::kSingleLine, kLeft, 0, true, true, "ab"},
        {LEditText::kSingleLine, kLeft, 0, false, false, "ab"},
        {LEditText::kSingleLine, kLeft, plat::kShiftKeyMask, true, false, "ab"},
        {LEditText::kSingleLine, kRight, 0, true, true, "ab"},
        {LEditText::kSingleLine, kDown, 0, false, true, "ab"},
        {LEditText::kMultiLine, kDown, 0, false, false, "ab"},
        {LEditText::kMultiLine, kDown, 0, true, true, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " mode " + std::to_string(c.mode));
        LEditText* f = Add(c.mode);
        f->SetText("ab");
        Focus(f);
        // Focus() has left all of "ab" selected. A range is start and length, so {2, 0} is a caret
        // behind the second character.
        if (!c.allSelected) Editor()->SetSelectedRange({2, 0});
        upper.ids.clear();
        Key(c.key, c.mods);
        EXPECT_EQ(upper.Count("LEditText_Down"), c.goesUp ? 1 : 0);
        EXPECT_EQ(Str(f->GetText()), c.text);
        DeleteField();
    }
}

// Escape in a dialog's field ends the dialog: its window and the window's view go once the key's
// dispatch is over, while the text system is still inside the key (as in a dialog's field).
TEST_F(LEditTextTest, AnEscapeThatEndsTheFieldsWindowLeavesNothingInUse) {
    // Stands between the field and upper, and answers the field's "LEditText_Down" by having the
    // whole frame deleted.
    struct Ender : LHandler {
        explicit Ender(LHandler* up, LFrame* frame) : LHandler(up), frame(frame) {}
        LMessage Handle(const LMessage& msg) override {
            if (msg.Is("LEditText_Down") && frame) {
                // The deletion is put off because the field inside this frame is still sending the
                // message; deleting at once would pull it away beneath its own call.
                LHandler::DeleteAfterDispatch(frame);
                // Marks the frame as given up, so a second message cannot queue it again, and lets
                // the test see that the Escape arrived.
                frame = nullptr;
                return LMessage();
            }
            return LHandler::Handle(msg);
        }
        LFrame* frame;
    } ender(&upper, frame);
    LEditText* f = Add(LEditText::kSingleLine);
    // Replaces the upper handler that Add() set, so the message meets ender first.
    f->SetUpper(&ender);
    Focus(f);
    // Taken now because native goes away with the frame; afterwards the window can be looked up by
    // number without touching a dead pointer.
    const int64_t number = native->Number();
    Key("\x1b");
    EXPECT_EQ(ender.frame, nullptr) << "the Escape did not go up";
    // The frame took its field and window with it.
    frame = nullptr;
    // The fixture's destructor would otherwise delete the field a second time.
    field = nullptr;
    // upper was built with the frame above it, and that link would now lead to a deleted object.
    upper.SetUpper(nullptr);
    ender.SetUpper(nullptr);
    EXPECT_EQ(plat::Application::Shared()->WindowWithNumber(number), nullptr);
}

// Keys that go up as "LEditText_Down" and that nobody above takes come back to the editor, whatever
// the root of the chain: here the chain ends at a plain handler.
TEST_F(LEditTextTest, CaretKeysOfAOneLineFieldReachTheEditorWhenNobodyTakesThem) {
    struct Case {
        const char* name;
        plat::TextRange start;  // in "abcd"; {0, 4} is all selected
        const char* key;
        uint32_t mods;
        plat::TextRange selection;
    };
    constexpr uint32_t kShift = plat::kShiftKeyMask, kCmd = plat::kCommandKeyMask;
    // Ranges are start and length. {1, 2} covers "bc", so Right puts the caret at 1 + 2 = 3 and
    // Left at 1: a selection collapses to its edge without a further step. With Shift the caret at
    // 2 stays as the anchor, so Left gives {1, 1} and Home gives {0, 2}.
    const Case cases[] = {
        {"right collapses all to its end", {0, 4}, kRight, 0, {4, 0}},
        {"left collapses all to its start", {0, 4}, kLeft, 0, {0, 0}},
        {"right collapses a part to its end", {1, 2}, kRight, 0, {3, 0}},
        {"left collapses a part to its start", {1, 2}, kLeft, 0, {1, 0}},
        {"right", {2, 0}, kRight, 0, {3, 0}},
        {"left", {2, 0}, kLeft, 0, {1, 0}},
        {"shift right", {2, 0}, kRight, kShift, {2, 1}},
        {"shift left", {2, 0}, kLeft, kShift, {1, 1}},
        {"home", {2, 0}, kHome, 0, {0, 0}},
        {"end", {2, 0}, kEnd, 0, {4, 0}},
        {"home from all", {0, 4}, kHome, 0, {0, 0}},
        {"end from all", {0, 4}, kEnd, 0, {4, 0}},
        {"shift home", {2, 0}, kHome, kShift, {0, 2}},
        {"shift end", {2, 0}, kEnd, kShift, {2, 2}},
        {"command a", {2, 0}, "a", kCmd, {0, 4}},
        {"command a over a part", {1, 1}, "a", kCmd, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LEditText* f = Add(LEditText::kSingleLine);
        f->SetText("abcd");
        Focus(f);
        Editor()->SetSelectedRange(c.start);
        Key(c.key, c.mods);
        EXPECT_EQ(Editor()->SelectedRange(), c.selection);
        EXPECT_EQ(Str(f->GetText()), "abcd");
        DeleteField();
    }
}

// The counterpart of the test above: once the recorder takes the message, the key must not come
// back to the editor.
TEST_F(LEditTextTest, AKeyTakenAboveIsNotPerformedByTheEditor) {
    LEditText* f = Add(LEditText::kSingleLine);
    f->SetText("ab");
    Focus(f);
    upper.consume = {"LEditText_Down"};
    Key(kLeft);  // all selected: goes up and is taken there
    // Had the editor performed the key as well, the selection would have collapsed to {0, 0}.
    EXPECT_EQ(Editor()->SelectedRange(), (plat::TextRange{0, 2}));
    // A key taken by a handler above still counts as handled for the keyboard.
    EXPECT_TRUE(keyboard.Handled());
}

// The filter has to hold for typing and for pasting, which reach the editor by different routes.
TEST_F(LEditTextTest, TheCharacterFilterDropsRefusedCharacters) {
    auto* f = Add<PickyEdit>(LEditText::kSingleLine);
    f->refused = "xyz";
    Focus(f);
    Type("axbyc");
    EXPECT_EQ(Str(f->GetText()), "abc");
    upper.ids.clear();
    board.WriteString("zzz");
    Editor()->PerformSelector("paste:");
    EXPECT_EQ(Str(f->GetText()), "abc");
    // A paste with nothing left after filtering is no edit, so no change is reported.
    EXPECT_EQ(upper.Count("LEditText_Change"), 0);
    board.WriteString("xqx");
    Editor()->PerformSelector("paste:");
    // Characters are refused one by one, not the paste as a whole: "xqx" loses both x and its q
    // lands at the caret behind "abc".
    EXPECT_EQ(Str(f->GetText()), "abcq");
    Key("\x7f");  // deleting passes the filter
    EXPECT_EQ(Str(f->GetText()), "abc");
}

// Unlike ChangeState(kUnfocus), hiding the window ends the editing without an
// "LEditText_Unfocused", yet the typed text must still be carried back into the field.
TEST_F(LEditTextTest, HidingTheWindowKeepsTheTextAndSaysNothing) {
    LEditText* f = Add(LEditText::kSingleLine);
    Focus(f);
    Type("kept");
    upper.ids.clear();
    frame->HideWindow();
    EXPECT_EQ(f->Editor(), nullptr);
    EXPECT_EQ(Str(f->GetText()), "kept");
    EXPECT_EQ(upper.Count("LEditText_Unfocused"), 0);
}

TEST_F(LEditTextTest, PasswordFieldsEditSecurelyAndMeasureStars) {
    LEditText* f = Add(LEditText::kSingleLine, LEditText::kPassword);
    f->SetText("pässword");
    LPanePort port(f);
    LDrawContext measure(port);
    LTextBox stars;
    stars.SetStyle(f->TextStyle());
    // Eight stars for the eight characters of "pässword", which takes nine bytes; the text box
    // uses the field's own style so that the widths can be compared.
    stars.SetText("********");
    EXPECT_EQ(f->MeasureText(measure).width, stars.Width());
    Focus(f);
    board.Mark();
    EXPECT_TRUE(f->Editor()->Field()->IsSecure());
    // Without a selection there would be nothing to copy, and the check on the pasteboard would
    // prove nothing.
    Editor()->PerformSelector("selectAll:");
    Editor()->PerformSelector("copy:");
    EXPECT_EQ(board.Changes(), 0);
}

TEST_F(LEditTextTest, APasswordFieldDrawsOneStarPerCharacter) {
    // The same place in two windows' worth of drawing: the password, then its stars as plain text.
    auto draw = [&](uint32_t options, const char* text) {
        LEditText* f = Add(LEditText::kSingleLine, options, {10, 10, 210, 40});
        f->SetText(text);
        // The pixels are read from the backing store, so the area is invalidated and displayed
        // first to get the new field drawn into it.
        frame->Invalidate(CRgn(CLRect{0, 0, 300, 100}), CRgn(CLRect{0, 0, 300, 100}));
        native->Display();
        plat::DrawContext* store = native->BackingStore();
        std::vector<uint32_t> pixels;
        // Two pixels in from each side of the bounds, which leaves the text area {12, 12, 208, 38}
        // and keeps the frame out of the comparison.
        for (int y = 12; y < 38; ++y)
            for (int x = 12; x < 208; ++x) pixels.push_back(store->PixelAt(x, y));
        DeleteField();
        return pixels;
    };
    // Four characters in five bytes; one star per byte would give five stars and differ from the
    // picture below.
    const std::vector<uint32_t> password = draw(LEditText::kPassword, "p\xC3\xA4ss");
    const std::vector<uint32_t> stars = draw(0, "****");
    // Guards the comparison: if no text were drawn at all, the password and the stars would match
    // as two blank pictures.
    const std::vector<uint32_t> plain = draw(0, "p\xC3\xA4ss");
    EXPECT_EQ(password, stars);
    EXPECT_NE(password, plain);
}

TEST_F(LEditTextTest, ModesBuildTheirScrollBarsAndGeometry) {
    struct Case {
        uint32_t mode;
        uint32_t options;
        bool v, h;
        CLRect text;
    };
    // The normal inset is 2 on each side, from {10, 10, 210, 40} to {12, 12, 208, 38}. Without
    // frame and horizontal margin, 0 remains at the sides and 1 at top and bottom. kScrollBars has
    // no effect on a single line, adds a vertical bar to wrapped text, and adds both bars to
    // multi-line text.
    const Case cases[] = {
        {LEditText::kSingleLine, LEditText::kScrollBars, false, false, {12, 12, 208, 38}},
        {LEditText::kSingleLine,
         LEditText::kNoFrame | LEditText::kNoHMargin,
         false,
         false,
         {10, 11, 210, 39}},
        {LEditText::kWrapped, LEditText::kScrollBars, true, false, {12, 12, 208, 38}},
        {LEditText::kMultiLine, LEditText::kScrollBars, true, true, {12, 12, 208, 38}},
        {LEditText::kMultiLine, 0, false, false, {12, 12, 208, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.options);
        LEditText* f = Add(c.mode, c.options, {10, 10, 210, 40});
        EXPECT_EQ(f->VerticalBar() != nullptr, c.v);
        EXPECT_EQ(f->HorizontalBar() != nullptr, c.h);
        CLRect want = c.text;
        // The table holds the text area before bars. Their thickness is read from the bars
        // themselves, so the test does not depend on a fixed size.
        if (c.v) want.right -= f->VerticalBar()->Bounds().Width();
        if (c.h) want.bottom -= f->HorizontalBar()->Bounds().Height();
        EXPECT_EQ(f->TextRect(), want);
        DeleteField();
    }
}

TEST_F(LEditTextTest, SettingTheSameTextDoesNothing) {
    // This owner records invalidations, which makes a needless redraw countable. It is declared
    // before the field so that it outlives it.
    FakeOwner owner(&upper, {0, 0, 300, 100});
    LEditText f(&owner, LEditText::kSingleLine, 0);
    f.ChangeState(LPane::kChainShow);
    f.SetBounds({10, 10, 100, 30});
    f.SetText("same");
    const size_t before = owner.invalids.size();
    f.SetText("same");
    EXPECT_EQ(owner.invalids.size(), before);
    f.SetText("other");
    EXPECT_GT(owner.invalids.size(), before);
    EXPECT_TRUE(upper.ids.empty() || upper.Count("LEditText_Change") == 0);
}

TEST_F(LEditTextTest, ReadOnlyFieldsNeverEdit) {
    LEditText* f = Add(LEditText::kSingleLine);
    f->SetReadOnly(true);
    // Asks for the focus directly, so the refusal must come from the field itself and not from a
    // caller that checked CanTakeFocus() first.
    f->TakeFocus(0, true);
    EXPECT_EQ(f->Editor(), nullptr);
    EXPECT_FALSE(f->CanTakeFocus());
}

TEST_F(LEditTextTest, AnUnfocusedSingleLineFieldDrawsItsWholeLineInsideTheField) {
    // Digits have no descenders: all their ink lies between the baseline and the ascent.
    LEditText* f = Add(LEditText::kSingleLine, 0, {10, 10, 210, 40});
    f->SetText("8888");
    // With an editor present the native view could do the drawing; this test is about the field's
    // own.
    ASSERT_EQ(f->Editor(), nullptr);
    frame->Invalidate(CRgn(CLRect{0, 0, 300, 100}), CRgn(CLRect{0, 0, 300, 100}));
    native->Display();
    plat::DrawContext* store = native->BackingStore();
    const CLRect text = f->TextRect();
    const CLRect inner = f->InnerFrameRect();
    int inkRows = 0, inkAbove = 0;
    // Scans the inner frame rather than the text area, so that ink above the text area can be
    // found too.
    for (int y = inner.top; y < inner.bottom; ++y) {
        bool ink = false;
        for (int x = text.left; x < text.right && !ink; ++x) {
            const uint32_t p = store->PixelAt(x, y);
            // A pixel counts as ink when its three colour bytes add up to less than 384, a mean
            // below 128: 0x404040 gives 192 and counts, 0xC0C0C0 gives 576 and does not.
            ink = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128;
        }
        if (!ink) continue;
        // Rows are counted, not pixels, so the result measures the height of the digits and not
        // how many there are.
        if (y >= text.top && y < text.bottom) ++inkRows;
        if (y < text.top) ++inkAbove;
    }
    EXPECT_GE(inkRows, 6) << "text " << text.top << ".." << text.bottom;
    EXPECT_EQ(inkAbove, 0);
}

// Deletion while focused must end the editing in full: one notice to the handler above, and the
// window's first responder back at the content view instead of a dead editor.
TEST_F(LEditTextTest, DestroyingAFocusedFieldTellsTheUpperHandler) {
    LEditText* f = Add(LEditText::kSingleLine);
    Focus(f);
    upper.ids.clear();
    DeleteField();
    EXPECT_EQ(upper.Count("LEditText_Unfocused"), 1);
    EXPECT_EQ(native->FirstResponder(), native->ContentView());
}

}  // namespace

namespace {

// Needs no window: the field sits in a fake owner, and time passes only through the fake clock.
// Members are destroyed in reverse order, so the field goes before the owner and recorder it
// points to.
class LatentTest : public ::testing::Test {
protected:
    LatentTest() {
        field.ChangeState(LPane::kChainShow);
        field.ChangeState(LPane::kChainEnable);
        field.SetBounds({10, 10, 110, 30});
        clock.AdvanceMs(5000);
    }
    // Records a new mouse press at the current fake time without sending it to the field. On its
    // own it stands for a click that some other pane received.
    void Press() {
        plat::Event e;
        e.type = plat::EventType::kLeftMouseDown;
        e.timestamp = plat::ClockNow();
        e.eventNumber = plat::Application::Shared()->NextEventNumber();
        mouse.Fill(e, {20, 20});
    }
    // The message carries a pointer to mouse, so the press has to be filled in before the
    // dispatch.
    void Click() {
        Press();
        LHandler::Dispatch(LMessage(LMouse_Click, &mouse, &field));
    }
    // Advancing the clock runs nothing by itself; timers that have become due are fired here by
    // hand.
    void Wait(uint32_t ms) {
        clock.AdvanceMs(ms);
        testsupport::FireDueTimers();
    }

    testsupport::HeadlessScreens screens;
    testsupport::FakeClock clock;
    LMouse mouse;
    UpperRecorder upper{nullptr};
    FakeOwner owner{&upper, {0, 0, 300, 100}};
    CLatentEditText field{&owner, LEditText::kSingleLine};
};

TEST_F(LatentTest, OneClickLeftAloneStartsEditingAfterHalfASecond) {
    Click();
    EXPECT_EQ(upper.Count("LMouse_Click"), 1);  // the click goes on
    EXPECT_TRUE(field.IsPending());
    // Stops one millisecond short, so the two waits pin the start to exactly kLatentDelayMs.
    Wait(CLatentEditText::kLatentDelayMs - 1);
    EXPECT_EQ(upper.Count("LPane_ReqFocus"), 0);
    Wait(1);
    // Editing starts as a request for focus sent up the chain, so the request is what can be
    // counted here.
    EXPECT_EQ(upper.Count("LPane_ReqFocus"), 1);
}

TEST_F(LatentTest, ADoubleClickNeverEdits) {
    Click();
    Wait(50);
    Click();
    // The second click, 50 ms after the first, drops the pending edit and does not start a new
    // wait. Both clicks still go up.
    EXPECT_FALSE(field.IsPending());
    Wait(2000);
    EXPECT_EQ(upper.Count("LPane_ReqFocus"), 0);
    EXPECT_EQ(upper.Count("LMouse_Click"), 2);
}

TEST_F(LatentTest, AClickElsewhereCancelsThePendingEdit) {
    Click();
    Wait(200);
    // The field gets no message about this press, so it has to learn of it from the mouse's state.
    Press();  // somewhere else
    // The waits add up to 600 ms from the first click; the check means something as long as
    // kLatentDelayMs is no more than that.
    Wait(400);
    EXPECT_EQ(upper.Count("LPane_ReqFocus"), 0);
}

TEST_F(LatentTest, TheFieldTakesNoFocusByItselfAndShowsNoIBeam) {
    EXPECT_FALSE(field.TakeFocus(0, true));
    EXPECT_EQ(upper.Count("LPane_ReqFocus"), 0);
    LHandler::Dispatch(LMessage(LMouse_Cursor, &mouse, &field));
    // The field answers the cursor message itself instead of passing it up.
    EXPECT_EQ(upper.Count("LMouse_Cursor"), 0);
    EXPECT_FALSE(field.State() & LPane::kOwnBackground);
}

}  // namespace
