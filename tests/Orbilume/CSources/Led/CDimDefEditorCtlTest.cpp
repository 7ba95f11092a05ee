/*
 * Runs the definition editor's controller against a real store, a real library and files in a
 * temporary folder, with only the window and the dialogs replaced. Commands are sent to the
 * controller as menu messages; it asks for a name or a confirmation through static hooks, changes
 * the store, and writes or removes the file. The tests then look at the store, the menu, the shown
 * definition and the disk together, since all four have to agree. Opening another definition, or
 * destroying the controller, closes the shown one and saves it if it was changed. The hooks carry
 * a pointer to the fixture and are cleared in its destructor.
 */
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDIMDefSel.h"
#include "Orbilume/CSources/Led/CDimDefEditorCtl.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/CNamingDialog.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using T = CDimTypes;

using testsupport::Str;

// DefText("Built In", 8, 1) gives dfid="Built In", dthz="8" and dtvt="1". The name goes in
// unescaped, so it must hold no quotes or other XML markup.
std::string DefText(const std::string& name, uint32_t columns, uint32_t rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_DIDF dfid=\"" + name + "\" dthz=\"" +
           std::to_string(columns) + "\" dtvt=\"" + std::to_string(rows) + "\"/>\n";
}

// Every path below the folder, with the file sizes: a picture of the tree to compare.
void Walk(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link is listed as an entry and not walked into.
        if (lstat(path.c_str(), &st) != 0) continue;
        // Paths are relative to the starting folder. Folders end in a slash and files carry their
        // size, so an added, removed or resized entry changes the list.
        out.push_back(prefix + name + (S_ISDIR(st.st_mode) ? "/" : " " + std::to_string(st.st_size)));
        if (S_ISDIR(st.st_mode)) Walk(path, prefix + name + "/", out);
    }
    closedir(dir);
}

std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> out;
    Walk(folder, "", out);
    // readdir gives no fixed order, so two lists can be compared only after sorting.
    std::sort(out.begin(), out.end());
    return out;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The editor window as the controller sees it.
class FakeView : public CDimDefEditorView {
public:
    // The shown definition and its changes are tracked by a real CDimDefWatch on the store, so the
    // controller meets true change reports; only the window calls are reduced to counters.
    explicit FakeView(CDimDefStore* store) : watch(store) {}
    void ShowDefinition(CRecord* def) override { watch.Show(def); }
    CRecord* ShownDefinition() const override { return watch.Shown(); }
    bool TakeChanged() override { return watch.TakeChanged(); }
    void ShowWindow() override { ++shown; }
    void HideWindow() override { ++hidden; }
    LHandler* ViewHandler() override { return &frame; }
    // Null until a test puts its own selector in place.
    LHandler* Selector() override { return selector; }

    CDimDefWatch watch;
    LHandler frame;
    LHandler* selector = nullptr;
    int shown = 0;
    int hidden = 0;
};

class DimDefCtlTest : public dialogtest::HeadlessDialogTest {
protected:
    // The order matters: the built-in file is written before LoadAll reads it, and the library
    // exists before it is asked for the user folder. That user folder is deliberately not created
    // here, so tests can see whether a command makes it.
    DimDefCtlTest() {
        documents = dir.File("Documents");
        mkdir(documents.c_str(), 0755);
        mkdir(dir.File("builtin").c_str(), 0755);
        dir.Write("builtin/Built In", DefText("Built In", 8, 1));
        library = std::make_unique<CDimDefLibrary>(&store, documents);
        library->SetBuiltInFolder(dir.File("builtin"));
        store.LoadAll(dir.File("builtin"), library->UserFolder());
        ctl = std::make_unique<CDimDefEditorCtl>(&root, &store, library.get());
        ctl->SetViewFactory([this](CDimDefEditorCtl&) {
            auto v = std::make_unique<FakeView>(&store);
            // The controller owns the view. This bare pointer stays null until the controller asks
            // for a view, and is valid only as long as the controller keeps it.
            view = v.get();
            return std::unique_ptr<CDimDefEditorView>(std::move(v));
        });
        CNamingDialog::SetRunHook(&Answer, this);
        UDimDefMessage::SetHook(&Message, this);
    }
    ~DimDefCtlTest() override {
        // The controller goes first because its end may save the shown definition, which needs the
        // store, the library and the folder.
        ctl.reset();
        CNamingDialog::SetRunHook(nullptr, nullptr);
        UDimDefMessage::SetHook(nullptr, nullptr);
        CDimDefEditorCtl::SetUnlinkForTesting(nullptr);
    }

