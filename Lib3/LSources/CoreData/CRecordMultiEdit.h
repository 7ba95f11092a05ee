#pragma once

#include <cstdint>
#include <vector>

#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreString/LString.h"

class CRecordHolder;
class LHandler;

// Scalar, float and string edits of several records as one undo entry, which may continue the
// previous one: a drag's steps or a gesture that edits every selected row (the dimmer layout and
// device list, the console's faders). Continuing keeps the first old value of every field already
// in the entry and adds the new fields. Main thread only.
namespace recordedit {

struct Item {
    CRecordRef ref;
    uint32_t field = 0;
    uint64_t cell = 0;  // scalar fields (kinds 0-2): the value in the low bytes; float fields: the bits
    LString text;       // string fields
};
Item Float(CRecordRef ref, uint32_t field, float value);
Item Scalar(CRecordRef ref, uint32_t field, uint64_t cell);
Item String(CRecordRef ref, uint32_t field, const LString& text);

enum : int { kNew = 1, kContinue = 2 };

// Writes the entry (when an undo queue is found above the editor; named by an open
// CRecordUndo::Named) and stores the values, which the holder broadcasts (event editor: null).
// Items on fields of other kinds are skipped.
void Apply(LHandler* editor, CRecordHolder* holder, const std::vector<Item>& items, int merge);

}  // namespace recordedit
