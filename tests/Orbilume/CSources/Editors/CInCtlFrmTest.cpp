/*
 * Exercises CInCtlFrm, the frame that edits what controls an input, together with the editors
 * nested in it. Data goes down when a parameter set is applied: the frame reads "type", picks the
 * matching editor and fills it. Edits go up as CInCtlPrmNote messages, gathering the key of each
 * frame they pass, until Owner records them. An edit does not change the frame's type; only
 * applying a set does. The type menu is shared between frames, so PrepareMenu has to run for a
 * frame before the item states say anything about it.
 */
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/CTextSlot.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Editors/CInCtlFrm.h"
#include "Orbilume/CSources/Editors/CInCtlPrm.h"
#include "Orbilume/CSources/Editors/CInCtlPrmNote.h"
#include "Orbilume/CSources/Editors/CNoteVol.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

// A note copied into plain strings, comparable with ==, so that a whole list of notes can be
// checked in one go. The path runs from the innermost key outwards.
struct Seen {
    std::string key, value;
    std::vector<std::string> path;
    bool operator==(const Seen&) const = default;
};

// The owner above the frame: records the notes and the relayout requests.
struct Owner : LHandler {
    std::vector<Seen> notes;
    int prefs = 0;
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(CInCtlPrmNote_Note)) {
            auto* n = static_cast<CInCtlPrmNote*>(msg.sender);
            // The sender is the note itself, cast on the strength of the message id. Its texts are
            // copied while the message is handled, so nothing here points into the note later.
            Seen s{n->key.CStr(), n->value.CStr(), {}};
            for (const LString& k : n->path) s.path.push_back(k.CStr());
            notes.push_back(s);
        }
        if (msg.Is(LPane_Pref)) ++prefs;
        return LMessage();
    }
};

// A parameter set with its entries, and nested sets by key.
class Sets {
public:
    // Writes into the one sequence control record that `doc` holds, so keys from an earlier call
    // stay unless Clear runs first. A leftover "type" would otherwise decide the editor of the
    // next case.
    CRecord* Make(const std::vector<std::pair<const char*, const char*>>& keys) {
        CRecord* set = doc.SequenceControl().Get();
        for (auto& [k, v] : keys) CParamSet::SetString(CRecordRef(&set), nullptr, LString(k), LString(v));
        return set;
    }
    CRecord* Sub(CRecord* set, const char* key) {
        return CParamSet::GetOrCreateSubSet(CRecordRef(&set), nullptr, LString(key));
    }
    void Clear() {
        CRecordRef set = doc.SequenceControl();
        while (set->ArrayCount(CParamSet::kSetEntries) > 0)
            set.DeleteElement(nullptr, CParamSet::kSetEntries, 0);
    }
    CDocModelHolder doc;
};

class CInCtlFrmTest : public dialogtest::HeadlessDialogTest {
protected:
    // Acts as a finished knob edit: the value is set first, then the fix message goes to the
    // knob's upper handler, which reads the value and sends the note.
    static void Fix(CNumVol* knob, float value) {
        knob->SetValue(value);
        LHandler::Dispatch(LMessage(CNumVol_Fix, knob, knob->Upper()));
    }
    // Follows the menu's links from the first item and returns null when there is no menu or the
    // index is past its end. Item 0 stands for no type, so type n sits at index n.
    LMenuItem* Item(uint32_t index) {
        LMenu* menu = CInCtlFrm::SharedMenu();
        LMenuItem* item = menu ? menu->FirstItem() : nullptr;
        for (uint32_t i = 0; item && i < index; ++i) item = menu->NextItem(item);
        return item;
    }
    // Looks the item up by its command, so the tests do not depend on how many items stand between
    // the types and the range switch. The shared menu must exist.
    LMenuItem* RangeItem() {
        LMenu* menu = CInCtlFrm::SharedMenu();
        for (LMenuItem* item = menu->FirstItem(); item; item = menu->NextItem(item))
            if (item->HasCommand("cRange")) return item;
        return nullptr;
    }

