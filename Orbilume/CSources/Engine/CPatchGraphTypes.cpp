/*
 * Builds five record type descriptors from static field tables and hands them out by code. One
 * function-local static holds all of them, so registration happens once, whether start-up,
 * Register or a lookup by Type gets there first. The parameter-set types are registered before it,
 * since several fields here refer to them.
 */
#include "Orbilume/CSources/Engine/CPatchGraphTypes.h"

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"

namespace {

using P = CPatchGraphTypes;
constexpr uint32_t kDomain = CDocModelTypes::kDomain;
constexpr uint32_t kYUND = CParamSet::kDomain;
constexpr uint32_t kPRMS = CParamSet::kSet;

// Field order matters in these tables: the enums in the header number the fields by position, so
// kPortMin is 3 because "min " is the fourth entry. Insert or move an entry only together with its
// enum.
const SFieldDesc kPortFields[] = {
    SFieldDesc::String(Fcc("key ")), SFieldDesc::String(Fcc("name")),
    SFieldDesc::String(Fcc("type")), SFieldDesc::Float(Fcc("min ")),
    SFieldDesc::Float(Fcc("max ")),  SFieldDesc::Array(Fcc("labs"), kElemString),
};
const SFieldDesc kPatchFields[] = {
    SFieldDesc::String(Fcc("spec")),
    SFieldDesc::Int(Fcc("id  ")),
    SFieldDesc::Record(Fcc("setn"), kYUND, kPRMS, kFieldOptional | kFieldAnyType),
    SFieldDesc::Record(Fcc("ival"), kYUND, kPRMS),
};
const SFieldDesc kConnectionFields[] = {
    SFieldDesc::Int(Fcc("si  ")),
    SFieldDesc::String(Fcc("sp  ")),
    SFieldDesc::Int(Fcc("di  ")),
    SFieldDesc::String(Fcc("dp  ")),
};
const SFieldDesc kCompositeFields[] = {
    SFieldDesc::RecordArray(Fcc("in  "), kDomain, P::kMCPR),
    SFieldDesc::RecordArray(Fcc("out "), kDomain, P::kMCPR),
    SFieldDesc::RecordArray(Fcc("pats"), kDomain, P::kMCPT),
    SFieldDesc::RecordArray(Fcc("cons"), kDomain, P::kMCCN),
    SFieldDesc::Record(Fcc("setn"), kYUND, kPRMS, kFieldOptional | kFieldAnyType),
};
const SFieldDesc kGraphFields[] = {
    SFieldDesc::Record(Fcc("info"), kYUND, kPRMS),
    SFieldDesc::Record(Fcc("root"), kDomain, P::kMCPT, kFieldOptional | kFieldAnyType),
    SFieldDesc::String(0),
};

struct PatchGraphTypes {
    CRecordType port{kDomain, P::kMCPR, kPortFields};
    CRecordType patch{kDomain, P::kMCPT, kPatchFields};
    CRecordType connection{kDomain, P::kMCCN, kConnectionFields};
    CRecordType composite{kDomain, P::kMCMC, kCompositeFields};
    CRecordType graph{kDomain, P::kMCMP, kGraphFields};
};
// Registered on first use, and at start in every program that links this file.
const PatchGraphTypes& PatchGraphTypesAll() {
    // Runs at each call, ahead of the static below, so the parameter-set type is there before the
    // descriptors that name it are built.
    CParamSet::Register();  // 'info' and 'ival'
    static const PatchGraphTypes types;
    return types;
}
// The comma expression makes the initialiser call the function for its side effect and then yield
// true.
[[maybe_unused]] const bool gPatchGraphTypesAtStart = (PatchGraphTypesAll(), true);

}  // namespace

void CPatchGraphTypes::Register() {
    (void)PatchGraphTypesAll();
}

// Goes through PatchGraphTypesAll, so a lookup from another file's static initialiser still finds
// built descriptors.
const CRecordType* CPatchGraphTypes::Type(uint32_t type) {
    const PatchGraphTypes& a = PatchGraphTypesAll();
    const CRecordType* const all[] = {&a.port, &a.patch, &a.connection, &a.composite, &a.graph};
    for (const CRecordType* t : all) {
        if (t->Type() == type) return t;
    }
    return nullptr;
}