    // The naming dialog takes the next typed text (OK), or Cancel when none is left.
    static uint32_t Answer(CNamingDialog& dialog, void* context) {
        auto* self = static_cast<DimDefCtlTest*>(context);
        ++self->runs;
        // 2 is Cancel and 1 is OK. Running out of texts also ends a dialog that would otherwise
        // keep asking.
        if (self->typed.empty()) return 2;
        const std::string text = self->typed.front();
        self->typed.erase(self->typed.begin());
        // The length is passed along, so a text with a zero byte inside arrives whole.
        dialog.Field()->SetText(LString(text.data(), uint32_t(text.size())));
        dialog.UpdateOk();
        // The button's state is only recorded. The answer is OK even when the button is inactive,
        // which is how an empty name gets past the dialog to the check behind it.
        self->okEnabled.push_back(dialog.OkButton()->IsActive());
        return 1;
    }
    static uint32_t Message(uint32_t index, bool, void* context) {
        auto* self = static_cast<DimDefCtlTest*>(context);
        self->messages.push_back(index);
        // The same value answers every message: 1 lets a deletion go ahead, 0 stops it.
        return self->confirm;
    }
    std::string UserFile(const std::string& name) const { return library->UserFolder() + "/" + name; }
    // The commands the controller enables on a bar holding its menu.
    std::vector<std::string> Enabled() {
        LPopupMenuBar bar(nullptr);
        LMenu* menu = new LMenu(&bar, SRsrcRequest("DIMDEFCTL"));
        bar.AddMenu(menu, 0);
        // The states are reset before the controller receives LMenuBar_Ready, so what is enabled
        // afterwards is the controller's doing.
        bar.ResetItemStates();
        LHandler::Dispatch(LMessage(LMenuBar_Ready, &bar, ctl.get()));
        std::vector<std::string> on;
        for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i))
            if (i->IsEnabled()) on.push_back(Str(i->GetFirstCommand()));
        // Taken off the bar before it is deleted, so the bar is not left holding a dead menu.
        bar.RemoveMenu(menu);
        delete menu;
        return on;
    }
    void Command(const char* id) {
        // The item lives on the stack, just long enough to carry the command through the dispatch.
        LMenuItem item(nullptr);
        item.SetCommand(id);
        LHandler::Dispatch(LMessage(LMenuItem_Selected, &item, ctl.get()));
    }
    std::string Xmllint(const std::string& path) {
        // The exit status is printed after any complaint, so exactly "0\n" means well-formed XML
        // and no output. The path stands in single quotes and must not contain one.
        return testsupport::CommandOutput("xmllint --noout '" + path + "' 2>&1; echo $?");
    }

    // Members are destroyed from the bottom up, so the folder outlives the store, the library and
    // the controller that use it.
    testsupport::TempDir dir;
    std::string documents;
    CDimDefStore store;
    std::unique_ptr<CDimDefLibrary> library;
    std::unique_ptr<CDimDefEditorCtl> ctl;
    FakeView* view = nullptr;
    std::vector<std::string> typed;
    std::vector<bool> okEnabled;
    std::vector<uint32_t> messages;
    uint32_t confirm = 1;
    int runs = 0;
};