    LModalDialog dialog{&root, nullptr};
    Owner owner;
    Sets sets;
};

// A DMX channel of the green component travels up with the component's key, then the input's.
TEST_F(CInCtlFrmTest, NotesCarryTheirPath) {
    ASSERT_TRUE(resources.Ok());
    // "brt" is the key this frame adds to the path of passing notes; the last argument makes it
    // range-capable.
    auto* frame = new CInCtlFrm(&owner, &dialog, LString("brt"), true);
    CRecord* set = sets.Make({{"type", "rgb"}});
    // Component keys count from 1 and Component() from 0, so "compo2" is Component(1). Component 0
    // has no set and therefore no editor.
    CRecord* green = sets.Sub(set, "compo2");
    CParamSet::SetString(CRecordRef(&green), nullptr, LString("type"), LString("dmx"));
    frame->Apply(set);
    auto* colour = static_cast<CInCtlPrmColor*>(frame->Editor());
    ASSERT_NE(colour, nullptr);
    EXPECT_STREQ(colour->Type(), "rgb");
    EXPECT_EQ(colour->Component(0)->Editor(), nullptr);
    auto* dmx = static_cast<CInCtlPrmDmx*>(colour->Component(1)->Editor());
    ASSERT_NE(dmx, nullptr);
    EXPECT_STREQ(dmx->Type(), "dmx");
    // The knob counts channels from 1 and the note from 0, so 5 goes out as "4".
    Fix(dmx->Channel(), 5);
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0], (Seen{"dmxch", "4", {"compo2", "brt"}}));
}

// The menu's type items are UCtlAttr's input types, in order: a type added to one list and not the
// other, or the two out of step, shows here.
TEST_F(CInCtlFrmTest, TheTypeMenuListsTheInputTypesInOrder) {
    ASSERT_TRUE(resources.Ok());
    struct Row {
        const char* name;
        const char* label;
    };
    const Row rows[] = {{"dmx", "DMX"},
                        {"dmx2", "DMX 16 bit"},
                        {"midic", "MIDI Control Change"},
                        {"midin", "MIDI Note"},
                        {"midiv", "MIDI Velocity"},
                        {"osc", "OSC"},
                        {"spect", "Sound Spectrum"},
                        {"rgb", "Colour RGB"},
                        {"hsv", "Colour HSV"},
                        {"loc", "Location"}};
    // The table must cover every input type before its rows are compared; a type added to UCtlAttr
    // alone stops here.
    ASSERT_EQ(std::size(rows), size_t(UCtlAttr::kInputTypeCount));
    auto* frame = new CInCtlFrm(&owner, &dialog, LString("fade"), true);
    (void)frame;
    ASSERT_NE(CInCtlFrm::SharedMenu(), nullptr);
    ASSERT_TRUE(Item(0) && Item(0)->HasCommand("cType"));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        // Type numbers start at 1, and menu index 0 is the choice of no type, so row i belongs to
        // i + 1 in both: "dmx", row 0, is type 1 and item 1.
        EXPECT_STREQ(UCtlAttr::InCtlTypeName(int(i) + 1), rows[i].name);
        LMenuItem* item = Item(i + 1);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->HasCommand("cType"));
        EXPECT_STREQ(item->Text().CStr(), rows[i].label);
    }
    // This is the first place past the types. It may be empty, but a type added to the menu alone
    // would turn up here.
    LMenuItem* after = Item(CInCtlFrm::kTypeCount);
    EXPECT_TRUE(!after || !after->HasCommand("cType"));
}

