#pragma once

#include <cstdint>
#include <vector>

#include "Lib3/LSources/CoreData/LHandler.h"
#include "Lib3/LSources/CoreString/LString.h"

class CRecord;

// An edit of an input's control assignment, sent up as the sender of "CInCtlPrmNote_Note": one key
// and its value (empty for off), the unit id (0 until an input-parameter frame fills it) and the
// keys of the parameter sets that lead to it, innermost first. Main thread only.
L_MESSAGE_ID(CInCtlPrmNote_Note);

class CInCtlPrmNote : public LHandler {
public:
    CInCtlPrmNote(const LString& key, const LString& value) : key(key), value(value) {}

    // The input the note is for: the outermost key of the path (empty when there is none).
    LString InputKey() const;
    // Stores the value in that input's 'ctrl' set, under the nested sets the rest of the path names,
    // making the set and the nested ones where missing; edits through editor (null: no undo). False
    // when there is no input or no path.
    bool Store(CRecord* input, LHandler* editor) const;

    LString key;
    LString value;
    uint32_t unitId = 0;
    std::vector<LString> path;
};
