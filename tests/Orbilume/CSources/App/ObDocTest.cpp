/*
 * Drives the whole application in one process, with scripted dialogs and a folder of fixture
 * shows, and checks how shows open, save, close, survive a restart and write stills. The tests act
 * through gMainApp or a document's commands and then compare the document's state, the files on
 * disk and what the dialogs were asked. A restart is played by deleting and creating the
 * application within one fixture, so preferences and shows carry over. The dialog script adds up
 * its counts during a test, so it is cleared or replaced before a step that counts from zero.
 * Stills are written only as frames are rendered and the run loop turns, so those tests poll for
 * the files.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/Container/CBytes.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CSaveChangesDialog.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/CaptureName.h"
#include "Orbilume/CSources/App/DocDialogs.h"
#include "Orbilume/CSources/App/DocWindows.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/CSeqPlayer.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Editors/CConsoleWin.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CMediaUnit.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Platform/AppKit/Event.h"
#include "Platform/Foundation/FileIO.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/EnvOverride.h"
#include "tests/support/basics/SmallFileSystem.h"

namespace {

using apptest::AppFixture;
using apptest::Dialogs;
using T = CDocModelTypes;
using P = CAppPrefs;

LFsSpec Spec(const std::string& path) {
    return CMacFileU::LFsSpecFromPath(path.c_str());
}

// Writes a record with all it contains as XML, so that two record trees can be compared as text
// and a failure prints both of them.
std::string RecordText(const CRecord* record) {
    CBytes bytes;
    {
        // The block ends the stream's life before the bytes are read back.
        CMemStream out(bytes);
        WriteXmlDocument(out, record);
    }
    // Built with an explicit length, so the text does not depend on a terminating zero in the
    // buffer.
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

// Every record of the file is in the model as the file has it: scenes, sequences, controls and
// the schedule whole; in the mix every layer, unit and stored input value (the engine adds the
// inputs of its compositions, and the blend inputs get their controls).
void ExpectHoldsFixture(CDocModelHolder& model, const std::string& path) {
    CDocModelHolder fixture;
    std::string text = AppFixture::ReadFile(path);
    CMemStream in(text.data(), static_cast<uint32_t>(text.size()));
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(fixture.ReadXml(in));
    // The scenes as the file has them, but the start-up recall may fill in the mix's current values
    // where the scene it recalled has none.
    CRecord* wantScenes = fixture.Scenes().Get();
    CRecord* gotScenes = model.Scenes().Get();
    // Equal counts are needed before the loop, which uses one index for both lists. Scenes must
    // therefore also be in the same order.
    ASSERT_EQ(gotScenes->ArrayCount(T::kScnsScenes), wantScenes->ArrayCount(T::kScnsScenes));
    for (uint32_t i = 0; i < wantScenes->ArrayCount(T::kScnsScenes); ++i) {
        CRecord* w = wantScenes->GetElement(T::kScnsScenes, i);
        CRecord* g = gotScenes->GetElement(T::kScnsScenes, i);
        EXPECT_EQ(g->GetString(T::kScneName), w->GetString(T::kScneName));
        EXPECT_EQ(g->GetFloat(T::kScneTime), w->GetFloat(T::kScneTime));
        for (uint32_t k = 0; k < w->ArrayCount(T::kScneValues); ++k) {
            CRecord* v = w->GetElement(T::kScneValues, k);
            // Looked up by unit id and key instead of by position, since the recall may have added
            // values and the two lists need not line up.
            const int32_t at =
                UDocModel::FindSceneValue(g, v->GetUInt(T::kPrmtUnitId), v->GetString(T::kPrmtKey));
            // A negative index means that the value was not found. It has to be ruled out before
            // the cast to an unsigned index below.
            ASSERT_GE(at, 0);
            EXPECT_EQ(g->GetElement(T::kScneValues, uint32_t(at))->GetString(T::kPrmtValue),
                      v->GetString(T::kPrmtValue));
        }
    }
    // Sequences are compared as whole text, because unlike the scenes they have no values that the
    // start-up may fill in.
    for (uint32_t i = 0; i < wantScenes->ArrayCount(T::kScnsSequences); ++i)
        EXPECT_EQ(RecordText(gotScenes->GetElement(T::kScnsSequences, i)),
                  RecordText(wantScenes->GetElement(T::kScnsSequences, i)));
    for (uint32_t field : {T::kObmxBlendCtl, T::kObmxSceneCtl, T::kObmxSeqCtl, T::kObmxSchedule})
        EXPECT_EQ(RecordText(model.Root()->GetSubRecord(field)),
                  RecordText(fixture.Root()->GetSubRecord(field)))
            << field;
    CRecord* want = fixture.Mix().Get();
    CRecord* got = model.Mix().Get();
    ASSERT_EQ(got->ArrayCount(T::kMixsLayers), want->ArrayCount(T::kMixsLayers));
    // A work list of units still to compare, the model's first and the file's second in each pair.
    // Layer units start it, and image units, animators and filters are added as they are met, so
    // nested units are reached at any depth without recursion.
    std::vector<std::pair<CRecord*, CRecord*>> units;
    for (uint32_t i = 0; i < want->ArrayCount(T::kMixsLayers); ++i) {
        EXPECT_EQ(got->GetElement(T::kMixsLayers, i)->GetString(T::kLayrName),
                  want->GetElement(T::kMixsLayers, i)->GetString(T::kLayrName));
        units.emplace_back(got->GetElement(T::kMixsLayers, i)->GetSubRecord(T::kLayrUnit),
                           want->GetElement(T::kMixsLayers, i)->GetSubRecord(T::kLayrUnit));
    }
    uint32_t inputs = 0;
    while (!units.empty()) {
        auto [g, w] = units.back();
        units.pop_back();
        // A pair can hold a null where the model lacks a unit that the file has. It is caught
        // here, before either record is used.
        ASSERT_TRUE(g && w);
        EXPECT_EQ(g->GetUInt(T::kUnitId), w->GetUInt(T::kUnitId));
        EXPECT_EQ(g->GetString(T::kUnitSpec), w->GetString(T::kUnitSpec));
        for (uint32_t k = 0; k < w->ArrayCount(T::kUnitInputs); ++k) {
            CRecord* wi = w->GetElement(T::kUnitInputs, k);
            // Found by key because the engine adds inputs of its own, so the model's unit may have
            // more of them, at other positions. The extra ones are not held against it.
            CRecord* gi = UDocModel::FindUnitInput(g, wi->GetString(T::kInptKey));
            ASSERT_TRUE(gi) << wi->GetString(T::kInptKey).CStr();
            EXPECT_EQ(gi->GetString(T::kInptValue), wi->GetString(T::kInptValue));
            ++inputs;
            // Units are followed only where the file has one. An image unit or animator that the
            // model alone has is let through.
            for (uint32_t f : {T::kInptImage, T::kInptAnim})
                if (wi->GetSubRecord(f)) units.emplace_back(gi->GetSubRecord(f), wi->GetSubRecord(f));
        }
        for (uint32_t k = 0; k < w->ArrayCount(T::kUnitFilters); ++k)
            units.emplace_back(g->GetElement(T::kUnitFilters, k), w->GetElement(T::kUnitFilters, k));
    }
    // The number of stored inputs the walk came past in the fixture. Without it, a walk that
    // stopped early or found no units would pass with nothing compared.
    EXPECT_EQ(inputs, 5u);
}

// The blend value of each layer, in layer order. The tests use it as a quick sign of which
// revision of the show is loaded: 0.75 and 1.0 as the fixture stores it, zeros after cFaderZero.
std::vector<double> Blends(CObDoc* doc) {
    std::vector<double> out;
    CRecord* mix = doc->Model().Mix().Get();
    for (uint32_t i = 0; i < mix->ArrayCount(T::kMixsLayers); ++i)
        out.push_back(UDocModel::GetLayerBlend(mix->GetElement(T::kMixsLayers, i)));
    return out;
}

// True only when the command ran and ended with status 0. A tool that is not installed also gives
// false, as the shell then answers with a status of its own.
bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Each test starts with a new application and no open request made yet, so the documents it finds
// are the ones it asked for. Tests that play a restart call Delete and Create on the fixture
// themselves.
class ObDocTest : public ::testing::Test {
protected:
    void SetUp() override { app.Create(); }
    AppFixture app;
};

// Follows one show through a whole life: opened, opened again under other spellings, changed,
// saved, listed in the preferences, reopened after a restart and saved once more unchanged.
TEST_F(ObDocTest, ShowOpensSavesThroughARenameAndReopensAfterQuit) {
    const std::string path = app.ShowPath();
    const std::string original = AppFixture::ReadFile(path);
    gMainApp->OpenRequest({Spec(path)});
    ASSERT_EQ(gMainApp->DocumentCount(), 1u);
    CObDoc* doc = gMainApp->DocumentAt(0);
    EXPECT_FALSE(doc->IsDirty());
    EXPECT_STREQ(doc->Title().CStr(), "show.obm -Orbilume");
    ExpectHoldsFixture(doc->Model(), path);
    EXPECT_EQ(Blends(doc), (std::vector<double>{0.75, 1.0}));
    // Opening it again, under another spelling, fronts the open one.
    EXPECT_EQ(
        gMainApp->OpenDocument(Spec(app.shows.Path() + "/../" +
                                    app.shows.Path().substr(app.shows.Path().rfind('/') + 1) + "/show.obm"),
                               nullptr),
        1);
    // A symbolic link is one more spelling, and one that no tidying of the path text could match.
    // The count stays at 1 only if the document is recognised by what the path leads to.
    ASSERT_EQ(symlink(path.c_str(), app.shows.File("link.obm").c_str()), 0);
    EXPECT_EQ(gMainApp->OpenDocument(Spec(app.shows.File("link.obm")), nullptr), 1);
    EXPECT_EQ(gMainApp->DocumentCount(), 1u);
    // Removed again so that the folder listing after the save shows the fixture's files alone.
    ASSERT_EQ(unlink(app.shows.File("link.obm").c_str()), 0);

    AppFixture::Command(doc, "cFaderZero");
    EXPECT_TRUE(doc->IsDirty());
    EXPECT_EQ(Blends(doc), (std::vector<double>{0.0, 0.0}));
    // Noted before the save. The old file still exists while the new one is being written, so a
    // new file renamed over it must have another inode, whereas a rewrite in place would keep this
    // one.
    const uint64_t inode = AppFixture::Inode(path);
    AppFixture::Command(doc, "LStdCmd_Save");
    EXPECT_FALSE(doc->IsDirty());
    // A document bound to a path saves there without asking for one.
    EXPECT_EQ(Dialogs().savePathAsked, 0u);
    EXPECT_NE(AppFixture::Inode(path), inode) << "replaced through a rename";
    // The exact listing also shows that the temporary file of the save is gone.
    EXPECT_EQ(AppFixture::Listing(app.shows.Path()),
              (std::vector<std::string>{"fill.qtz", "picture.qtz", "show.obm", "source.qtz", "tint.qtz",
                                        "wave.qtz"}));
    EXPECT_NE(AppFixture::ReadFile(path), original);
    EXPECT_TRUE(Shell("xmllint --noout '" + path + "' 2>/dev/null")) << "xmllint refuses the saved show";

    EXPECT_TRUE(gMainApp->CanQuit());
    app.Delete();
    // The preferences list the show as open at quit.
    app.Create();
    CRecord* prefs = gMainApp->Prefs().Root();
    bool listed = false;
    // The entry is found by its path, and the result is its reopen mark. If the path is not listed
    // at all, the flag stays false and the check below fails as well.
    for (uint32_t i = 0; i < prefs->ArrayCount(P::kPrefDocs); ++i) {
        CRecord* d = prefs->GetElement(P::kPrefDocs, i);
        if (std::string(d->GetString(P::kDocPath).CStr()) == path) listed = d->GetByte(P::kDocReopen) != 0;
    }
    EXPECT_TRUE(listed);
    // A request without files reopens the shows marked in the preferences; no path is named here.
    gMainApp->OpenRequest({});
    ASSERT_EQ(gMainApp->DocumentCount(), 1u);
    doc = gMainApp->DocumentAt(0);
    EXPECT_EQ(Blends(doc), (std::vector<double>{0.0, 0.0}));
    std::string saved = AppFixture::ReadFile(path);
    std::string stored = original;
    // Loading fills in inputs and values, so this second save shows that nothing gets added or
    // reordered on each round of opening and saving.
    ASSERT_TRUE(doc->SaveToFile(Spec(path)));
    EXPECT_EQ(AppFixture::ReadFile(path), saved) << "an unchanged show saves to the same bytes";
}

// Leaves two shows marked for reopening and then sends three requests to one application: one with
// Shift held, one naming a file and one plain. The document count goes from 1 to 2 to 3.
TEST_F(ObDocTest, ShiftHeldAtStartReopensNothingAndNamedFilesOpenAlone) {
    app.shows.Write("other.obm", AppFixture::ReadFile(app.ShowPath()));
    gMainApp->OpenRequest({Spec(app.ShowPath())});
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.shows.File("other.obm")), nullptr), 1);
    app.Delete();
    app.Create();
    // The key is held just for the one request and let go right after it, so the requests further
    // down behave as usual.
    app.screens.Backend().SetModifierFlags(plat::kShiftKeyMask);
    gMainApp->OpenRequest({});
    app.screens.Backend().SetModifierFlags(0);
    // Nothing reopened: an untitled show to work in.
    ASSERT_EQ(gMainApp->DocumentCount(), 1u);
    EXPECT_TRUE(gMainApp->DocumentAt(0)->Path().IsEmpty());
    // Both are still marked; a request naming one file opens only that one.
    gMainApp->OpenRequest({Spec(app.shows.File("other.obm"))});
    // The untitled show and the named one. The first show stays closed although it is marked.
    ASSERT_EQ(gMainApp->DocumentCount(), 2u);
    bool other = false;
    // Looks through both documents, so the test does not depend on which of them stands in front.
    for (uint32_t i = 0; i < 2; ++i)
        other |= std::string(gMainApp->DocumentAt(i)->Title().CStr()) == "other.obm -Orbilume";
    EXPECT_TRUE(other);
    // A later request without files reopens the rest, the open one not twice.
    gMainApp->OpenRequest({});
    // The untitled show, other.obm and now show.obm. A fourth document would mean that other.obm
    // had been opened twice.
    EXPECT_EQ(gMainApp->DocumentCount(), 3u);
}

TEST_F(ObDocTest, DamagedShowsGiveTheMessageAnEmptyUntitledDocumentAndStayUntouched) {
    const std::string full = AppFixture::ReadFile(app.ShowPath());
    // The flag lineKnown says whether the message has to speak of a line. It is false only for the
    // foreign file, which is well-formed XML with another root element, so no line of it is at
    // fault.
    struct Case {
        const char* name;
        std::string bytes;
        bool lineKnown;
        const char* leftover = nullptr;  // what a cut-off save left beside it
    } cases[] = {
        {"cut", full.substr(0, full.size() / 2), true},
        {"cut-with-copy", full.substr(0, full.size() / 2), true, "Ab3xYz"},
        {"broken", full.substr(0, 200) + "<<" + full.substr(200), true},
        {"foreign", "<?xml version=\"1.0\"?>\n<html><body/></html>\n", false},
        {"empty", "", true},
        {"nul", full.substr(0, 100) + std::string(1, '\0') + full.substr(100), true},
        {"deep",
         "<YOBM_OBMX>" +
             [] {
                 std::string s;
                 // Three elements in each of 300 rounds, none of them closed, give 900 open levels
                 // below the root. The reader has to refuse this with a message like any other
                 // damage.
                 for (int i = 0; i < 300; ++i) s += "<YOBM_OBMX_mixs><YOBM_MIXS><YOBM_MIXS_lyrs>";
                 return s;
             }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = app.shows.File(std::string(c.name) + ".obm");
        app.shows.Write(std::string(c.name) + ".obm", c.bytes);
        // The name of the temporary file of a save that was cut off: the prefix for this path and
        // a tail. For a case without a leftover this is the bare prefix, and it is not used.
        const std::string leftover = plat::TemporaryPrefix(path) + (c.leftover ? c.leftover : "");
        // Write takes a name inside the show folder, so the folder part is cut off first. The
        // leftover holds the complete show, which makes it worth pointing out to the operator.
        if (c.leftover) app.shows.Write(leftover.substr(leftover.rfind('/') + 1), full);
        // A new script sets the counts back to zero for each case, while the documents of the
        // earlier cases stay open.
        Dialogs() = apptest::Script{};
        // The answer 0 means that the file was not loaded, yet a document is there afterwards: the
        // empty untitled one checked below. It is the newest and so the last in the list.
        EXPECT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 0);
        CObDoc* doc = gMainApp->DocumentAt(gMainApp->DocumentCount() - 1);
        ASSERT_EQ(Dialogs().messages.size(), 1u);
        EXPECT_NE(Dialogs().messages[0].find(path), std::string::npos) << Dialogs().messages[0];
        // The copy stays, and the message names it.
        if (c.leftover) {
            EXPECT_EQ(AppFixture::ReadFile(leftover), full);
            EXPECT_NE(Dialogs().messages[0].find("left a copy beside it: \"" + leftover + "\"."),
                      std::string::npos)
                << Dialogs().messages[0];
        }
        if (c.lineKnown) {
            EXPECT_NE(Dialogs().messages[0].find("line"), std::string::npos) << Dialogs().messages[0];
        }
        EXPECT_FALSE(doc->IsDirty());
        // The document must not be bound to the damaged file, or the next save would write an
        // empty show over what might still be rescued.
        EXPECT_TRUE(doc->Path().IsEmpty());
        EXPECT_STREQ(doc->Title().CStr(), "untitled.obm -Orbilume");
        EXPECT_EQ(doc->Model().Mix()->ArrayCount(T::kMixsLayers), 0u);
        // Saving asks for a path; cancelled, nothing is written.
        AppFixture::Command(doc, "cFaderZero");
        (void)doc->Model().Mix();
        AppFixture::Command(doc, "LStdCmd_Save");
        // Having no path, the document has to ask for one. The scripted answer is to cancel, so
        // the damaged file must still hold its bytes.
        EXPECT_EQ(Dialogs().savePathAsked, 1u);
        EXPECT_EQ(AppFixture::ReadFile(path), c.bytes);
    }
    // None of them is reopened at the next start.
    const uint32_t open = gMainApp->DocumentCount();
    // One untitled document for each case, so no refused file took over a document that was
    // already open.
    EXPECT_EQ(open, std::size(cases));
    app.Delete();
    app.Create();
    gMainApp->OpenRequest({});
    // One document instead of seven: a document without a path leaves nothing to reopen.
    ASSERT_EQ(gMainApp->DocumentCount(), 1u);
    EXPECT_TRUE(gMainApp->DocumentAt(0)->Path().IsEmpty())
        << "only the untitled show of a start without files";
}

TEST_F(ObDocTest, AHugeOrUnreadableFileIsRefusedWithoutReadingIt) {
    const std::string huge = app.shows.File("huge.obm");
    app.shows.Write("huge.obm", "<YOBM_OBMX>");
    // The shift gives 600 MiB, 629145600 bytes. The few bytes written before are extended to that
    // size, so the refusal can come from the size alone.
    ASSERT_EQ(truncate(huge.c_str(), off_t{600} << 20), 0);  // sparse: no disk used
    EXPECT_EQ(gMainApp->OpenDocument(Spec(huge), nullptr), 0);
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    EXPECT_NE(Dialogs().messages[0].find("too large"), std::string::npos) << Dialogs().messages[0];
    // A folder in the show's place cannot be read.
    ASSERT_EQ(mkdir(app.shows.File("folder.obm").c_str(), 0755), 0);
    EXPECT_EQ(gMainApp->OpenDocument(Spec(app.shows.File("folder.obm")), nullptr), 0);
    // The script is not cleared between the two files, so the second refusal brings the count to
    // 2.
    ASSERT_EQ(Dialogs().messages.size(), 2u);
    // Index 1 is the folder's document; the refused huge file already left its own at index 0.
    EXPECT_TRUE(gMainApp->DocumentAt(1)->Path().IsEmpty());
}

TEST_F(ObDocTest, AMissingFileIsANewShowBoundToThatPath) {
    const std::string path = app.shows.File("new.obm");
    // The answer is 1, as for a show that was read, and there is no message. A path that does not
    // exist yet counts as a new show and not as an error.
    EXPECT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    EXPECT_TRUE(Dialogs().messages.empty());
    EXPECT_STREQ(doc->Title().CStr(), "new.obm -Orbilume");
    AppFixture::Command(doc, "LStdCmd_Save");
    // The document took the path when it was opened, so the first save creates the file there
    // without a panel.
    EXPECT_EQ(Dialogs().savePathAsked, 0u);
    EXPECT_TRUE(Shell("xmllint --noout '" + path + "' 2>/dev/null"));
}

// Makes saves fail in three ways: a folder without write permission, a folder that does not exist
// and a show folder moved away. After each, the old file, the document's path and its dirty flag
// must be as they were.
TEST_F(ObDocTest, AFailedSaveKeepsTheOldFileThePathAndTheDirtyFlag) {
    const std::string path = app.ShowPath();
    const std::string original = AppFixture::ReadFile(path);
    ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    AppFixture::Command(doc, "cFaderZero");
    // A file in the folder's place makes every new file there fail, whoever runs the test.
    const std::string blocked = app.shows.File("blocked");
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    app.shows.Write("blocked/show.obm", original);
    ASSERT_EQ(chmod(blocked.c_str(), 0555), 0);
    // Permission bits do not bind root, so the checks on this folder run only where they are in
    // force. The missing folder below fails for any user.
    const bool enforced = access(blocked.c_str(), W_OK) != 0;  // root writes anyway
    if (enforced) {
        EXPECT_FALSE(doc->SaveToFile(Spec(blocked + "/show.obm")));
        EXPECT_EQ(AppFixture::ReadFile(blocked + "/show.obm"), original);
        // The listing shows that the failed save left no temporary file behind.
        EXPECT_EQ(AppFixture::Listing(blocked), std::vector<std::string>{"show.obm"});
    }
    EXPECT_FALSE(doc->SaveToFile(Spec(app.shows.File("no-such-folder/show.obm"))));
    EXPECT_TRUE(doc->IsDirty());
    // The failed saves named other paths. The document must keep its own, because a path is taken
    // over only by a save that succeeds.
    EXPECT_EQ(CMacFileU::PathFromLFsSpec(doc->Path()).CStr(), path);
    EXPECT_STREQ(doc->Title().CStr(), "show.obm -Orbilume");
    EXPECT_EQ(AppFixture::ReadFile(path), original);
    (void)chmod(blocked.c_str(), 0755);

    // "Save" whose write fails offers the panel; cancelled, the document stays dirty and bound.
    const std::string moved = app.shows.Path() + "-moved";
    // Moving the whole folder takes the document's own path away while the old file stays whole
    // under the new name. This works for root too.
    ASSERT_EQ(rename(app.shows.Path().c_str(), moved.c_str()), 0);
    AppFixture::Command(doc, "LStdCmd_Save");
    // The panel appears because the write failed, not because the path is unknown. The script
    // cancels it, and that must not unbind the document.
    EXPECT_EQ(Dialogs().savePathAsked, 1u);
    EXPECT_TRUE(doc->IsDirty());
    EXPECT_EQ(CMacFileU::PathFromLFsSpec(doc->Path()).CStr(), path);
    // Put back so that the check below can read the show under its usual path.
    ASSERT_EQ(rename(moved.c_str(), app.shows.Path().c_str()), 0);
    EXPECT_EQ(AppFixture::ReadFile(path), original);
}

// Uses a small file system of its own, first full and then read-only, to get both kinds of failure
// for real. The message has to name the right cause each time, and the show on disk has to keep
// its bytes.
TEST_F(ObDocTest, SaveFailuresOnFullAndReadOnlyDisksAreExplainedAndKeepTheShow) {
    testsupport::SmallFileSystem fs(96 * 1024);
    // Such a file system needs a private mount namespace, which not every machine allows; the test
    // is then skipped instead of failing.
    if (!fs.Ready()) GTEST_SKIP() << "no private mount namespace here";
    const std::string original = AppFixture::ReadFile(app.ShowPath());
    const std::string path = fs.File("show.obm");
    { std::ofstream(path) << original; }
    ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    AppFixture::Command(doc, "cFaderZero");
    ASSERT_TRUE(doc->IsDirty());
    // This folder holds the show without its compositions, and opening it may say so. Clearing
    // here makes messages[0] the one about the save.
    Dialogs().messages.clear();

    ASSERT_TRUE(fs.Fill());
    AppFixture::Command(doc, "LStdCmd_Save");  // fails, then offers the panel (cancelled)
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    // The whole sentence is compared, including the promise that the file was not changed. The
    // check of the bytes below holds the program to that promise.
    EXPECT_EQ(
        Dialogs().messages[0],
        "The show \"" + path + "\" cannot be saved: the disk is full. The file on disk was not changed.");
    EXPECT_TRUE(doc->IsDirty());
    EXPECT_EQ(AppFixture::ReadFile(path), original);

    // The space is given back first, so that the next failure can only come from the disk being
    // read-only.
    ASSERT_EQ(unlink(fs.File("filler").c_str()), 0);
    ASSERT_TRUE(fs.MakeReadOnly());
    EXPECT_FALSE(doc->SaveToFile(Spec(path)));
    ASSERT_EQ(Dialogs().messages.size(), 2u);
    EXPECT_NE(Dialogs().messages[1].find("cannot be saved: the disk is read-only."), std::string::npos);
    EXPECT_TRUE(doc->IsDirty());
    EXPECT_EQ(AppFixture::ReadFile(path), original);
    // Neither of the failed saves left a temporary file on the disk.
    EXPECT_EQ(AppFixture::Listing(fs.Path()), std::vector<std::string>{"show.obm"});
}

// Points the configuration folder at a read-only disk for one save and then saves again in the
// usual place.
TEST_F(ObDocTest, APreferencesSaveThatFailsIsExplained) {
    testsupport::SmallFileSystem fs(64 * 1024);
    if (!fs.Ready()) GTEST_SKIP() << "no private mount namespace here";
    ASSERT_TRUE(fs.MakeReadOnly());
    Dialogs().messages.clear();
    {
        // Holds only inside this block. When it ends, the variable is back and the second save
        // below goes to the test's normal folder.
        testsupport::EnvOverride config("XDG_CONFIG_HOME", fs.Path().c_str());
        EXPECT_FALSE(gMainApp->SavePreferences());
    }
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    const std::string& text = Dialogs().messages[0];
    // Compares only the start of the message, up to the folder, so the name of the preferences
    // file is left open.
    EXPECT_EQ(text.rfind("The preferences cannot be saved to \"" + fs.Path() + "/", 0), 0u) << text;
    EXPECT_NE(text.find("\": the disk is read-only."), std::string::npos) << text;
    // Where it can be written, it is.
    EXPECT_TRUE(gMainApp->SavePreferences());
    // The count is unchanged, so a save that succeeds says nothing.
    EXPECT_EQ(Dialogs().messages.size(), 1u);
}

// Works through one show that has a symbolic link, a hard link and a leftover beside it, then
// makes it read-only, and ends with a name of the greatest usual length.
TEST_F(ObDocTest, SavesFollowLinksAskBeforeReplacingReadOnlyShowsAndClearInterruptedSaves) {
    const std::string path = app.ShowPath();
    const std::string original = AppFixture::ReadFile(path);
    // A link to the show, a hard link to it, and what a killed save left beside it.
    const std::string link = app.shows.File("link.obm");
    const std::string hard = app.shows.File("hard.obm");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(path.c_str(), hard.c_str()), 0);
    const std::string prefix = plat::TemporaryPrefix(path);
    // One name has the exact prefix that saves use, and the other merely resembles it. Only the
    // first may be cleared away, so the prefix decides and not the tail.
    const std::string leftover = prefix.substr(prefix.rfind('/') + 1) + "k1LL3d";
    app.shows.Write(leftover, "partial");
    app.shows.Write("show.obm.k1LL3d", "not ours");

    ASSERT_EQ(gMainApp->OpenDocument(Spec(link), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    // Gone after opening alone, before anything was saved. The prefix comes from the real path, so
    // it was found although the show was opened through the link.
    EXPECT_FALSE(std::filesystem::exists(app.shows.File(leftover)));
    EXPECT_EQ(AppFixture::ReadFile(app.shows.File("show.obm.k1LL3d")), "not ours");
    AppFixture::Command(doc, "cFaderZero");
    ASSERT_TRUE(doc->SaveToFile(Spec(link)));
    const std::string saved = AppFixture::ReadFile(path);
    EXPECT_NE(saved, original);
    // The hard link reads the new text too, so the show was written in place. A rename would have
    // given the path a new file and left the old text under the other name.
    EXPECT_EQ(AppFixture::ReadFile(hard), saved);
    struct stat st;
    // lstat looks at the link itself, which must still be a link and not have been replaced by a
    // file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The path and the hard link. A symbolic link is not counted here.
    EXPECT_EQ(st.st_nlink, 2u);

    // A read-only show is replaced only when the user says so.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The save above left the document clean. The flag is set by hand so that the refusal below
    // can be seen to leave it standing.
    doc->Model().SetModified(true);
    Dialogs().confirmAnswer = false;
    EXPECT_FALSE(doc->SaveToFile(Spec(path)));
    ASSERT_EQ(Dialogs().confirmations.size(), 1u);
    EXPECT_NE(Dialogs().confirmations[0].find("is read-only"), std::string::npos);
    EXPECT_EQ(AppFixture::ReadFile(path), saved);
    EXPECT_TRUE(doc->IsDirty());
    // The same call now succeeds with the file still at mode 0444, so the answer to the question
    // is what decides.
    Dialogs().confirmAnswer = true;
    EXPECT_TRUE(doc->SaveToFile(Spec(path)));
    EXPECT_FALSE(doc->IsDirty());
    // The earlier refusal was not remembered: the second save asked again.
    EXPECT_EQ(Dialogs().confirmations.size(), 2u);
    Dialogs().confirmations.clear();

    // A name of 255 bytes saves.
    const std::string longPath = app.shows.File(std::string(251, 'n') + ".obm");
    doc->Model().SetModified(true);
    EXPECT_TRUE(doc->SaveToFile(Spec(longPath)));
    EXPECT_FALSE(AppFixture::ReadFile(longPath).empty());
}

// A show with a hard link is rewritten in place, so a save that is killed can leave it half
// written. The test builds that state by hand and expects the copy kept beside it to repair the
// show. It then tries a copy that proves nothing and, last, a disk on which no repair is possible.
TEST_F(ObDocTest, AHardLinkedShowCutOffWhileSavedOpensAsTheCompleteSave) {
    const std::string path = app.ShowPath();
    // The old revision is the longer one, so that a cut-off rewrite leaves its tail.
    app.shows.Write("show.obm", AppFixture::ReadFile(path) + "<!--" + std::string(4000, '.') + "-->\n");
    const std::string hard = app.shows.File("hard.obm");
    // The second link is what makes the save write in place instead of renaming a new file over
    // the show.
    ASSERT_EQ(::link(path.c_str(), hard.c_str()), 0);
    // The new revision: the show with every fader at zero, shorter than the old one.
    ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    AppFixture::Command(doc, "cFaderZero");
    const std::string fresh = app.shows.File("fresh.obm");
    // Saved under another name to get the exact bytes of the new revision while show.obm still
    // holds the old one.
    ASSERT_TRUE(doc->SaveToFile(Spec(fresh)));
    const std::string saved = AppFixture::ReadFile(fresh);
    const std::string original = AppFixture::ReadFile(path);
    // The premise of the test: the new revision really is the shorter one.
    ASSERT_LT(saved.size(), original.size());

    // Killed part way through the in-place write of the new text; the whole new text in the copy
    // the save keeps beside the show until it is done.
    const std::string torn = saved.substr(0, saved.size() / 2);
    // The name depends on the show's path and on the text being saved, so it has to be asked for
    // with the full new text. An empty result would mean that no name could be made.
    const std::string kept = plat::KeptCopyPath(path, saved.data(), saved.size());
    ASSERT_FALSE(kept.empty());
    // The unnamed stream is closed at the end of the statement, so the copy is complete on disk
    // before the show is torn.
    std::ofstream(kept, std::ios::binary) << saved;
    app.shows.Write("show.obm", torn);
    const std::string prefix = plat::TemporaryPrefix(path);
    app.shows.Write(prefix.substr(prefix.rfind('/') + 1) + "k1LL3d", "partial");
    Dialogs().messages.clear();

    // Opened through the other link.
    ASSERT_TRUE(doc->LoadFromFile(Spec(hard)));
    // Clean and without a message: the file on disk was repaired and equals what was loaded, so
    // there is nothing for the operator to do.
    EXPECT_FALSE(doc->IsDirty());
    EXPECT_TRUE(Dialogs().messages.empty());
    EXPECT_EQ(AppFixture::ReadFile(path), saved);
    EXPECT_EQ(AppFixture::ReadFile(hard), saved);
    // Once the show is whole again the copy is removed. Left in place, it would turn up again at a
    // later opening.
    EXPECT_FALSE(std::filesystem::exists(kept));
    ASSERT_TRUE(doc->SaveToFile(Spec(app.shows.File("again.obm"))));
    EXPECT_EQ(AppFixture::ReadFile(app.shows.File("again.obm")), saved);

    // A copy that cannot be shown to be a cut-off save of the show as it is now is never written
    // over it: it is set aside beside the show, with a word on it.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    char stale[64];
    // This name carries the show's inode in hexadecimal and nothing about the text; inode 255
    // would give ".show.obm.orbkept-ff". The 18 fixed characters, at most 16 digits and the
    // closing zero make 35 bytes, well within the 64.
    std::snprintf(stale, sizeof stale, ".show.obm.orbkept-%llx", static_cast<unsigned long long>(st.st_ino));
    app.shows.Write(stale, original);
    Dialogs().messages.clear();
    ASSERT_TRUE(doc->LoadFromFile(Spec(path)));
    EXPECT_FALSE(doc->IsDirty());
    // The show keeps its bytes. The doubtful copy is moved to a visible name, so neither text is
    // lost and the operator can compare them.
    EXPECT_EQ(AppFixture::ReadFile(path), saved);
    EXPECT_EQ(AppFixture::ReadFile(app.shows.File("show (kept copy).obm")), original);
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    EXPECT_NE(Dialogs().messages[0].find("\"" + app.shows.File("show (kept copy).obm") + "\""),
              std::string::npos)
        << Dialogs().messages[0];

    // On a disk that has become read-only the show cannot be repaired: it opens from the copy,
    // changed, with a word on it, and the copy stays.
    testsupport::SmallFileSystem fs(256 * 1024);
    // The checks above have already run by now, so a machine without such a file system skips only
    // the last part.
    if (!fs.Ready()) GTEST_SKIP() << "no private mount namespace here";
    // With the compositions beside the show, no message about missing ones can disturb the count
    // of one further down.
    for (const char* composition : {"fill.qtz", "tint.qtz", "picture.qtz", "source.qtz", "wave.qtz"})
        std::filesystem::copy_file(app.shows.File(composition), fs.File(composition));
    const std::string stuck = fs.File("show.obm");
    std::ofstream(stuck, std::ios::binary) << original;
    ASSERT_EQ(::link(stuck.c_str(), fs.File("hard.obm").c_str()), 0);
    // Asked for while the show exists with its second link, and before the show is torn.
    const std::string stuckCopy = plat::KeptCopyPath(stuck, saved.data(), saved.size());
    std::ofstream(stuckCopy, std::ios::binary) << saved;
    // Opening the stream empties the file but keeps its inode, so the hard link and the name of
    // the kept copy still belong to it.
    std::ofstream(stuck, std::ios::binary) << torn;
    ASSERT_TRUE(fs.MakeReadOnly());
    Dialogs().messages.clear();
    ASSERT_TRUE(doc->LoadFromFile(Spec(stuck)));
    // The document now holds text that its file does not, so it counts as changed and the operator
    // is led to save it elsewhere.
    EXPECT_TRUE(doc->IsDirty());
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    EXPECT_NE(Dialogs().messages[0].find("opened from the complete copy beside it"), std::string::npos)
        << Dialogs().messages[0];
    // On the read-only disk both files stay as they were. The rescue happens in memory, and the
    // save below brings it to another folder.
    EXPECT_EQ(AppFixture::ReadFile(stuck), torn);
    EXPECT_EQ(AppFixture::ReadFile(stuckCopy), saved);
    ASSERT_TRUE(doc->SaveToFile(Spec(app.shows.File("rescued.obm"))));
    EXPECT_EQ(AppFixture::ReadFile(app.shows.File("rescued.obm")), saved);
}

// One of two open shows has unsaved changes. Quitting and a remote open are tried against it
// first, and the remote open again once it is clean.
TEST_F(ObDocTest, QuittingAndRemoteOpensNeverDiscardUnsavedChanges) {
    const std::string path = app.ShowPath();
    app.shows.Write("other.obm", AppFixture::ReadFile(path));
    ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.shows.File("other.obm")), nullptr), 1);
    CObDoc* first = gMainApp->DocumentAt(0);
    AppFixture::Command(first, "cFaderZero");
    ASSERT_TRUE(first->IsDirty());

    Dialogs().saveChangesAnswer = SDocDialogs::kCancel;
    EXPECT_FALSE(gMainApp->CanQuit());
    // Only the changed show asks; the clean one is passed over.
    EXPECT_EQ(Dialogs().saveChangesAsked, 1u);
    EXPECT_EQ(gMainApp->DocumentCount(), 2u);

    // Operation 1 refuses while a document it would close is dirty.
    LFsSpec other = Spec(app.shows.File("other.obm"));
    EXPECT_EQ(gMainApp->OnPanelDocument(1, &other), 3);
    EXPECT_EQ(gMainApp->DocumentCount(), 2u);
    EXPECT_TRUE(first->IsDirty());

    Dialogs().saveChangesAnswer = SDocDialogs::kDiscard;
    EXPECT_TRUE(gMainApp->CanQuit());
    // Discarded by the user here, so the remote request may proceed once it is clean.
    first->Model().SetModified(false);
    // The answer is 2 because other.obm was already open. It is kept, and the other document is
    // closed, which leaves one.
    EXPECT_EQ(gMainApp->OnPanelDocument(1, &other), 2);
    EXPECT_EQ(gMainApp->DocumentCount(), 1u);
    LFsSpec show = Spec(path);
    // The answer is 1 this time, since the request above closed show.obm and it has to be loaded
    // again.
    EXPECT_EQ(gMainApp->OnPanelDocument(1, &show), 1);
    EXPECT_EQ(gMainApp->DocumentCount(), 1u);
    CObDoc* front = nullptr;
    // Operation 0 hands back the front document through the second argument, so that argument
    // points to a document pointer here and not to a file.
    EXPECT_EQ(gMainApp->OnPanelDocument(0, &front), 1);
    EXPECT_EQ(CMacFileU::PathFromLFsSpec(front->Path()).CStr(), path);
}

// Answers the question with Save for a show that has a file and for one that has none. The count
// of path panels tells the two ways apart.
TEST_F(ObDocTest, SaveInTheQuestionWritesTheShowToItsOwnFileAndAPanelOnlyForAnUntitledShow) {
    const std::string path = app.ShowPath();
    const std::string original = AppFixture::ReadFile(path);
    ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    CObDoc* titled = gMainApp->DocumentAt(0);
    AppFixture::Command(titled, "cFaderZero");
    ASSERT_TRUE(titled->IsDirty());
    Dialogs().saveChangesAnswer = SDocDialogs::kSave;
    // CanClose does the saving itself and says yes only because the save succeeded.
    EXPECT_TRUE(titled->CanClose());
    EXPECT_EQ(Dialogs().saveChangesCase, CSaveChangesDialog::kDocumentMessage);
    EXPECT_EQ(Dialogs().savePathAsked, 0u);
    EXPECT_FALSE(titled->IsDirty());
    EXPECT_NE(AppFixture::ReadFile(path), original);
    EXPECT_EQ(Blends(titled), (std::vector<double>{0.0, 0.0}));

    // A damaged file opens as an empty untitled show.
    app.shows.Write("empty.obm", "");
    EXPECT_EQ(gMainApp->OpenDocument(Spec(app.shows.File("empty.obm")), nullptr), 0);
    ASSERT_EQ(gMainApp->DocumentCount(), 2u);
    CObDoc* untitled = gMainApp->DocumentAt(1);
    ASSERT_TRUE(untitled->Path().IsEmpty());
    untitled->Model().SetModified(true);
    // The panel cancelled keeps the show open; answered, the show is written where it says.
    EXPECT_FALSE(untitled->CanClose());
    EXPECT_EQ(Dialogs().savePathAsked, 1u);
    Dialogs().savePathAnswer = true;
    Dialogs().savePath = app.shows.File("new.obm");
    EXPECT_TRUE(untitled->CanClose());
    // One panel for each attempt; the cancelled one was not taken as a lasting answer.
    EXPECT_EQ(Dialogs().savePathAsked, 2u);
    EXPECT_EQ(Dialogs().saveChangesCase, CSaveChangesDialog::kDocumentMessage);
    EXPECT_TRUE(Shell("xmllint --noout '" + app.shows.File("new.obm") + "' 2>/dev/null"));
}

// The quit request as the application delegate sends it: true when it came back to the main loop
// unconsumed, so that the program ends.
bool RequestQuit() {
    auto* loop = static_cast<CMacMainLoop*>(gMainApp->MainLoop());
    // Set before the message goes out, because the flag is also how the result is read. If a
    // handler on the way consumes the message, the loop does not get it back and the flag is still
    // set.
    loop->SetQuitPending(true);
    LHandler::Dispatch(LMessage(CMainLoopBase_Quit, loop, loop->Upper()));
    return !loop->QuitPending();
}

TEST_F(ObDocTest, QuittingWithDiscardEndsTheProgramWithTheShowsAsOnDisk) {
    const std::string path = app.ShowPath();
    const std::string original = AppFixture::ReadFile(path);
    app.shows.Write("other.obm", original);
    // Taken before anything is opened, to compare with the folder after the quit.
    const std::vector<std::string> listing = AppFixture::Listing(app.shows.Path());
    ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.shows.File("other.obm")), nullptr), 1);
    CObDoc* first = gMainApp->DocumentAt(0);
    AppFixture::Command(first, "cFaderZero");
    ASSERT_TRUE(first->IsDirty());

    Dialogs().saveChangesAnswer = SDocDialogs::kCancel;
    // Cancel has to consume the request on its way. If it came back to the loop, the program would
    // end with the change lost.
    EXPECT_FALSE(RequestQuit());
    EXPECT_EQ(gMainApp->DocumentCount(), 2u);
    EXPECT_TRUE(first->IsDirty());

    Dialogs().saveChangesAnswer = SDocDialogs::kDiscard;
    EXPECT_TRUE(RequestQuit());
    // One question for each of the two quit requests, both for the show that was changed.
    EXPECT_EQ(Dialogs().saveChangesAsked, 2u);
    // The program then deletes the application with its shows: nothing asks again, nothing is
    // written, and both shows were open at the end.
    app.Delete();
    EXPECT_EQ(Dialogs().saveChangesAsked, 2u);
    EXPECT_EQ(Dialogs().savePathAsked, 0u);
    EXPECT_EQ(AppFixture::ReadFile(path), original);
    EXPECT_EQ(AppFixture::ReadFile(app.shows.File("other.obm")), original);
    EXPECT_EQ(AppFixture::Listing(app.shows.Path()), listing);
    app.Create();
    gMainApp->OpenRequest({});
    ASSERT_EQ(gMainApp->DocumentCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(gMainApp->DocumentAt(i)->IsDirty());
        // Each show is compared with the other. Both files have the same text and only the first
        // had its faders moved, so a discarded change that got into a file would make them differ.
        EXPECT_EQ(RecordText(gMainApp->DocumentAt(i)->Model().Mix().Get()),
                  RecordText(gMainApp->DocumentAt(1 - i)->Model().Mix().Get()));
    }
}

// "cAddSeq" reaches the sequence window, which adds a sequence to the show; the command is ready
// only while a sequence's scene list is edited.
// The inputs of a unit as key=value lines, in order.
std::string InputLines(const CRecord* unit) {
    // An input with key Amount and value 0.25 becomes the line "Amount=0.25", with " anim" added
    // if it has an animator. The order counts, so two units match only with the same inputs in the
    // same places. A null unit gives an empty text.
    std::string out;
    for (uint32_t i = 0; unit && i < unit->ArrayCount(T::kUnitInputs); ++i) {
        const CRecord* input = unit->GetElement(T::kUnitInputs, i);
        out += std::string(input->GetString(T::kInptKey).CStr()) + "=" +
               input->GetString(T::kInptValue).CStr() + (input->GetSubRecord(T::kInptAnim) ? " anim" : "") +
               "\n";
    }
    return out;
}

// Compositions gone (a layer's, its filter's and an animator's): one message names each once; their
// units keep their inputs as stored, so a save writes them back as they were.
TEST_F(ObDocTest, MissingCompositionsAreNamedOnceAndTheirUnitsSaveBackUnchanged) {
    const std::string path = app.ShowPath();
    // Read straight from the file and not taken from an open document, so that it holds the inputs
    // as stored, without those the engine adds.
    CDocModelHolder stored;
    {
        std::string text = AppFixture::ReadFile(path);
        CMemStream in(text.data(), static_cast<uint32_t>(text.size()));
        ASSERT_TRUE(stored.ReadXml(in));
    }
    const char* const gone[] = {"fill.qtz", "tint.qtz", "wave.qtz"};
    // The units of the fixture that use the three files above. Unit 3 uses picture.qtz, which
    // stays, and serves as the counterexample.
    const uint32_t goneIds[] = {1, 2, 5};
    for (const char* name : gone) ASSERT_EQ(unlink(app.shows.File(name).c_str()), 0) << name;
    ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    const std::string& message = Dialogs().messages[0];
    EXPECT_NE(message.find(path), std::string::npos) << message;
    for (const char* name : gone) {
        const size_t at = message.find(name);
        EXPECT_NE(at, std::string::npos) << message;
        if (at != std::string::npos) {
            // Searches on past the first hit, so a second mention of the same name fails the test.
            EXPECT_EQ(message.find(name, at + 1), std::string::npos) << message;
        }
    }
    EXPECT_EQ(message.find("picture.qtz"), std::string::npos) << message;
    EXPECT_FALSE(doc->IsDirty());
    // Saved while the compositions are still missing. This is when the inputs could be lost,
    // because the engine has no composition to take them from.
    ASSERT_TRUE(doc->SaveToFile(Spec(path)));
    CDocModelHolder saved;
    {
        std::string text = AppFixture::ReadFile(path);
        CMemStream in(text.data(), static_cast<uint32_t>(text.size()));
        ASSERT_TRUE(saved.ReadXml(in));
    }
    for (uint32_t id : goneIds) {
        const CRecord* before = UDocModel::FindUnitById(stored.Mix().Get(), id);
        const CRecord* after = UDocModel::FindUnitById(saved.Mix().Get(), id);
        ASSERT_TRUE(before && after) << id;
        EXPECT_EQ(after->GetString(T::kUnitSpec), before->GetString(T::kUnitSpec)) << id;
        EXPECT_EQ(InputLines(after), InputLines(before)) << id;
        EXPECT_EQ(after->ArrayCount(T::kUnitFilters), before->ArrayCount(T::kUnitFilters)) << id;
        // The editors ask the engine the same, after the message took its list.
        EXPECT_TRUE(doc->Engine().CompositionMissing(before->GetString(T::kUnitSpec))) << id;
    }
    const CRecord* picture = UDocModel::FindUnitById(stored.Mix().Get(), 3);  // "picture.qtz", there
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(doc->Engine().CompositionMissing(picture->GetString(T::kUnitSpec)));
    // Back beside the show: the engine finds them at its next load, and the same file opens without
    // a message.
    for (const char* name : gone)
        app.shows.Write(name, AppFixture::ReadFile(std::string(FIXTURES_DIR) + "/" + name));
    // Files that came back are not noticed here until the layers are loaded again.
    doc->Engine().LoadLayers();
    for (uint32_t id : goneIds) {
        const CRecord* unit = UDocModel::FindUnitById(stored.Mix().Get(), id);
        EXPECT_FALSE(doc->Engine().CompositionMissing(unit->GetString(T::kUnitSpec))) << id;
    }
    // A new start is needed: opening the same path in this application would only bring the open
    // document to the front.
    app.Delete();
    app.Create();
    Dialogs() = apptest::Script{};
    ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1);
    EXPECT_TRUE(Dialogs().messages.empty());
}

TEST_F(ObDocTest, AddSequenceGoesToTheSequenceWindow) {
    CDocConsoleWin::Install();
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.ShowPath()), nullptr), 1);
    // The windows of this document were made when it was opened. The factories are taken back now,
    // so that later tests do not get windows.
    SetDocWindowFactories(nullptr);
    CObDoc* doc = gMainApp->DocumentAt(0);
    CRecord* scns = doc->Model().Scenes().Get();
    const uint32_t before = scns->ArrayCount(T::kScnsSequences);
    // Builds a menu bar with the one item, lets the document set the item as it would for a real
    // menu, and reads whether it became enabled. A new bar for each call means that no earlier
    // state is carried along.
    auto ready = [&] {
        LMenuBar bar(nullptr);
        auto* menu = new LMenu(&bar, LString("Test"));
        bar.AppendMenu(menu);
        auto* item = new LMenuItem(menu);
        item->SetCommand("cAddSeq");
        menu->AppendItem(item);
        (void)doc->Handle(LMessage(LMenuBar_Ready, &bar, doc));
        return item->IsEnabled();
    };
    // The slot names the sequence being edited: -1 for none, 0 for the first.
    scns->Slot(T::kScnsEdited).i32 = -1;
    EXPECT_FALSE(ready());
    scns->Slot(T::kScnsEdited).i32 = 0;
    EXPECT_TRUE(ready());
    AppFixture::Command(doc, "cAddSeq");
    // Exactly one more sequence, so the command was handled once although both the document and
    // its window stand in its path.
    EXPECT_EQ(scns->ArrayCount(T::kScnsSequences), before + 1);
    EXPECT_TRUE(doc->IsDirty());
}

// The console and sequence windows come back where they were left, frame for frame (the whole
// window, borders included), at the next start.
TEST_F(ObDocTest, ConsoleAndSequenceWindowsComeBackWhereTheyWereLeft) {
    // Puts the factories back in the destructor, so they are reset even when an ASSERT leaves the
    // test early.
    struct Factories {
        Factories() { CDocConsoleWin::Install(); }
        ~Factories() { SetDocWindowFactories(nullptr); }
    } factories;
    (void)app.WriteShowWithoutLayers("show.obm");
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.ShowPath()), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    ASSERT_NE(doc->Console(), nullptr);
    ASSERT_NE(doc->SequenceList(), nullptr);
    AppFixture::Command(doc, "cSeqsWin");
    const CLRect console{300, 120, 900, 620};
    const CLRect sequences{1500, 200, 1800, 500};
    doc->Console()->SetFrame(console);
    doc->SequenceList()->SetFrame(sequences);
    // Read back at once to make sure that the window took the frame exactly. A difference after
    // the restart can then only come from storing or restoring it.
    EXPECT_EQ(doc->Console()->Frame(), console);
    EXPECT_EQ(doc->SequenceList()->Frame(), sequences);
    // Two restarts, because an error the size of a border could be small the first time and add up
    // with every start.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        app.Delete();
        app.Create();
        gMainApp->OpenRequest({});
        ASSERT_EQ(gMainApp->DocumentCount(), 1u);
        doc = gMainApp->DocumentAt(0);
        EXPECT_EQ(doc->Console()->Frame(), console);
        EXPECT_TRUE(doc->SequenceList()->IsVisible());
        EXPECT_EQ(doc->SequenceList()->Frame(), sequences);
    }
    // A stored sequence window place off every screen or out of range is not applied.
    for (const CLRect bad : {CLRect{5000, 5000, 5300, 5300}, CLRect{INT32_MIN, 0, INT32_MAX, 400}}) {
        app.Delete();
        app.Create();
        // Changed before the open request, because the stored place is read when the document
        // opens. The entry exists since the show was open at the earlier stops.
        CRecord* record = gMainApp->Prefs().FindDocument(Spec(app.ShowPath()));
        ASSERT_NE(record, nullptr);
        (void)CRecordRef(&record).SetRectField(nullptr, P::kDocSeqWinRect, bad);
        gMainApp->OpenRequest({});
        ASSERT_EQ(gMainApp->DocumentCount(), 1u);
        const CLRect placed = gMainApp->DocumentAt(0)->SequenceList()->Frame();
        EXPECT_NE(placed, bad);
        // Not taking the bad place is not enough: the window must also lie wholly within the 2720
        // by 1024 area of the test's screens.
        EXPECT_TRUE(placed.left >= 0 && placed.right <= 2720 && placed.top >= 0 && placed.bottom <= 1024)
            << placed.left << "," << placed.top << "," << placed.right << "," << placed.bottom;
    }
}

// Gives the first layer a control and checks what the second one gets. Each kind is tried at the
// last value that still leaves room for a second layer and at the one where the range ends.
TEST_F(ObDocTest, BlendControlsSpreadOverTheLayers) {
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.ShowPath()), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    CRecord* ctrl = doc->Model().BlendControl().Get();
    // Type 1 counts up the DMX channel, which ends at 511. Type 3 counts up the controller number,
    // which ends at 127, and type 2 the MIDI channel, which ends at 15. Past the end a layer gets
    // no control instead of starting again at zero: from 511 the second layer has "none".
    struct Case {
        uint8_t type;
        uint32_t dmx, ch, cc;
        const char* first;
        const char* second;
    } cases[] = {
        {1, 510, 0, 0, "dmx 510", "dmx 511"},
        {1, 511, 0, 0, "dmx 511", "none"},
        {3, 0, 2, 126, "midic 2 126", "midic 2 127"},
        {3, 0, 2, 127, "midic 2 127", "none"},
        {2, 0, 14, 7, "midic 14 7", "midic 15 7"},
        {2, 0, 15, 7, "midic 15 7", "none"},
        {0, 0, 0, 0, "none", "none"},
    };
    // Reads the control stored on a layer's blend input and words it as the table does, with only
    // the fields that matter for its type.
    auto describe = [&](uint32_t layer) {
        CRecord* unit = doc->Model().Mix()->GetElement(T::kMixsLayers, layer)->GetSubRecord(T::kLayrUnit);
        CRecord* set = UDocModel::FindUnitInput(unit, LString("_oblayer_Blend"))->GetSubRecord(T::kInptCtl);
        CRecordRef ref(&set);
        auto value = [&](const char* key) {
            LString text;
            (void)CParamSet::Find(ref, LString(key), &text);
            return std::string(text.CStr());
        };
        const std::string type = value("type");
        if (type == "dmx") return "dmx " + value("dmxch");
        if (type == "midic") return "midic " + value("midich") + " " + value("midicc");
        return std::string("none");
    };
    for (const Case& c : cases) {
        // All four fields are set for each case, so a row never works with what the row before it
        // left.
        ctrl->Slot(T::kCtrlType).u8 = c.type;
        ctrl->Slot(T::kCtrlDmxCh).u32 = c.dmx;
        ctrl->Slot(T::kCtrlMidiCh).u32 = c.ch;
        ctrl->Slot(T::kCtrlMidiCc).u32 = c.cc;
        doc->SpreadBlendControls();
        EXPECT_EQ(describe(0), c.first) << int(c.type);
        EXPECT_EQ(describe(1), c.second) << int(c.type);
    }
}

TEST_F(ObDocTest, ModelChangesReachBlendControlsAndTheTimer) {
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.ShowPath()), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    // A new layer gets the next blend control at once ('ctyp' 1 from channel 10).
    ASSERT_EQ(UDocUnits::AddCompositionLayer(doc->Model().Mix(), nullptr, 2, LString("fill.qtz")), 2);
    // The new layer is the third, at index 2.
    CRecord* unit = doc->Model().Mix()->GetElement(T::kMixsLayers, 2)->GetSubRecord(T::kLayrUnit);
    CRecord* set = UDocModel::FindUnitInput(unit, LString("_oblayer_Blend"))->GetSubRecord(T::kInptCtl);
    LString channel;
    ASSERT_GE(CParamSet::Find(CRecordRef(&set), LString("dmxch"), &channel), 0);
    // Counted from channel 10, the layers at index 0, 1 and 2 get 10, 11 and 12. Nothing here
    // calls for the spreading; adding the layer must have set it off.
    EXPECT_STREQ(channel.CStr(), "12");
    // The sync source of the document's record reaches the timer.
    CRecord* docPrefs = doc->DocPrefs();
    (void)CRecordRef(&docPrefs).SetByte(nullptr, P::kDocSyncSource, 2);
    // Only the record was changed. That the timer knows the value at once shows that the document
    // follows changes of its own preferences.
    EXPECT_EQ(doc->Player().Timer().SyncSource(), 2u);
}

std::time_t FixedClock() {
    return 1714590429;  // 2024-05-01 19:07:09 UTC
}

template <typename Pred>
bool RunUntil(Pred done, double seconds = 20) {
    // A hundred passes for each second, so the default allows 2000. The condition is tested before
    // each pass and once more at the end, and the result says whether it came true. Callers may
    // also pass a condition that is never true, just to let the loop turn for a while.
    for (int i = 0; i < seconds * 100 && !done(); ++i)
        plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
    return done();
}

// The name stamp of a capture taken at FixedClock's time.
std::string FixedStamp() {
    // Formatted in local time, as the capture names are, so the test holds in any time zone. In
    // UTC the stamp is "ob 2024_05_01 19_07_09".
    const std::time_t when = FixedClock();
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "ob %Y_%m_%d %H_%M_%S", &local);
    return stamp;
}

// A 64 x 48 drawing target for an engine's frames, the engine's output sized to it (Release it).
COpenGLFBOTarget* StillTarget(CMixEngine& engine) {
    auto* target = new COpenGLFBOTarget(64, 48, nullptr);
    {
        // The target's context is current only inside this block, while its buffer is bound and
        // its viewport is set for the frames to come.
        COpenGLScope_Cca scope(target->context());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo());
        glViewport(0, 0, 64, 48);
    }
    engine.SetOutputSize(64, 48);
    return target;
}

// Holds the clock still so that two captures fall in the same second, and expects the second name
// to get a number instead of replacing the first file.
TEST_F(ObDocTest, TwoStillsInOneSecondGetTheirOwnFilesAndArePNGs) {
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.ShowPath()), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    CaptureName::SetClock(&FixedClock);
    const std::time_t when = FixedClock();
    const std::string stamp = FixedStamp();
    const std::string folder = app.home.File("Documents/Orbilume Capture");
    COpenGLFBOTarget* window = StillTarget(doc->Engine());
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        const std::string path = doc->CaptureStill();
        paths.push_back(path);
        auto saved = [&] {
            // Asking for a still only settles its path; the picture is taken from a rendered
            // frame. The condition therefore renders one on each pass before it looks for the
            // file. An empty file does not count, as it may still be being written.
            doc->Engine().RenderFrame(window->context(), CMixEngine::SFrameRequest{0});
            struct stat st;
            return stat(path.c_str(), &st) == 0 && st.st_size > 0;
        };
        ASSERT_TRUE(RunUntil(saved)) << path;
    }
    window->Release();
    // The replaced clock is shared by all captures and would otherwise stay in force for later
    // tests.
    CaptureName::SetClock(nullptr);
    EXPECT_EQ(paths[0], folder + "/" + stamp + ".png");
    EXPECT_EQ(paths[1], folder + "/" + stamp + " 2.png");
    for (const std::string& p : paths) EXPECT_TRUE(Shell("pngcheck -q '" + p + "' >/dev/null")) << p;
    // A name handed out before its file exists is not handed out again.
    const std::string third = CaptureName::Next("png", when);
    EXPECT_EQ(third, folder + "/" + stamp + " 3.png");
    EXPECT_EQ(CaptureName::Next("png", when), folder + "/" + stamp + " 4.png");
}

// The still command as the menu sends it, twice in one second: once with frames between the two,
// once back to back before the next frame. Every still gets its own file.
TEST_F(ObDocTest, TheStillCommandTwiceInOneSecondKeepsBothStills) {
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.ShowPath()), nullptr), 1);
    CObDoc* doc = gMainApp->DocumentAt(0);
    CaptureName::SetClock(&FixedClock);
    const std::string stamp = FixedStamp();
    const std::string folder = app.home.File("Documents/Orbilume Capture");
    COpenGLFBOTarget* window = StillTarget(doc->Engine());
    // Renders one frame on each pass and is content only when all the named files have something
    // in them, so files may be finished in any order.
    auto savedAll = [&](const std::vector<std::string>& paths) {
        return RunUntil([&] {
            doc->Engine().RenderFrame(window->context(), CMixEngine::SFrameRequest{0});
            for (const std::string& p : paths) {
                struct stat st;
                if (stat(p.c_str(), &st) != 0 || st.st_size == 0) return false;
            }
            return true;
        });
    };
    auto named = [&](const char* suffix) { return folder + "/" + stamp + suffix + ".png"; };
    AppFixture::Command(doc, "CAppCmd_CapStill");
    EXPECT_TRUE(savedAll({named("")}));
    AppFixture::Command(doc, "CAppCmd_CapStill");
    EXPECT_TRUE(savedAll({named(" 2")}));
    AppFixture::Command(doc, "CAppCmd_CapStill");
    // No frame is rendered between this command and the one before it. Both requests have to wait
    // for the next frame side by side, and the second must not replace the first.
    AppFixture::Command(doc, "CAppCmd_CapStill");
    EXPECT_TRUE(savedAll({named(" 3"), named(" 4")}));
    window->Release();
    CaptureName::SetClock(nullptr);
    std::vector<std::string> want = {stamp + ".png", stamp + " 2.png", stamp + " 3.png", stamp + " 4.png"};
    // A space sorts before a full stop, so the name without a number comes last. Sorting spares
    // the test from relying on that by hand.
    std::sort(want.begin(), want.end());
    // The exact listing also rules out a fifth file or a leftover temporary one.
    EXPECT_EQ(AppFixture::Listing(folder), want);
    for (const std::string& f : want)
        EXPECT_TRUE(Shell("pngcheck -q '" + folder + "/" + f + "' >/dev/null")) << f;
}

// The mean red, green and blue of an RGB image (rows of 3 * pixels bytes); {-1, -1, -1} when empty.
std::vector<double> MeanRgb(const std::string& rgb) {
    std::vector<double> sum(3, 0.0);
    const size_t pixels = rgb.size() / 3;
    if (pixels == 0) return {-1, -1, -1};
    // The remainder of the index picks the colour channel. The cast is needed where char is
    // signed, or a value of 200 would be added as -56. A red pixel followed by a black one gives
    // 127.5, 0, 0.
    for (size_t i = 0; i < pixels * 3; ++i) sum[i % 3] += static_cast<unsigned char>(rgb[i]);
    for (double& v : sum) v /= double(pixels);
    return sum;
}

// Two documents ask for a still before the next frame: each engine's frame goes into that
// document's own file.
TEST_F(ObDocTest, StillsOfTwoDocumentsInOneFrameEachGetTheirOwnFile) {
    if (!Shell("command -v ffmpeg >/dev/null")) GTEST_SKIP() << "ffmpeg is not installed";
    // The copy tints its fill wholly blue: its frame differs from the first show's.
    std::string tinted = AppFixture::ReadFile(app.ShowPath());
    const std::string amount = "spec=\"Amount\" valu=\"0.25\"";
    ASSERT_NE(tinted.find(amount), std::string::npos);
    // The amount of the tint goes from 0.25 to 1, which makes the two shows tell-tale by colour
    // alone.
    tinted.replace(tinted.find(amount), amount.size(), "spec=\"Amount\" valu=\"1\"");
    app.shows.Write("blue.obm", tinted);
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.ShowPath()), nullptr), 1);
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.shows.File("blue.obm")), nullptr), 1);
    CObDoc* docs[2] = {gMainApp->DocumentAt(0), gMainApp->DocumentAt(1)};
    ASSERT_TRUE(docs[0] && docs[1]);
    COpenGLFBOTarget* targets[2] = {StillTarget(docs[0]->Engine()), StillTarget(docs[1]->Engine())};
    // Both stills are asked for before either engine renders, so two requests are open when the
    // first frame arrives.
    const std::string paths[2] = {docs[0]->CaptureStill(), docs[1]->CaptureStill()};
    ASSERT_FALSE(paths[0].empty());
    EXPECT_NE(paths[0], paths[1]);
    std::string shown[2];
    ASSERT_TRUE(RunUntil([&] {
        bool all = true;
        for (int i = 0; i < 2; ++i) {
            docs[i]->Engine().RenderFrame(targets[i]->context(), CMixEngine::SFrameRequest{0});
            struct stat st;
            // The frame is rendered above, before this test, so both engines get one on each pass
            // even while the first file is still missing.
            all = all && stat(paths[i].c_str(), &st) == 0 && st.st_size > 0;
        }
        return all;
    })) << paths[0]
        << ", " << paths[1];
    for (int i = 0; i < 2; ++i) {
        COpenGLScope_Cca scope(targets[i]->context());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, targets[i]->fbo());
        shown[i].resize(64 * 48 * 3);
        // Rows are packed without padding, as MeanRgb expects. The reading starts at the bottom
        // row whereas the picture file starts at the top, but a mean does not depend on the order
        // of rows.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 64, 48, GL_RGB, GL_UNSIGNED_BYTE, shown[i].data());
    }
    for (COpenGLFBOTarget* t : targets) t->Release();
    const std::vector<double> frames[2] = {MeanRgb(shown[0]), MeanRgb(shown[1])};
    // If the frames looked alike, swapped files would go unnoticed.
    ASSERT_NE(frames[0], frames[1]) << "the two shows must look different";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_TRUE(Shell("pngcheck -q '" + paths[i] + "' >/dev/null"));
        const std::vector<double> file = MeanRgb(
            testsupport::CommandOutput("ffmpeg -v error -i '" + paths[i] + "' -f rawvideo -pix_fmt rgb24 -"));
        // Two steps out of 255 leave room for rounding on the way through the picture file.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(file[c], frames[i][c], 2.0) << "channel " << c;
    }
}

// Whether the movie on a layer's image input is loaded: its unit has the movie's "Rate".
bool MovieParamsLoaded(CObDoc* doc, uint32_t at) {
    CRecord* mix = doc->Model().Mix().Get();
    CRecord* layer =
        mix && mix->ArrayCount(T::kMixsLayers) > at ? mix->GetElement(T::kMixsLayers, at) : nullptr;
    CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
    CRecord* input = unit ? UDocModel::FindUnitInput(unit, LString("_protocolInput_Image")) : nullptr;
    CRecord* image = input ? input->GetSubRecord(T::kInptImage) : nullptr;
    if (!image) return false;
    const CUnitParam* param =
        doc->Engine().LayerAt(at) ? doc->Engine().LayerAt(at)->Param("_protocolInput_Image") : nullptr;
    const CMediaUnit* media = param ? param->mediaUnit() : nullptr;
    return media && media->CurrentSlot() == CMediaUnit::kFileSlot && media->Param("Rate") &&
           UDocModel::FindUnitInput(image, LString("Rate"));
}

}  // namespace

// Opens five kinds of show and waits for late loading before looking, because a movie reports its
// parameters some time after the open call has returned. Neither the dirty flag nor the file may
// change.
TEST_F(ObDocTest, OpeningAShowNeverMarksItChanged) {
    // A show whose picture layer plays a movie from its image input.
    const std::string movie = app.shows.File("red.mov");
    // Makes a one second red clip of ten frames. Without a working ffmpeg there is no movie to
    // load, and the test is skipped.
    if (std::system(("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=64x32:d=1:r=10 -c:v mpeg4 '" +
                     movie + "'")
                        .c_str()) != 0)
        GTEST_SKIP() << "ffmpeg cannot make the movie";
    std::string text = AppFixture::ReadFile(app.ShowPath());
    const std::string image = "<YOBM_INPT spec=\"_protocolInput_Image\">";
    ASSERT_NE(text.find(image), std::string::npos);
    // Gives the existing image input a value. The bare file name is enough, since the movie lies
    // beside the show.
    text.replace(text.find(image), image.size(),
                 "<YOBM_INPT spec=\"_protocolInput_Image\" valu=\"red.mov\">");
    app.shows.Write("movie.obm", text);
    app.WriteShowWithoutLayers("empty.obm");
    // A layer whose composition is gone.
    std::string missing = AppFixture::ReadFile(app.ShowPath());
    // Only the first mention is replaced; 8 is the length of "fill.qtz".
    missing.replace(missing.find("fill.qtz"), 8, "gone.qtz");
    app.shows.Write("missing.obm", missing);
    // A movie layer as Load Composition adds it, before the engine saw it: no image unit yet.
    app.shows.Write(
        "layer.obm",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS luid=\"1\">"
        "<YOBM_MIXS_lyrs><YOBM_LAYR name=\"red\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"1\" "
        "spec=\"picture.qtz\"><YOBM_UNIT_inps><YOBM_INPT spec=\"_protocolInput_Image\" "
        "valu=\"red.mov\"/></YOBM_UNIT_inps></YOBM_UNIT></YOBM_LAYR_unit></YOBM_LAYR></YOBM_MIXS_lyrs>"
        "</YOBM_MIXS></YOBM_OBMX_mixs></YOBM_OBMX>\n");

    struct Show {
        const char* name;
        // The index of the layer whose movie has to load before the check. In movie.obm it is 1,
        // the fixture's picture layer, and in layer.obm 0, its one layer.
        int movieLayer;  // -1: none
    };
    for (const Show& show : {Show{"show.obm", -1}, Show{"movie.obm", 1}, Show{"layer.obm", 0},
                             Show{"empty.obm", -1}, Show{"missing.obm", -1}}) {
        const char* name = show.name;
        const std::string path = app.shows.File(name);
        const std::string before = AppFixture::ReadFile(path);
        ASSERT_EQ(gMainApp->OpenDocument(Spec(path), nullptr), 1) << name;
        CObDoc* doc = gMainApp->DocumentAt(gMainApp->DocumentCount() - 1);
        // Until the movie's parameters reached the image unit's record.
        if (show.movieLayer >= 0)
            EXPECT_TRUE(RunUntil([&] { return MovieParamsLoaded(doc, uint32_t(show.movieLayer)); })) << name;
        else
            RunUntil([] { return false; }, 0.3);
        // Checked after the wait and not right after opening. The movie's parameters are written
        // into the model's records while it waits, and that must not count as a change by the
        // user.
        EXPECT_FALSE(doc->IsDirty()) << name;
        EXPECT_EQ(AppFixture::ReadFile(path), before) << name;
    }
    // Quitting asks nothing and leaves every show as it was.
    Dialogs().saveChangesAsked = 0;
    EXPECT_TRUE(gMainApp->CanQuit());
    EXPECT_EQ(Dialogs().saveChangesAsked, 0u);
}