TEST_F(CInCtlFrmTest, TypeChoicesAreOnlySentUntilApplied) {
    ASSERT_TRUE(resources.Ok());
    auto* frame = new CInCtlFrm(&owner, &dialog, LString("fade"), true);
    ASSERT_NE(CInCtlFrm::SharedMenu(), nullptr);
    ASSERT_GE(CInCtlFrm::SharedMenu()->ItemCount(), CInCtlFrm::kTypeCount);
    frame->Apply(sets.Make({{"type", "midic"}, {"range", "1"}, {"min", "2.5"}, {"max", "7"}}));
    // "midic" is the third input type, hence 3.
    EXPECT_EQ(frame->Type(), 3u);
    EXPECT_STREQ(frame->TypeSlot()->Text().CStr(), "MIDI Control Change");
    EXPECT_TRUE(frame->RangeShown());
    // Stored bounds show in the range fields.
    EXPECT_FLOAT_EQ(frame->RangeMax()->GetValue(), 7);
    EXPECT_FLOAT_EQ(frame->RangeMin()->GetValue(), 2.5f);
    // "midicc" absent shows 7.
    auto* cc = static_cast<CInCtlPrmMidiCc*>(frame->Editor());
    EXPECT_FLOAT_EQ(cc->Controller()->GetValue(), 7);
    EXPECT_EQ(owner.prefs, 1);

    // The marks come from what was applied: item 3 for "midic", and the range switch because
    // "range" is "1".
    frame->PrepareMenu();
    EXPECT_TRUE(Item(3)->IsMarked());
    EXPECT_FALSE(Item(1)->IsMarked());
    EXPECT_TRUE(RangeItem()->IsEnabled());
    EXPECT_TRUE(RangeItem()->IsMarked());
    // The range is on, so choosing its item asks for it to go off, sent as an empty value. Item 0
    // likewise sends an empty type.
    frame->Choose(RangeItem());
    frame->Choose(Item(1));
    frame->Choose(Item(0));
    EXPECT_EQ(owner.notes, (std::vector<Seen>{
                               {"range", "", {"fade"}}, {"type", "dmx", {"fade"}}, {"type", "", {"fade"}}}));
    EXPECT_EQ(frame->Type(), 3u);  // unchanged until applied
    // Range edits send their text.
    owner.notes.clear();
    Fix(frame->RangeMax(), 9.5f);
    EXPECT_EQ(owner.notes, (std::vector<Seen>{{"max", "9.500", {"fade"}}}));

    // Applied without a type: no editor, no range, one more relayout request.
    sets.Clear();
    frame->Apply(sets.Make({{"range", "1"}}));
    EXPECT_EQ(frame->Editor(), nullptr);
    EXPECT_FALSE(frame->RangeShown());
    EXPECT_EQ(owner.prefs, 2);
    // The same set again leaves the layout as it was, so no further relayout request is due.
    frame->Apply(sets.Make({{"range", "1"}}));
    EXPECT_EQ(owner.prefs, 2);
    // "spect", "loc" and unknown types have no editor; "spect" still takes a range.
    for (const char* type : {"spect", "loc", "bogus"}) {
        sets.Clear();
        frame->Apply(sets.Make({{"type", type}, {"range", "1"}}));
        EXPECT_EQ(frame->Editor(), nullptr) << type;
        EXPECT_EQ(frame->RangeShown(), std::string(type) == "spect") << type;
    }
}

TEST_F(CInCtlFrmTest, ColourComponentsOfferNoRange) {
    ASSERT_TRUE(resources.Ok());
    auto* frame = new CInCtlFrm(&owner, &dialog, LString("col"), true);
    frame->Apply(sets.Make({{"type", "hsv"}, {"range", "1"}}));
    EXPECT_FALSE(frame->RangeShown());  // "hsv" is not range-capable
    auto* colour = static_cast<CInCtlPrmColor*>(frame->Editor());
    ASSERT_NE(colour, nullptr);
    CInCtlFrm* hue = colour->Component(0);
    // This is the record applied above, so "hsv" is still its type and only the first component's
    // set is added.
    CRecord* set = sets.doc.SequenceControl().Get();
    CRecord* h = sets.Sub(set, "compo1");
    CParamSet::SetString(CRecordRef(&h), nullptr, LString("type"), LString("dmx"));
    CParamSet::SetString(CRecordRef(&h), nullptr, LString("range"), LString("1"));
    // `hue` was fetched before this call and is used after it: applying a set of unchanged type
    // must keep the colour editor and its component frames.
    frame->Apply(set);
    EXPECT_EQ(hue->Type(), 1u);
    EXPECT_FALSE(hue->RangeShown());
    // The shared menu now reflects the component, which offers no range although its own set says
    // "range" is "1".
    hue->PrepareMenu();
    EXPECT_FALSE(RangeItem()->IsEnabled());
    // An edit in the component: its key, then the input's.
    frame->Choose(RangeItem());  // the outer frame is range-capable but "hsv" is not: still a note
    // Drops the outer frame's range note, leaving only what the component sends.
    owner.notes.clear();
    hue->Choose(Item(2));
    EXPECT_EQ(owner.notes, (std::vector<Seen>{{"type", "dmx2", {"compo1", "col"}}}));
}