// The name also serves as the file name, so a slash, a colon and a zero byte each become an
// underscore, ".." becomes "__", and 300 letters are cut to 255.
TEST_F(DimDefCtlTest, TypedNamesAreCleaned) {
    const struct {
        std::string typed, name;
    } cases[] = {
        {"my/led:1", "my_led_1"},        {"\xc3\xa9", "\xc3\xa9"},
        {"A (b)-c_d 9", "A (b)-c_d 9"},  {"..", "__"},
        {std::string("a\0b", 3), "a_b"}, {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        typed = {c.typed};
        EXPECT_EQ(RunNamingDialog(ctl.get(), &store, library.get()), c.name);
    }
}

TEST_F(DimDefCtlTest, ATakenOrEmptyNameShowsMessageOneAndAsksAgain) {
    // A built-in name, an empty field, a file the loading refused, then a free name.
    mkdir(library->UserFolder().c_str(), 0755);
    dir.Write("Documents/ObDimInstruments/Damaged", "<YOBM_DIDF");
    // "Damaged" was written after the store was loaded, so the store does not know it; that name
    // is refused because of the file on disk.
    typed = {"Built In", "", "Damaged", "Fresh"};
    EXPECT_EQ(RunNamingDialog(ctl.get(), &store, library.get()), "Fresh");
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(messages, (std::vector<uint32_t>{1, 1, 1}));
    // OK follows the field.
    EXPECT_EQ(okEnabled, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(Str(CNamingDialog(nullptr, nullptr).Prompt()->Text()), "Name:");
}

TEST_F(DimDefCtlTest, CancelMakesNothing) {
    Command("cDimDefNew");
    EXPECT_EQ(runs, 1);
    // The one definition left is the built-in one from the fixture.
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_FALSE(Exists(library->UserFolder()));
}

TEST_F(DimDefCtlTest, CommandsFollowTheShownDefinition) {
    EXPECT_EQ(Enabled(), (std::vector<std::string>{"cDimDefNew"}));
    ctl->Open("Built In");
    EXPECT_EQ(Enabled(), (std::vector<std::string>{"cDimDefNew", "cDimDefDup"}));
    // Duplicating needs any shown definition, deleting needs one that is not built in.
    store.AddNew("Mine", true);
    ctl->Open("Mine");
    EXPECT_EQ(Enabled(), (std::vector<std::string>{"cDimDefNew", "cDimDefDup", "cDimDefDel"}));
}

TEST_F(DimDefCtlTest, NewSavesAFileTheMenuListsAndDeleteUndoRedo) {
    // The menu is built first so that there is one to drop; otherwise the HasMenu check after the
    // save would prove nothing.
    LMenu* before = library->GetMenu();
    ASSERT_NE(before, nullptr);
    typed = {"my/led:1"};
    Command("cDimDefNew");
    const std::string file = UserFile("my_led_1");
    ASSERT_TRUE(Exists(file));
    EXPECT_EQ(Xmllint(file), "0\n");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ShownDefinition(), store.Find("my_led_1"));
    EXPECT_FALSE(library->HasMenu());  // dropped by the save
    LMenu* user = library->GetMenu()->FindSubmenu(LString(CDimDefLibrary::kUserMenuName));
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->ItemCount(), 1u);
    EXPECT_EQ(Str(user->FirstItem()->Text()), "my_led_1");
    EXPECT_TRUE(user->FirstItem()->HasCommand("cDimDefSel"));

    // Delete asks, removes the file and the definition in one step.
    Command("cDimDefDel");
    EXPECT_EQ(messages, (std::vector<uint32_t>{2}));
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(store.Find("my_led_1"), nullptr);
    EXPECT_EQ(view->ShownDefinition(), nullptr);
    ASSERT_TRUE(ctl->Undo().CanUndo());
    // Perform(0) undoes and Perform(1) does the step again. Both must move the store and the file
    // together.
    ASSERT_TRUE(ctl->Undo().Perform(0));
    ASSERT_NE(store.Find("my_led_1"), nullptr);
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(Xmllint(file), "0\n");
    // Looked up again rather than compared with an earlier pointer, because the deletion removed
    // the old record from the store.
    EXPECT_EQ(view->ShownDefinition(), store.Find("my_led_1"));
    ASSERT_TRUE(ctl->Undo().Perform(1));
    EXPECT_EQ(store.Find("my_led_1"), nullptr);
    EXPECT_FALSE(Exists(file));
}

TEST_F(DimDefCtlTest, CancelledDeleteKeepsEverything) {
    typed = {"Keep"};
    Command("cDimDefNew");
    // Set after the new definition is made, so the refusal applies to the deletion alone.
    confirm = 0;
    Command("cDimDefDel");
    EXPECT_TRUE(Exists(UserFile("Keep")));
    EXPECT_NE(store.Find("Keep"), nullptr);
}

