#include "Orbilume/CSources/DmxIn/CUvAdTypes.h"

#include "Lib3/LSources/CoreData/CRecordType.h"

namespace {

using T = CUvAdTypes;

const SFieldDesc kUvadFields[] = {
    SFieldDesc::Int(Fcc("univ")),
    SFieldDesc::Int(Fcc("flws")),
    SFieldDesc::String(Fcc("ipad")),
};
const SFieldDesc kUvasFields[] = {
    SFieldDesc::RecordArray(Fcc("uvas"), T::kDomain, T::kUVAD),
};

// Registered on first use, and at start in every program that links this file.
struct UvAdTypes {
    CRecordType uvad{T::kDomain, T::kUVAD, kUvadFields};
    CRecordType uvas{T::kDomain, T::kUVAS, kUvasFields};
};
const UvAdTypes& UvAdTypesAll() {
    static const UvAdTypes types;
    return types;
}
[[maybe_unused]] const bool gUvAdTypesAtStart = (UvAdTypesAll(), true);

}  // namespace

void CUvAdTypes::Register() {
    (void)UvAdTypesAll();
}

const CRecordType* CUvAdTypes::Uvad() {
    return &UvAdTypesAll().uvad;
}

const CRecordType* CUvAdTypes::Uvas() {
    return &UvAdTypesAll().uvas;
}
