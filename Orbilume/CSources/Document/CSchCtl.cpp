/*
 * Drives the schedule of a show for as long as an editor exists. Timer messages enter through
 * Handle and lead to Tick, which asks the matcher for the entry that fits the local time and
 * passes a new one to Fire. Requests from the editors arrive through the link in Answer, and
 * changes go back to them as notices on the same link. The editor pointer doubles as the running
 * state, so opening, closing and an editor that goes by itself also govern the timer.
 */
#include "Orbilume/CSources/Document/CSchCtl.h"

#include <cmath>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CScrapReader.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/Mac/CDragScrap.h"
#include "Lib3/LSources/Mac/UDate.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/DocScrapTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Document/USchedule.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

// Only the pointer is kept, so the factory has to outlive its use by the runners.
const CSchCtl::EditorFactory* gEditorFactory = nullptr;

constexpr char kSettingsKey[] = "schctl";
constexpr char kEditorSetKey[] = "sched";
constexpr char kOpenKey[] = "usesch";
constexpr char kStringsName[] = "OBSCHCTL";

// The editor when no window factory is installed: it only keeps the runner in its running state.
class CWindowlessEditor : public LHandler {
public:
    using LHandler::LHandler;
};

// Without a misc set there are no settings, and the null result makes the constructor and
// destructor skip reading and writing the open state.
CRecord* SettingsOf(CRecordRef misc) {
    return misc ? CParamSet::GetOrCreateSubSet(misc, nullptr, LString(kSettingsKey)) : nullptr;
}

// The reference names the parameter's own slot and is good only during this call; what is kept
// afterwards is the returned record.
CRecord* EditorSettingsOf(CRecord* settings) {
    return settings ? CParamSet::GetOrCreateSubSet(CRecordRef(&settings), nullptr, LString(kEditorSetKey))
                    : nullptr;
}

// The sequence id an entry's command names; false without a sequence command.
bool CommandId(const CRecord* entry, uint32_t& id) {
    const CRecord* command = entry ? entry->GetSubRecord(T::kScevCommand) : nullptr;
    // A command of another type is treated like none, and id is then left unchanged.
    if (!command || !command->IsOfType(T::kDomain, T::kSCEX)) return false;
    id = command->GetUInt(T::kScexSeqId);
    return true;
}

// A copied sequence on the drop: the bytes of its item (the sequence list's type).
bool SequenceScrap(CDragScrap* drag, const uint8_t** bytes, uint32_t* size) {
    return drag && drag->GetData(DocScrapTypes::Sequence(), 0, bytes, size);
}

}  // namespace

void CSchCtl::SetEditorFactory(const EditorFactory* factory) {
    gEditorFactory = factory;
}

// The initialisers depend on the member order: fSettings is set before fLink, which takes its
// subset. The model is dereferenced here and must not be null.
CSchCtl::CSchCtl(LHandler* upper, CDocModelHolder* model, CRecordRef misc)
    : LHandler(upper),
      fModel(model),
      fSettings(SettingsOf(misc)),
      fLink(this, &CSchCtl::Request, model->Schedule(), EditorSettingsOf(fSettings)),
      fMatcher(model->Schedule()),
      fTimer(this) {
    PLAT_DCHECK_MAIN_THREAD();
    const LStrListRsrcH strings{SRsrcRequest(kStringsName)};
    fLink.SetHeaderText(strings.GetString(0));
    if (fSettings && CParamSet::GetIntOr(CRecordRef(&fSettings), LString(kOpenKey), 0) != 0) OpenEditor();
    fModelObserver = LCallbackConnection(fModel->Observers(), this, &CSchCtl::ObserveModel);
}

// The open state is written while fEditor still tells it; written after the pointer is cleared, it
// would be 0 each time. Clearing the pointer before the delete keeps the editor's own destruction
// message from matching in Handle.
CSchCtl::~CSchCtl() {
    fModelObserver.Disconnect();
    if (fSettings) CParamSet::PutIntAt(CRecordRef(&fSettings), LString(kOpenKey), fEditor ? 1 : 0);
    fTimer.Stop();
    LHandler* editor = fEditor;
    fEditor = nullptr;
    delete editor;
}

LMessage CSchCtl::Handle(const LMessage& msg) {
    // The sender is compared as well, so a message from another timer goes on to the base handler.
    if (msg.Is(LTimer_Expire) && msg.sender == &fTimer) {
        Tick();
        return LMessage();
    }
    if (msg.Is(LFrame_Close) && fEditor && msg.sender == fEditor) {
        CloseEditor();
        return LMessage();
    }
    // The editor is already being destroyed, so the pointer is only dropped; deleting here would
    // destroy it twice.
    if (msg.Is(LHandler_Destructing) && fEditor && msg.sender == fEditor) {
        fEditor = nullptr;  // went by itself
        fTimer.Stop();
        return LMessage();
    }
    return LHandler::Handle(msg);
}

