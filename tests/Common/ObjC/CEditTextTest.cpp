/*
 * Checks a text editor that lays a native text field over a pane. Typing goes into the window's
 * shared field editor, through an optional filter and on to the owner pane, which records the id
 * of each message it handles. Make builds and focuses an editor with the wanted filter and flags,
 * and the tests then compare text, filter calls and recorded ids. The other tests cover the
 * changed flag, key and menu messages, selection limits and what remains of the field when the
 * editor is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/ObjC/CEditText.h"
#include "Common/ObjC/MWindowBridge.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Platform/AppKit/ClipView.h"
#include "Platform/AppKit/TextField.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/ui/EditFieldFixture.h"

namespace {

using testsupport::Str;

int gFilterCalls = 0;

// A filter gets the field's whole text, not just the new characters, and may rewrite it; true
// accepts the result. Typing "a" gives "ax", and typing "b" after that passes in "axb" and gives
// "axbx". Empty text and calls with a flag are accepted unchanged but still counted.
bool AppendX(LPane*, int32_t flag, LString& text) {
    ++gFilterCalls;
    if (flag || text.IsEmpty()) return true;
    text = LString((Str(text) + "x").c_str());
    return true;
}

// Changes ASCII letters only; the bytes of longer UTF-8 sequences lie outside a to z and pass
// through.
bool Upper(LPane*, int32_t, LString& text) {
    std::string s = Str(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    text = LString(s.c_str());
    return true;
}

bool RemoveAll(LPane*, int32_t, LString& text) {
    // Must be read before the text is cleared. Text that arrives empty is accepted, anything else
    // is emptied and refused.
    const bool deletion = text.IsEmpty();
    text = LString();
    return deletion;
}

// A pane in the frame that owns one editor and records what it hears.
struct EditOwner : LPane {
    explicit EditOwner(LFrame* frame) : LPane(frame, frame) {
        ChangeState(kChainShow);
        ChangeState(kChainEnable);
        SetBounds({10, 10, 210, 40});
    }
    LMessage Handle(const LMessage& msg) override {
        ids.push_back(msg.id.Text());
        // The editor's two notices end here, after being recorded; other messages take the pane's
        // normal path.
        if (msg.Is(CEditText_Change) || msg.Is(CEditText_Scroll)) return LMessage();
        return LPane::Handle(msg);
    }
    std::vector<std::string> ids;
};

class CEditTextTest : public EditFieldFixture {
protected:
    CEditTextTest() { owner = new EditOwner(frame); }
    ~CEditTextTest() override { editor.reset(); }
    CEditText* Make(CEditTextFilter filter, bool secure = false, bool readOnly = false, uint32_t mode = 0) {
        // The new editor is built before the assignment destroys the old one. Tests that need a
        // second editor reset the first beforehand, so that two never share the owner.
        editor = std::make_unique<CEditText>(owner, CLRect{10, 10, 210, 40}, CLRect{12, 12, 208, 38}, filter,
                                             mode, LTextStyleH(1), secure, readOnly, false);
        // Focus gives the field its editor, which the typing in the tests depends on.
        editor->Focus(true);
        return editor.get();
    }
    EditOwner* owner = nullptr;
    std::unique_ptr<CEditText> editor;
};

TEST_F(CEditTextTest, TheFieldSitsOverThePaneAndEditsThroughTheWindowsTextView) {
    CEditText* e = Make(nullptr);
    ASSERT_NE(e->Field(), nullptr);
    EXPECT_EQ(e->Field()->Superview(), native->ContentView());
    // The editor was given edges and the native frame is origin and size: 208 - 12 = 196 wide and
    // 38 - 12 = 26 high.
    EXPECT_EQ(e->Field()->Frame(), (plat::Rect{12, 12, 196, 26}));
    ASSERT_NE(e->CurrentEditor(), nullptr);
    EXPECT_STREQ(e->Field()->ClassName(), "MTextField");
    // The window's shared field editor forwards mouse moves to the content view.
    EXPECT_EQ(e->CurrentEditor(), native->Delegate()->WindowWillReturnFieldEditor(native, e->Field()));
    EXPECT_EQ(native->FirstResponder(), e->CurrentEditor());
    const CLPoint before = mouse.Location();
    e->CurrentEditor()->MouseMoved(
        plat::headless::HeadlessBackend::MouseEvent(plat::EventType::kMouseMoved, native, {57, 23}));
    // Shows that the location really moved, so the next comparison cannot pass on an old value.
    EXPECT_NE(mouse.Location(), before);
    EXPECT_EQ(mouse.Location(), MWindowView::GlobalLocation(plat::headless::HeadlessBackend::MouseEvent(
                                    plat::EventType::kMouseMoved, native, {57, 23})));
}

TEST_F(CEditTextTest, AFilterThatChangesTheTextRunsOncePerChange) {
    CEditText* e = Make(&AppendX);
    // Cleared after Make, so calls made while building the editor do not count.
    gFilterCalls = 0;
    Type("a");
    EXPECT_EQ(Str(e->GetText()), "ax");
    EXPECT_EQ(gFilterCalls, 1);
    Type("b");
    EXPECT_EQ(Str(e->GetText()), "axbx");
    EXPECT_EQ(gFilterCalls, 2);
}

TEST_F(CEditTextTest, FiltersRewriteOrRefuse) {
    CEditText* e = Make(&Upper);
    Type("abc");
    EXPECT_EQ(Str(e->GetText()), "ABC");
    e->CurrentEditor()->PerformSelector("undo:");
    EXPECT_EQ(Str(e->GetText()), "");  // one typing step
    // The old editor goes before the ids are cleared, so nothing it sends on its way out can reach
    // the later check.
    editor.reset();
    owner->ids.clear();
    e = Make(&RemoveAll);
    e->SetText("keep");
    Type("zz");
    EXPECT_EQ(Str(e->GetText()), "keep");
    // Neither SetText nor the refused typing may report a change.
    EXPECT_TRUE(owner->ids.empty());
}

TEST_F(CEditTextTest, TheChangedFlagFollowsTypingAndClearsOnReadingOrSetting) {
    CEditText* e = Make(nullptr);
    EXPECT_FALSE(e->Changed());
    Type("q");
    EXPECT_TRUE(e->Changed());
    // Compared before the text is read, since reading it clears the flag that was just checked.
    EXPECT_EQ(owner->ids, (std::vector<std::string>{"CEditText_Change"}));
    EXPECT_EQ(Str(e->GetText()), "q");
    EXPECT_FALSE(e->Changed());
    Type("r");
    e->SetText("s");
    EXPECT_FALSE(e->Changed());
}

TEST_F(CEditTextTest, EscapeIsNotKeptOtherCharactersAre) {
    CEditText* e = Make(nullptr);
    plat::Event esc;
    esc.type = plat::EventType::kKeyDown;
    esc.characters = esc.charactersIgnoringModifiers = "\x1b";
    keyboard.Fill(esc);
    // The two results run opposite ways: for Escape the call answers false and the key is marked
    // handled, while for "a" it answers true and the key is left unhandled.
    EXPECT_FALSE(e->HandleEditMessage(LMessage(LKeyboard_Char, &keyboard, owner)));
    EXPECT_TRUE(keyboard.Handled());
    plat::Event a = esc;
    a.characters = a.charactersIgnoringModifiers = "a";
    keyboard.Fill(a);
    EXPECT_TRUE(e->HandleEditMessage(LMessage(LKeyboard_Char, &keyboard, owner)));
    EXPECT_FALSE(keyboard.Handled());
}

TEST_F(CEditTextTest, TheMenuBarGetsWhatTheSelectionAndTheFieldAllow) {
    LMenuBar bar(nullptr);
    auto* menu = new LMenu(&bar, LString("Edit"));
    bar.AppendMenu(menu);
    const char* const commands[] = {"LStdCmd_Cut", "LStdCmd_Copy", "LStdCmd_Paste", "LStdCmd_Delete"};
    for (const char* c : commands) {
        auto* item = new LMenuItem(menu);
        item->SetCommand(c);
        item->SetTexts(LString(c));
        menu->AppendItem(item);
    }
    auto enabled = [&] {
        std::string out;
        // Writes one digit for each command, in the order of the list. The item states are reset
        // afterwards, so one case cannot colour the next.
        for (const char* c : commands) out += bar.SelectCommand(c) ? "1" : "0";
        bar.ResetItemStates();
        return out;
    };
    struct Case {
        bool readOnly;
        bool selection;
        bool clipboard;
        const char* want;  // cut copy paste delete
    };
    // Cut and delete need a selection in an editable field, copy needs just a selection, and paste
    // needs an editable field and clipboard text. An editable field with a selection and no
    // clipboard text thus gives "1101".
    const Case cases[] = {
        {true, false, true, "0000"},  {true, true, true, "0100"},  {false, false, false, "0000"},
        {false, false, true, "0010"}, {false, true, true, "1111"}, {false, true, false, "1101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.want));
        CEditText* e = Make(nullptr, false, c.readOnly);
        e->SetText("text");
        e->SetSelection(0, c.selection ? 2 : 0);
        board.SetHas(c.clipboard);
        // The answer is false although the editor has set the item states.
        EXPECT_FALSE(e->HandleEditMessage(LMessage(LMenuBar_Ready, &bar, owner)));
        EXPECT_EQ(enabled(), c.want);
        editor.reset();
    }
    // Copy through the menu item reaches the field editor.
    CEditText* e = Make(nullptr);
    e->SetText("hello");
    // Start and length, not start and end: three characters from index 1 of "hello" are "ell".
    e->SetSelection(1, 3);
    auto* item = new LMenuItem(menu);
    item->SetCommand("LStdCmd_Copy");
    EXPECT_TRUE(e->HandleEditMessage(LMessage(LMenuItem_Selected, item, owner)));
    EXPECT_EQ(board.Text(), "ell");
    // This item was never appended to the menu, so the test deletes it.
    delete item;
}

TEST_F(CEditTextTest, SelectionsAreClippedAndScrollingIsReported) {
    CEditText* e = Make(nullptr);
    // The middle character takes two UTF-16 units, so the text is four units long. The literal is
    // split because the "b" would otherwise be read as part of the hex escape.
    e->SetText(
        "a\xF0\x9D\x84\x9E"
        "b");
    // Unit 2 is the second half of the pair, so the start moves back to 1, and the length of 100
    // is cut to the 3 units that remain.
    e->SetSelection(2, 100);
    uint32_t start = 0, length = 0;
    e->GetSelection(start, length);
    EXPECT_EQ(start, 1u);  // snapped to the pair's start
    EXPECT_EQ(length, 3u);
    EXPECT_TRUE(e->AllSelected() == false);
    e->SelectAll();
    EXPECT_TRUE(e->AllSelected());
    owner->ids.clear();
    // Two hundred wide letters cannot fit the 196-wide field, so moving to the end has to scroll.
    e->SetText(std::string(200, 'w').c_str());
    e->CurrentEditor()->PerformSelector("moveToEndOfLine:");
    EXPECT_GT(e->GetScrollPosition().x, 0);
    EXPECT_NE(std::find(owner->ids.begin(), owner->ids.end(), "CEditText_Scroll"), owner->ids.end());
}

TEST_F(CEditTextTest, DestroyingTheEditorEndsEditing) {
    CEditText* e = Make(nullptr);
    // Holds a reference of its own, so the field can still be examined after the editor has gone.
    plat::Ref<plat::TextField> field = plat::RetainRef(e->Field());
    editor.reset();
    EXPECT_EQ(field->Superview(), nullptr);
    EXPECT_EQ(field->CurrentEditor(), nullptr);
    EXPECT_EQ(native->FirstResponder(), native->ContentView());
}

}  // namespace
