/*
 * Runs the menu key dialog, its message box and the key registry against a headless screen, with
 * injected key events in place of a user. Events wait in a queue until a modal run reads them, so
 * keys are injected before the run that is to consume them. Where the code under test opens
 * dialogs by itself, a root handler catches the LHandler_Mode message, types into the sender and
 * lets the modal run go on. A run ends with 1 for OK and 2 for Cancel.
 */
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "Common/ObjC/CMenuKeyDialog.h"
#include "Common/ObjC/CSimpleMessageDialog.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Platform/AppKit/Event.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using dialogtest::HeadlessDialogTest;
using plat::headless::HeadlessBackend;

class CMenuKeyDialogTest : public HeadlessDialogTest {
public:
    // These two are public so that the root handlers below, which are not test classes, can type
    // into a dialog.
    void Press(LFrame* d, const char* key) { Inject(d, key); }
    void Type(LFrame* d, const char* chars, uint32_t mods) { Key(d, chars, mods); }

protected:
    // Queues a single key press for the dialog's native window, with no matching release; nothing
    // is handled until a modal run reads it.
    void Key(LFrame* d, const char* chars, uint32_t mods) {
        screens.Backend().Inject(HeadlessBackend::KeyEvent(plat::EventType::kKeyDown,
                                                           d->Window()->NativeWindow(), chars, 0, mods));
    }
};

TEST_F(CMenuKeyDialogTest, TextsAndTidyLayout) {
    ASSERT_TRUE(resources.Ok());
    CMenuKeyDialog d(&root, nullptr);
    EXPECT_STREQ(d.OkButton()->GetTitle().CStr(), "OK");
    EXPECT_STREQ(d.CancelBtn()->GetTitle().CStr(), "Cancel");
    EXPECT_EQ(d.DefaultButton(), d.OkButton());
    EXPECT_EQ(d.CancelButton(), d.CancelBtn());
    EXPECT_STRNE(d.PromptPane()->Text().CStr(), "");
    // With a null item and no key typed there is nothing to store yet.
    EXPECT_TRUE(d.KeySpec().IsEmpty());
    // The layout placed every pane inside the window, none over another.
    const CLRect frame = d.Bounds();
    EXPECT_GT(frame.Width(), 100);
    for (LPane* p : {static_cast<LPane*>(d.OkButton()), static_cast<LPane*>(d.CancelBtn()),
                     static_cast<LPane*>(d.PromptPane()), static_cast<LPane*>(d.KeyPane())}) {
        const CLRect b = p->Bounds();
        EXPECT_FALSE(b.IsEmpty());
        EXPECT_GE(b.left, 0);
        EXPECT_LE(b.right, frame.Width());
        EXPECT_LE(b.bottom, frame.Height());
    }
    EXPECT_LE(d.PromptPane()->Bounds().bottom, d.KeyPane()->Bounds().top);
    EXPECT_LE(d.KeyPane()->Bounds().bottom, d.OkButton()->Bounds().top);
}

// Each key typed: its stored form and how the dialog shows it.
TEST_F(CMenuKeyDialogTest, KeysAreShownAsTheMenuStripWritesThem) {
    ASSERT_TRUE(resources.Ok());
    // In the stored form letters are upper case, s, o and c stand for Shift, Alternate and
    // Control, and n means that Command was not held. So Command with k is "K" and Alternate with
    // a is "onA". Shift is kept for letters but dropped for the digit: Command, Shift and 1 give
    // "1". On display Command reads Ctrl, Alternate reads Alt and Control reads Super.
    struct Case {
        const char* chars;
        uint32_t mods;
        const char* spec;
        const char* shown;
    };
    const Case cases[] = {
        {"k", plat::kCommandKeyMask, "K", "Ctrl+K"},
        {"K", plat::kCommandKeyMask | plat::kShiftKeyMask, "sK", "Ctrl+Shift+K"},
        {"k", plat::kCommandKeyMask | plat::kAlternateKeyMask | plat::kControlKeyMask, "coK",
         "Ctrl+Alt+Super+K"},
        {"1", plat::kCommandKeyMask | plat::kShiftKeyMask, "1", "Ctrl+1"},
        {" ", 0, "n ", "Space"},
        {"a", plat::kAlternateKeyMask, "onA", "Alt+A"},
    };
    for (const Case& c : cases) {
        CMenuKeyDialog d(&root, nullptr);
        Show(&d);
        Key(&d, c.chars, c.mods);
        // Return closes the dialog and is not itself recorded as the key; the spec checked below
        // is still the one typed before it.
        Inject(&d, "\r");
        EXPECT_EQ(d.RunUntilResult(), 1u) << c.spec;
        EXPECT_STREQ(d.KeySpec().CStr(), c.spec);
        EXPECT_STREQ(d.KeyPane()->Text().CStr(), c.shown) << c.spec;
        // The static conversion must agree with what the pane showed for the same spec.
        EXPECT_STREQ(CMenuKeyDialog::DisplayText(LString(c.spec)).CStr(), c.shown);
    }
}

