#include "Orbilume/CSources/Engine/CtlSource.h"

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"

namespace {

CRecordRef CtlRef(const CRecord*& record) {
    return CRecordRef(const_cast<CRecord**>(&record));
}

}  // namespace

void CtlSourceFields::Read(const CRecord* control) {
    *this = CtlSourceFields();
    if (!control) return;
    CRecordRef set = CtlRef(control);
    type = UCtlAttr::GetInCtlType(set);
    if (type == 0) return;
    dmxCh = UCtlAttr::GetInCtlDmxCh(set);
    midiCh = UCtlAttr::GetInCtlMidiCh(set);
    midiCc = UCtlAttr::GetInCtlMidiCc(set);
    midiNn = UCtlAttr::GetInCtlMidiNn(set);
    midiNs = UCtlAttr::GetInCtlMidiNs(set);
    midiNg = UCtlAttr::GetInCtlMidiNg(set);
    range = UCtlAttr::GetInCtlRange(set);
    const LString lo = UCtlAttr::GetInCtlMin(set);
    const LString hi = UCtlAttr::GetInCtlMax(set);
    hasMin = !lo.IsEmpty();
    hasMax = !hi.IsEmpty();
    if (hasMin) min = CUnitParam::ReadFloat(lo);
    if (hasMax) max = CUnitParam::ReadFloat(hi);
    oscAddress = UCtlAttr::GetInCtlOscAdr(set);
}

void CtlSource::Read(const CRecord* control) {
    CtlSourceFields::Read(control);
    for (int c = 0; c < 4; ++c) compo[c] = CtlSourceFields();
    if (type != 8 && type != 9) return;  // rgb, hsv
    CRecordRef set = CtlRef(control);
    for (int c = 0; c < 4; ++c) compo[c].Read(UCtlAttr::GetInCtlCompo(set, c + 1));
}