// With an editor present this only shows it again, and a running timer keeps its rhythm. A factory
// that makes no editor leaves the timer off. fLast survives a close: if entry 2 matched before
// closing and still matches at the first tick after reopening, it is not fired again.
void CSchCtl::OpenEditor() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fEditor) fEditor = gEditorFactory ? gEditorFactory->make(this, &fLink) : new CWindowlessEditor(this);
    if (!fEditor) return;
    if (gEditorFactory && gEditorFactory->show) gEditorFactory->show(fEditor);
    if (!fTimer.IsRunning()) fTimer.StartRepeat(kTickMs);
}

// The close message comes from the editor itself, whose code may still be on the call stack, so
// deletion is deferred. Because fEditor is cleared at once, the late destruction of the old editor
// cannot stop the timer of one opened in the meantime.
void CSchCtl::CloseEditor() {
    PLAT_DCHECK_MAIN_THREAD();
    fTimer.Stop();
    LHandler* editor = fEditor;
    fEditor = nullptr;
    if (editor) LHandler::DeleteAfterDispatch(editor);
}

SchDateTime CSchCtl::LocalNow() {
    const SGregorianDate g = UDate::GregorianOf(UDate::ToLocal(UDate::Now()));
    SchDateTime dt;
    // The year is clamped to 0 through 65535 before the narrowing cast, which would otherwise
    // wrap.
    dt.year = static_cast<uint16_t>(g.year < 0 ? 0 : (g.year > 0xFFFF ? 0xFFFF : g.year));
    dt.month = static_cast<uint8_t>(g.month);
    dt.day = static_cast<uint8_t>(g.day);
    // The remainder turns a day number of 7 into 0 and leaves 0 to 6 alone.
    dt.weekday = static_cast<uint8_t>(g.dayOfWeek % 7);
    dt.hour = static_cast<uint8_t>(g.hour);
    dt.minute = static_cast<uint8_t>(g.minute);
    // Truncation keeps 59.98 at second 59 instead of rounding it into the next minute; values of
    // 60 and above also end at 59.
    const double second = std::floor(g.second);
    dt.second = static_cast<uint8_t>(second < 0 ? 0 : (second > 59 ? 59 : second));
    return dt;
}

// An entry fires on the change to it, not on each tick it matches. Matches of -1, 2, 2, -1, 2 on
// successive ticks fire entry 2 twice, at the second and the fifth. A change to -1 fires nothing
// but is still announced. fLast is stored first, so a listener asking for the last match gets the
// new index.
void CSchCtl::Tick() {
    const int32_t n = fMatcher.IndexOf(LocalNow());
    if (n == fLast) return;
    fLast = n;
    if (n >= 0) Fire(static_cast<uint32_t>(n));
    fLink.Notify(CSchLink::kMatchChanged);
}

// An absent schedule or an index outside the array gives an empty reference, which callers test
// before use. The result points at the element's slot, so edits through it reach the model.
CRecordRef CSchCtl::Entry(int32_t n) const {
    CRecord* schedule = fModel->Schedule().Get();
    if (!schedule || n < 0 || static_cast<uint32_t>(n) >= schedule->ArrayCount(T::kSchdEntries))
        return CRecordRef();
    return CRecordRef(&(*schedule->GetRecordArray(T::kSchdEntries))[static_cast<uint32_t>(n)]);
}

int32_t CSchCtl::SequenceOf(uint32_t n) const {
    const CRecordRef entry = Entry(static_cast<int32_t>(n));
    const CRecord* scns = fModel->Scenes().Get();
    if (!entry || !scns) return -1;
    uint32_t id = 0;
    // The command holds an id and not a position, so it still finds its sequence after the list is
    // reordered.
    if (CommandId(entry.Get(), id)) return UDocModel::FindSequenceById(scns, id);
    // Shows stored without commands fire the sequence at the entry's own index.
    return n < scns->ArrayCount(T::kScnsSequences) ? static_cast<int32_t>(n) : -1;
}

