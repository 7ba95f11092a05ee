/*
 * Picks the pasteboard type string for a scrap type and links names with codes.
 */
#include "Lib3/LSources/Mac/LScrapType.h"

#include "Lib3/LSources/String/CStrU.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/Foundation/Check.h"

std::string LScrapType::PasteboardType() const {
    if (!name.IsEmpty()) return std::string(name.CStr(), name.Length());
    const LString text = CStrU::LStringFromFcc(code);
    return std::string(text.CStr(), text.Length());
}

LScrapType LScrapType::Joined(const char* name, uint32_t code) {
    // Called outside the check, so the registration does not depend on the check being compiled
    // in.
    const bool joined = plat::Pasteboard::RegisterTypeCode(name, code);
    PLAT_DCHECK(joined);
    (void)joined;
    return LScrapType{LString(name), code};
}
