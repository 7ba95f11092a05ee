/*
 * Drives the server settings dialog through its public calls and checks what comes back. Settings
 * go in with Load(), pass through the fields and flag boxes, and come out with Settings(); the
 * root folder can also arrive by DropFolder(), by the chooser behind the choose button, or by a
 * drag onto the drop pane. Button presses are sent to the dialog as LStdCtl_Selected messages, and
 * their effect is checked right after the dispatch. The folder chooser and the URL opener are
 * replaced by hooks that point at a test's local variables, so each hook must be set back to null
 * before those variables go away.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/CFileDialog.h"
#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Lib3/LSources/Mac/LDropPane.h"
#include "Orbilume/CSources/HttpUI/CFormServerDlg.h"
#include "Orbilume/CSources/HttpUI/CPassField.h"
#include "Platform/AppKit/Dragging.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/Foundation/URLOpener.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/ui/DropTestSupport.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// A folder chooser that records where it started and answers a folder, or cancels when none is set.
struct ChooserScript {
    std::string answer;
    std::string startedIn;
    // Starts as true so that the later check for false proves the panel ran with files switched
    // off, and does not pass on an untouched value.
    bool choseFiles = true;
    int runs = 0;
};

struct ScriptedChooser : MFilePanelBase {
    ScriptedChooser(Kind kind, ChooserScript* s) : MFilePanelBase(kind), script(s) {}
    // The start folder is recorded before the answer is looked at, so a cancelled run can be
    // checked too.
    int32_t RunModal(const std::string& folder, const std::string&) override {
        ++script->runs;
        script->startedIn = folder;
        script->choseFiles = CanChooseFiles();
        if (script->answer.empty()) return kCancelButton;
        SetChosenPath(script->answer);
        return kOKButton;
    }
    // Not owned. The script outlives the single chooser, which lets runs add up over several
    // panels.
    ChooserScript* script;
};

// The context is the pointer handed to SetPanelFactory and is cast back unchecked, so it must be a
// ChooserScript.
std::unique_ptr<MFilePanelBase> MakeChooser(MFilePanelBase::Kind kind, void* context) {
    return std::make_unique<ScriptedChooser>(kind, static_cast<ChooserScript*>(context));
}

// Initialised with the file's static data, ahead of the test bodies, because the layout checks
// depend on how text is measured. The value itself is not read.
const bool kCFormServerDlgFontsPinned = testsupport::PinFontsToDejaVu();

using testsupport::Str;

// The log is declared before the owner that keeps its address, so it is built first and destroyed
// last.
struct FormServerDlgTest : ::testing::Test {
    BundleResources resources;
    MessageLog log;
    FakeOwner owner{&log, {0, 0, 500, 600}};
    testsupport::TempDir dir;
    // A failed ASSERT in SetUp makes googletest skip the test body, so no dialog is built without
    // its resources.
    void SetUp() override { ASSERT_TRUE(resources.Ok()); }
};

TEST_F(FormServerDlgTest, BuildsFromItsResources) {
    CFormServerDlg dlg(&owner, &owner);
    EXPECT_TRUE(dlg.HasLayout());
    EXPECT_EQ(Str(dlg.ChooseButton()->GetTitle()), "Choose…");
    EXPECT_EQ(Str(dlg.FlagBox(0)->GetTitle()), "Open same-named files");
    EXPECT_EQ(Str(dlg.FlagBox(7)->GetTitle()), "Link to the home page");
    EXPECT_EQ(Str(dlg.DefaultButton()->GetTitle()), "OK");
    // Defaults before any load.
    EXPECT_EQ(dlg.PortField()->GetValue(), 51000.0f);
    EXPECT_EQ(dlg.MonitorSizeField()->GetValue(), 160.0f);
    // The panes have to be given a size and laid out before their bounds can be compared.
    // Coordinates grow downwards, so a bottom smaller than another pane's top means "lies above
    // it".
    dlg.SetBounds({0, 0, 480, 560});
    dlg.UpdateLayout();
    EXPECT_LT(dlg.PortField()->Bounds().bottom, dlg.RootField()->Bounds().top);
    EXPECT_LT(dlg.FlagBox(1)->Bounds().bottom, dlg.FlagBox(7)->Bounds().top);
    // The "no password" box sits under the password, above the monitor size.
    EXPECT_LT(dlg.PasswordField()->Bounds().bottom, dlg.NoPasswordBox()->Bounds().top);
    EXPECT_LT(dlg.NoPasswordBox()->Bounds().bottom, dlg.MonitorSizeField()->Bounds().top);
    EXPECT_GT(dlg.NoPasswordBox()->Bounds().right - dlg.NoPasswordBox()->Bounds().left, 200);
    // The names the panel answers to, below the page content and above the buttons.
    EXPECT_LT(dlg.FlagBox(7)->Bounds().bottom, dlg.HostsField()->Bounds().top);
    EXPECT_LT(dlg.HostsField()->Bounds().bottom, dlg.DefaultButton()->Bounds().top);
}

TEST_F(FormServerDlgTest, RoundTripsEverySetting) {
    CFormServerDlg dlg(&owner, &owner);
    FormServerSettings s;
    s.port = 8123;
    s.root = dir.Path();
    s.pass = FormPassword::Store("old1");
    s.monsz = 256;
    // The eight flags alternate between true and false, so two neighbours swapped on the way in or
    // out would show up below.
    s.opensame = true;
    s.monimg = false;
    s.valnum = true;
    s.valsld = false;
    s.upld = true;
    s.uplddel = false;
    s.upldsel = true;
    s.gohome = false;
    s.hosts = "show-pc.example stage";
    dlg.Load(s);
    EXPECT_STREQ(dlg.PasswordField()->Placeholder(), CPassField::kPlaceholder);
    FormServerSettings back = dlg.Settings();
    EXPECT_EQ(back.port, 8123);
    EXPECT_EQ(back.root, s.root);
    EXPECT_EQ(back.pass, s.pass);  // an empty field keeps the stored password
    EXPECT_EQ(back.monsz, 256u);
    EXPECT_EQ(back.hosts, s.hosts);
    // Pointers to members let one loop compare all the flags. A flag added to the settings is
    // checked only once it is listed here.
    const bool FormServerSettings::*flags[] = {&FormServerSettings::opensame, &FormServerSettings::monimg,
                                               &FormServerSettings::valnum,   &FormServerSettings::valsld,
                                               &FormServerSettings::upld,     &FormServerSettings::uplddel,
                                               &FormServerSettings::upldsel,  &FormServerSettings::gohome};
    for (auto f : flags) EXPECT_EQ(back.*f, s.*f);

    // Edits come back; a typed password is stored anew.
    dlg.PortField()->SetValue(80);
    // The 256 loaded above came back unchanged, while 2000 comes back as 512.
    dlg.MonitorSizeField()->SetValue(2000);  // clamped
    dlg.FlagBox(0)->SetValue(0);
    dlg.PasswordField()->SetTextByProgram(LString("new2"));
    back = dlg.Settings();
    EXPECT_EQ(back.port, 80);
    EXPECT_EQ(back.monsz, 512u);
    EXPECT_FALSE(back.opensame);
    // Verify is used instead of comparing stored strings, so the test does not depend on the form
    // in which a password is kept.
    EXPECT_EQ(FormPassword::Verify(back.pass, "new2"), FormPassword::kMatch);
}

// Settings() weighs two inputs: a checked box wins over any typed text, an unchecked box with an
// empty field keeps the loaded password, and an unchecked box with text stores that text.
TEST_F(FormServerDlgTest, ThePasswordCanBeCleared) {
    CFormServerDlg dlg(&owner, &owner);
    EXPECT_EQ(Str(dlg.NoPasswordBox()->GetTitle()), "No password: anyone on the network can drive the show");
    FormServerSettings s;
    s.root = dir.Path();
    dlg.Load(s);
    EXPECT_TRUE(dlg.NoPasswordBox()->GetValue());  // none stored
    s.pass = FormPassword::Store("old1");
    dlg.Load(s);
    EXPECT_FALSE(dlg.NoPasswordBox()->GetValue());
    // Checked: the stored password goes, also with something typed.
    dlg.NoPasswordBox()->SetValue(1);
    EXPECT_FALSE(FormPassword::IsSet(dlg.Settings().pass));
    dlg.PasswordField()->SetTextByProgram(LString("x"));
    // Checked once more after the text is set, so the result does not hang on whether changing the
    // text touches the box.
    dlg.NoPasswordBox()->SetValue(1);
    EXPECT_FALSE(FormPassword::IsSet(dlg.Settings().pass));
    // Unchecked again: the stored one stays; a long UTF-8 password is stored.
    dlg.NoPasswordBox()->SetValue(0);
    dlg.PasswordField()->SetTextByProgram(LString(""));
    EXPECT_EQ(dlg.Settings().pass, s.pass);
    // 16 bytes of mixed text and 100 more make 116, which is below the 128 bytes that
    // CPassField::Printable keeps, so the whole string must verify.
    const std::string typed = "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC!" + std::string(100, '#');
    dlg.PasswordField()->SetTextByProgram(LString(typed.c_str()));
    EXPECT_EQ(FormPassword::Verify(dlg.Settings().pass, typed), FormPassword::kMatch);
}

TEST_F(FormServerDlgTest, RootFromDropChooserAndShow) {
    CFormServerDlg dlg(&owner, &owner);
    EXPECT_FALSE(dlg.DropFolder(dir.File("missing")));
    dir.Write("file.txt", "x");
    EXPECT_FALSE(dlg.DropFolder(dir.File("file.txt")));
    EXPECT_TRUE(dlg.DropFolder(dir.Path()));
    EXPECT_EQ(Str(dlg.RootField()->GetText()), dir.Path());

    std::string chosen = dir.Path() + "/sub";
    // The folder has to exist before it is chosen, since the dialog leaves the root alone when the
    // answer is no folder.
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    // The choose button runs the folder chooser from the root shown; its folder becomes the root, a
    // cancel or a file changes nothing.
    ChooserScript script;
    CFileDialog::SetPanelFactory(MakeChooser, &script);
    script.answer = chosen;
    LHandler::Dispatch(LMessage(LStdCtl_Selected, dlg.ChooseButton(), &dlg));
    EXPECT_EQ(script.runs, 1);
    EXPECT_FALSE(script.choseFiles);
    EXPECT_EQ(script.startedIn, dir.Path());
    EXPECT_EQ(Str(dlg.RootField()->GetText()), chosen);
    script.answer.clear();
    LHandler::Dispatch(LMessage(LStdCtl_Selected, dlg.ChooseButton(), &dlg));
    EXPECT_EQ(script.startedIn, chosen);
    EXPECT_EQ(Str(dlg.RootField()->GetText()), chosen);
    // Here the panel answers OK, so it is the dialog's own check of the path that keeps the old
    // root.
    script.answer = dir.File("file.txt");
    LHandler::Dispatch(LMessage(LStdCtl_Selected, dlg.ChooseButton(), &dlg));
    EXPECT_EQ(Str(dlg.RootField()->GetText()), chosen);
    CFileDialog::SetPanelFactory(nullptr, nullptr);

    std::vector<std::string> urls;
    // The lambda captures nothing, as it is passed as a plain function; the list of URLs reaches
    // it through the context pointer.
    plat::SetURLOpenerFunction(
        [](const std::string& url, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(url);
            return true;
        },
        &urls);
    LHandler::Dispatch(LMessage(LStdCtl_Selected, dlg.ShowButton(), &dlg));
    // Reset before the ASSERT below, which returns from the test when it fails and would leave the
    // hook pointing at a dead vector.
    plat::SetURLOpenerFunction(nullptr, nullptr);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], "file://" + chosen);
    struct stat st {};
    // The root was created empty above, so an Upload folder in it was made by the dialog.
    EXPECT_EQ(stat((chosen + "/Upload").c_str(), &st), 0);
}

}  // namespace

// Real drags through the window's drop object: only one existing folder is taken, and it becomes
// the root.
TEST_F(FormServerDlgTest, ADraggedFolderBecomesTheRoot) {
    DropWindow w;
    auto* dlg = w.root->Adopt(new CFormServerDlg(&w.log, w.root.get(), LFrameSpec::Default()));
    // Declared after the window, so the dialog is deleted while its parent pane still exists.
    std::unique_ptr<LPane> hold(dlg);
    dlg->SetBounds({0, 0, 400, 300});
    const CLRect r = dlg->RootDrop()->Bounds();
    // The centre of the drop pane in screen coordinates, taken after SetBounds because it depends
    // on the layout.
    const plat::Point at = w.Screen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const std::string before = Str(dlg->RootField()->GetText());
    dir.Write("file.txt", "x");
    const std::string other = dir.Path() + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    // The accepted case must stay last: the refused ones expect the root to be what it was before
    // the loop.
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool taken;
    } cases[] = {
        {"a file", {dir.File("file.txt")}, false},
        {"a missing folder", {dir.File("missing")}, false},
        {"two folders", {dir.Path(), other}, false},
        {"one folder", {other}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pasteboard for each case keeps the previous paths out of the drag.
        plat::Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
        ASSERT_TRUE(pb->SetFileURLs(c.paths));
        // The source offers copy and link; a result other than 0 from MoveTo or Drop means that
        // the pane took the drag.
        plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy | plat::kDragOperationLink);
        EXPECT_EQ(drag.MoveTo(at) != 0, c.taken);
        // The highlight belongs to the hovering drag, so it is read between the move and the drop.
        EXPECT_EQ(dlg->RootDrop()->IsHighlighted(), c.taken);
        EXPECT_EQ(drag.Drop() != 0, c.taken);
        EXPECT_EQ(Str(dlg->RootField()->GetText()), c.taken ? other : before);
    }
}
