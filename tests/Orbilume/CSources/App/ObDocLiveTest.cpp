/*
 * Runs the application in-process with fake windows and checks what live input does to an open
 * show: model values, undo entries, scene recall, the input hub, monitor frames and stored
 * preferences. A fixture installs window factories, creates the application, resets the
 * preferences and opens a show, in that order, so the document is built around fakes the test can
 * read. Input enters as handler messages, menu commands or direct calls on the live input objects,
 * and results are read back from the model, the hub or the fakes. Application, hub, keyboard and
 * preferences are shared by the whole process, so a test leaves nothing behind that SetUp or
 * TearDown does not undo.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Lib3/LSources/CoreUI/LStdCtl.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/Mac/UDisplay.h"
#include "Orbilume/CSources/App/CInParamNote.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/DocFormProvider.h"
#include "Orbilume/CSources/App/DocMonitorSource.h"
#include "Orbilume/CSources/App/DocWindows.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/AppInputs.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/CSeqPlayer.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CSceneCtlIn.h"
#include "Orbilume/CSources/Engine/CSceneRecall.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Orbilume/CSources/HttpUI/PanelAppInput.h"
#include "Orbilume/CSources/Midi/MidiInMessage.h"
#include "Orbilume/CSources/MidiUI/MidiAppInput.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscPattern.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Orbilume/CSources/OscUI/COscSettingsDlg.h"
#include "Orbilume/CSources/OscUI/OscAppInput.h"
#include "Orbilume/CSources/Sound/SoundFormat.h"
#include "Orbilume/CSources/SoundUI/SoundAppInput.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxSettingsDlg.h"
#include "Orbilume/CSources/UsbDmxUI/DmxAppInput.h"
#include "Platform/AppKit/Bell.h"
#include "Platform/AppKit/Event.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"
#include "tests/Orbilume/CSources/App/FakeDocWindow.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/HubFeed.h"

namespace {

using apptest::AppFixture;

// The setting dialogs lay out text: fontconfig sees only the pinned fonts.
const bool kObDocLiveFontsPinned = testsupport::PinFontsToDejaVu();
using T = CDocModelTypes;
using P = CAppPrefs;

// A console that only keeps what the document tells it and answers what a test sets.
class FakeConsole : public IConsoleWin {
public:
    // The two buttons are children of the console's own handler, which hangs below the given upper
    // one. `handler` is declared before `play` and `stop`, so it is already constructed when they
    // receive its address.
    explicit FakeConsole(LHandler* upper) : handler(upper), play(&handler), stop(&handler) {}
    LHandler* Handler() override { return &handler; }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void Select() override {}
    CLRect Frame() const override { return CLRect{0, 0, 400, 300}; }
    void SetFrame(const CLRect&) override {}
    void SetTitle(const LString&) override {}
    float Divider(uint32_t) const override { return 0.5f; }
    void SetDivider(uint32_t, float) override {}

    // A button is recognised by the address of the handler that sent the message. kNone for a
    // foreign sender is what lets the document pass such a message on.
    EButton ButtonOf(const LHandler* sender) const override {
        if (sender == &play) return EButton::kPlay;
        if (sender == &stop) return EButton::kStop;
        return EButton::kNone;
    }
    bool HasSceneList() const override { return true; }
    std::vector<uint32_t> SelectedScenes() const override { return scenes; }
    // Calls are appended rather than overwritten, so a test can compare both which rows were
    // selected and in what order, and can see that a rejected input selected nothing.
    void SelectSceneRow(uint32_t index) override { rows.push_back(index); }
    void SelectAndEditScene(int32_t row) override { edited.push_back(row); }
    std::vector<uint32_t> SelectedChannels() const override { return channels; }
    uint32_t CurrentUnitId() const override { return unit; }
    // Both outputs are written even when the answer is false. A unit id of 0 stands for "no
    // parameter selected", so a test switches the parameter off by setting paramUnit to 0.
    bool CurrentParam(uint32_t& id, LString& key) const override {
        id = paramUnit;
        key = LString(paramKey.c_str());
        return paramUnit != 0;
    }

    // This group of fields is the test's side of the fake. `rows` and `edited` are filled by the
    // document's calls; `scenes`, `channels`, `unit` and the two param fields are set by a test
    // and handed back as the current selection.
    LHandler handler;
    LHandler play;
    LHandler stop;
    bool visible = false;
    std::vector<uint32_t> scenes;
    std::vector<uint32_t> rows;
    std::vector<int32_t> edited;  // rows selected with their name field active
    std::vector<uint32_t> channels;
    uint32_t unit = 0;
    uint32_t paramUnit = 0;
    std::string paramKey;
};

// Borrowed pointers in the order of creation. MakeConsole gives the ownership to its caller, so an
// entry is good only while that owner keeps its window; SetUp empties the list before a new
// application opens a show.
std::vector<FakeConsole*> gConsoles;

// Plugged into the window factories. The raw pointer is recorded before the unique_ptr is
// returned, because afterwards the test has no other way to reach the fake behind the interface.
std::unique_ptr<IConsoleWin> MakeConsole(const SDocWindowArgs& args) {
    auto c = std::make_unique<FakeConsole>(args.upper);
    gConsoles.push_back(c.get());
    return c;
}

// Sends the change the way an edited control reports it. The message carries just the address of a
// note on this stack frame, so the edit has to be finished when Dispatch returns; the tests read
// the new value right after.
void Edit(CObDoc* doc, uint32_t unit, const char* key, const char* value) {
    CInParamNote note{unit, LString(key), LString(value)};
    LHandler::Dispatch(LMessage(CInParamNote_Change, &note, doc));
}

// Two lookups in a row: the unit by id in the document's mix, then the input by key in that unit.
// The result can be null, which callers have to check before they use it.
CRecord* Input(CObDoc* doc, uint32_t unit, const char* key) {
    return UDocModel::FindUnitInput(UDocModel::FindUnitById(doc->Model().Mix().Get(), unit), LString(key));
}

std::string Value(CObDoc* doc, uint32_t unit, const char* key) {
    CRecord* input = Input(doc, unit, key);
    return input ? input->GetString(T::kInptValue).CStr() : "<none>";
}

// `n` counts from 0. Off the time line the model's kScnsCurIndex comes out one higher after a
// selection: selecting scene 0 leaves 1 there, selecting scene 1 leaves 2.
CRecord* Scene(CObDoc* doc, uint32_t n) {
    return UDocModel::GetSceneAt(doc->Model().Scenes().Get(), n);
}

// The lookup gives the value's position in the scene, and position 0 is a hit, so the test is for
// "not negative" rather than for "not zero".
bool SceneHolds(CObDoc* doc, uint32_t n, uint32_t unit, const char* key) {
    return UDocModel::FindSceneValue(Scene(doc, n), unit, LString(key)) >= 0;
}

// Changes the stored byte and nothing else. The scene clearing flags count from the next edit, but
// the Art-Net and OSC DMX settings reach the live inputs when their Apply is called.
void SetPref(uint32_t field, uint8_t value) {
    (void)CAppPrefs::Get()->RootRef().SetByte(nullptr, field, value);
}

// The preferences live as long as the process: every test starts from these values.
void ResetPrefs() {
    // These fields are bytes and can share one loop. The resolution and the sACN universe are
    // wider and are written separately below, the universe to 1 rather than 0.
    for (uint32_t f : {P::kPrefSceneClearBypass, P::kPrefSceneClearImage, P::kPrefSceneClearParam,
                       P::kPrefExtControl, P::kPrefOscDmx, P::kPrefOscIn, P::kPrefArtNetIn, P::kPrefArtNetNet,
                       P::kPrefArtNetSubUni, P::kPrefSacnIn, P::kPrefScreenMode})
        SetPref(f, 0);
    // A field added to the preferences and changed by a test has to be reset here or put back by
    // that test; otherwise its value carries over into whichever test runs next.
    CRecordRef prefs = CAppPrefs::Get()->RootRef();
    (void)prefs.SetUInt(nullptr, P::kPrefResolution, 0);
    (void)prefs.SetUInt(nullptr, P::kPrefSacnUniverse, 1);
    // The settings for sending the scene selection are a keyed parameter set inside a sub-record,
    // so they are reached through its slot and written key by key instead of with SetPref.
    CRecordRef snsl(&prefs->Slot(P::kPrefSceneSelSend).record);
    for (const char* key : {"send", "oscport", "oscaddr"})
        CParamSet::SetString(snsl, nullptr, LString(key), LString());
}

// Types one character into the document. The event goes into the shared keyboard object first, and
// the message then points at that object. Handle returns an empty message when the document used
// the key and gives the message back when it did not, which is what `consumed` reports.
void TypeChar(CObDoc* doc, const char* text, bool* consumed) {
    plat::Event e;
    e.type = plat::EventType::kKeyDown;
    // Both texts are the same because no modifier key is held; a handler may look at either one.
    e.characters = e.charactersIgnoringModifiers = text;
    gKeyboard->Fill(e);
    const LMessage out = doc->Handle(LMessage(LKeyboard_Char, gKeyboard, doc));
    *consumed = out.IsEmpty();
}

// One open show with one fake console and a stopped player. Tests for the application's inputs and
// for the setting dialogs build on this state.
class ObDocLiveTest : public ::testing::Test {
protected:
    // The factories have to be in place before the show is opened, since opening it is what
    // creates the console. The preferences are reset after Create, so that values left by an
    // earlier test do not affect the document.
    void SetUp() override {
        gConsoles.clear();
        SDocWindowFactories f;
        f.console = &MakeConsole;
        SetDocWindowFactories(&f);
        app.Create();
        ResetPrefs();
        gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.ShowPath().c_str())});
        // A failed ASSERT leaves SetUp at once and gtest then skips the test body, so
        // DocumentAt(0) and gConsoles[0] below are reached only when they exist.
        ASSERT_EQ(gMainApp->DocumentCount(), 1u);
        doc = gMainApp->DocumentAt(0);
        ASSERT_EQ(gConsoles.size(), 1u);
        console = gConsoles[0];
        // Start-up on the time line played from the first scene: stopped, so that no scene comes.
        doc->Player().Stop();
        // Opening the show may already have selected rows. Emptying the record here lets a test
        // compare `rows` with exactly the selections it caused itself.
        console->rows.clear();
    }
    // The reverse of SetUp: the application goes first, while the factories are still installed,
    // and the default windows come back afterwards.
    void TearDown() override {
        app.Delete();
        SetDocWindowFactories(nullptr);
    }
    // The scene-control assignment's controller (2 "osc").
    void SetController(int n) { UCtlAttr::SetCtlr(doc->Model().SceneControl(), n); }
    // Feeds a message into the hub as if it had arrived over the network. The address is compiled
    // as a pattern, so a test can pass wildcards too. The run loop is then given five short turns,
    // because the recall is queued and `rows` would still be empty directly after NotifyOsc.
    void Osc(const char* address, const std::vector<OscArg>& args) {
        OscPattern pattern;
        pattern.Compile(address);
        CCtlInHub::Global()->NotifyOsc(pattern, args.data(), static_cast<uint32_t>(args.size()));
        // The choice is recalled from the run loop.
        for (int i = 0; i < 5; ++i)
            plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
    }

    // `doc` and `console` are borrowed from the application created here and must not be used
    // after app.Delete().
    AppFixture app;
    CObDoc* doc = nullptr;
    FakeConsole* console = nullptr;
};

// Amount goes 0.25, 0.3, 0.4 in one entry, then the blend goes from 0.75 to 0.5 in a second one.
// The first undo touches the blend alone; the second takes Amount straight back to 0.25 without
// stopping at 0.3.
TEST_F(ObDocLiveTest, EditsOfOneInputMergeIntoOneUndoEntryAnotherInputStartsANewOne) {
    ASSERT_FALSE(doc->Undo().CanUndo());
    Edit(doc, 2, "Amount", "0.3");
    Edit(doc, 2, "Amount", "0.4");
    EXPECT_EQ(Value(doc, 2, "Amount"), "0.4");
    Edit(doc, 1, "_oblayer_Blend", "0.5");
    ASSERT_TRUE(doc->Undo().Perform(0));
    EXPECT_EQ(Value(doc, 1, "_oblayer_Blend"), "0.75");
    EXPECT_EQ(Value(doc, 2, "Amount"), "0.4");
    ASSERT_TRUE(doc->Undo().Perform(0));
    EXPECT_EQ(Value(doc, 2, "Amount"), "0.25");
    EXPECT_FALSE(doc->Undo().CanUndo()) << "the two edits of Amount were two entries";
    // A missing unit or input changes nothing and passes on.
    CInParamNote note{99, LString("Amount"), LString("1")};
    // A returned message that is not empty means the document did not take it, so another handler
    // could still get it.
    EXPECT_FALSE(doc->Handle(LMessage(CInParamNote_Change, &note, doc)).IsEmpty());
    EXPECT_FALSE(doc->Undo().CanUndo());
}

TEST_F(ObDocLiveTest, AnInputThatGoesStraightToTheEngineLeavesTheModelAlone) {
    CRecord* input = Input(doc, 2, "Amount");
    ASSERT_NE(input, nullptr);
    // The flag is written straight into the slot, so marking the input as direct does not itself
    // create an undo entry that would spoil the check below.
    input->Slot(T::kInptDirect).u8 = 1;
    Edit(doc, 2, "Amount", "0.9");
    EXPECT_EQ(Value(doc, 2, "Amount"), "0.25");
    EXPECT_FALSE(doc->Undo().CanUndo());
}

// The edits alternate between the two shows, and unit id and key are the same in both. If merging
// looked at those two alone, an edit in one show could join the entry of the other, and undoing
// there would bring back the wrong value.
TEST_F(ObDocLiveTest, TwoShowsWithTheSameUnitIdKeepTheirOwnUndo) {
    // A byte-for-byte copy of the first show, which guarantees equal unit ids and equal starting
    // values.
    app.shows.Write("other.obm", AppFixture::ReadFile(app.ShowPath()));
    ASSERT_EQ(
        gMainApp->OpenDocument(CMacFileU::LFsSpecFromPath(app.shows.File("other.obm").c_str()), nullptr), 1);
    CObDoc* other = gMainApp->DocumentAt(1);
    ASSERT_NE(other, doc);
    Edit(doc, 2, "Amount", "0.3");
    Edit(other, 2, "Amount", "0.6");
    Edit(doc, 2, "Amount", "0.35");
    ASSERT_TRUE(other->Undo().Perform(0));
    EXPECT_EQ(Value(other, 2, "Amount"), "0.25");
    EXPECT_FALSE(other->Undo().CanUndo());
    EXPECT_EQ(Value(doc, 2, "Amount"), "0.35");
    // Undoes until nothing is left, because the number of entries is not the point here: the other
    // show's edit came in between, and only the starting value reached at the end matters.
    while (doc->Undo().Perform(0)) {
    }
    EXPECT_EQ(Value(doc, 2, "Amount"), "0.25");
}

// Which stored scene values an edit removes: bypass by 'scbp', image parameters by 'scli', others
// by 'sclp'; each flag on alone, and all off.
TEST_F(ObDocLiveTest, SceneClearRuleRemovesExactlyTheFlaggedValuesInTheSameUndoEntry) {
    // Makes sure that unit 2 has a bypass input, so the first row of the table below has something
    // to edit.
    ASSERT_NE(UDocUnits::FindOrAddUnitInput(UDocModel::FindUnitById(doc->Model().Mix().Get(), 2), nullptr,
                                            LString("_obunit_Bypass"), LString("0")),
              nullptr);
    // One kind of input with the preference flag that governs it. The two values are alternatives,
    // so that a round can choose one that differs from what the previous round left behind.
    struct Param {
        uint32_t unit;
        const char* key;
        const char* values[2];
        uint32_t flag;
    };
    const Param params[] = {{2, "_obunit_Bypass", {"1", "0"}, P::kPrefSceneClearBypass},
                            {3, "_protocolInput_Image", {"", ""}, P::kPrefSceneClearImage},
                            {2, "Amount", {"0.6", "0.7"}, P::kPrefSceneClearParam}};
    // The 0 matches no row's flag and so stands for "all off". Four settings times three inputs
    // make twelve rounds, and in three of them the edited input's own flag is on and its scene
    // values have to go.
    const uint32_t flags[] = {0, P::kPrefSceneClearBypass, P::kPrefSceneClearImage, P::kPrefSceneClearParam};
    for (uint32_t flag : flags) {
        for (const Param& p : params) {
            SCOPED_TRACE(std::string(p.key) + " flag " + std::to_string(flag));
            for (uint32_t f : {P::kPrefSceneClearBypass, P::kPrefSceneClearImage, P::kPrefSceneClearParam})
                SetPref(f, f == flag ? 1 : 0);
            // Both scenes get a value for all three inputs again in each round, since an earlier
            // round may have removed some. A value missing after the edit was therefore removed by
            // that edit.
            for (uint32_t s = 0; s < 2; ++s)
                for (const Param& q : params)
                    UDocScenes::SetSceneValue(Scene(doc, s), nullptr, q.unit, LString(q.key), LString("7"),
                                              false);
            // Clears the undo list after the preparation, so that what can be undone later comes
            // from the one edit under test.
            doc->Undo().Clear();
            const std::string before = Value(doc, p.unit, p.key);
            // Takes the alternative that is not current. With Amount at 0.25 this picks 0.6, the
            // next round picks 0.7, and the one after that 0.6 again.
            const char* value = before == p.values[0] ? p.values[1] : p.values[0];
            const bool removed = p.flag == flag;
            Edit(doc, p.unit, p.key, value);
            EXPECT_EQ(Value(doc, p.unit, p.key), value);
            // Looks at the other inputs too, so a rule that removes too much is noticed. Comparing
            // addresses works because `p` and `q` both refer to elements of the same array.
            for (const Param& q : params)
                for (uint32_t s = 0; s < 2; ++s)
                    EXPECT_EQ(SceneHolds(doc, s, q.unit, q.key), !(&q == &p && removed))
                        << q.key << " in scene " << s;
            // When the input keeps its value and no scene value is removed, there is nothing to
            // record, so no undo entry may appear and the checks on undoing do not apply.
            if (before == value && !removed) {
                EXPECT_FALSE(doc->Undo().CanUndo());
                continue;
            }
            // One undo has to bring back both the input's value and the values taken out of the
            // two scenes; a second entry would mean the removal can be undone separately.
            ASSERT_TRUE(doc->Undo().Perform(0));
            EXPECT_EQ(Value(doc, p.unit, p.key), before);
            for (uint32_t s = 0; s < 2; ++s) EXPECT_TRUE(SceneHolds(doc, s, p.unit, p.key));
            EXPECT_FALSE(doc->Undo().CanUndo()) << "the removal was a separate entry";
        }
    }
}

TEST_F(ObDocLiveTest, ConsoleTransportButtonsPlayAndStopOthersPassOn) {
    EXPECT_TRUE(doc->Handle(LMessage(LStdCtl_Selected, &console->play, doc)).IsEmpty());
    EXPECT_TRUE(doc->Player().IsPlaying());
    EXPECT_TRUE(doc->Handle(LMessage(LStdCtl_Selected, &console->stop, doc)).IsEmpty());
    EXPECT_FALSE(doc->Player().IsPlaying());
    // A handler that is neither of the console's buttons: ButtonOf answers kNone, and the document
    // has to return the message.
    LHandler other;
    EXPECT_FALSE(doc->Handle(LMessage(LStdCtl_Selected, &other, doc)).IsEmpty());
}

// Runs first with the time line off, where a key recalls a scene, and then with it on, where the
// same key moves the player. The stored key "A" is typed as "a" and the stored "b" as "B", so case
// is ignored in both directions.
TEST_F(ObDocLiveTest, SceneKeysTriggerTheirSceneCaseInsensitivelyOthersPassOn) {
    CRecordRef scns = doc->Model().Scenes();
    (void)scns.SetByte(nullptr, T::kScnsTimeLine, 0);
    doc->Player().Stop();
    CRecord* open = Scene(doc, 0);
    (void)CRecordRef(&open).SetString(nullptr, T::kScneKey, LString("A"));
    bool consumed = false;
    TypeChar(doc, "a", &consumed);
    EXPECT_TRUE(consumed);
    // One past the scene's index: key "a" belongs to scene 0 and leaves 1. The row told to the
    // console still counts from 0.
    EXPECT_EQ(scns->GetUInt(T::kScnsCurIndex), 1u);
    EXPECT_EQ(console->rows, (std::vector<uint32_t>{0}));
    EXPECT_EQ(scns->GetInt(T::kScnsGoTo), -1);
    TypeChar(doc, "B", &consumed);  // the fixture's "b"
    EXPECT_TRUE(consumed);
    EXPECT_EQ(scns->GetUInt(T::kScnsCurIndex), 2u);
    // Space, a letter without a scene and the delete character. Each has to come back unconsumed,
    // and the row list below shows that none of them selected a scene on the way.
    for (const char* other : {" ", "z", "\x7f"}) {
        TypeChar(doc, other, &consumed);
        EXPECT_FALSE(consumed) << int(other[0]);
    }
    EXPECT_EQ(console->rows, (std::vector<uint32_t>{0, 1}));
    // On the time line a key locates the player there and plays.
    (void)scns.SetByte(nullptr, T::kScnsTimeLine, 1);
    TypeChar(doc, "b", &consumed);
    EXPECT_TRUE(consumed);
    EXPECT_TRUE(doc->Player().IsPlaying());
    // The same key left 2 here while the time line was off. With it on, the player is placed at
    // scene 1 and the index ends up as 1.
    EXPECT_EQ(scns->GetUInt(T::kScnsCurIndex), 1u);
}

// Sends each row once with controller 2 and once with controller 1. With controller 1 even the
// valid messages must select nothing, which proves that the assignment decides and not the address
// alone.
TEST_F(ObDocLiveTest, OscSceneSelectsByIndexOrNameOnlyWithTheOscController) {
    CRecord* open = Scene(doc, 0);
    (void)CRecordRef(&open).SetString(nullptr, T::kScneName, LString("Caf\xC3\xA9"));  // precomposed
    // `selected` is the row the console is expected to be told, or -1 when the message must have
    // no effect.
    struct Row {
        const char* what;
        const char* address;
        std::vector<OscArg> args;
        int32_t selected;
    };
    // The show has two scenes, so index 1 is the last valid one and 2 is already past the end. The
    // accented name is stored as a single character and sent as "e" plus a combining accent; both
    // spellings have to match. The broken text stops after the first byte of a two-byte character
    // and must match nothing.
    const std::vector<Row> rows = {
        {"integer", "/scene", {OscArg::Int(1)}, 1},
        {"float", "/scene", {OscArg::Float(1.0f)}, 1},
        {"text index", "/scene", {OscArg::Text("1")}, 1},
        {"decomposed name", "/scene", {OscArg::Text("Cafe\xCC\x81")}, 0},
        {"name", "/scene", {OscArg::Text("Bright")}, 1},
        {"pattern", "/sc?ne", {OscArg::Int(0)}, 0},
        {"no argument", "/scene", {}, -1},
        {"negative", "/scene", {OscArg::Int(-1)}, -1},
        {"past the list", "/scene", {OscArg::Int(2)}, -1},
        {"unknown name", "/scene", {OscArg::Text("Nothing")}, -1},
        {"broken UTF-8", "/scene", {OscArg::Text("Caf\xC3")}, -1},
        {"other address", "/scenes", {OscArg::Int(1)}, -1},
    };
    for (int controller : {2, 1}) {
        SetController(controller);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + " controller " + std::to_string(controller));
            console->rows.clear();
            Osc(r.address, r.args);
            if (controller == 2 && r.selected >= 0)
                EXPECT_EQ(console->rows, (std::vector<uint32_t>{uint32_t(r.selected)}));
            else
                EXPECT_TRUE(console->rows.empty());
        }
    }
}

// Scene 1 is already called "Bright", and scene 0 gets the same name here. The message has to
// select row 1, so a search that stopped at the first match would fail.
TEST_F(ObDocLiveTest, TheLastSceneOfAnEqualNameIsSelected) {
    SetController(2);
    CRecord* open = Scene(doc, 0);
    (void)CRecordRef(&open).SetString(nullptr, T::kScneName, LString("Bright"));
    Osc("/scene", {OscArg::Text("Bright")});
    EXPECT_EQ(console->rows, (std::vector<uint32_t>{1}));
}

// Follows three selections. The first fills an empty scene from the mix, the second shows that
// filling does not overwrite, and the third, on the time line, shows that the console is still
// told the row while the model's current index stays where it was.
TEST_F(ObDocLiveTest, RecallAddsMissingValuesAndSetsThePlayersSceneOnlyOffTheTimeLine) {
    CRecordRef scns = doc->Model().Scenes();
    (void)scns.SetByte(nullptr, T::kScnsTimeLine, 0);
    doc->Player().Stop();
    doc->SelectScene(0);
    // "Open" held nothing: now every input of the mix has a value in it.
    EXPECT_TRUE(SceneHolds(doc, 0, 2, "Amount"));
    EXPECT_TRUE(SceneHolds(doc, 0, 1, "_oblayer_Blend"));
    EXPECT_EQ(scns->GetUInt(T::kScnsCurIndex), 1u);
    // Values the scene has are kept.
    doc->SelectScene(1);
    CRecord* bright = Scene(doc, 1);
    const int32_t at = UDocModel::FindSceneValue(bright, 2, LString("Amount"));
    ASSERT_GE(at, 0);
    // The mix started with 0.25 for this input, so 0.5 shows that the scene's own value survived
    // the recall.
    EXPECT_STREQ(bright->GetElement(T::kScneValues, uint32_t(at))->GetString(T::kPrmtValue).CStr(), "0.5");
    EXPECT_EQ(scns->GetUInt(T::kScnsCurIndex), 2u);
    (void)scns.SetByte(nullptr, T::kScnsTimeLine, 1);
    doc->SelectScene(0);
    // Still 2 from the previous selection; off the time line selecting scene 0 would have left 1.
    EXPECT_EQ(scns->GetUInt(T::kScnsCurIndex), 2u);
    EXPECT_EQ(console->rows, (std::vector<uint32_t>{0, 1, 0}));
}

// A scene control's fade controller moved after its trigger moves the show's running recall: the
// document hears the override through the scene list.
TEST_F(ObDocLiveTest, SceneControlFadeControllerMovesTheRunningRecall) {
    // The assignment is a keyed parameter set. Setup reads it from the record, so the keys are
    // written first and Setup is called afterwards.
    CRecord* snct = doc->Model().SceneControl().Get();
    ASSERT_NE(snct, nullptr);
    // The first element fixes the pair type for the list, which lets the others be written as
    // plain braces.
    for (const auto& [key, value] :
         {std::pair{"ctlr", "mcc"}, {"usage", "fade"}, {"midich", "1"}, {"midicc", "20"}})
        CParamSet::SetString(CRecordRef(&snct), nullptr, LString(key), LString(value));
    doc->SceneControlInput().Setup(snct);
    // Status 0xB1 is a control change with channel number 1 in its low four bits, the number also
    // stored under "midich". Controller 20 at value 40 both triggers the recall and gives its
    // first position.
    CCtlInHub& hub = *CCtlInHub::Global();
    testsupport::Midi(hub, 0xB1, 20, 40);  // channel 1: scene 0, rising
    doc->SceneControlInput().Step();
    doc->Recall().Step();
    // The position is the controller value over its largest value, 127: 40 gives about 0.315, and
    // 100 below gives about 0.787. The control input is stepped before the recall, so that the
    // recall sees the new position in the same round.
    EXPECT_NEAR(doc->Recall().Progress(), 40 / 127.0f, 1e-4);
    testsupport::Midi(hub, 0xB1, 20, 100);  // the same control again: the fade moves
    doc->SceneControlInput().Step();
    doc->Recall().Step();
    EXPECT_NEAR(doc->Recall().Progress(), 100 / 127.0f, 1e-4);
}

// What "cSaveParam" stores, by the console's selection: layers, else the unit, else one input.
TEST_F(ObDocLiveTest, SaveParamStoresLayersUnitOrOneInputIntoTheSelectedScenes) {
    // One console selection with what is expected of it: whether the command is enabled, and which
    // unit and key pairs end up in the scene.
    struct Row {
        const char* what;
        std::vector<uint32_t> channels;
        uint32_t unit;
        uint32_t paramUnit;
        const char* paramKey;
        bool enabled;
        std::vector<std::pair<uint32_t, const char*>> stored;
    };
    // Several selections are set at once to show which one wins. With layer 0, unit 2 and a
    // parameter of unit 3 all selected, the layer decides and stores its own two inputs and those
    // of unit 2. A unit that does not exist, 77, gives way to the parameter. A layer index past
    // the list still enables the command but stores nothing.
    const std::vector<Row> rows = {
        {"layer", {0}, 2, 3, "Mode", true, {{1, "_oblayer_Blend"}, {1, "_oblayer_MixFunc"}, {2, "Amount"}}},
        {"layer past the list", {5}, 0, 0, "", true, {}},
        {"unit", {}, 2, 3, "Mode", true, {{2, "Amount"}}},
        {"missing unit, parameter", {}, 77, 3, "Mode", true, {{3, "Mode"}}},
        {"parameter", {}, 0, 1, "_oblayer_Blend", true, {{1, "_oblayer_Blend"}}},
        {"missing input", {}, 0, 1, "Nope", false, {}},
        {"nothing", {}, 0, 0, "", false, {}},
    };
    // All the inputs that are looked for after a save. Each one is checked as present or absent,
    // so storing too much fails as surely as storing too little.
    const std::pair<uint32_t, const char*> all[] = {
        {1, "_oblayer_Blend"}, {1, "_oblayer_MixFunc"}, {2, "Amount"}, {3, "Mode"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Empties the target scene by deleting its first value until none is left, since the
        // previous row may have stored some.
        CRecord* open = Scene(doc, 0);
        while (open->ArrayCount(T::kScneValues)) CRecordRef(&open).DeleteElement(nullptr, T::kScneValues, 0);
        console->channels = r.channels;
        console->unit = r.unit;
        console->paramUnit = r.paramUnit;
        console->paramKey = r.paramKey;
        console->scenes = {0};
        // The menu's answer and the command's effect are checked from the same selection, because
        // both depend on the same order of choices.
        EXPECT_EQ(doc->CanSaveParam(), r.enabled);
        doc->Undo().Clear();
        AppFixture::Command(doc, "cSaveParam");
        for (const auto& [unit, key] : all) {
            bool want = false;
            // The keys are plain character pointers, so one side is turned into a string to
            // compare the text and not the address.
            for (const auto& s : r.stored) want = want || (s.first == unit && std::string(s.second) == key);
            EXPECT_EQ(SceneHolds(doc, 0, unit, key), want) << unit << " " << key;
        }
        // However many values were stored, one undo has to take them all out again and leave
        // nothing more to undo.
        if (!r.stored.empty()) {
            ASSERT_TRUE(doc->Undo().Perform(0));
            EXPECT_EQ(Scene(doc, 0)->ArrayCount(T::kScneValues), 0u);
            EXPECT_FALSE(doc->Undo().CanUndo());
        }
    }
}

// The player's time decides the place in the list: at 3.0 the new scene lands at index 1, between
// the two scenes of the show. The console is told to open the name field of that same row, and one
// undo removes the scene.
TEST_F(ObDocLiveTest, NewSceneHoldsTheCurrentValuesAtThePlayersTime) {
    CRecordRef scns = doc->Model().Scenes();
    // Sets the time directly in the model, without moving the player.
    scns->Slot(T::kScnsCurTime).f32 = 3.0f;
    AppFixture::Command(doc, "cNewScene");
    ASSERT_EQ(UDocModel::GetSceneCount(scns.Get()), 3u);
    EXPECT_FLOAT_EQ(Scene(doc, 1)->GetFloat(T::kScneTime), 3.0f);
    EXPECT_TRUE(SceneHolds(doc, 1, 2, "Amount"));
    EXPECT_EQ(console->edited, (std::vector<int32_t>{1}));
    ASSERT_TRUE(doc->Undo().Perform(0));
    EXPECT_EQ(UDocModel::GetSceneCount(scns.Get()), 2u);
}

// The application's DMX input callbacks, through the merge into the hub.
class AppInputsTest : public ObDocLiveTest {
protected:
    // Slots count from 0 here, so a full universe runs from Slot(0) to Slot(511).
    uint8_t Slot(uint32_t n) { return CCtlInHub::Global()->DmxValue(n); }
    // The live inputs hand their values to the merge, and the hub sees them when the merge
    // delivers. Without this call Slot would still show the previous state.
    void Deliver() { gMainApp->Inputs().Dmx().Merge().Deliver(); }
    // The sender's address given to the live input together with a packet. The packets are passed
    // by direct call, so no socket has to be open.
    CNetAddress from = CNetAddress::IPv4(0x7F000001, 6454);
};

TEST_F(AppInputsTest, ArtNetOffersOnlyPacketsOfTheConfiguredPortAddress) {
    // Net 1 and the combined sub-net and universe byte 0x23 make the port address 1 * 256 + 0x23 =
    // 0x123. The rows also try a missing net (0x23), the neighbouring universe (0x124) and another
    // net (0x223), and those three must be ignored.
    SetPref(P::kPrefArtNetNet, 1);
    SetPref(P::kPrefArtNetSubUni, 0x23);
    gMainApp->Inputs().Dmx().Apply();  // the port address reaches the live path when applied
    struct Row {
        uint32_t universe;
        uint8_t value;
        bool taken;
    };
    const Row rows[] = {{0x123, 10, true},
                        {0x23, 20, false},
                        {0x124, 30, false},
                        {0x023 | 0x200, 40, false},
                        {0x123, 50, true}};
    // The value the hub should hold. It moves on only with an accepted packet, so after a refused
    // one the test expects the earlier value and not zero: 10, 10, 10, 10, 50.
    uint8_t want = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.universe);
        uint8_t slots[512] = {};
        // First and last slot carry the same value, which shows that the whole universe arrives
        // and not just its start.
        slots[0] = r.value;
        slots[511] = r.value;
        uint8_t packet[dmxpkt::kArtDmxSize];
        const uint32_t n = dmxpkt::BuildArtDmx(packet, r.universe, slots);
        gMainApp->Inputs().Dmx().Live().OnArtNet(from, n, packet);
        Deliver();
        if (r.taken) want = r.value;
        EXPECT_EQ(Slot(0), want);
        EXPECT_EQ(Slot(511), want);
    }
    // Length 0 offers no slot; a packet cut short offers nothing.
    uint8_t slots[512] = {};
    slots[0] = 99;
    uint8_t packet[dmxpkt::kArtDmxSize];
    const uint32_t n = dmxpkt::BuildArtDmx(packet, 0x123, slots);
    // One byte less than the built packet, so the data is shorter than its length field says, and
    // the value 99 must not reach the hub.
    gMainApp->Inputs().Dmx().Live().OnArtNet(from, n - 1, packet);
    // Bytes 16 and 17 are the length field of an ArtDmx packet. With both at 0 the header alone is
    // a complete packet, but it has no slot to offer, so slot 0 keeps its 50.
    packet[16] = packet[17] = 0;
    gMainApp->Inputs().Dmx().Live().OnArtNet(from, dmxpkt::kArtDmxHeader, packet);
    Deliver();
    EXPECT_EQ(Slot(0), want);
}

TEST_F(AppInputsTest, OscDmxBlobOffersAtMost512SlotsOnlyWhenSwitchedOn) {
    // The first byte differs from the rest on purpose. Slot 0 reading 7 shows that the blob's
    // first byte is skipped and the slots start at the second; slot 511 is then blob[512], and the
    // bytes after it are left out.
    std::vector<uint8_t> blob(600, 7);
    blob[0] = 0;
    const OscArg arg = OscArg::Blob(blob.data(), static_cast<uint32_t>(blob.size()));
    OscPattern pattern;
    pattern.Compile("/dmx");
    // A binding on "/dmx" hears it whether or not the application takes it as DMX.
    struct Heard {
        // Counts the "/dmx" messages a hub listener gets. The count rises whether or not the blob
        // is used as DMX, which keeps the two effects apart.
        int count = 0;
        static void Proc(void* self, OscPattern& p, const OscArg*, uint32_t) {
            if (p.IsMatch("/dmx")) ++static_cast<Heard*>(self)->count;
        }
    } heard;
    ASSERT_TRUE(CCtlInHub::Global()->AddOscListener(&Heard::Proc, &heard));
    gMainApp->Inputs().Osc().Input().NotifyOsc(pattern, &arg, 1);
    Deliver();
    EXPECT_EQ(Slot(0), 0);
    EXPECT_EQ(heard.count, 1);
    SetPref(P::kPrefOscDmx, 1);
    gMainApp->Inputs().Osc().Apply();  // the setting reaches the live path when applied
    gMainApp->Inputs().Osc().Input().NotifyOsc(pattern, &arg, 1);
    // A message without arguments offers no slots, so the values of the blob before it stay, yet
    // the listener still hears it. That gives the third count: one before the setting was on and
    // two after.
    gMainApp->Inputs().Osc().Input().NotifyOsc(pattern, nullptr, 0);
    Deliver();
    EXPECT_EQ(Slot(0), 7);
    EXPECT_EQ(Slot(511), 7);
    EXPECT_EQ(gMainApp->Inputs().Dmx().Merge().Current().kind, uint32_t(DmxInSource::kOsc));
    EXPECT_EQ(heard.count, 3);
    // The listener's data lives on this stack frame, so it has to be taken out of the hub before
    // the test returns.
    EXPECT_TRUE(CCtlInHub::Global()->RemoveOscListener(&Heard::Proc, &heard));
}

TEST_F(AppInputsTest, SAcnOffersTheValuesAfterTheStartCodeAtThePacketsPriority) {
    const uint8_t cid[16] = {1, 2, 3};
    // Just the start code and no slot after it. Neither this packet nor the empty one may claim
    // the merge, so its current source stays kNone even after Deliver.
    const uint8_t only[1] = {0};
    SAcnPacket p;
    p.from = from;
    p.cid = cid;
    p.priority = 150;
    p.values = only;
    p.count = 1;
    gMainApp->Inputs().Dmx().Live().OnSAcn(p);
    p.count = 0;
    gMainApp->Inputs().Dmx().Live().OnSAcn(p);
    Deliver();
    EXPECT_EQ(gMainApp->Inputs().Dmx().Merge().Current().kind, uint32_t(DmxInSource::kNone));
    // A start code of 0 followed by two slots: 11 arrives as slot 0 and 12 as slot 1, so the
    // values shift down by one.
    const uint8_t values[3] = {0, 11, 12};
    p.values = values;
    p.count = 3;
    gMainApp->Inputs().Dmx().Live().OnSAcn(p);
    Deliver();
    EXPECT_EQ(Slot(0), 11);
    EXPECT_EQ(Slot(1), 12);
    EXPECT_EQ(gMainApp->Inputs().Dmx().Merge().Current().priority, 150u);
    EXPECT_EQ(gMainApp->Inputs().Dmx().Merge().Current().cid[2], 3);
    // The sender's end of stream frees the merge at once.
    p.terminated = true;
    p.values = nullptr;
    p.count = 0;
    gMainApp->Inputs().Dmx().Live().OnSAcn(p);
    // Read without calling Deliver first: ending the stream releases the source in OnSAcn itself.
    EXPECT_EQ(gMainApp->Inputs().Dmx().Merge().Current().kind, uint32_t(DmxInSource::kNone));
}

// A monitor that keeps what it is told, windowed or full screen as made.
class FakeMonitor : public apptest::FakeDocWindow<IMonitorWin> {
public:
    // Windowed or full, the fake starts as 320 by 240 at (100, 100); rectangles are given as left,
    // top, right, bottom. The frames the tests expect are worked out from this one.
    FakeMonitor(LHandler* upper, bool full) : FakeDocWindow(upper, CLRect{100, 100, 420, 340}), full(full) {}
    bool IsFullScreen() const override { return full; }
    void SetFixedSize(bool) override {}
    void ContentSize(uint32_t& w, uint32_t& h) const override { w = h = 0; }
    void SetContentSize(uint32_t, uint32_t) override {}

    // Set at construction and not changed afterwards, so a monitor that reads as full screen after
    // a command is a newly made window and not the earlier one altered.
    bool full;
};

std::unique_ptr<IMonitorWin> MakeMonitor(const SDocWindowArgs& args) {
    return std::make_unique<FakeMonitor>(args.upper, args.fullScreen);
}

TEST_F(AppInputsTest, MidiMessagesReachTheHub) {
    MidiInMessage cc;
    // The low four bits of the status are the channel, counted from 0: 0xB2 is a control change on
    // channel 2, and 0x90 below is a note on channel 0.
    cc.status = 0xB2;
    cc.data1 = 7;
    cc.data2 = 100;
    gMainApp->Inputs().Midi().Live().OnMessage(cc);
    EXPECT_EQ(CCtlInHub::Global()->MidiCc(2, 7), 100);
    MidiInMessage note;
    note.status = 0x90;
    note.data1 = 60;
    note.data2 = 64;
    // Goes in through the static callback, with the live input passed as its context pointer, so
    // that both ways into the live input are covered.
    MidiLiveInput::Proc(&gMainApp->Inputs().Midi().Live(), &note);
    // The hub keeps the velocity with the top bit set: 0x80 | 64 is 192.
    EXPECT_EQ(CCtlInHub::Global()->MidiNote(0, 60), 0x80 | 64);
    EXPECT_EQ(CCtlInHub::Global()->MidiLastNote(0), 60);
}

// The sound input's blocks into the hub's sample ring.
class SoundFramesTest : public AppInputsTest {
protected:
    // The indices keep counting and wrap at 65536, and the cast makes the difference right across
    // the wrap: with a write index of 3 and a read index of 65530 it gives 9.
    uint32_t Held() {
        CtlInSoundRing& r = Ring();
        return static_cast<uint16_t>(r.writeIndex - r.readIndex);
    }
    // The pair `back` places before the newest (0: the newest).
    std::pair<int, int> Pair(uint32_t back) {
        CtlInSoundRing& r = Ring();
        // writeIndex names the next free place, so the newest pair is one before it. The mask
        // folds the running index into the ring.
        const int16_t* f = r.frames[static_cast<uint16_t>(r.writeIndex - 1 - back) & CtlInSoundRing::kMask];
        return {f[0], f[1]};
    }
    CtlInSoundRing& Ring() { return gMainApp->Inputs().Sound().Samples().Ring(); }
    // Stereo signed 16-bit little-endian frames: left = first + i, right = -(first + i).
    static std::vector<uint8_t> Stereo(int first, uint32_t n) {
        // Builds four bytes per frame. For first = -5 the first frame is left -5, right 5; -5 is
        // 0xFFFB and is stored as FB, FF.
        std::vector<uint8_t> b;
        for (uint32_t i = 0; i < n; ++i)
            for (int v : {first + int(i), -(first + int(i))}) {
                b.push_back(uint8_t(v & 0xFF));
                b.push_back(uint8_t((v >> 8) & 0xFF));
            }
        return b;
    }
};

TEST_F(SoundFramesTest, KeepsTheLastFramesAsPairsAndDropsTheOldest) {
    // The left values run from 1000 to 1299. Being all different, they show exactly which frames
    // were kept.
    const std::vector<uint8_t> block = Stereo(1000, 300);
    // No format yet, then a format of frame size 0: ignored.
    gMainApp->Inputs().Sound().Live().OnFrames(block.data(), uint32_t(block.size()));
    SoundFormat none;
    none.channels = 0;
    gMainApp->Inputs().Sound().Live().SetFormat(none);
    gMainApp->Inputs().Sound().Live().OnFrames(block.data(), uint32_t(block.size()));
    EXPECT_EQ(Held(), 0u);
    // Besides holding no pairs, the ring must not announce new samples for a block that was
    // ignored.
    EXPECT_EQ(Ring().newSamples, 0);

    SoundFormat stereo;
    stereo.rate = 48000;
    stereo.channels = 2;
    gMainApp->Inputs().Sound().Live().SetFormat(stereo);
    // 300 frames: the last 256.
    gMainApp->Inputs().Sound().Live().OnFrames(block.data(), uint32_t(block.size()));
    EXPECT_EQ(Held(), 256u);
    EXPECT_EQ(Ring().newSamples, 1);
    // Of the 300 frames the last 256 remain: the newest is 1299 and the oldest 1299 - 255 = 1044.
    EXPECT_EQ(Pair(0), std::make_pair(1299, -1299));
    EXPECT_EQ(Pair(255), std::make_pair(1044, -1044));
    // Put back by hand, so that the next block has to set it again for the later check to pass.
    Ring().newSamples = 0;

    // Ten more and a cut-off half frame: the ten oldest pairs make room.
    std::vector<uint8_t> more = Stereo(-5, 10);
    // Two bytes are half of a four-byte stereo frame. They have to be dropped, leaving the ten
    // whole frames with left values -5 to 4.
    more.insert(more.end(), {0x11, 0x22});
    gMainApp->Inputs().Sound().Live().OnFrames(more.data(), uint32_t(more.size()));
    EXPECT_EQ(Held(), 256u);
    EXPECT_EQ(Ring().newSamples, 1);
    EXPECT_EQ(Pair(0), std::make_pair(4, -4));
    EXPECT_EQ(Pair(10), std::make_pair(1299, -1299));
    // Ten new pairs leave room for 246 old ones, so the oldest is now 1299 - 245 = 1054, and 1299
    // itself sits ten places behind the newest.
    EXPECT_EQ(Pair(255), std::make_pair(1054, -1054));

    // The hub analyses what arrived.
    float bands[CCtlInHub::kBands];
    // Asking for the spectrum takes up the samples that arrived, which the cleared flag below
    // confirms.
    CCtlInHub::Global()->Spectrum(bands);
    EXPECT_EQ(Ring().newSamples, 0);
}

TEST_F(SoundFramesTest, MonoUnsignedEightBitGivesBothSidesTheOneChannel) {
    SoundFormat mono;
    mono.channels = 1;
    mono.bits = 8;
    mono.isSigned = 0;
    gMainApp->Inputs().Sound().Live().SetFormat(mono);
    const uint8_t bytes[] = {0x80, 0xFF, 0x00};
    gMainApp->Inputs().Sound().Live().OnFrames(bytes, 3);
    EXPECT_EQ(Held(), 3u);
    // An unsigned byte b becomes b * 257 - 32896, spreading 8 bits over 16. The middle value 0x80
    // gives 0, that is silence, and 0xFF gives 65535 - 32896 = 32639.
    EXPECT_EQ(Pair(2), std::make_pair(0x80 * 257 - 32896, 0x80 * 257 - 32896));
    EXPECT_EQ(Pair(1), std::make_pair(32639, 32639));
    // For 0 the formula gives -32896, which does not fit into 16 bits, so the result stops at
    // -32768 instead of wrapping to a positive value.
    EXPECT_EQ(Pair(0), std::make_pair(-32768, -32768));
}

// Two documents on the fixture's two headless screens (1440 x 900 main, 1280 x 1024 to its right).
class ScreenModesTest : public ::testing::Test {
protected:
    // Replaces just the monitor factory. Both shows are opened in one request, so document 0 is
    // the original and document 1 its copy.
    void SetUp() override {
        SDocWindowFactories f;
        f.monitor = &MakeMonitor;
        SetDocWindowFactories(&f);
        app.Create();
        ResetPrefs();
        app.shows.Write("other.obm", AppFixture::ReadFile(app.ShowPath()));
        gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.ShowPath().c_str()),
                               CMacFileU::LFsSpecFromPath(app.shows.File("other.obm").c_str())});
        ASSERT_EQ(gMainApp->DocumentCount(), 2u);
    }
    void TearDown() override {
        app.Delete();
        SetDocWindowFactories(nullptr);
    }
    // The cast holds because MakeMonitor makes the monitors of these tests. Changing the screen
    // mode can replace a window, so ask for the monitor again after each command instead of
    // keeping the pointer.
    FakeMonitor* Monitor(uint32_t i) { return static_cast<FakeMonitor*>(gMainApp->DocumentAt(i)->Monitor()); }
    uint8_t Mode() { return CAppPrefs::Get()->Root()->GetByte(P::kPrefScreenMode); }
    // Sends the escape character to the application and not to a document, and expects it to be
    // used up there, since that is where the screen mode is left.
    void Escape() {
        plat::Event e;
        e.type = plat::EventType::kKeyDown;
        e.characters = e.charactersIgnoringModifiers = "\x1b";
        gKeyboard->Fill(e);
        EXPECT_TRUE(gMainApp->Handle(LMessage(LKeyboard_Char, gKeyboard, gMainApp)).IsEmpty());
    }
    // The complete windowed state: both monitors visible in their old places, the stored mode back
    // at 0 and the display no longer in full-screen mode.
    void ExpectWindowed() {
        for (uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(Monitor(i)->full);
            EXPECT_TRUE(Monitor(i)->visible);
            // The second opened cascades one step off the first.
            const int32_t d = int32_t(i) * 48;
            EXPECT_EQ(Monitor(i)->frame, (CLRect{100 + d, 100 + d, 420 + d, 340 + d}));
        }
        EXPECT_EQ(Mode(), 0);
        EXPECT_EQ(UDisplay::FullScreenMode(), 0u);
    }

    AppFixture app;
};

TEST_F(ScreenModesTest, NewMonitorsCascadeOffTheShownOnes) {
    // One step is 48 in both directions, so 100 becomes 148 and the 320 by 240 size stays the
    // same.
    EXPECT_EQ(Monitor(1)->frame, (CLRect{148, 148, 468, 388}));
    // A third lands two steps off; hidden monitors take no place.
    app.shows.Write("third.obm", AppFixture::ReadFile(app.ShowPath()));
    gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.shows.File("third.obm").c_str())});
    ASSERT_EQ(gMainApp->DocumentCount(), 3u);
    EXPECT_EQ(Monitor(2)->frame, (CLRect{196, 196, 516, 436}));
    // With all three hidden no place counts as taken, so the fourth monitor starts again at the
    // first position.
    Monitor(0)->visible = Monitor(1)->visible = Monitor(2)->visible = false;
    app.shows.Write("fourth.obm", AppFixture::ReadFile(app.ShowPath()));
    gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.shows.File("fourth.obm").c_str())});
    ASSERT_EQ(gMainApp->DocumentCount(), 4u);
    EXPECT_EQ(Monitor(3)->frame, (CLRect{100, 100, 420, 340}));
}

// Both windows lie on the main display, where only one can fill the screen: the first document's
// monitor takes it and the second is hidden. Escape has to restore the hidden one as well.
TEST_F(ScreenModesTest, FullScreenHidesTheSecondMonitorOnOneDisplayAndEscapeReturnsBoth) {
    for (uint32_t i = 0; i < 2; ++i) ASSERT_TRUE(Monitor(i)->visible);
    AppFixture::Command(gMainApp, "CAppCmd_FullScreen");
    EXPECT_EQ(Mode(), 1);
    EXPECT_TRUE(Monitor(0)->full);
    EXPECT_TRUE(Monitor(0)->visible);
    EXPECT_EQ(Monitor(0)->frame, (CLRect{0, 0, 1440, 900}));
    EXPECT_FALSE(Monitor(1)->visible);
    EXPECT_EQ(UDisplay::FullScreenMode(), 1u);
    Escape();
    ExpectWindowed();
}

TEST_F(ScreenModesTest, SubScreensSpanOnlyTheSecondDisplay) {
    AppFixture::Command(gMainApp, "CAppCmd_SubScreens");
    EXPECT_EQ(Mode(), 2);
    EXPECT_TRUE(Monitor(0)->full);
    // The second display starts where the main one ends, at 1440, and is 1280 wide, which puts its
    // right edge at 2720.
    EXPECT_EQ(Monitor(0)->frame, (CLRect{1440, 0, 2720, 1024}));
    EXPECT_FALSE(Monitor(1)->visible);
    EXPECT_EQ(UDisplay::FullScreenMode(), 0u) << "the main display keeps its menu bar";
    // Changes from one full-screen mode straight into another. The frame now spans both displays:
    // 1440 + 1280 = 2720 wide and as high as the taller one, 1024.
    AppFixture::Command(gMainApp, "CAppCmd_AllScreens");
    EXPECT_EQ(Monitor(0)->frame, (CLRect{0, 0, 2720, 1024}));
    EXPECT_EQ(UDisplay::FullScreenMode(), 1u);
    Escape();
    ExpectWindowed();
}

TEST_F(ScreenModesTest, PartScreenKeepsTheWindowSizeAndMonitorsOnTwoDisplaysBothGoFull) {
    // Moves the second monitor to the right of 1440, onto the second display. The two monitors no
    // longer compete for one screen, so both stay visible.
    Monitor(1)->frame = CLRect{1500, 100, 1820, 340};
    AppFixture::Command(gMainApp, "CAppCmd_PartScreen");
    EXPECT_EQ(Mode(), 4);
    // The 320 by 240 size is kept and moved to the upper left corner of the window's own display:
    // x is 0 for the first and 1440 for the second.
    EXPECT_EQ(Monitor(0)->frame, (CLRect{0, 0, 320, 240}));
    EXPECT_EQ(Monitor(1)->frame, (CLRect{1440, 0, 1760, 240}));
    EXPECT_TRUE(Monitor(0)->visible && Monitor(1)->visible);
    AppFixture::Command(gMainApp, "CAppCmd_NoScreen");
    // Leaving the mode returns the window to where it was moved, and not to the place where it was
    // first opened.
    EXPECT_EQ(Monitor(1)->frame, (CLRect{1500, 100, 1820, 340}));
    EXPECT_FALSE(Monitor(1)->full);
}

// The setting dialogs, answered by the test, and the menu's check marks.
std::function<uint32_t(LModalDialog*)> gAnswer;

// The application is given this plain function as its dialog runner, while gAnswer can hold
// lambdas that capture a test's values. In these tests 1 accepts the dialog and 2 declines it; 2
// is also the answer when none was set.
uint32_t Answer(LModalDialog* dialog) {
    return gAnswer ? gAnswer(dialog) : 2;
}

// A UDP port on the wildcard address that is free now (bound and released).
uint16_t FreeUdpPort() {
    // The zeroed address asks for port 0 on all interfaces, which makes the system choose a free
    // port; getsockname then reads which one it was. 0 comes back when any step fails, and the
    // first test below checks for that.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t n = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

class SettingDialogsTest : public ObDocLiveTest {
protected:
    void SetUp() override {
        ObDocLiveTest::SetUp();
        CMainApp::SetDialogRunner(&Answer);
    }
    // The runner and the answer go before the application does. An answer can refer to locals of
    // the test that has just ended, so it must not be called from here on.
    void TearDown() override {
        CMainApp::SetDialogRunner(nullptr);
        gAnswer = nullptr;
        ObDocLiveTest::TearDown();
    }
    CRecord* Prefs() { return CAppPrefs::Get()->Root(); }
    // The enabled and marked state of each command after "LMenuBar_Ready" reached the application.
    std::vector<std::pair<bool, bool>> Ready(const std::vector<const char*>& commands) {
        return AppFixture::MenuStates(gMainApp, commands);
    }
};

TEST_F(SettingDialogsTest, OscInputOpensOnTheAnsweredPortAndAPortInUseBeeps) {
    const uint16_t port = FreeUdpPort();
    // Stops here when no port was found, since 0 is how FreeUdpPort reports a failure.
    ASSERT_NE(port, 0);
    // Answers like a user who sets the port, ticks the box and accepts. The tick is what ends up
    // in kPrefOscDmx, while accepting switches the input itself on.
    gAnswer = [port](LModalDialog* d) {
        auto* dialog = static_cast<COscServerDlg*>(d);
        dialog->PortKnob()->SetValue(float(port));
        dialog->SetChecked(true);
        return 1u;
    };
    AppFixture::Command(doc, "cOscIn");
    EXPECT_EQ(Prefs()->GetUInt(P::kPrefOscPort), port);
    EXPECT_EQ(Prefs()->GetByte(P::kPrefOscDmx), 1);
    EXPECT_EQ(Prefs()->GetByte(P::kPrefOscIn), 1);
    ASSERT_NE(gMainApp->Inputs().Osc().Server(), nullptr);
    EXPECT_TRUE(gMainApp->Inputs().Osc().Server()->IsOpen());
    EXPECT_EQ(Ready({"cOscIn"})[0], std::make_pair(true, true));

    // Another server holds the next port: the dialog's server cannot open it.
    OscServer other(CCtlInHub::Global());
    const uint16_t busy = FreeUdpPort();
    ASSERT_EQ(other.Open(busy), 0);
    gAnswer = [busy](LModalDialog* d) {
        static_cast<COscServerDlg*>(d)->PortKnob()->SetValue(float(busy));
        return 1u;
    };
    // The bell's count runs on through the process, so the test compares with the number read just
    // before the command.
    const uint32_t rings = plat::Bell::RingCount();
    AppFixture::Command(doc, "cOscIn");
    EXPECT_EQ(plat::Bell::RingCount(), rings + 1);
    EXPECT_FALSE(gMainApp->Inputs().Osc().Server()->IsOpen());
    // The command stays enabled but loses its check mark: the mark follows whether the server is
    // really open and not merely that the dialog was accepted.
    EXPECT_EQ(Ready({"cOscIn"})[0], std::make_pair(true, false));

    // Declining the dialog switches the input off, even though it was on before.
    gAnswer = [](LModalDialog*) { return 2u; };
    AppFixture::Command(doc, "cOscIn");
    EXPECT_EQ(Prefs()->GetByte(P::kPrefOscIn), 0);
}

// Values outside the dialogs' ranges are refused with a beep, the stored ones kept.
TEST_F(SettingDialogsTest, OutOfRangeAnswersAreRefusedNotWrapped) {
    (void)CAppPrefs::Get()->RootRef().SetUInt(nullptr, P::kPrefSacnUniverse, 300);
    (void)CAppPrefs::Get()->RootRef().SetByte(nullptr, P::kPrefArtNetNet, 5);
    struct Row {
        const char* command;
        std::function<void(LModalDialog*)> set;
    };
    // Each value lies just outside what its field allows: sACN universes run from 1 to 63999, an
    // Art-Net net from 0 to 127, and sub-net and universe from 0 to 15. The port 70000 would
    // become 4464 if it were cut to 16 bits, which is the wrapping this test rules out.
    const std::vector<Row> rows = {
        {"cSAcnIn",
         [](LModalDialog* d) { static_cast<CSAcnDlg*>(d)->KnobPane(0)->SetText(LString("64000")); }},
        {"cSAcnIn", [](LModalDialog* d) { static_cast<CSAcnDlg*>(d)->KnobPane(0)->SetText(LString("0")); }},
        {"cArtIn",
         [](LModalDialog* d) {
             static_cast<CArtNetDlg*>(d)->KnobPane(CArtNetDlg::kNet)->SetText(LString("128"));
         }},
        {"cArtIn",
         [](LModalDialog* d) {
             static_cast<CArtNetDlg*>(d)->KnobPane(CArtNetDlg::kSubNet)->SetText(LString("16"));
         }},
        {"cArtIn",
         [](LModalDialog* d) {
             static_cast<CArtNetDlg*>(d)->KnobPane(CArtNetDlg::kUniverse)->SetText(LString("16"));
         }},
        {"cOscIn",
         [](LModalDialog* d) { static_cast<COscServerDlg*>(d)->PortKnob()->SetText(LString("70000")); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        // The answer refers to the current row, and the command runs the dialog within the same
        // turn of the loop, while that row is still valid.
        gAnswer = [&r](LModalDialog* d) {
            r.set(d);
            return 1u;
        };
        const uint32_t rings = plat::Bell::RingCount();
        AppFixture::Command(doc, r.command);
        EXPECT_EQ(plat::Bell::RingCount(), rings + 1);
        // None of the settings may change in any row, so a refused dialog is also kept from
        // altering the settings of the other inputs. The starting values 300 and 5 differ from the
        // reset ones, which makes a silent reset visible.
        EXPECT_EQ(Prefs()->GetUInt(P::kPrefSacnUniverse), 300u);
        EXPECT_EQ(Prefs()->GetByte(P::kPrefSacnIn), 0);
        EXPECT_EQ(Prefs()->GetByte(P::kPrefArtNetNet), 5);
        EXPECT_EQ(Prefs()->GetByte(P::kPrefArtNetIn), 0);
        EXPECT_EQ(Prefs()->GetByte(P::kPrefOscIn), 0);
    }
    // A refused answer must not start a receiver either, so neither object exists at the end.
    EXPECT_EQ(gMainApp->Inputs().Dmx().SAcn(), nullptr);
    EXPECT_EQ(gMainApp->Inputs().Dmx().ArtNet(), nullptr);
}

TEST_F(SettingDialogsTest, SceneSelectionSendingStoresItsKeysAndTheCheckMarkFollows) {
    gAnswer = [](LModalDialog* d) {
        auto* dialog = static_cast<COscSenderDlg*>(d);
        // After the reset the dialog opens on port 51001 and "/scene". The checks run inside the
        // answer because the dialog exists only while it is being answered.
        EXPECT_EQ(dialog->Port(), 51001u);
        EXPECT_STREQ(dialog->AddressText().CStr(), "/scene");
        dialog->PortKnob()->SetValue(52000);
        dialog->SetAddressText(LString("/show/scene"));
        return 1u;
    };
    AppFixture::Command(doc, "cSceneSelSend");
    CRecord* snsl = Prefs()->GetSubRecord(P::kPrefSceneSelSend);
    LString text;
    // Find returns the key's position and copies the value into `text`; a negative result means
    // the key is not there.
    ASSERT_GE(CParamSet::Find(CRecordRef(&snsl), LString("send"), &text), 0);
    EXPECT_STREQ(text.CStr(), "1");
    EXPECT_EQ(CParamSet::GetIntOr(CRecordRef(&snsl), LString("oscport"), 0), 52000);
    ASSERT_GE(CParamSet::Find(CRecordRef(&snsl), LString("oscaddr"), &text), 0);
    EXPECT_STREQ(text.CStr(), "/show/scene");
    EXPECT_EQ(Ready({"cSceneSelSend"})[0], std::make_pair(true, true));
    gAnswer = [](LModalDialog*) { return 2u; };
    AppFixture::Command(doc, "cSceneSelSend");
    // Declining removes the "send" key altogether instead of storing a zero, and the check mark
    // goes with it.
    EXPECT_LT(CParamSet::Find(CRecordRef(&snsl), LString("send")), 0);
    EXPECT_EQ(Ready({"cSceneSelSend"})[0], std::make_pair(true, false));
}

TEST_F(SettingDialogsTest, MenuReadinessEnablesAndChecksFromThePreferences) {
    SetPref(P::kPrefSceneClearImage, 1);
    SetPref(P::kPrefExtControl, 1);
    (void)CAppPrefs::Get()->RootRef().SetUInt(nullptr, P::kPrefResolution, 1);
    const std::vector<const char*> commands = {
        "cScnClrImg",       "cScnClrPrm",         "cCtlBoth",           "cCtlSwitch", "CAppCmd_ResoFull",
        "CAppCmd_ResoHalf", "CAppCmd_FullScreen", "CAppCmd_SubScreens", "cArtIn",     "cSAcnIn"};
    // One pair of enabled and marked for each command, in the order of the list above. Of the two
    // control choices the second is marked because its preference is 1, and of the two resolutions
    // the half one for the same reason.
    const std::vector<std::pair<bool, bool>> want = {
        {true, true}, {true, false}, {true, false}, {true, true},  {true, false},
        {true, true}, {true, false}, {true, false}, {true, false}, {true, false}};
    EXPECT_EQ(Ready(commands), want);
    // The command toggles the preference: it was 1 and becomes 0, and the mark follows at the next
    // menu update.
    AppFixture::Command(gMainApp, "cScnClrImg");
    EXPECT_EQ(Prefs()->GetByte(P::kPrefSceneClearImage), 0);
    EXPECT_EQ(Ready({"cScnClrImg"})[0], std::make_pair(true, false));
}

TEST_F(ObDocLiveTest, AnInputAssignedToOscIsListedAndOnTheGeneratedPage) {
    CRecord* input = Input(doc, 2, "Amount");
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->GetSubRecord(T::kInptCtl), nullptr);
    // Assigns the input to OSC by writing the keys of its control record. The provider below must
    // then list this input and no other, because it is the single one with such an assignment.
    CRecordRef ctl(&input->Slot(T::kInptCtl).record);
    CParamSet::SetString(ctl, nullptr, LString("type"), LString("osc"));
    CParamSet::SetString(ctl, nullptr, LString("oscadr"), LString("/a/b"));
    DocFormProvider provider(gMainApp);
    std::vector<FormEntry> entries;
    provider.FormEntries(entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].address, "/a/b");
    EXPECT_EQ(entries[0].value, "0.25");
    EXPECT_EQ(entries[0].kind, 1);
    std::vector<FormScene> scenes;
    provider.Scenes(scenes);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[1].name, "Bright");

    // Declared before the server that takes its address, so it is destroyed after it.
    LAsyncLoop loop;
    FormServerSettings settings;
    settings.root = app.shows.Path();
    CFormServer server(&loop, nullptr, &provider, settings);
    const std::string list = server.EntryList();
    // The slashes of the address may appear as they are or as %2F; both forms name the same entry.
    EXPECT_TRUE(list == "/a/b=0.25" || list == "%2Fa%2Fb=0.25") << list;
    EXPECT_NE(server.FormPage().find("name=\"/a/b\""), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ObDocLiveTest, ThePanelsMonitorReadsTheFrontDocumentsEngine) {
    DocMonitorSource source(gMainApp);
    bool delivered = false;
    // The capture is accepted, but the callback refers to a local variable. Cancel has to withdraw
    // it before the test ends, and the later check on `delivered` confirms that the callback was
    // not run.
    EXPECT_TRUE(source.Capture(64, [&](std::vector<uint8_t>) { delivered = true; }));
    EXPECT_EQ(source.Engine(), &doc->Engine());
    source.Cancel();
    // The panel the application makes at start-up reads the same source.
    CRecord* fmsv = CAppPrefs::Get()->Root()->GetSubRecord(P::kPrefFormServer);
    ASSERT_NE(fmsv, nullptr);
    // The panel server is created when the settings are applied with "use" at 1, so the key is
    // written first and ApplyInputSettings called after it.
    CParamSet::SetInt(CRecordRef(&fmsv), nullptr, LString("use"), 1);
    gMainApp->ApplyInputSettings();
    ASSERT_NE(gMainApp->Inputs().Panel().Server(), nullptr);
    EXPECT_EQ(gMainApp->Inputs().Panel().Server()->Monitor().Source(), gMainApp->Inputs().Panel().Monitor());
    EXPECT_FALSE(delivered);
    // ResetPrefs does not touch this record, so the test switches the panel off again itself;
    // otherwise the next test would start with the server enabled.
    CParamSet::SetInt(CRecordRef(&fmsv), nullptr, LString("use"), 0);
    gMainApp->ApplyInputSettings();
}

}  // namespace
