/*
 * Runs the sequence, scene and blend control commands without a user: the fixture installs a
 * runner that stands in for the modal loop. A command makes its dialog and hands it to the runner,
 * which lets the current test's callback set the controls and then returns a preset answer. The
 * test then reads the document's record to see what was stored. The callback, the answer and the
 * dialog pointer are globals, because the runner is a plain function pointer, so each test sets
 * them before it calls a command.
 */
#include <vector>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Editors/CCtlInDlg.h"
#include "Orbilume/CSources/Editors/CNoteVol.h"
#include "Orbilume/CSources/Editors/CScnCtlDlg.h"
#include "Orbilume/CSources/Editors/UCtlDlgCmds.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CSceneCtlIn.h"
#include "Orbilume/CSources/Engine/CSeqCtlIn.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using T = CDocModelTypes;

// A missing key gives "<absent>", so a failed comparison tells it apart from a key stored with an
// empty value.
std::string RecordValue(CRecordRef set, const char* key) {
    LString value;
    if (CParamSet::Find(set, LString(key), &value) < 0) return "<absent>";
    return value.CStr();
}

// The dialog as the command made it, and what the test does with it before answering.
LModalDialog* gDialog = nullptr;
// Captureless lambdas convert to this pointer type; a callback that captures locals would not
// compile.
void (*gDrive)(LModalDialog* d) = nullptr;
// 1 accepts the dialog and 2 cancels it.
uint32_t gAnswer = 1;

uint32_t Drive(LModalDialog* d) {
    gDialog = d;
    if (gDrive) gDrive(d);
    return gAnswer;
}

class UCtlDlgCmdsTest : public dialogtest::HeadlessDialogTest {
protected:
    // The runner is static state of the commands, so the destructor takes it out again. It also
    // resets the answer, since a test that ends on Cancel would otherwise cancel the dialogs of
    // the next one.
    UCtlDlgCmdsTest() { UCtlDlgCmds::SetRunner(&Drive); }
    ~UCtlDlgCmdsTest() override {
        UCtlDlgCmds::SetRunner(nullptr);
        gDrive = nullptr;
        gAnswer = 1;
        gDialog = nullptr;
    }
    void Choose(LPopupList* popup, int32_t value) {
        popup->SetValue(value);
        LHandler::Dispatch(LMessage(LPopupList_Changed, popup, popup->Upper()));
    }
};

TEST_F(UCtlDlgCmdsTest, SequenceControlStoresAndSetsTheInputUp) {
    ASSERT_TRUE(resources.Ok());
    CDocModelHolder doc;
    CCtlInHub hub;
    for (int i = 0; i < 3; ++i) ASSERT_GE(UDocScenes::AppendSequence(doc.Scenes(), nullptr), 0);
    UDocScenes::SetSequenceEditing(doc.Scenes(), true);
    // The live input shares the hub that the note is sent through below, which lets the test see
    // the new settings at work and not just in the record.
    CSeqCtlIn input(doc.Scenes(), &hub);
    input.Setup(doc.SequenceControl().Get());
    gDrive = [](LModalDialog* d) {
        auto* s = static_cast<CSeqCtlDlg*>(d);
        s->SourcePopup()->SetValue(4);
        // The change message is sent by hand after the value is set, to the popup's upper handler,
        // as if a user had chosen the item.
        LHandler::Dispatch(LMessage(LPopupList_Changed, s->SourcePopup(), s->SourcePopup()->Upper()));
        s->MidiChannel(CScnCtlDlg::kChannelNote)->SetValue(1);
        (void)s->NoteKnob()->SetText(LString("C 4"));
    };
    ASSERT_TRUE(UCtlDlgCmds::SequenceControl(&root, doc.SequenceControl(), &input));
    EXPECT_EQ(RecordValue(doc.SequenceControl(), "ctlr"), "mnt");
    // Channels count from 1 in the dialog and from 0 in the record: 1 is stored as "0".
    EXPECT_EQ(RecordValue(doc.SequenceControl(), "midich"), "0");
    EXPECT_EQ(RecordValue(doc.SequenceControl(), "midinn"), "60");
    EXPECT_EQ(input.GetCtlr(), 4u);
    // A note-on for channel 0, one key above the stored base note: 61 - 60 = 1, so the sequence at
    // index 1 becomes the edited one. The run loop gets one pass before the check.
    const uint8_t note[3] = {0x90, 61, 100};
    hub.MidiIn(note);
    (void)plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    EXPECT_EQ(doc.Scenes()->GetInt(T::kScnsEdited), 1);

    // Cancel stores nothing.
    gDrive = [](LModalDialog* d) { static_cast<CSeqCtlDlg*>(d)->SourcePopup()->SetValue(0); };
    gAnswer = 2;
    EXPECT_FALSE(UCtlDlgCmds::SequenceControl(&root, doc.SequenceControl(), &input));
    EXPECT_EQ(RecordValue(doc.SequenceControl(), "ctlr"), "mnt");
}

TEST_F(UCtlDlgCmdsTest, SceneControlStoresAndSetsTheInputUp) {
    ASSERT_TRUE(resources.Ok());
    CDocModelHolder doc;
    CCtlInHub hub;
    CSceneCtlIn input(doc.Scenes(), &hub);
    gDrive = [](LModalDialog* d) {
        auto* s = static_cast<CScnCtlDlg*>(d);
        s->SourcePopup()->SetValue(1);
        s->DmxMode()->SetValue(2);
        LHandler::Dispatch(LMessage(LPopupList_Changed, s->DmxMode(), s->DmxMode()->Upper()));
        s->DmxChannel()->SetValue(11);
    };
    // Mode 2 is stored as "trig", and DMX channel 11 as "10", counted from 0.
    ASSERT_TRUE(UCtlDlgCmds::SceneControl(&root, doc.SceneControl(), &input));
    EXPECT_EQ(RecordValue(doc.SceneControl(), "ctlr"), "dmx");
    EXPECT_EQ(RecordValue(doc.SceneControl(), "usage"), "trig");
    EXPECT_EQ(RecordValue(doc.SceneControl(), "dmxch"), "10");
    ASSERT_NE(gDialog, nullptr);
}

TEST_F(UCtlDlgCmdsTest, BlendControlStoresTheRecord) {
    ASSERT_TRUE(resources.Ok());
    CDocModelHolder doc;
    gDrive = [](LModalDialog* d) {
        auto* c = static_cast<CCtlInDlg*>(d);
        c->TypePopup()->SetValue(3);
        LHandler::Dispatch(LMessage(LPopupList_Changed, c->TypePopup(), c->TypePopup()->Upper()));
        c->MidiChannel()->SetValue(5);
        c->MidiController()->SetValue(30);
    };
    // No live input is passed here, so the record alone is checked: channel 5 is stored as 4,
    // while type 3 and controller 30 go in unchanged.
    ASSERT_TRUE(UCtlDlgCmds::BlendControl(&root, doc.BlendControl(), nullptr));
    EXPECT_EQ(doc.BlendControl()->GetByte(T::kCtrlType), 3);
    EXPECT_EQ(doc.BlendControl()->GetByte(T::kCtrlMidiCh), 4);
    EXPECT_EQ(doc.BlendControl()->GetByte(T::kCtrlMidiCc), 30);
}

}  // namespace
