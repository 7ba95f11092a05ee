/*
 * Describes the records of a dimmer document as field tables and registers one record type for
 * each table. The types sit together in one function-local static, built by the first call of
 * Register or of an accessor, or at start; the accessors hand out pointers into it. The layout
 * type carries a hook that recomputes the stored universe count while a change event passes
 * through, so the count follows the sizes it is derived from.
 */
#include "Orbilume/CSources/Document/CDimTypes.h"

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordType.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/DmxIn/CUvAdTypes.h"

namespace {

using DT = CDimTypes;
constexpr uint32_t kDimYUND = CParamSet::kDomain;
constexpr uint8_t kSilent = kFieldSilent;

// Row n describes field n of DimsField, so a row and its enumerator must move together. Rows with
// key 0 are the run-time fields.
const SFieldDesc kDimsFields[] = {
    SFieldDesc::UInt(Fcc("dvsn"), 32),
    SFieldDesc::Byte(Fcc("atdv")),
    SFieldDesc::Byte(Fcc("strt")),
    SFieldDesc::Byte(Fcc("soft")),
    SFieldDesc::Byte(Fcc("dgap")),
    SFieldDesc::Byte(Fcc("saco")),
    SFieldDesc::RecordArray(Fcc("devs"), DT::kDomain, DT::kDIDV),
    SFieldDesc::RecordArray(Fcc("defs"), DT::kDomain, DT::kDIDF),
    SFieldDesc::Record(Fcc("uvas"), CUvAdTypes::kDomain, CUvAdTypes::kUVAS),
    SFieldDesc::Byte(0),
    SFieldDesc::UInt(0, 1),
    SFieldDesc::UInt(0, 1),
};
const SFieldDesc kDidvFields[] = {
    SFieldDesc::String(Fcc("dfid")),
    SFieldDesc::Float(Fcc("posx"), 0, 3),
    SFieldDesc::Float(Fcc("posy"), 0, 3),
    SFieldDesc::Float(Fcc("sizw"), 0, 3),
    SFieldDesc::Float(Fcc("sizh"), 0, 3),
    SFieldDesc::Float(Fcc("rota"), 0, 1),
    SFieldDesc::UInt(Fcc("dxch"), 1),
    SFieldDesc::Byte(Fcc("conn")),
    SFieldDesc::Record(Fcc("prms"), kDimYUND, CParamSet::kSet),
    SFieldDesc::UInt(0),
    SFieldDesc::Byte(0),
    SFieldDesc::Byte(0),
    SFieldDesc::Float(0, 0, 3, kSilent),
    SFieldDesc::Float(0, 0, 3, kSilent),
    SFieldDesc::Float(0, 0, 3, kSilent),
    SFieldDesc::Float(0, 0, 3, kSilent),
    SFieldDesc::Float(0, 0, 3, kSilent),
};
const SFieldDesc kDidfFields[] = {
    SFieldDesc::String(Fcc("dfid")),
    SFieldDesc::UInt(Fcc("dthz"), 1),
    SFieldDesc::UInt(Fcc("dtvt"), 1),
    SFieldDesc::Byte(Fcc("comp"), 1),
    SFieldDesc::Byte(Fcc("prcs")),
    SFieldDesc::Byte(Fcc("pscs")),
    SFieldDesc::Array(Fcc("chcp"), kElemInt),
    SFieldDesc::Array(Fcc("dodr"), kElemInt),
    SFieldDesc::Byte(0, 0, kSilent),
    SFieldDesc::Byte(0, 0, kSilent),
};
// The key 'devs' holds fixture definitions here but placed devices in DIMS, so the parent type
// decides what the key means.
const SFieldDesc kDidsFields[] = {
    SFieldDesc::RecordArray(Fcc("devs"), DT::kDomain, DT::kDIDF),
};
const SFieldDesc kDtifFields[] = {
    SFieldDesc::String(Fcc("ifty")),
    SFieldDesc::Record(Fcc("ifpr"), kDimYUND, CParamSet::kSet),
    SFieldDesc::UInt(0),
};
// The default 1 of the last row agrees with the size defaults: one unit of one dot needs one
// universe. If those defaults change, this one must follow, since the hook acts on value changes
// only.
const SFieldDesc kDtlyFields[] = {
    SFieldDesc::UInt(Fcc("unsh"), 1),
    SFieldDesc::UInt(Fcc("unsv"), 1),
    SFieldDesc::UInt(Fcc("lysh"), 1),
    SFieldDesc::UInt(Fcc("lysv"), 1),
    SFieldDesc::Byte(Fcc("usdt")),
    SFieldDesc::Byte(Fcc("dtoc")),
    SFieldDesc::UInt(Fcc("dtch")),
    SFieldDesc::RecordArray(Fcc("ifcs"), DT::kDomain, DT::kDTIF),
    SFieldDesc::Record(Fcc("dxtm"), kDimYUND, CParamSet::kSet),
    SFieldDesc::Record(Fcc("dtom"), kDimYUND, CParamSet::kTable),
    SFieldDesc::UInt(0, 1),
};
// These catch a missing or extra row, but not two rows in the wrong order.
static_assert(sizeof kDimsFields / sizeof kDimsFields[0] == DT::kDimsFieldCount);
static_assert(sizeof kDidvFields / sizeof kDidvFields[0] == DT::kDidvFieldCount);
static_assert(sizeof kDidfFields / sizeof kDidfFields[0] == DT::kDidfFieldCount);
static_assert(sizeof kDidsFields / sizeof kDidsFields[0] == DT::kDidsFieldCount);
static_assert(sizeof kDtifFields / sizeof kDtifFields[0] == DT::kDtifFieldCount);
static_assert(sizeof kDtlyFields / sizeof kDtlyFields[0] == DT::kDtlyFieldCount);

// Before a change of the unit size, the unit count or the slots per dot is broadcast, the
// universes needed are recomputed in place (run-time, no undo). Never stops the event.
int LayoutHook(int operation, void* argument) {
    if (operation != 1 || !argument) return 0;
    const auto* event = static_cast<const SRecordEvent*>(argument);
    if (event->kind != SRecordEvent::kValueChanged) return 0;
    CRecord* layout = event->record.Get();
    // A record with another field count is left alone, so the slot written below exists.
    if (!layout || layout->FieldCount() != DT::kDtlyFieldCount) return 0;
    const uint32_t field = event->field;
    // Fields 0 to 3 are the unit size and the unit count, so one comparison covers them and they
    // must stay first in DtlyField. The universe count itself is no trigger.
    if (field <= DT::kDtlyRows || field == DT::kDtlySlotsSelector)
        layout->Slot(DT::kDtlyUniverses).u32 = CDimTypes::LayoutUniverses(layout);
    return 0;
}

// Registered on first use, and at start in every program that links this file.
struct DimTypes {
    CRecordType didv{DT::kDomain, DT::kDIDV, kDidvFields};
    CRecordType didf{DT::kDomain, DT::kDIDF, kDidfFields};
    CRecordType dids{DT::kDomain, DT::kDIDS, kDidsFields};
    CRecordType dims{DT::kDomain, DT::kDIMS, kDimsFields};
    CRecordType dtif{DT::kDomain, DT::kDTIF, kDtifFields};
    CRecordType dtly{DT::kDomain, DT::kDTLY, kDtlyFields, LayoutHook};
};
const DimTypes& DimTypesAll() {
    // 'uvas' and 'prms' records are made with their parents.
    CUvAdTypes::Register();
    CParamSet::Register();
    static const DimTypes types;
    return types;
}
[[maybe_unused]] const bool gDimTypesAtStart = (DimTypesAll(), true);

}  // namespace