TEST_F(DimDefCtlTest, DuplicateIsAUserDefinitionWithItsOwnFile) {
    ctl->Open("Built In");
    typed = {"Copy"};
    Command("cDimDefDup");
    CRecord* copy = store.Find("Copy");
    ASSERT_NE(copy, nullptr);
    // The content is copied from the built-in definition, here its 8 columns, but the marks are
    // not: the copy is a user definition whatever its source was.
    EXPECT_EQ(copy->GetUInt(T::kDidfColumns), 8u);
    EXPECT_EQ(copy->GetByte(T::kDidfUser), 1);
    EXPECT_EQ(copy->GetByte(T::kDidfEmbedded), 0);
    EXPECT_EQ(Xmllint(UserFile("Copy")), "0\n");
    // The built-in one has no file written.
    EXPECT_FALSE(Exists(UserFile("Built In")));
    EXPECT_FALSE(ctl->Save("Built In"));
}

// Deleting an embedded definition whose name is no file name, or names a folder of definitions,
// touches nothing on disk.
TEST_F(DimDefCtlTest, DeleteNeverRemovesAFolder) {
    mkdir(library->UserFolder().c_str(), 0755);
    mkdir(UserFile("sub").c_str(), 0755);
    dir.Write("Documents/ObDimInstruments/sub/Inner", DefText("Inner", 2, 2));
    dir.Write("Documents/ObDimInstruments/Top", DefText("Top", 2, 2));
    dir.Write("Documents/other.txt", "keep");
    const std::vector<std::string> before = Tree(dir.Path());
    // Joined to the user folder, each of these leads to a directory: the folder itself for "" and
    // ".", its parent for "..", and a real sub-folder for "sub".
    for (const char* name : {"", "..", "sub", "."}) {
        CRecord* def = CRecord::New(T::Didf());
        def->StringSlot(T::kDidfName) = LString(name);
        ASSERT_TRUE(store.AddEmbedded(def)) << name;
        ctl->Open(name);
        ASSERT_EQ(view->ShownDefinition(), store.Find(name));
        // Having no file to remove counts as success, so the command below can go on and take the
        // definition out of the store.
        EXPECT_TRUE(ctl->DeleteFile(name));
        Command("cDimDefDel");
        EXPECT_EQ(store.Find(name), nullptr) << name;
        EXPECT_EQ(Tree(dir.Path()), before) << name;
    }
}

TEST_F(DimDefCtlTest, AFileThatStaysKeepsItsDefinition) {
    typed = {"Stuck"};
    Command("cDimDefNew");
    // Fails the way unlink does, with -1 and errno set, and leaves the file where it is.
    CDimDefEditorCtl::SetUnlinkForTesting([](const char*) {
        errno = EACCES;
        return -1;
    });
    Command("cDimDefDel");
    // 2 is the question before deleting and 4 reports the failed removal. The file is tried before
    // the definition is dropped, so after a failure both remain and there is no step to undo.
    EXPECT_EQ(messages, (std::vector<uint32_t>{2, 4}));
    EXPECT_NE(store.Find("Stuck"), nullptr);
    EXPECT_TRUE(Exists(UserFile("Stuck")));
    EXPECT_EQ(view->ShownDefinition(), store.Find("Stuck"));
    EXPECT_FALSE(ctl->Undo().CanUndo());
}

