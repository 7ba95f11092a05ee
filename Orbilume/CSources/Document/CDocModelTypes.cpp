/*
 * Defines the record tree of a show document as field tables and registers the types together, on
 * first use or at start. Two types carry hooks that act while records are made or joined: a new
 * layer gets its two standard inputs, and a sequence entering the list gets an id that no other
 * sequence there has. Ids come from one process-wide counter, which can be read and set from
 * outside. Layers have a second type without the hook, for reading saved ones.
 */
#include "Orbilume/CSources/Document/CDocModelTypes.h"

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"

namespace {

using T = CDocModelTypes;

constexpr uint32_t kModelYUND = CParamSet::kDomain;
constexpr uint32_t kModelPRMS = CParamSet::kSet;

// The last value handed out, shared by all documents of the process. It only proposes ids; whether
// one is free is decided against the list the sequence joins.
uint32_t gSequenceIdCounter = 0;

const SFieldDesc kCtrlFields[] = {
    SFieldDesc::Byte(Fcc("ctyp"), 0, kFieldSilent),
    SFieldDesc::UInt(Fcc("dxch"), 0, kFieldSilent),
    SFieldDesc::Byte(Fcc("mdch"), 0, kFieldSilent),
    SFieldDesc::Byte(Fcc("mdcn"), 7, kFieldSilent),
};
// An input can hold whole units for its image and animation, and units hold inputs again, so code
// that walks the tree has to recurse. Both units are optional and may be absent.
const SFieldDesc kInptFields[] = {
    SFieldDesc::String(Fcc("spec"), nullptr, kFieldSilent),
    SFieldDesc::String(Fcc("valu")),
    SFieldDesc::Record(Fcc("imgi"), T::kDomain, T::kUNIT, kFieldOptional),
    SFieldDesc::Record(Fcc("anim"), T::kDomain, T::kUNIT, kFieldOptional),
    SFieldDesc::Record(Fcc("ctrl"), kModelYUND, kModelPRMS),
    SFieldDesc::Byte(0, 0, kFieldSilent),
};
// Filters are units themselves. They sit in an array, so the nesting ends at a unit whose list is
// empty.
const SFieldDesc kUnitFields[] = {
    SFieldDesc::UInt(Fcc("unid"), 0, kFieldSilent),
    SFieldDesc::String(Fcc("spec")),
    SFieldDesc::RecordArray(Fcc("inps"), T::kDomain, T::kINPT),
    SFieldDesc::RecordArray(Fcc("flts"), T::kDomain, T::kUNIT),
    SFieldDesc::Byte(0),
    SFieldDesc::Byte(0),
    SFieldDesc::Byte(0),
};
// Shared by the hooked layer type and its hookless twin, so a change here alters both new and read
// layers. The unit is not optional, and LayerHook puts its inputs there.
const SFieldDesc kLayrFields[] = {
    SFieldDesc::String(Fcc("name")),
    SFieldDesc::Record(Fcc("unit"), T::kDomain, T::kUNIT),
};
const SFieldDesc kMixsFields[] = {
    SFieldDesc::UInt(Fcc("luid"), 0, kFieldSilent),
    SFieldDesc::RecordArray(Fcc("lyrs"), T::kDomain, T::kLAYR),
};
const SFieldDesc kPrmtFields[] = {
    SFieldDesc::UInt(Fcc("unid"), 0, kFieldSilent),
    SFieldDesc::String(Fcc("spec"), nullptr, kFieldSilent),
    SFieldDesc::String(Fcc("valu"), nullptr, kFieldSilent),
};
const SFieldDesc kScneFields[] = {
    SFieldDesc::String(Fcc("name")),
    SFieldDesc::Float(Fcc("extm"), 0.0f, 3),
    SFieldDesc::Float(Fcc("fdtm"), 1.0f, 1),
    SFieldDesc::String(Fcc("ecky")),
    SFieldDesc::RecordArray(Fcc("prms"), T::kDomain, T::kPRMT, kFieldSilent),
};
const SFieldDesc kSqncFields[] = {
    SFieldDesc::String(Fcc("name")),
    SFieldDesc::UInt(Fcc("sqid"), 0, kFieldSilent),
    SFieldDesc::RecordArray(Fcc("scns"), T::kDomain, T::kSCNE),
};
const SFieldDesc kScexFields[] = {
    SFieldDesc::UInt(Fcc("sqid")),
};
// Row n is field n of ScnsField, so both must change together. The defaults of rows 8 to 17 are
// also what CDocModelHolder::ResetRunTimeFields restores; a -1 there means no request, or for the
// edited index the document's own list.
const SFieldDesc kScnsFields[] = {
    SFieldDesc::Float(Fcc("sqfr"), 0.0f, 3),
    SFieldDesc::Float(Fcc("sqto"), 0.0f, 3),
    SFieldDesc::Float(Fcc("sqdl"), 0.0f, 3),
    SFieldDesc::Byte(Fcc("sqlp")),
    SFieldDesc::Byte(Fcc("tmmd"), 1),
    SFieldDesc::Byte(Fcc("snpr")),
    SFieldDesc::RecordArray(Fcc("scns"), T::kDomain, T::kSCNE),
    SFieldDesc::RecordArray(Fcc("sqns"), T::kDomain, T::kSQNC),
    SFieldDesc::Int(0, -1),
    SFieldDesc::Int(0, -1),
    SFieldDesc::Int(0, -1),
    SFieldDesc::UInt(0),
    SFieldDesc::Float(0, 0.0f, 3),
    SFieldDesc::Byte(0),
    SFieldDesc::Float(0, -1.0f, 3),
    SFieldDesc::Float(0, -1.0f, 3),
    SFieldDesc::Int(0, -1),
    SFieldDesc::Array(0, kElemFloat),
};
// The key 'lyrs' names the scene record here, while inside MIXS the same key names the layer
// array. None of the six records is optional, and CDocModelHolder refers straight to their slots.
const SFieldDesc kObmxFields[] = {
    SFieldDesc::Record(Fcc("mixs"), T::kDomain, T::kMIXS),
    SFieldDesc::Record(Fcc("lyrs"), T::kDomain, T::kSCNS),
    SFieldDesc::Record(Fcc("ctrl"), T::kDomain, T::kCTRL),
    SFieldDesc::Record(Fcc("snct"), kModelYUND, kModelPRMS),
    SFieldDesc::Record(Fcc("sqct"), kModelYUND, kModelPRMS),
    SFieldDesc::Record(Fcc("dfts"), T::kScheduleDomain, T::kSCHD),
};
const SFieldDesc kScepFields[] = {
    SFieldDesc::Byte(Fcc("rang")),
    SFieldDesc::Array(Fcc("strt"), kElemUInt),
    SFieldDesc::Array(Fcc("endp"), kElemUInt),
};
// The command field is declared with SCEX but flagged to take any type, so code reading it must
// check the record's type first. It is optional and may be missing.
const SFieldDesc kScevFields[] = {
    SFieldDesc::String(Fcc("name")),
    SFieldDesc::String(Fcc("fcpy")),
    SFieldDesc::String(Fcc("fcpm")),
    SFieldDesc::String(Fcc("fcpd")),
    SFieldDesc::String(Fcc("fcpw")),
    SFieldDesc::String(Fcc("fcph")),
    SFieldDesc::String(Fcc("fcpn")),
    SFieldDesc::String(Fcc("fcps")),
    SFieldDesc::RecordArray(Fcc("prds"), T::kScheduleDomain, T::kSCEP),
    SFieldDesc::Record(Fcc("axud"), T::kDomain, T::kSCEX, kFieldOptional | kFieldAnyType),
};
// Under 'flts' a schedule keeps its entries, whereas in a UNIT the same key holds filter units.
const SFieldDesc kSchdFields[] = {
    SFieldDesc::RecordArray(Fcc("flts"), T::kScheduleDomain, T::kSCEV),
};

// A new input of a new layer's unit.
bool InsertLayerInput(CRecord* unit, int32_t index, const char* key, const char* value) {
    CRecord* input = CRecord::New(CDocModelTypes::Type(T::kINPT));
    if (!input) return false;
    input->StringSlot(T::kInptKey) = LString(key);
    input->StringSlot(T::kInptValue) = LString(value);
    // On success the unit holds the input; on failure it still belongs to this function and has to
    // be deleted here.
    if (unit->InsertElementRaw(T::kUnitInputs, index, input)) return true;
    CRecord::Delete(input);
    return false;
}

// A new or reset layer starts with its mix function (empty: "max") and its blend ("1").
int LayerHook(int operation, void* argument) {
    // For operation 0 the argument is the layer record itself, not an event as in ScenesHook under
    // operation 1, so the cast below is valid only after this test.
    if (operation != 0) return 0;
    CRecord* unit = static_cast<CRecord*>(argument)->GetSubRecord(T::kLayrUnit);
    if (!unit) return 0;
    // The fixed indexes put the mix function at 0 and the blend at 1.
    InsertLayerInput(unit, 0, ReservedInputKeys::kLayerMixFunc, "");
    InsertLayerInput(unit, 1, ReservedInputKeys::kLayerBlend, "1");
    return 0;
}

bool SequenceIdUsed(const CRecord* scns, const CRecord* except, uint32_t id) {
    for (uint32_t i = 0; i < scns->ArrayCount(T::kScnsSequences); ++i) {
        // The joining sequence is passed as except, so that its own id does not count as taken if
        // it can already be found in the list. Empty elements are skipped.
        const CRecord* s = scns->GetElement(T::kScnsSequences, i);
        if (s && s != except && s->GetUInt(T::kSqncId) == id) return true;
    }
    return false;
}

uint32_t NextSequenceId() {
    // Counting up before use makes 1 the first id of a fresh process. After 4294967295 the counter
    // wraps to 0, which stands for no id, and so goes on to 1.
    if (++gSequenceIdCounter == 0) gSequenceIdCounter = 1;
    return gSequenceIdCounter;
}

// A sequence joining the list keeps its id while no other sequence there has it; otherwise (and
// for id 0) it takes the next free counter value. Stored directly: ids make no undo entries.
int ScenesHook(int operation, void* argument) {
    if (operation != 1) return 0;
    const auto* event = static_cast<const SRecordEvent*>(argument);
    // This event comes before the insertion is complete and carries the sequence as its record.
    // The kInserted event that CDocModelHolder follows carries the scene record instead.
    if (event->kind != SRecordEvent::kInserting) return 0;
    CRecord* sequence = event->record.Get();
    CRecord* scns = sequence ? sequence->Parent() : nullptr;
    // The scene record also holds scenes, so both the type and the parent field are checked before
    // an id is touched.
    if (!scns || !sequence->IsOfType(T::kDomain, T::kSQNC) || sequence->FieldInParent() != T::kScnsSequences)
        return 0;
    uint32_t id = sequence->GetUInt(T::kSqncId);
    // The counter has 2^32 - 1 values and a list holds fewer sequences, so this ends.
    while (id == 0 || SequenceIdUsed(scns, sequence, id)) id = NextSequenceId();
    sequence->Slot(T::kSqncId).u32 = id;
    return 0;
}

// Registered in this order; the hookless layer twin first, so that the real type hides it.
struct ShowTypes {
    // Members are constructed in the order they are declared, so moving this line below layr would
    // change which layer type was registered last.
    CRecordType layerRead{T::kDomain, T::kLAYR, kLayrFields};
    CRecordType ctrl{T::kDomain, T::kCTRL, kCtrlFields};
    CRecordType inpt{T::kDomain, T::kINPT, kInptFields};
    CRecordType unit{T::kDomain, T::kUNIT, kUnitFields};
    CRecordType layr{T::kDomain, T::kLAYR, kLayrFields, LayerHook};
    CRecordType mixs{T::kDomain, T::kMIXS, kMixsFields};
    CRecordType prmt{T::kDomain, T::kPRMT, kPrmtFields};
    CRecordType scne{T::kDomain, T::kSCNE, kScneFields};
    CRecordType sqnc{T::kDomain, T::kSQNC, kSqncFields};
    CRecordType scex{T::kDomain, T::kSCEX, kScexFields};
    CRecordType scns{T::kDomain, T::kSCNS, kScnsFields, ScenesHook};
    CRecordType obmx{T::kDomain, T::kOBMX, kObmxFields};
    CRecordType scep{T::kScheduleDomain, T::kSCEP, kScepFields};
    CRecordType scev{T::kScheduleDomain, T::kSCEV, kScevFields};
    CRecordType schd{T::kScheduleDomain, T::kSCHD, kSchdFields};
};
// Registered on first use, and at start in every program that links this file.
const ShowTypes& ShowTypesAll() {
    CParamSet::Register();  // the controls' parameter sets
    static const ShowTypes types;
    return types;
}
[[maybe_unused]] const bool gShowTypesAtStart = (ShowTypesAll(), true);

}  // namespace