TEST_F(CMenuKeyDialogTest, EscapeCancelsAndReturnWithoutAKeyGivesNone) {
    ASSERT_TRUE(resources.Ok());
    {
        // Each dialog has a block of its own, so the first is gone before the second is made.
        CMenuKeyDialog d(&root, nullptr);
        Show(&d);
        // A key is typed first to show that Escape cancels even when there is something to accept.
        Key(&d, "k", plat::kCommandKeyMask);
        Inject(&d, "\x1b");
        EXPECT_EQ(d.RunUntilResult(), 2u);
    }
    {
        CMenuKeyDialog d(&root, nullptr);
        Show(&d);
        Inject(&d, "\r");
        EXPECT_EQ(d.RunUntilResult(), 1u);
        EXPECT_TRUE(d.KeySpec().IsEmpty());
    }
}

// The registry's two messages, each in a box without Cancel that Return closes.
struct MessageRoot : dialogtest::ModalRoot {
    CMenuKeyDialogTest* test = nullptr;
    std::string shown;
    // Starts as true so that the check for a missing Cancel button can pass only if Handle really
    // looked at a box.
    bool cancelShown = true;
    // Defined after the test that uses it; it takes over the dialog's modal run.
    LMessage Handle(const LMessage& msg) override;
};

TEST_F(CMenuKeyDialogTest, MessagesZeroAndOne) {
    ASSERT_TRUE(resources.Ok());
    const LString zero = CMenuKeyDialogs::MessageText(0);
    const LString one = CMenuKeyDialogs::MessageText(1);
    EXPECT_NE(std::string(zero.CStr()).find("fixed key"), std::string::npos);
    EXPECT_NE(std::string(one.CStr()).find("another menu command"), std::string::npos);
    MessageRoot boxRoot;
    // The test and the loop must be set before a message is shown, because Handle uses both
    // without checking them.
    boxRoot.test = this;
    boxRoot.loop = loop;
    CMenuKeyDialogs ui(&boxRoot);
    const LString texts[] = {zero, one};
    for (uint32_t index : {0u, 1u}) {
        // Emptied before each message, so the text of the previous box cannot satisfy the check if
        // no box appears.
        boxRoot.shown.clear();
        // Returns only after the box has been closed, since Handle runs it modally from within
        // this call.
        ui.ShowMessage(index);
        EXPECT_EQ(boxRoot.shown, texts[index].CStr());
        EXPECT_FALSE(boxRoot.cancelShown);
    }
}

LMessage MessageRoot::Handle(const LMessage& msg) {
    if (msg.Is("LHandler_Mode") && msg.sender) {
        // The cast relies on the sender being the message box, the only dialog this root is used
        // with.
        auto* box = static_cast<CSimpleMessageDialog*>(msg.sender);
        // The text and the button are read before the run, while the box is still open.
        shown = box->MessagePane()->Text().CStr();
        cancelShown = box->CancelBtn()->IsVisible();
        // Queued before RunModal, which returns only when the box is closed; the other way round
        // nothing would ever press Return.
        test->Press(box, "\r");
        loop->RunModal(box);
        return LMessage();
    }
    return ModalRoot::Handle(msg);
}