// Every field of the shown definition counts as a change, and closing writes it.
TEST_F(DimDefCtlTest, CloseSavesEveryChangedField) {
    mkdir(library->UserFolder().c_str(), 0755);
    dir.Write("Documents/ObDimInstruments/Strip",
              "<?xml version=\"1.0\"?>\n<YOBM_DIDF dfid=\"Strip\" dthz=\"2\" dtvt=\"1\" comp=\"1\"/>\n");
    // The fixture loaded the store before this file existed, so the folder has to be loaded again.
    store.LoadFolder(library->UserFolder(), true);
    ASSERT_NE(store.Find("Strip"), nullptr);
    ctl->Open("Strip");
    CRecordRef ref = store.RefOf("Strip");
    // Three kinds of change are made before one close: a number, a byte and a channel code. The
    // file must then show 4 columns instead of 2, no comp="1", and the code -2.
    ASSERT_TRUE(ref.SetUInt(ctl.get(), T::kDidfColumns, 4));
    ASSERT_TRUE(ref.SetByte(ctl.get(), T::kDidfComposition, 0));
    ASSERT_TRUE(CDimDefStore::SetChannelCode(ctl.get(), store.RefOf("Strip"), 0, -2));
    ctl->Open("Built In");  // closes Strip
    const std::string text = dir.Read("Documents/ObDimInstruments/Strip");
    EXPECT_NE(text.find("dthz=\"4\""), std::string::npos) << text;
    EXPECT_EQ(text.find("comp=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("-2"), std::string::npos) << text;
    EXPECT_EQ(Xmllint(UserFile("Strip")), "0\n");

    // Each field alone, saved by the controller going away.
    ctl->Open("Strip");
    // The earlier close has already saved the other edits, so this single change from 1 row to 3
    // must be enough to cause a write.
    ASSERT_TRUE(store.RefOf("Strip").SetUInt(ctl.get(), T::kDidfRows, 3));
    ctl.reset();
    EXPECT_NE(dir.Read("Documents/ObDimInstruments/Strip").find("dtvt=\"3\""), std::string::npos);
}

// A definition from a sub-folder is written back where it came from, by a save, a close and the
// undo of its deletion; nothing appears at the top of the user folder.
TEST_F(DimDefCtlTest, ADefinitionFromASubFolderIsSavedInPlace) {
    mkdir(library->UserFolder().c_str(), 0755);
    mkdir(UserFile("sub").c_str(), 0755);
    dir.Write("Documents/ObDimInstruments/sub/Deep", DefText("Deep", 2, 1));
    store.LoadFolder(library->UserFolder(), true);
    ASSERT_NE(store.Find("Deep"), nullptr);
    const std::string deep = UserFile("sub/Deep");
    // The store remembers the file each definition was loaded from, and saving relies on that
    // instead of building a path from the name.
    EXPECT_EQ(store.FileOf("Deep"), deep);

    ctl->Open("Deep");
    ASSERT_TRUE(store.RefOf("Deep").SetUInt(ctl.get(), T::kDidfColumns, 7));
    ctl->Open("Built In");  // closes Deep, saving it
    EXPECT_NE(dir.Read("Documents/ObDimInstruments/sub/Deep").find("dthz=\"7\""), std::string::npos);
    EXPECT_FALSE(Exists(UserFile("Deep")));

    // Deep is no longer shown at this point, so this covers a direct Save of a definition outside
    // the window.
    ASSERT_TRUE(store.RefOf("Deep").SetUInt(ctl.get(), T::kDidfRows, 5));
    ASSERT_TRUE(ctl->Save("Deep"));
    EXPECT_NE(dir.Read("Documents/ObDimInstruments/sub/Deep").find("dtvt=\"5\""), std::string::npos);
    EXPECT_EQ(Xmllint(deep), "0\n");
    EXPECT_FALSE(Exists(UserFile("Deep")));

    ctl->Open("Deep");
    Command("cDimDefDel");
    EXPECT_FALSE(Exists(deep));
    EXPECT_TRUE(Exists(UserFile("sub")));
    // The undo has to bring back the path as well as the record, or the file would reappear at the
    // top of the user folder.
    ASSERT_TRUE(ctl->Undo().Perform(0));
    ASSERT_NE(store.Find("Deep"), nullptr);
    EXPECT_TRUE(Exists(deep));
    EXPECT_FALSE(Exists(UserFile("Deep")));
    EXPECT_EQ(store.FileOf("Deep"), deep);
    ASSERT_TRUE(ctl->Undo().Perform(1));
    EXPECT_FALSE(Exists(deep));
    EXPECT_FALSE(Exists(UserFile("Deep")));
}

TEST_F(DimDefCtlTest, UnchangedDefinitionsAreNotWritten) {
    typed = {"Quiet"};
    Command("cDimDefNew");
    // The file is removed behind the controller's back. If closing wrote an unchanged definition,
    // the file would be back.
    ASSERT_EQ(unlink(UserFile("Quiet").c_str()), 0);
    ctl->Open("Built In");
    EXPECT_FALSE(Exists(UserFile("Quiet")));
}

TEST_F(DimDefCtlTest, SaveRefusesANameWithoutAPath) {
    CRecord* def = CRecord::New(T::Didf());
    def->StringSlot(T::kDidfName) = LString("a/b");
    ASSERT_TRUE(store.AddEmbedded(def));
    EXPECT_FALSE(ctl->Save("a/b"));
    EXPECT_EQ(messages, (std::vector<uint32_t>{5}));
    // An empty tree shows that the refusal came before the user folder was created.
    EXPECT_TRUE(Tree(documents).empty());
}

TEST_F(DimDefCtlTest, TheWindowsSelectorOpensAndItsCloseSaves) {
    typed = {"One"};
    Command("cDimDefNew");
    CDIMDefSel sel(nullptr, library.get());
    sel.SetUpper(ctl.get());
    view->selector = &sel;
    (void)sel.SetText(LString("Built In"));
    // The message only says that the selector changed; the name to open is the text set on the
    // selector beforehand.
    LHandler::Dispatch(LMessage(CDIMDefSel_Changed, &sel, ctl.get()));
    EXPECT_EQ(view->ShownDefinition(), store.Find("Built In"));
    LHandler::Dispatch(LMessage(LFrame_Close, &view->frame, ctl.get()));
    EXPECT_EQ(view->hidden, 1);
}

TEST_F(DimDefCtlTest, EmbeddedDefinitionsJoinTheUserMenu) {
    CRecord* def = CRecord::New(T::Didf());
    def->StringSlot(T::kDidfName) = LString("From Show");
    LMenu* menu = library->GetMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(store.AddEmbedded(def));
    EXPECT_FALSE(library->HasMenu());  // the store's insert dropped it
    menu = library->GetMenu();
    // The built-in item must still stand at the top level once the embedded definition has brought
    // in the user submenu.
    bool builtIn = false;
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i))
        builtIn = builtIn || (Str(i->Text()) == "Built In" && i->HasCommand("cDimDefSel"));
    EXPECT_TRUE(builtIn);
    LMenu* user = menu->FindSubmenu(LString(CDimDefLibrary::kUserMenuName));
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->ItemCount(), 1u);
    EXPECT_EQ(Str(user->FirstItem()->Text()), "From Show");
}