TEST_F(CInCtlFrmTest, EditorsSendTheirKeys) {
    ASSERT_TRUE(resources.Ok());
    auto* frame = new CInCtlFrm(&owner, &dialog, LString("k"), false);
    // "dmx2" stops at 511.
    frame->Apply(sets.Make({{"type", "dmx2"}, {"dmxch", "600"}}));
    auto* dmx = static_cast<CInCtlPrmDmx*>(frame->Editor());
    ASSERT_NE(dmx, nullptr);
    EXPECT_FLOAT_EQ(dmx->Channel()->GetValue(), 511);
    // 512 is beyond the knob's end too. It stops at 511 and goes out as "510", counted from 0.
    Fix(dmx->Channel(), 512);
    // Velocity: the single-note box enables the note knob.
    sets.Clear();
    frame->Apply(sets.Make({{"type", "midiv"}, {"midich", "2"}, {"midinn", "61"}}));
    auto* vel = static_cast<CInCtlPrmMidiVel*>(frame->Editor());
    ASSERT_NE(vel, nullptr);
    // The stored channel 2 shows as 3, while note 61 is shown by name: 60 is C4, so 61 is C#4.
    EXPECT_FLOAT_EQ(vel->Channel()->GetValue(), 3);
    EXPECT_STREQ(vel->NoteKnob()->GetText().CStr(), "C#4");
    EXPECT_FALSE(vel->NoteKnob()->State() & LPane::kEnabled);
    // Setting the box does not tell the editor; the change message does, and it both enables the
    // note knob and sends "midins".
    vel->Single()->SetValue(1);
    LHandler::Dispatch(LMessage(LStdCheck_Change, vel->Single(), vel));
    EXPECT_TRUE(vel->NoteKnob()->State() & LPane::kEnabled);
    (void)vel->NoteKnob()->SetText(LString("G9"));
    LHandler::Dispatch(LMessage(CNumVol_Fix, vel->NoteKnob(), vel));
    vel->Gate()->SetValue(1);
    LHandler::Dispatch(LMessage(LStdCheck_Change, vel->Gate(), vel));
    // OSC: the address on every change.
    sets.Clear();
    frame->Apply(sets.Make({{"type", "osc"}, {"oscadr", "/a"}}));
    auto* osc = static_cast<CInCtlPrmOsc*>(frame->Editor());
    ASSERT_NE(osc, nullptr);
    EXPECT_STREQ(osc->Address()->GetText().CStr(), "/a");
    osc->Address()->SetText(LString("/b/c"));
    LHandler::Dispatch(LMessage(LEditText_Change, osc->Address(), osc));
    const std::vector<std::string> k = {"k"};
    // The notes stand in the order of the edits. G9 is 127, the top MIDI note: C4 at 60, five
    // octaves up 120, and seven semitones more. The list also shows that the three Apply calls
    // sent nothing themselves.
    EXPECT_EQ(owner.notes, (std::vector<Seen>{{"dmxch", "510", k},
                                              {"midins", "1", k},
                                              {"midinn", "127", k},
                                              {"miding", "1", k},
                                              {"oscadr", "/b/c", k}}));
}

}  // namespace
