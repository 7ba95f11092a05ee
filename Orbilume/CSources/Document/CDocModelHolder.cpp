/*
 * Owns the record tree of one show document and gives out references to the root's sub-records.
 * Each event goes to the base class and is then checked for changes of the sequence list, after
 * which the index of the edited sequence may be rewritten. Reading XML is bracketed by resets of
 * the scene record's run-time fields, and stored file paths are made and resolved against the
 * document path, which has to be set first.
 */
#include "Orbilume/CSources/Document/CDocModelHolder.h"

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "Lib3/LSources/Fs/UFsPath.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Platform/Foundation/Check.h"

namespace {

using HT = CDocModelTypes;

}  // namespace

CDocModelHolder::CDocModelHolder() : CRecordHolder(CRecord::New(HT::Type(HT::kOBMX))) {}

// The reference is built on the address of the root's own slot, not on a copy of the pointer, so
// it depends on the root staying alive. Without a root the answer is an empty reference.
CRecordRef CDocModelHolder::Sub(uint32_t field) {
    CRecord* root = Root();
    return root ? CRecordRef(&root->Slot(field).record) : CRecordRef();
}

CRecordRef CDocModelHolder::Mix() {
    return Sub(HT::kObmxMix);
}
CRecordRef CDocModelHolder::Scenes() {
    return Sub(HT::kObmxScenes);
}
CRecordRef CDocModelHolder::BlendControl() {
    return Sub(HT::kObmxBlendCtl);
}
CRecordRef CDocModelHolder::SceneControl() {
    return Sub(HT::kObmxSceneCtl);
}
CRecordRef CDocModelHolder::SequenceControl() {
    return Sub(HT::kObmxSeqCtl);
}
CRecordRef CDocModelHolder::Schedule() {
    return Sub(HT::kObmxSchedule);
}

const CRecordType* CDocModelHolder::ResolveType(uint32_t domain, uint32_t type, const CRecord* parent,
                                                uint32_t field) {
    const CRecordType* t = CRecordHolder::ResolveType(domain, type, parent, field);
    // Only the layer type is swapped, so that LayerHook does not add its two inputs to a layer
    // being read; other types pass through as resolved.
    return t == HT::Type(HT::kLAYR) ? &HT::LayerReadType() : t;
}

void CDocModelHolder::Notify(const SRecordEvent& event) {
    // The base class goes first, so the list change is handled before the index change it may
    // cause. An event for the index field itself is ignored by the field test in
    // FollowSequenceChange.
    CRecordHolder::Notify(event);
    FollowSequenceChange(event);
}

// Keeps field 16 on the same sequence. When the edited sequence itself goes, the one that now
// stands at its index is edited, else the new last one, else 0 on the empty list.
void CDocModelHolder::FollowSequenceChange(const SRecordEvent& event) {
    CRecord* scns = event.record.Get();
    if (!scns || !scns->IsOfType(HT::kDomain, HT::kSCNS) || event.field != HT::kScnsSequences) return;
    const int32_t e = scns->GetInt(HT::kScnsEdited);
    // A negative index means the document's own list is being edited, so there is no sequence to
    // follow.
    if (e < 0 || event.index1 < 0) return;
    const int32_t i = event.index1;
    int32_t next = e;
    switch (event.kind) {
        case SRecordEvent::kInserted: {
            // An index past the old end named no sequence (0 on an empty list): the new one takes it.
            const int32_t before = static_cast<int32_t>(scns->ArrayCount(HT::kScnsSequences)) - 1;
            // The count already includes the new element, hence the - 1 above. With three
            // sequences and e = 1, an insert at 0 gives next = 2; on an empty list e = 0 is not
            // below 0 and stays.
            if (i <= e && e < before) next = e + 1;
            break;
        }
        case SRecordEvent::kRemoved:
            if (i < e) {
                next = e - 1;
            } else if (i == e) {
                const int32_t count = static_cast<int32_t>(scns->ArrayCount(HT::kScnsSequences));
                // The count is already the reduced one. With three sequences and the last one
                // edited, removing it leaves count = 2 and next = 1.
                next = e < count ? e : (count > 0 ? count - 1 : 0);
                // Reset first, so that the edited list is announced even when the index stays.
                scns->Slot(HT::kScnsEdited).i32 = -1;
            }
            break;
        case SRecordEvent::kMoved: {
            const int32_t j = event.index2;
            if (i == e) {
                next = j;
            } else {
                // t is the edited index once the moved element is taken out, and putting that
                // element back at j pushes it up if j <= t. With e = 2, a move from 0 to 3 gives t
                // = 1 and next = 1; a move from 3 to 0 gives t = 2 and next = 3.
                const int32_t t = i < e ? e - 1 : e;
                next = j <= t ? t + 1 : t;
            }
            break;
        }
        default:
            return;
    }
    // After removal of the edited sequence the slot holds -1, so this is true even when next
    // equals the old index.
    if (next != scns->GetInt(HT::kScnsEdited)) {
        CRecord* var = scns;
        CRecordRef(&var).SetInt(nullptr, HT::kScnsEdited, next);
    }
}

void CDocModelHolder::ResetRunTimeFields() {
    CRecord* scns = Scenes().Get();
    if (!scns) return;
    // The loop relies on the run-time fields being contiguous in ScnsField. Defaults come from the
    // field table, so -1 returns where the table says -1, and the whole cell is cleared before a
    // narrower value is written.
    for (uint32_t n = HT::kScnsRecall; n <= HT::kScnsFaderLevels; ++n) {
        const SFieldDesc& f = scns->Field(n);
        SRecordSlot& slot = scns->Slot(n);
        switch (f.kind) {
            case kFieldInt:
                slot.cell = 0;
                slot.i32 = f.def.i32;
                break;
            case kFieldUInt:
                slot.cell = 0;
                slot.u32 = f.def.u32;
                break;
            case kFieldByte:
                slot.cell = 0;
                slot.u8 = f.def.u8;
                break;
            case kFieldFloat:
                slot.cell = 0;
                slot.f32 = f.def.f32;
                break;
            case kFieldArray:
                (void)scns->SetArrayRaw(n, nullptr, 0);  // emptying an array field allocates nothing
                break;
            default:
                break;
        }
    }
}

bool CDocModelHolder::ReadXml(CStream& in) {
    PLAT_DCHECK_MAIN_THREAD();
    // With the edited index back at -1, FollowSequenceChange does nothing for sequences that
    // arrive during the read. The second reset runs on failure too, so no run-time state is left
    // over from the read.
    ResetRunTimeFields();
    const bool ok = ReadXmlDocument(in, RootRef()) == 1;
    ResetRunTimeFields();
    return ok;
}

void CDocModelHolder::WriteXml(CStream& out) const {
    WriteXmlDocument(out, Root());
}

bool CDocModelHolder::WriteXmlFile(const char* path, int* error) const {
    return WriteXmlDocumentFile(path, Root(), error);
}

LString CDocModelHolder::MakeStoredPath(const LFsSpec& file) const {
    // The text depends on mPath, so a document saved to a new place needs SetDocumentPath before
    // its paths are made.
    return UFsPath::MakeDocRelative(file, mPath);
}

LFsSpec CDocModelHolder::ResolveStoredPath(const LString& text) const {
    LFsSpec file;
    int foundBySearch = 0;
    if (UFsPath::ResolveDocRelative(text, mPath, file, &foundBySearch)) return file;
    // A miss still proposes the place beside the document, where a relinked file would go.
    return UFsPath::ResolveDocRelative(text, mPath);
}