void CDimTypes::Register() {
    (void)DimTypesAll();
}

const CRecordType* CDimTypes::Dims() {
    return &DimTypesAll().dims;
}

const CRecordType* CDimTypes::Didv() {
    return &DimTypesAll().didv;
}

const CRecordType* CDimTypes::Didf() {
    return &DimTypesAll().didf;
}

const CRecordType* CDimTypes::Dids() {
    return &DimTypesAll().dids;
}

const CRecordType* CDimTypes::Dtif() {
    return &DimTypesAll().dtif;
}

const CRecordType* CDimTypes::Dtly() {
    return &DimTypesAll().dtly;
}

// Units of up to 512 slots are not split across universes. With 10 by 5 dots at 3 slots each, a
// unit takes 150 slots and 512 / 150 = 3 units fit; a layout of 4 by 2 units then needs (8 + 2) /
// 3 = 3 universes. With selector 1 a unit takes 200 slots, 2 fit, and the answer is 4. A layout
// without units gives 0.
uint32_t CDimTypes::LayoutUniverses(const CRecord* layout) {
    uint64_t dots = uint64_t{layout->GetUInt(kDtlyUnitColumns)} * layout->GetUInt(kDtlyUnitRows);
    // A unit size of 0 counts as one dot; otherwise slots would be 0 and the division below would
    // fail.
    if (dots == 0) dots = 1;
    const uint64_t slots = dots * (layout->GetUInt(kDtlySlotsSelector) == 1 ? 4 : 3);
    const uint64_t unitsPerUniverse = slots <= 512 ? 512 / slots : 1;
    const uint64_t units = uint64_t{layout->GetUInt(kDtlyColumns)} * layout->GetUInt(kDtlyRows);
    const uint64_t universes = (units + unitsPerUniverse - 1) / unitsPerUniverse;
    // A larger count is held at the maximum, because a plain cast would keep only the low 32 bits.
    return universes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(universes);
}