// The registry with the real dialogs: a key that is another item's fixed key is refused with
// message 1 and asked again; the next key is registered.
struct ScriptRoot : dialogtest::ModalRoot {
    CMenuKeyDialogTest* test = nullptr;
    // Per modal dialog, in order: the keys typed (chars, modifiers).
    std::deque<std::vector<std::pair<const char*, uint32_t>>> script;
    std::vector<std::string> titles;
    // The dialog now being served. If it sends the mode message again during its run, it must not
    // use up the script lines meant for the next dialog.
    LHandler* last = nullptr;
    // Types the next script entry into a newly seen dialog, then leaves the modal run to
    // ModalRoot. The keys go in first so that they are waiting when the run starts. Once the
    // script is used up, further dialogs get no input.
    LMessage Handle(const LMessage& msg) override {
        bool typed = false;
        if (msg.Is("LHandler_Mode") && msg.sender) {
            auto* d = static_cast<LFrame*>(msg.sender);
            if (d != last && !script.empty()) {
                last = d;
                typed = true;
                titles.push_back(d->Window()->NativeWindow()->Title());
                for (const auto& [chars, mods] : script.front()) test->Type(d, chars, mods);
                script.pop_front();
            }
        }
        LMessage reply = ModalRoot::Handle(msg);
        // The dialog's modal run is over: the next dialog may be made at the same address.
        if (typed) last = nullptr;
        return reply;
    }
};

TEST_F(CMenuKeyDialogTest, TheRegistryAsksAgainAfterAFixedKey) {
    ASSERT_TRUE(resources.Ok());
    LMenuBar bar(nullptr);
    auto* menu = new LMenu(&bar, LString("Edit"));
    bar.AppendMenu(menu);
    auto add = [&](const char* cmd, const char* text) {
        auto* item = new LMenuItem(menu);
        item->SetCommand(cmd);
        item->SetTexts(LString(text));
        menu->AppendItem(item);
        return item;
    };
    LMenuItem* alpha = add("CmdA", "Alpha");
    LMenuItem* undo = add("CmdU", "Undo");
    // Set directly on the item and not through the registry, which makes it a fixed key that no
    // other item may be given.
    undo->SetKeySpec(LString("Z"));

    ScriptRoot scripted;
    scripted.test = this;
    scripted.loop = loop;
    CMenuKeyDialogs ui(&scripted);
    CMenuKeyRegistry registry(&scripted, &ui);
    // Three dialogs in turn: Command-Z clashes with Undo, Return closes the message, and Command-K
    // is accepted on the second asking. Every entry ends with Return because each dialog has to be
    // closed before the next can open.
    scripted.script = {{{"z", plat::kCommandKeyMask}, {"\r", 0}},  // Undo's key
                       {{"\r", 0}},                                // the message box
                       {{"k", plat::kCommandKeyMask}, {"\r", 0}}};
    // Runs the whole exchange and comes back only when a key has been accepted, so the results can
    // be read straight away.
    registry.RegisterItem(alpha);
    // An entry left over would mean that fewer dialogs opened than expected.
    EXPECT_TRUE(scripted.script.empty());
    ASSERT_EQ(scripted.titles.size(), 3u);
    EXPECT_EQ(scripted.titles[0], "Menu Key");
    // The dialog in the middle is the message box, recognised by its different title.
    EXPECT_NE(scripted.titles[1], "Menu Key");
    EXPECT_EQ(scripted.titles[2], "Menu Key");
    EXPECT_STREQ(alpha->KeySpec().CStr(), "K");
    EXPECT_STREQ(undo->KeySpec().CStr(), "Z");
    // One row only: Undo's fixed key blocks others but is not listed as a registered one.
    ASSERT_EQ(registry.RowCount(), 1u);
    EXPECT_STREQ(registry.Cell(0, "key").CStr(), "K");
}

}  // namespace
