/*
 * Carries an edit back into the input's record: the path ends with the input's key, so InputKey
 * reads its last entry and Store walks the rest backwards.
 */
#include "Orbilume/CSources/Editors/CInCtlPrmNote.h"

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"

LString CInCtlPrmNote::InputKey() const {
    return path.empty() ? LString() : path.back();
}

bool CInCtlPrmNote::Store(CRecord* input, LHandler* editor) const {
    if (!input || path.empty()) return false;
    CRecord* set = input->GetSubRecord(CDocModelTypes::kInptCtl);
    if (!set) {
        CRecord* fresh = CRecord::New(&CParamSet::SetType());
        if (!fresh) return false;
        CRecordRef(&input).DeleteSubRecord(editor, CDocModelTypes::kInptCtl, fresh);
        set = input->GetSubRecord(CDocModelTypes::kInptCtl);
    }
    // Between the input (the last key) and the value's key: the nested sets, outermost first.
    for (size_t i = path.size() - 1; set && i-- > 0;)
        set = CParamSet::GetOrCreateSubSet(CRecordRef(&set), editor, path[i]);
    if (!set) return false;
    // With the path {"compo2", "in1"} the value lands in the subset "compo2" of the control set;
    // with {"in1"} it lands in the control set itself.
    CParamSet::SetString(CRecordRef(&set), editor, key, value);
    return true;
}