void CSchCtl::Fire(uint32_t n) {
    PLAT_DCHECK_MAIN_THREAD();
    const CRecordRef scns = fModel->Scenes();
    // A negative edited index means that sequence editing is off, and firing must not switch it
    // on.
    if (!scns || scns->GetInt(T::kScnsEdited) < 0) return;
    const int32_t sequence = SequenceOf(n);
    if (sequence < 0) return;
    // The sequence is chosen before the scene is requested, since scene 0 is meant within the
    // newly edited sequence.
    UDocScenes::SetEditedSequence(scns, sequence);
    UDocScenes::RequestGoToScene(scns, 0);
}

void CSchCtl::Request(void* context, SSchRequest& request) {
    static_cast<CSchCtl*>(context)->Answer(request);
}

// The request carries both question and answer: index names an entry on the way in and is
// overwritten by several operations, so each case uses it before storing a result. Unknown
// operations leave the request untouched.
void CSchCtl::Answer(SSchRequest& request) {
    PLAT_DCHECK_MAIN_THREAD();
    switch (request.operation) {
        case CSchLink::kFire:
            // The lookup rejects a negative index before the cast to unsigned.
            if (Entry(request.index)) Fire(static_cast<uint32_t>(request.index));
            break;
        case CSchLink::kLastMatch:
            request.index = fLast;
            break;
        case CSchLink::kCommandName: {
            const CRecordRef entry = Entry(request.index);
            uint32_t id = 0;
            // Without an entry or a sequence command the text stays as the caller set it, which
            // differs from the "?" for a command whose sequence is gone.
            if (!entry || !CommandId(entry.Get(), id)) break;
            const CRecord* scns = fModel->Scenes().Get();
            const int32_t s = scns ? UDocModel::FindSequenceById(scns, id) : -1;
            const CRecord* sequence =
                s >= 0 ? scns->GetElement(T::kScnsSequences, static_cast<uint32_t>(s)) : nullptr;
            request.text = sequence ? sequence->GetString(T::kSqncName) : LString("?");
            break;
        }
        case CSchLink::kCanDrop:
            // Null outputs ask only whether the data is present.
            request.index = SequenceScrap(request.drag, nullptr, nullptr) ? 1 : 0;
            break;
        case CSchLink::kDrop:
            Drop(request);
            break;
        case CSchLink::kAddEntry: {
            CRecordRef schedule = fModel->Schedule();
            if (!schedule || request.index < 0) break;
            (void)schedule.InsertRecord(request.editor, T::kSchdEntries, static_cast<uint32_t>(request.index),
                                        USchedule::NewEntry());
            break;
        }
        case CSchLink::kMatchAt:
            // This is a pure query at a given time; it neither fires nor changes fLast.
            request.index = request.dateTime ? fMatcher.IndexOf(*request.dateTime) : -1;
            break;
        default:
            break;
    }
}

void CSchCtl::Drop(SSchRequest& request) {
    const CRecordRef entry = Entry(request.index);
    if (!entry) return;
    if (!request.drag) {
        entry.DeleteSubRecord(request.editor, T::kScevCommand);
        request.index = 1;
        return;
    }
    // The entry has been looked up by now, so index can become the answer; each failure from here
    // on leaves it at 0, refused.
    request.index = 0;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!SequenceScrap(request.drag, &bytes, &size)) return;
    CScrapReader reader(bytes, size);
    // Only the first record of the scrap is read. It belongs to this method, which deletes it at
    // the end whether or not it was accepted.
    CRecord* first = reader.ReadRecord(fModel);
    if (first && first->IsOfType(T::kDomain, T::kSQNC)) {
        CRecord* command = CRecord::New(T::Type(T::kSCEX));
        if (command) {
            // Just the id is taken from the copied sequence; its contents are not added to the
            // show.
            command->Slot(T::kScexSeqId).u32 = first->GetUInt(T::kSqncId);
            entry.DeleteSubRecord(request.editor, T::kScevCommand, command);
            request.index = 1;
        }
    }
    CRecord::Delete(first);
}

void CSchCtl::ObserveModel(void* context, const SRecordEvent* event) {
    auto* self = static_cast<CSchCtl*>(context);
    const CRecord* record = event->record.Get();
    // Events past kMoved concern whole records, not the field changes that the tests below look
    // for.
    if (!record || event->kind > SRecordEvent::kMoved) return;
    const bool sequenceList = record->IsOfType(T::kDomain, T::kSCNS) && event->field == T::kScnsSequences;
    // The parent field is checked too, so renaming a sequence record kept outside the sequence
    // list sends no notice.
    const bool sequenceName = record->IsOfType(T::kDomain, T::kSQNC) && event->field == T::kSqncName &&
                              record->FieldInParent() == T::kScnsSequences;
    if (sequenceList || sequenceName) self->fLink.Notify(CSchLink::kSequencesChanged);
}
