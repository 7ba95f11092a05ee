/*
 * Drives text fields as a user would: key events go through the application to a window on the
 * headless backend, the focused field's TextView turns them into selection moves or edits, and
 * edits come back as the field's string value. On the way the delegate is offered command
 * selectors and the should-change hook may refuse an edit, and both are recorded. The fixture
 * supplies the window and pasteboard; a test adds a field, focuses it to get its editor, then
 * sends keys. Strings are UTF-8, while ranges and lengths count UTF-16 units. The last test covers
 * keyboard input sources without the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/ClipView.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/InputSource.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/TextField.h"
#include "Platform/AppKit/TextView.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/fakes/GeneralPasteboardText.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/loops/NestedLoopGuard.h"

namespace {

// Initialised before main runs the tests, so text is measured with the same fonts on each machine;
// the scrolling and clicking tests depend on those widths.
const bool kTextFieldFontsPinned = testsupport::PinFontsToDejaVu();

using plat::Application;
using plat::EventType;
using plat::TextField;
using plat::TextRange;
using plat::TextView;
using plat::Window;
using plat::headless::HeadlessBackend;

constexpr uint32_t kShift = plat::kShiftKeyMask, kAlt = plat::kAlternateKeyMask, kCmd = plat::kCommandKeyMask;
// AppKit delivers function keys as characters from the private use area. These are their UTF-8
// bytes: left arrow is U+F702, which encodes as EF 9C 82.
const char* const kLeft = "\xEF\x9C\x82";
const char* const kRight = "\xEF\x9C\x83";
const char* const kUp = "\xEF\x9C\x80";
const char* const kDown = "\xEF\x9C\x81";
const char* const kForwardDelete = "\xEF\x9C\xA8";
const char* const kHome = "\xEF\x9C\xA9";
const char* const kEnd = "\xEF\x9C\xAB";

// Records what the field tells, and answers selectors as told.
struct Watcher : plat::TextFieldDelegate {
    std::vector<std::string> selectors;
    std::vector<std::string> handled;  // selectors to take
    int changes = 0, ends = 0;
    void ControlTextDidChange(TextField*) override { ++changes; }
    void ControlTextDidEndEditing(TextField*) override { ++ends; }
    // Returning true takes the command, and the editor then does not carry it out. The selector is
    // recorded first, so commands that are taken show up as well.
    bool ControlDoCommandBySelector(TextField*, TextView*, const char* s) override {
        selectors.push_back(s);
        for (const std::string& h : handled)
            if (h == s) return true;
        return false;
    }
};

// A field whose "should change" hook records ranges and may refuse.
class RecordingField : public TextField {
public:
    static plat::Ref<RecordingField> Make(const plat::Rect& r, bool secure) {
        return plat::Adopt(new RecordingField(r, secure));
    }
    // Records before it answers, so refused changes are seen too. The range is what would be
    // replaced, and an empty replacement means deletion.
    bool TextShouldChange(TextView*, TextRange range, const std::string& replacement) override {
        ranges.push_back(range);
        replacements.push_back(replacement);
        return !refuse;
    }
    std::vector<TextRange> ranges;
    std::vector<std::string> replacements;
    bool refuse = false;

private:
    RecordingField(const plat::Rect& r, bool secure) : TextField(r, secure) {}
};

class TextFieldTest : public ::testing::Test {
protected:
    TextFieldTest() {
        // The application is shared by all tests in the process, so events left over from an
        // earlier one are dropped first.
        app->DiscardEvents(plat::kAnyEventMask);
        app->Activate();
        window = Window::Create({100, 100, 400, 300}, plat::kTitledWindowMask).release();
        content = plat::View::Create({0, 0, 400, 300}).release();
        window->SetContentView(content);
        // The window keeps its content view alive from here on, so the fixture gives up its own
        // reference and uses the plain pointer.
        content->Release();
        window->MakeKeyAndOrderFront();
    }
    ~TextFieldTest() override {
        app->DiscardEvents(plat::kAnyEventMask);
        // Runs before the members are destroyed, so the window is closed while the watcher its
        // fields point to still exists.
        window->Close();
        window->Release();
    }
    RecordingField* AddField(const std::string& text, bool secure = false, plat::Rect r = {10, 10, 200, 22}) {
        RecordingField* f = RecordingField::Make(r, secure).release();
        content->AddSubview(f);
        // The superview now holds the field. The returned pointer is good only while the field
        // stays in the view tree.
        f->Release();
        f->SetStringValue(text);
        // Set after the text, so the watcher cannot count the initial value as a change.
        f->SetDelegate(&watcher);
        return f;
    }
    TextView* Focus(TextField* f) {
        EXPECT_TRUE(window->MakeFirstResponder(f));
        // The editor belongs to the current editing session; once focus leaves the field,
        // CurrentEditor returns null.
        return f->CurrentEditor();
    }
    void Key(const char* chars, uint32_t mods = 0) {
        // Sent directly and not queued, so the effect can be checked as soon as Key returns.
        app->SendEvent(HeadlessBackend::KeyEvent(EventType::kKeyDown, window, chars, 0, mods));
    }
    void Type(const std::string& text) {
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
            Key(text.substr(i, n).c_str());
            i += n;
        }
    }

    // Declared first, so the screens are set up before Application::Shared() is called and are
    // torn down after the other members.
    testsupport::HeadlessScreens screens;
    Application* app = Application::Shared();
    Window* window = nullptr;
    plat::View* content = nullptr;
    testsupport::GeneralPasteboardText board;
    Watcher watcher;
};

TEST_F(TextFieldTest, EditingGoesThroughTheWindowsFieldEditorAndEndsWithTheTextKept) {
    RecordingField* f = AddField("start");
    TextView* editor = Focus(f);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor, window->FieldEditor(false, f));
    EXPECT_EQ(window->FirstResponder(), editor);
    EXPECT_TRUE(editor->IsFieldEditor());
    // Focusing selects the whole text, which is why the first key typed replaces "start".
    EXPECT_EQ(editor->SelectedRange(), (TextRange{0, 5}));
    Type("Grüße 42");
    EXPECT_EQ(f->StringValue(), "Grüße 42");
    // One change for each character typed: eight, though the text is ten bytes long.
    EXPECT_EQ(watcher.changes, 8);
    ASSERT_TRUE(window->MakeFirstResponder(content));
    EXPECT_EQ(f->CurrentEditor(), nullptr);
    EXPECT_EQ(watcher.ends, 1);
    EXPECT_EQ(f->StringValue(), "Grüße 42");
}

TEST_F(TextFieldTest, RangesOverMixedTextAreUtf16BothWays) {
    RecordingField* f = AddField(
        "a\xC3\xA9\xF0\x9D\x84\x9E"
        "b");
    TextView* editor = Focus(f);
    // One unit each for "a", "é" and "b" and two for the clef outside the basic plane make 5; in
    // UTF-8 the same text has 8 bytes.
    EXPECT_EQ(editor->Length(), 5u);
    // Inside the surrogate pair: snapped to the character's start.
    editor->SetSelectedRange({3, 1});
    EXPECT_EQ(editor->SelectedRange(), (TextRange{2, 2}));
    editor->SetSelectedRange({4, 0});
    // Backspace at 4 removes the whole pair, so the hook sees {2, 2} and no half of a character
    // remains.
    Key("\x7f");
    ASSERT_EQ(f->ranges.size(), 1u);
    EXPECT_EQ(f->ranges[0], (TextRange{2, 2}));
    EXPECT_EQ(f->StringValue(),
              "a\xC3\xA9"
              "b");
    // "To the end" is cut to the text: 3 units are left, so the range becomes {1, 2}. Adding
    // location and length without a check would overflow here.
    editor->SetSelectedRange({1, SIZE_MAX});
    Key("x");
    EXPECT_EQ(f->ranges.back(), (TextRange{1, 2}));
    EXPECT_EQ(f->StringValue(), "ax");
    // A location past the end lands at the end, with nothing selected.
    editor->SetSelectedRange({99, 5});
    EXPECT_EQ(editor->SelectedRange(), (TextRange{2, 0}));
}

TEST_F(TextFieldTest, CaretKeysShiftExtensionAndWordMoves) {
    struct Step {
        const char* key;
        uint32_t mods;
        TextRange selection;
    };
    // Each step goes on from the selection the one before it left. Shift keeps an anchor and moves
    // the other end: from 5, two shifted lefts give {4, 1} and {3, 2}, and a shifted right shrinks
    // it to {4, 1}. In "shift end" the anchor stays at 5 while the moving end jumps from 13 to 0,
    // giving {5, 8} and then {0, 5}.
    struct Case {
        const char* name;
        TextRange start;
        std::vector<Step> steps;
    };
    // "one two three": words at 0-3, 4-7, 8-13.
    const Case cases[] = {
        {"arrows", {5, 0}, {{kLeft, 0, {4, 0}}, {kRight, 0, {5, 0}}, {kRight, 0, {6, 0}}}},
        {"collapse", {4, 3}, {{kLeft, 0, {4, 0}}}},
        {"collapse right", {4, 3}, {{kRight, 0, {7, 0}}}},
        {"shift", {5, 0}, {{kLeft, kShift, {4, 1}}, {kLeft, kShift, {3, 2}}, {kRight, kShift, {4, 1}}}},
        {"shift across anchor",
         {5, 0},
         {{kLeft, kShift, {4, 1}}, {kRight, kShift, {5, 0}}, {kRight, kShift, {5, 1}}}},
        {"words",
         {5, 0},
         {{kLeft, kAlt, {4, 0}}, {kLeft, kAlt, {0, 0}}, {kRight, kAlt, {3, 0}}, {kRight, kAlt, {7, 0}}}},
        {"word extend", {13, 0}, {{kLeft, kAlt | kShift, {8, 5}}, {kLeft, kAlt | kShift, {4, 9}}}},
        {"line ends",
         {5, 0},
         {{kLeft, kCmd, {0, 0}}, {kRight, kCmd, {13, 0}}, {kLeft, kCmd | kShift, {0, 13}}}},
        {"home end", {5, 0}, {{kHome, 0, {0, 0}}, {kEnd, 0, {13, 0}}, {kHome, kShift, {0, 13}}}},
        {"shift end", {5, 0}, {{kEnd, kShift, {5, 8}}, {kHome, kShift, {0, 5}}}},
        {"select all then collapse", {5, 0}, {{"a", kCmd, {0, 13}}, {kRight, 0, {13, 0}}}},
        {"select all then collapse left", {5, 2}, {{"a", kCmd, {0, 13}}, {kLeft, 0, {0, 0}}}},
        {"single line up down", {5, 0}, {{kUp, 0, {0, 0}}, {kDown, 0, {13, 0}}}},
        {"ends", {0, 0}, {{kLeft, 0, {0, 0}}, {kEnd, 0, {13, 0}}, {kRight, 0, {13, 0}}}},
    };
    RecordingField* f = AddField("one two three");
    TextView* editor = Focus(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also starts a fresh anchor, so the shift steps of one case do not depend on the case
        // before.
        editor->SetSelectedRange(c.start);
        for (const Step& s : c.steps) {
            Key(s.key, s.mods);
            EXPECT_EQ(editor->SelectedRange(), s.selection);
        }
    }
    EXPECT_TRUE(f->ranges.empty());  // moves change nothing
}

TEST_F(TextFieldTest, UpAndDownKeepTheColumnInMultiLineText) {
    RecordingField* f = AddField("", false, {10, 10, 300, 200});
    f->SetUsesSingleLineMode(false);
    f->SetStringValue("aaa\naaaaa\naa");
    TextView* editor = Focus(f);
    EXPECT_FALSE(editor->IsFieldEditor());
    editor->SetSelectedRange({2, 0});
    Key(kDown);
    // The lines start at 0, 4 and 10. Column 2 is therefore 6 on the second line and 12 on the
    // third, which is also the end of the text.
    EXPECT_EQ(editor->SelectedRange(), (TextRange{6, 0}));
    Key(kDown);
    EXPECT_EQ(editor->SelectedRange(), (TextRange{12, 0}));
    Key(kUp);
    EXPECT_EQ(editor->SelectedRange(), (TextRange{6, 0}));
    Key(kDown, kShift);
    EXPECT_EQ(editor->SelectedRange(), (TextRange{6, 6}));
    // Replaces the selection {6, 6}, so everything after "aaa\naa" gives way to one line break.
    Key("\r");  // typed in a multi-line editor
    EXPECT_EQ(f->StringValue(), "aaa\naa\n");
}

TEST_F(TextFieldTest, DeletionGoesByGraphemeCluster) {
    struct Case {
        std::string text;
        TextRange caret;
        const char* key;
        std::string result;
    };
    // Backspace at the start and forward delete at the end have nothing to remove and must leave
    // the text as it is.
    const Case cases[] = {
        {"ae\xCC\x81x", {1, 0}, kForwardDelete, "ax"},  // e + combining acute
        {"a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
         "b",
         {1, 0},
         kForwardDelete,
         "ab"},  // a flag: two code points
        {"ab", {2, 0}, "\x7f", "a"},
        {"ab", {0, 0}, "\x7f", "ab"},
        {"ab", {2, 0}, kForwardDelete, "ab"},
        {"one two", {7, 0}, "\x7f", "one tw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingField* f = AddField(c.text);
        TextView* editor = Focus(f);
        editor->SetSelectedRange(c.caret);
        Key(c.key);
        EXPECT_EQ(f->StringValue(), c.result);
        // The view tree held the field, so f must not be used after this.
        f->RemoveFromSuperview();
    }
    RecordingField* f = AddField(
        "a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
        "b");
    TextView* editor = Focus(f);
    editor->SetSelectedRange({1, 0});
    Key(kRight);
    // The flag is two code points of two UTF-16 units each, so one step right goes from 1 to 5.
    EXPECT_EQ(editor->SelectedRange(), (TextRange{5, 0}));
    Key("\x7f", kAlt);  // a word backwards
    EXPECT_EQ(editor->SelectedRange().location, 0u);
}

TEST_F(TextFieldTest, TypingIsOneUndoStepUntilTheCaretMoves) {
    RecordingField* f = AddField("");
    TextView* editor = Focus(f);
    Type("abc");
    // Moving the caret closes the group of typed characters, so "XY" becomes a step of its own and
    // one undo removes both letters.
    Key(kLeft);
    Type("XY");
    EXPECT_EQ(f->StringValue(), "abXYc");
    editor->DoCommandBySelector("undo:");
    EXPECT_EQ(f->StringValue(), "abc");
    editor->DoCommandBySelector("undo:");
    EXPECT_EQ(f->StringValue(), "");
    EXPECT_FALSE(editor->CanUndo());
    editor->DoCommandBySelector("redo:");
    EXPECT_EQ(f->StringValue(), "abc");
    Key("z", kCmd | kShift);
    EXPECT_EQ(f->StringValue(), "abXYc");
    EXPECT_FALSE(editor->CanRedo());
    // Leaves a step that could be redone; without it the check after the next typing would prove
    // nothing.
    Key("z", kCmd);
    EXPECT_EQ(f->StringValue(), "abc");
    // A new change drops what could be redone.
    Type("!");
    EXPECT_FALSE(editor->CanRedo());
}

TEST_F(TextFieldTest, CommandKeysAreOfferedToTheDelegateFirst) {
    RecordingField* f = AddField("ab");
    TextView* editor = Focus(f);
    editor->SetSelectedRange({1, 0});
    // Taking a command must suppress its effect, so the caret stays at 1 after the left arrow.
    watcher.handled = {"moveLeft:", "insertNewline:", "cancelOperation:"};
    Key(kLeft);
    EXPECT_EQ(editor->SelectedRange(), (TextRange{1, 0}));  // taken by the delegate
    Key("\r");
    Key("\x1b");
    Key("\t");  // not taken: a field editor leaves it alone
    Key(kRight);
    // Commands the delegate declines are offered to it all the same, in the order of the keys.
    // Only the right arrow then acts, moving the caret from 1 to 2.
    EXPECT_EQ(watcher.selectors, (std::vector<std::string>{"moveLeft:", "insertNewline:", "cancelOperation:",
                                                           "insertTab:", "moveRight:"}));
    EXPECT_EQ(f->StringValue(), "ab");
    EXPECT_EQ(editor->SelectedRange(), (TextRange{2, 0}));
}

TEST_F(TextFieldTest, TheFilterHookSeesEveryChange) {
    RecordingField* f = AddField("abc");
    TextView* editor = Focus(f);
    f->refuse = true;
    editor->SetSelectedRange({1, 1});
    Key("x");
    // With a selection, backspace removes just that, so it asks about the same range with an empty
    // replacement.
    Key("\x7f");
    board.WriteString("pasted");
    Key("v", kCmd);
    Key("x", kCmd);
    EXPECT_EQ(f->StringValue(), "abc");
    EXPECT_EQ(f->replacements, (std::vector<std::string>{"x", "", "pasted", ""}));
    // Every refusal leaves text and selection alone, so each of the four attempts asks about {1,
    // 1} again.
    for (const TextRange& r : f->ranges) EXPECT_EQ(r, (TextRange{1, 1}));
    EXPECT_EQ(watcher.changes, 0);
}

TEST_F(TextFieldTest, SecureFieldsShowBulletsAndNeverReachThePasteboard) {
    RecordingField* f = AddField("secret", true);
    TextView* editor = Focus(f);
    EXPECT_TRUE(editor->IsSecure());
    board.WriteString("kept");
    // Changes are counted from this mark, so even writing the same text again would show.
    board.Mark();
    editor->SetSelectedRange({0, 6});
    Key("c", kCmd);
    Key("x", kCmd);
    // The command is also sent directly, so a block on the key equivalents alone would not be
    // enough.
    editor->DoCommandBySelector("copy:");
    EXPECT_EQ(board.Changes(), 0);
    EXPECT_EQ(board.Text(), "kept");
    EXPECT_EQ(f->StringValue(), "secret");
    // Collapses the selection to its end at 6. The backspace then takes one letter, which shows
    // that the field can still be edited.
    Key(kRight);
    Key("\x7f");
    EXPECT_EQ(f->StringValue(), "secre");
    // A plain field after it copies again.
    ASSERT_TRUE(window->MakeFirstResponder(content));
    RecordingField* plain = AddField("open", false, {10, 50, 200, 22});
    TextView* e2 = Focus(plain);
    // Being secure goes with the field under edit and must not carry over to the editor the next
    // field gets.
    EXPECT_FALSE(e2->IsSecure());
    e2->SetSelectedRange({0, 4});
    Key("c", kCmd);
    EXPECT_EQ(board.Text(), "open");
}

TEST_F(TextFieldTest, PastedTextFromOutsideIsCleaned) {
    RecordingField* f = AddField("");
    TextView* editor = Focus(f);
    // The length of 8 keeps the zero byte in the string, and the literal is split because "\xFFb"
    // would be read as one longer hex escape. On pasting, the invalid FF becomes U+FFFD, the zero
    // byte disappears, and the CR LF pair turns into a single space.
    board.WriteString(
        std::string("a\xFF"
                    "b\0c\r\nd",
                    8));
    editor->DoCommandBySelector("paste:");
    EXPECT_EQ(f->StringValue(),
              "a\xEF\xBF\xBD"
              "bc d");
    // A mebibyte in one go.
    board.WriteString(std::string(1 << 20, 'x'));
    // Selecting everything first makes the paste replace the old text, so the size comes out at
    // exactly 1048576.
    editor->DoCommandBySelector("selectAll:");
    editor->DoCommandBySelector("paste:");
    EXPECT_EQ(f->StringValue().size(), size_t(1) << 20);
    EXPECT_EQ(editor->Length(), size_t(1) << 20);
}

TEST_F(TextFieldTest, LongTextScrollsTheClipViewAndTellsObservers) {
    RecordingField* f = AddField("", false, {10, 10, 60, 22});
    TextView* editor = Focus(f);
    int posts = 0;
    // The address of posts is both the key of the observer and the counter it raises. Only this
    // field's clip view is watched.
    plat::NotificationCenter::Default().AddObserver(
        &posts, [](const char*, const void*, void* o) { ++*static_cast<int*>(o); },
        plat::kViewBoundsDidChangeNotification, f->EditorClip());
    Type("a rather long line of text");
    EXPECT_GT(posts, 0);
    EXPECT_GT(f->EditorClip()->Bounds().x, 0);
    EXPECT_GT(editor->DocumentSize().width, 60);
    Key(kHome);
    EXPECT_EQ(f->EditorClip()->Bounds().x, 0);
    // The default center outlives this test, and the window is closed only after posts has gone
    // out of scope.
    plat::NotificationCenter::Default().RemoveObserver(&posts);
}

TEST_F(TextFieldTest, ClicksPlaceTheCaretSelectWordsAndExtend) {
    RecordingField* f = AddField("one two three", false, {10, 10, 300, 22});
    TextView* editor = Focus(f);
    auto click = [&](double x, int count, uint32_t mods = 0) {
        testsupport::NestedLoopGuard guard;
        plat::Event up = HeadlessBackend::MouseEvent(EventType::kLeftMouseUp, window, {x, 20});
        // The mouse-up is queued before MouseDown is called, because tracking may run a nested
        // loop that waits for it. The guard tells if that loop had to be broken off.
        screens.Backend().Inject(up);
        plat::Event down = HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, window, {x, 20}, mods);
        down.clickCount = count;
        f->MouseDown(down);
        EXPECT_FALSE(guard.Fired());
    };
    click(11, 1);
    EXPECT_EQ(editor->SelectedRange(), (TextRange{0, 0}));
    click(300, 1);
    EXPECT_EQ(editor->SelectedRange(), (TextRange{13, 0}));
    click(40, 2);  // inside "two"
    EXPECT_EQ(editor->SelectedRange(), (TextRange{4, 3}));
    // The word selected above is {4, 3}. Its start at 4 acts as the anchor, so a shifted click at
    // the left edge gives {0, 4}.
    click(11, 1, kShift);
    EXPECT_EQ(editor->SelectedRange(), (TextRange{0, 4}));
}

TEST_F(TextFieldTest, TheCaretBlinksOnATimerInTheCommonModes) {
    // Put in place before editing starts, so the blink timer is scheduled against the fake time.
    testsupport::FakeClock clock;
    RecordingField* f = AddField("x");
    TextView* editor = Focus(f);
    EXPECT_TRUE(editor->CaretVisible());
    clock.Advance(TextView::kCaretBlinkPeriod + 0.01);
    // One pass without waiting in the tracking mode, and later one in the default mode: the timer
    // must fire in both, or the caret would freeze during a mouse drag.
    plat::RunLoop::Main()->RunInMode(plat::kEventTrackingRunLoopMode, 0, false);
    EXPECT_FALSE(editor->CaretVisible());
    clock.Advance(TextView::kCaretBlinkPeriod);
    plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    EXPECT_TRUE(editor->CaretVisible());
    ASSERT_TRUE(window->MakeFirstResponder(content));
    clock.Advance(TextView::kCaretBlinkPeriod);
    plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    // A timer still running would have hidden the caret in this pass.
    EXPECT_TRUE(editor->CaretVisible());  // stopped with editing
}

TEST(InputSourceTest, SelectionsAreRecorded) {
    // The current source and the list of selections are kept per process, so both must start
    // afresh for the checks below.
    plat::InputSource::ResetForTesting();
    plat::Ref<plat::InputSource> saved = plat::InputSource::CopyCurrentKeyboard();
    EXPECT_FALSE(saved->IsASCIICapable());
    plat::Ref<plat::InputSource> ascii = plat::InputSource::CopyCurrentASCIICapableKeyboard();
    EXPECT_TRUE(ascii->Select());
    EXPECT_TRUE(plat::InputSource::CopyCurrentKeyboard()->IsASCIICapable());
    EXPECT_TRUE(saved->Select());
    // The list holds the selections in the order they were made, including the one that restores
    // the saved source.
    EXPECT_EQ(plat::InputSource::Selections(),
              (std::vector<std::string>{ascii->Identifier(), saved->Identifier()}));
}

}  // namespace