// The selector's menu: its items ready, the current name checked; a pick is reported.
class PickingSel : public CDIMDefSel {
public:
    using CDIMDefSel::CDIMDefSel;
    // Replaces the popup on screen. An empty pick reads the whole menu and returns null, as if it
    // were dismissed; otherwise the walk stops at the picked item, so the lists cover only the
    // items up to it.
    LMenuItem* PopUp(LMenu* menu) override {
        seen = menu;
        marked.clear();
        enabled.clear();
        for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i)) {
            if (i->IsMarked()) marked = Str(i->Text());
            if (i->IsEnabled() && !i->Submenu()) enabled.push_back(Str(i->Text()));
            if (!pick.empty() && Str(i->Text()) == pick) return i;
        }
        return nullptr;
    }
    LMenu* seen = nullptr;
    std::string pick, marked;
    std::vector<std::string> enabled;
};

TEST_F(DimDefCtlTest, TheSelectorPopsTheMenuAndReportsAPick) {
    struct Upper : LHandler {
        LMessage Handle(const LMessage& msg) override {
            if (msg.Is(CDIMDefSel_Changed)) ++changes;
            return LMessage();
        }
        int changes = 0;
    } upper;
    PickingSel sel(nullptr, library.get());
    sel.SetUpper(&upper);
    (void)sel.SetText(LString("Built In"));
    LHandler::Dispatch(LMessage(CTextSlot_Click, &sel, &sel));
    // The selector pops up the library's own menu, not a copy.
    EXPECT_EQ(sel.seen, library->GetMenu());
    EXPECT_EQ(sel.marked, "Built In");
    EXPECT_EQ(sel.enabled, (std::vector<std::string>{"Built In"}));
    EXPECT_EQ(upper.changes, 0);  // nothing picked

    typed = {"Other"};
    // Saving a new definition drops the library's menu, so the next click has to work with a
    // rebuilt one.
    Command("cDimDefNew");
    sel.pick = "Built In";
    (void)sel.SetText(LString());
    LHandler::Dispatch(LMessage(CTextSlot_Click, &sel, &sel));
    EXPECT_EQ(sel.marked, "");
    EXPECT_EQ(upper.changes, 1);
    EXPECT_EQ(Str(sel.Text()), "Built In");
}

}  // namespace