const CRecordType* CDocModelTypes::Type(uint32_t type) {
    const ShowTypes& a = ShowTypesAll();
    // The hookless layer type is left out on purpose, as it has the same code as layr and must be
    // asked for through LayerReadType. A new type has to be added here too, or Type answers null
    // for it.
    const CRecordType* const all[] = {&a.ctrl, &a.inpt, &a.unit, &a.layr, &a.mixs, &a.prmt, &a.scne,
                                      &a.sqnc, &a.scex, &a.scns, &a.obmx, &a.scep, &a.scev, &a.schd};
    for (const CRecordType* t : all) {
        // Only the type code is compared, not the domain, so codes must differ across both
        // domains.
        if (t->Type() == type) return t;
    }
    return nullptr;
}

void CDocModelTypes::Register() {
    (void)ShowTypesAll();
}

const CRecordType& CDocModelTypes::LayerReadType() {
    return ShowTypesAll().layerRead;
}

uint32_t CDocModelTypes::SequenceIdCounter() {
    return gSequenceIdCounter;
}

// The value is stored as given and the next proposal is one higher: after 41 comes 42. A value
// below ids already in use only costs more tries, because ScenesHook tests each proposal against
// the list.
void CDocModelTypes::SetSequenceIdCounter(uint32_t value) {
    gSequenceIdCounter = value;
}
