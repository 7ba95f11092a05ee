/*
 * Stores parameters as records: a set is an array of entries that pair a text key with a text
 * value or a nested set, and a table is a flat array of sets laid out row by row. The typed
 * getters and setters convert to and from text and go through Find and SetString, so storing an
 * empty text removes the entry whatever the type. Row and column edits run inside a TableOp, whose
 * counters let CParamTable::ParseChange report one whole operation instead of its single cells.
 */
#include "Lib3/LSources/CoreData/CParamSet.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Common/Container/CBytes.h"
#include "Common/File/CFileURLU.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/CScrapReader.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/String/UNum.h"
#include "Lib3/LSources/String/UWord.h"

namespace {

constexpr uint32_t D = CParamSet::kDomain;

int TableHook(int operation, void* argument);

// An entry carries either a text value or a nested set: SetString deletes the nested set when it
// stores a text, and GetOrCreateSubSet clears the text when it adds a set.
const SFieldDesc kEntryFields[] = {
    SFieldDesc::String(Fcc("i   "), nullptr, kFieldSilent),
    SFieldDesc::String(Fcc("v   ")),
    SFieldDesc::Record(Fcc("prms"), D, CParamSet::kSet, kFieldSilent | kFieldOptional),
};
const SFieldDesc kSetFields[] = {
    SFieldDesc::RecordArray(Fcc("prms"), D, CParamSet::kEntry),
};
const SFieldDesc kTableFields[] = {
    SFieldDesc::UInt(Fcc("cols")),
    SFieldDesc::RecordArray(Fcc("elms"), D, CParamSet::kSet),
    SFieldDesc::UInt(0),
    SFieldDesc::UInt(0),
    SFieldDesc::UInt(0, 0, kFieldSilent),
    SFieldDesc::UInt(0),
    SFieldDesc::Byte(0, 0, kFieldSilent),
};

// Registered on first use, and at start in every program that links this file.
struct ParamSetTypes {
    CRecordType entry{D, CParamSet::kEntry, kEntryFields};
    CRecordType set{D, CParamSet::kSet, kSetFields};
    CRecordType table{D, CParamSet::kTable, kTableFields, TableHook};
};
const ParamSetTypes& ParamSetTypesAll() {
    // A function-local static is built once, by whichever comes first: a caller or the start-up
    // initializer below.
    static const ParamSetTypes types;
    return types;
}
[[maybe_unused]] const bool gParamSetTypesAtStart = (ParamSetTypesAll(), true);

bool IsSet(const CRecord* r) {
    return r && r->IsOfType(D, CParamSet::kSet);
}
bool IsEntry(const CRecord* r) {
    return r && r->IsOfType(D, CParamSet::kEntry);
}
bool IsTable(const CRecord* r) {
    return r && r->IsOfType(D, CParamSet::kTable);
}

// The reference is made from the address of the array slot, so the index must exist. Callers take
// it after an insertion and do not keep one across it.
CRecordRef EntryRef(CRecord* set, uint32_t index) {
    return CRecordRef(&(*set->GetRecordArray(CParamSet::kSetEntries))[index]);
}

// Moves the announced column count towards cols one column at a time, so observers see each
// inserted or removed column; the change of cols itself is not passed on.
int TableHook(int operation, void* argument) {
    if (operation != 1) return 0;
    auto* event = static_cast<SRecordEvent*>(argument);
    if (event->field != CParamTable::kCols) return 0;
    CRecord* table = event->record.Get();
    const uint32_t cols = table->GetUInt(CParamTable::kCols);
    // During a row or column operation the shown count jumps straight to cols, since the
    // operation's counters already announce the change.
    if (table->GetByte(CParamTable::kOp) != CParamTable::kOpNone) {
        table->Slot(CParamTable::kShownCols).u32 = cols;
        return 1;
    }
    CRecordHolder* holder = event->record.GetHolder();
    // Growing from 2 to 4 notifies while the shown count is 2, then 3, so ParseChange reports
    // columns 2 and 3 as inserted. The count must stay below cols at that moment.
    while (table->GetUInt(CParamTable::kShownCols) < cols) {
        event->record.NotifyValueChanged(nullptr, holder, CParamTable::kShownCols, 0);
        ++table->Slot(CParamTable::kShownCols).u32;
    }
    // Shrinking lowers the count first: from 4 to 2 it notifies at 3, then 2. Neither is below
    // cols, so ParseChange reports columns 3 and 2 as removed.
    while (table->GetUInt(CParamTable::kShownCols) > cols) {
        --table->Slot(CParamTable::kShownCols).u32;
        event->record.NotifyValueChanged(nullptr, holder, CParamTable::kShownCols, 0);
    }
    return 1;
}

// Writes the slots directly, without notice or undo, because the entry belongs to no set yet.
// Returns null if the record can't be made.
CRecord* NewEntry(const LString& key, const LString& value) {
    CRecord* entry = CRecord::New(&ParamSetTypesAll().entry);
    if (!entry) return nullptr;
    entry->StringSlot(CParamSet::kEntryKey) = key;
    entry->StringSlot(CParamSet::kEntryValue) = value;
    return entry;
}

// An undo group that is begun at the first Open and ended by the destructor, so an edit that turns
// out to need a single step doesn't start one.
class Group {
public:
    explicit Group(LHandler* editor) : mEditor(editor) {}
    void Open() {
        if (!mOpen) mToken = CRecordUndo::BeginGroup(mEditor);
        mOpen = true;
    }
    ~Group() { CRecordUndo::EndGroup(mToken); }

private:
    LHandler* mEditor;
    void* mToken = nullptr;
    bool mOpen = false;
};

}  // namespace

void CParamSet::Register() {
    (void)ParamSetTypesAll();
}
const CRecordType& CParamSet::EntryType() {
    return ParamSetTypesAll().entry;
}
const CRecordType& CParamSet::SetType() {
    return ParamSetTypesAll().set;
}
const CRecordType& CParamSet::TableType() {
    return ParamSetTypesAll().table;
}

// Searches in array order and returns the first match. When the set is invalid or the key is
// absent it returns -1 and leaves value untouched, which the typed getters rely on.
int CParamSet::Find(CRecordRef set, const LString& key, LString* value) {
    const CRecord* s = set.Get();
    if (!IsSet(s)) return -1;
    for (uint32_t i = 0; i < s->ArrayCount(kSetEntries); ++i) {
        const CRecord* entry = s->GetElement(kSetEntries, i);
        if (entry && entry->GetString(kEntryKey) == key) {
            if (value) *value = entry->GetString(kEntryValue);
            return int(i);
        }
    }
    return -1;
}

// An empty value means no entry: it deletes an existing one and adds nothing for a new key.
void CParamSet::SetString(CRecordRef set, LHandler* editor, const LString& key, const LString& value) {
    CRecord* s = set.Get();
    if (!IsSet(s)) return;
    const int index = Find(set, key);
    if (index < 0) {
        if (!value.IsEmpty())
            set.InsertRecord(editor, kSetEntries, CRecordRef::kAppend, NewEntry(key, value));
        return;
    }
    if (value.IsEmpty()) {
        set.DeleteElement(editor, kSetEntries, uint32_t(index));
        return;
    }
    const CRecordRef entry = EntryRef(s, uint32_t(index));
    Group group(editor);
    if (entry->GetSubRecord(kEntrySubSet)) {
        // Dropping the nested set and writing the text are two changes, so they are grouped to be
        // undone together.
        group.Open();
        entry.DeleteSubRecord(editor, kEntrySubSet);
    }
    entry.SetString(editor, kEntryValue, value, CRecordRef::kMergeContinuous);
}

// Adds a missing entry with an empty value, which SetString would refuse to do. It passes no
// editor, and looks the key up again after the insertion.
CRecordRef CParamSet::EnsureEntry(CRecordRef set, const LString& key) {
    CRecord* s = set.Get();
    if (!IsSet(s)) return CRecordRef();
    int index = Find(set, key);
    if (index < 0) {
        if (!set.InsertRecord(nullptr, kSetEntries, CRecordRef::kAppend, NewEntry(key, LString()))) return {};
        index = Find(set, key);
    }
    return index < 0 ? CRecordRef() : EntryRef(s, uint32_t(index));
}

// Gives null both for an absent key and for an entry without a nested set.
CRecord* CParamSet::GetSubSet(CRecordRef set, const LString& key) {
    const int index = Find(set, key);
    return index < 0 ? nullptr : set->GetElement(kSetEntries, uint32_t(index))->GetSubRecord(kEntrySubSet);
}

// Here n is a key and not a position: 3 looks for the entry named "3", wherever it stands in the
// array.
CRecord* CParamSet::GetSubSetByIndex(CRecordRef set, uint32_t n) {
    return GetSubSet(set, UWord::UDecimal(n));
}

// The group covers up to three changes: adding the entry, clearing its text and putting in the new
// set. If the nested set exists already, nothing is changed and no group is opened.
CRecord* CParamSet::GetOrCreateSubSet(CRecordRef set, LHandler* editor, const LString& key) {
    CRecord* s = set.Get();
    if (!IsSet(s)) return nullptr;
    Group group(editor);
    int index = Find(set, key);
    if (index < 0) {
        group.Open();
        if (!set.InsertRecord(editor, kSetEntries, CRecordRef::kAppend, NewEntry(key, LString())))
            return nullptr;
        // The entry was appended, so it is the last one.
        index = int(s->ArrayCount(kSetEntries)) - 1;
    }
    const CRecordRef entry = EntryRef(s, uint32_t(index));
    if (!entry->GetSubRecord(kEntrySubSet)) {
        group.Open();
        entry.SetString(editor, kEntryValue, LString());
        entry.DeleteSubRecord(editor, kEntrySubSet, CRecord::New(&ParamSetTypesAll().set));
    }
    return entry->GetSubRecord(kEntrySubSet);
}

// Returns the index from Find, and value keeps its old content when that is negative. Text that
// starts with a number yields that number, as "12px" gives 12; text without one gives 0.
int CParamSet::GetInt(CRecordRef set, const LString& key, int32_t& value) {
    LString text;
    const int index = Find(set, key, &text);
    if (index >= 0) value = int32_t(std::strtol(text.CStr(), nullptr, 10));
    return index;
}

int32_t CParamSet::GetIntOr(CRecordRef set, const LString& key, int32_t fallback) {
    int32_t value = fallback;
    return GetInt(set, key, value) >= 0 ? value : fallback;
}

int CParamSet::GetFloat(CRecordRef set, const LString& key, double& value) {
    LString text;
    const int index = Find(set, key, &text);
    if (index >= 0) value = UNum::ToFloat(text.Text());  // C locale
    return index;
}

int CParamSet::GetBytes(CRecordRef set, const LString& key, CBytes& bytes) {
    LString text;
    const int index = Find(set, key, &text);
    if (index < 0) return index;
    // Two hex digits make a byte and an odd last digit is ignored: "0aff1" has length 5, so n is 2
    // and the bytes are 10 and 255.
    const uint32_t n = text.Length() / 2;
    if (!bytes.SetSize(n)) return -1;  // memory ran out: read as absent
    for (uint32_t i = 0; i < n; ++i) {
        const char pair[3] = {text.CStr()[2 * i], text.CStr()[2 * i + 1], 0};
        bytes[i] = uint8_t(std::strtoul(pair, nullptr, 16));
    }
    return index;
}

void CParamSet::SetInt(CRecordRef set, LHandler* editor, const LString& key, int32_t value) {
    SetString(set, editor, key, UWord::Decimal(value));
}

// The reference is made from the address of the parameter, so it is good just for the length of
// this call.
void CParamSet::PutIntByName(CRecord* set, const char* key, int32_t value) {
    SetString(CRecordRef(&set), nullptr, LString(key), UWord::Decimal(value));
}

void CParamSet::PutIntAt(CRecordRef set, const LString& key, int32_t value) {
    SetInt(set, nullptr, key, value);
}

// Asks for at most 15 decimals, about the precision that a double can hold.
void CParamSet::SetFloat(CRecordRef set, LHandler* editor, const LString& key, uint32_t decimals,
                         double value) {
    SetString(set, editor, key, UWord::FloatSuppress(value, decimals > 15 ? 15 : decimals));
}

// Writes two lower-case digits per byte, high half first, as GetBytes reads them: 0x3c becomes
// "3c". With n at 0 the text is empty, so SetString removes the entry.
void CParamSet::SetBytes(CRecordRef set, LHandler* editor, const LString& key, const void* bytes,
                         uint32_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size_t{n} * 2);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(bytes)[i];
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    SetString(set, editor, key, LString(text.data(), uint32_t(text.size())));
}

CLRect CParamSet::GetRect(CRecordRef set, const LString& key) {
    LString text;
    if (Find(set, key, &text) < 0) return CLRect();
    int32_t v[4] = {};
    const char* p = text.CStr();
    for (int32_t& x : v) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        // No progress means that a number is missing. "10 20 30" fails at the fourth, and the
        // default rectangle is returned rather than a partly filled one.
        if (end == p) return CLRect();
        x = int32_t(n);
        p = end;
    }
    return CLRect{v[0], v[1], v[2], v[3]};
}

void CParamSet::SetRect(CRecord* set, const LString& key, const CLRect& rect) {
    // Four 32-bit numbers of up to 11 characters, three spaces and the terminator need 48 bytes at
    // most.
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", int(rect.left), int(rect.top), int(rect.right),
                  int(rect.bottom));
    SetString(CRecordRef(&set), nullptr, key, LString(text));
}

LFsSpec CParamSet::GetFileSpec(CRecordRef set, const LString& key) {
    LString text;
    LFsSpec spec;
    if (Find(set, key, &text) < 0 || text.IsEmpty()) return spec;
    // A fresh spec is returned on failure, so nothing half parsed in the local one gets out.
    if (!CFileURLU::GetFileSpec(text.Text(), spec, false)) return LFsSpec();
    return spec;
}

void CParamSet::SetFileSpec(CRecord* set, const char* key, const LFsSpec& spec) {
    SetString(CRecordRef(&set), nullptr, LString(key), spec.GetText());
}

// Finds the entry behind an event, then climbs from its set to the record that holds it. Returns
// false if the event doesn't concern an entry within a set; change must be used only after true.
bool CParamSet::ParseChange(const SRecordEvent& event, Change& change) {
    CRecord* r = event.record.Get();
    CRecord* entry = nullptr;
    // A changed or deleted entry is the event's own record, whereas an insertion names the set and
    // gives the new entry's position in index1.
    if ((event.kind == SRecordEvent::kValueChanged || event.kind == SRecordEvent::kDeleting) && IsEntry(r)) {
        entry = r;
    } else if (event.kind == SRecordEvent::kInserted && IsSet(r) && event.index1 >= 0) {
        entry = r->GetElement(kSetEntries, uint32_t(event.index1));
    }
    if (!IsEntry(entry) || !IsSet(entry->Parent())) return false;
    change = Change();
    change.key = entry->GetString(kEntryKey);
    CRecord* set = entry->Parent();
    change.set = set;
    CRecord* parent = set->Parent();
    if (IsTable(parent)) {
        const uint32_t cols = parent->GetUInt(CParamTable::kCols);
        const int32_t cell = set->ArrayIndex();
        change.table = parent;
        if (cell < 0 || uint32_t(cell) >= parent->ArrayCount(CParamTable::kCells)) return false;
        // Cells run row by row: with 3 columns, cell 7 is column 1 of row 2. A column count of 0
        // gives 0, 0 instead of a division by zero.
        change.column = cols ? uint32_t(cell) % cols : 0;
        change.row = cols ? uint32_t(cell) / cols : 0;
        change.holder = parent->Parent();
        change.field = parent->FieldInParent();
        return true;
    }
    change.holder = parent;
    change.field = set->FieldInParent();
    // A nested set sits in an entry of an outer set: report the outermost holder.
    for (uint32_t depth = 0; IsEntry(change.holder) && IsSet(change.holder->Parent()) && depth < 256;
         ++depth) {
        // Entries passed on the way up are listed from the innermost outwards. For a set nested
        // once, outer gets the one enclosing entry, and holder and field then describe the outer
        // set's place. The depth limit bounds the climb.
        change.outer.push_back(change.holder);
        CRecord* outerSet = change.holder->Parent();
        change.holder = outerSet->Parent();
        change.field = outerSet->FieldInParent();
    }
    return true;
}

// Counts full rows: 7 cells in 3 columns make 2 rows, and the odd cell is left out. A record that
// isn't a table, or has no columns, has 0 rows.
void CParamTable::GetSize(CRecordRef table, uint32_t& cols, uint32_t& rows) {
    cols = rows = 0;
    const CRecord* t = table.Get();
    if (!IsTable(t)) return;
    cols = t->GetUInt(kCols);
    rows = cols ? t->ArrayCount(kCells) / cols : 0;
}

namespace {

// The cell's set, or null outside the table.
CRecord** CellAddress(CRecordRef table, uint32_t column, uint32_t row) {
    uint32_t cols = 0;
    uint32_t rows = 0;
    CParamTable::GetSize(table, cols, rows);
    if (column >= cols || row >= rows) return nullptr;
    // The product is taken in 64 bits, so a large row can't wrap round to a valid index.
    const uint64_t index = uint64_t(row) * cols + column;
    CRecordArray* cells = table->GetRecordArray(CParamTable::kCells);
    if (index >= cells->Count()) return nullptr;
    return &(*cells)[uint32_t(index)];
}

// Takes the next set from the reader and deletes records of other types on the way. Once the
// reader has run out it makes an empty set, so short input is padded with blank cells.
CRecord* NextCell(CScrapReader& cells) {
    while (!cells.AtEnd()) {
        CRecord* r = cells.ReadRecord();
        if (IsSet(r)) return r;
        CRecord::Delete(r);
    }
    return CRecord::New(&ParamSetTypesAll().set);
}

// The protocol shared by row and column operations: observers can tell them from cell edits.
class TableOp {
public:
    // Raises one counter to make kBegin and kEnd differ while the cells change: kBegin for an
    // insertion, kEnd for a deletion. ParseChange reports nothing until they match again.
    TableOp(CRecordRef table, LHandler* editor, uint8_t op, uint32_t index, bool insert)
        : mTable(table), mEditor(editor), mIndex(index), mInsert(insert) {
        uint32_t cols = 0;
        uint32_t rows = 0;
        CParamTable::GetSize(table, cols, rows);
        // Cells beyond the last full row go first, or a row inserted at the end would land in
        // front of them. This happens before the undo group begins.
        CParamTable::Trim(table, cols, rows);
        mGroup = CRecordUndo::BeginGroup(editor);
        table.SetByte(editor, CParamTable::kOp, op);
        table.SetUInt(editor, CParamTable::kOpIndex, index);
        const uint32_t counter = insert ? CParamTable::kBegin : CParamTable::kEnd;
        table.SetUInt(editor, counter, table->GetUInt(counter) + 1);
    }
    // Evens out the counters, and the one that catches up tells the kind: kEnd for an insertion,
    // kBegin for a deletion. If the steps of an insertion are taken back in reverse, kBegin is the
    // last to match, which reads as a removal. The counter must be set before kOp is cleared,
    // because ParseChange needs the operation then.
    ~TableOp() {
        if (mInsert) {
            mTable.SetUInt(mEditor, CParamTable::kEnd, mTable->GetUInt(CParamTable::kBegin));
        } else {
            mTable.SetUInt(mEditor, CParamTable::kBegin, mTable->GetUInt(CParamTable::kEnd));
        }
        mTable.SetUInt(mEditor, CParamTable::kOpIndex, mIndex);
        mTable.SetByte(mEditor, CParamTable::kOp, CParamTable::kOpNone);
        CRecordUndo::EndGroup(mGroup);
    }

private:
    CRecordRef mTable;
    LHandler* mEditor;
    uint32_t mIndex;
    bool mInsert;
    void* mGroup = nullptr;
};

}  // namespace

// False means that the cell is outside the table or lacks the key; value is then unchanged.
bool CParamTable::GetCell(CRecordRef table, uint32_t column, uint32_t row, const LString& key,
                          LString& value) {
    CRecord** cell = CellAddress(table, column, row);
    return cell && CParamSet::Find(CRecordRef(cell), key, &value) >= 0;
}

void CParamTable::SetCell(CRecordRef table, LHandler* editor, uint32_t column, uint32_t row,
                          const LString& key, const LString& value) {
    if (CRecord** cell = CellAddress(table, column, row))
        CParamSet::SetString(CRecordRef(cell), editor, key, value);
}

void CParamTable::Trim(CRecordRef table, uint32_t cols, uint32_t rows) {
    if (!IsTable(table.Get())) return;
    const uint64_t keep = uint64_t(cols) * rows;
    // Deletes from the end, so the positions still to be visited don't shift.
    for (uint32_t i = table->ArrayCount(kCells); i > keep; --i) table.DeleteElement(nullptr, kCells, i - 1);
}

void CParamTable::InsertRows(CRecordRef table, LHandler* editor, uint32_t row, CScrapReader& cells) {
    if (!IsTable(table.Get())) return;
    uint32_t cols = 0;
    uint32_t rows = 0;
    GetSize(table, cols, rows);
    // A row past the end is taken as an append.
    if (row > rows) row = rows;
    TableOp op(table, editor, kOpRow, row, true);
    // Inserting at row 1 of a table with 3 columns fills indices 3, 4 and 5. The notices for these
    // cells are ignored by ParseChange, as op is still open.
    for (uint32_t k = 0; k < cols; ++k) table.InsertRecord(editor, kCells, row * cols + k, NextCell(cells));
}

void CParamTable::InsertColumn(CRecordRef table, LHandler* editor, uint32_t column, CScrapReader& cells) {
    if (!IsTable(table.Get())) return;
    uint32_t cols = 0;
    uint32_t rows = 0;
    GetSize(table, cols, rows);
    if (column > cols) column = cols;
    TableOp op(table, editor, kOpColumn, column, true);
    // Rows above have already grown by one cell, hence cols + 1. For column 1 of a 2 by 2 table
    // the indices are 1 and 4, turning a b, c d into a N b, c N d.
    for (uint32_t r = 0; r < rows; ++r)
        table.InsertRecord(editor, kCells, column + r * (cols + 1), NextCell(cells));
    // The count is raised inside the operation, so TableHook takes it over without announcing the
    // column a second time.
    table.SetUInt(editor, kCols, cols + 1);
}

void CParamTable::AppendRow(CRecordRef table, LHandler* editor) {
    uint32_t cols = 0;
    uint32_t rows = 0;
    GetSize(table, cols, rows);
    // An empty reader makes NextCell supply blank sets for the new row.
    CScrapReader none(nullptr, 0);
    InsertRows(table, editor, rows, none);
}

void CParamTable::AppendColumn(CRecordRef table, LHandler* editor) {
    uint32_t cols = 0;
    uint32_t rows = 0;
    GetSize(table, cols, rows);
    CScrapReader none(nullptr, 0);
    InsertColumn(table, editor, cols, none);
}

void CParamTable::DeleteRow(CRecordRef table, LHandler* editor, uint32_t row) {
    uint32_t cols = 0;
    uint32_t rows = 0;
    GetSize(table, cols, rows);
    // This also turns away a record that isn't a table, since GetSize reports 0 rows for it.
    if (row >= rows) return;
    TableOp op(table, editor, kOpRow, row, false);
    // Going from the last cell to the first keeps the remaining indices valid.
    for (uint32_t k = cols; k-- > 0;) table.DeleteElement(editor, kCells, row * cols + k);
}

// Turns an event into a row or column change and sets index, which has no meaning when kNoChange
// is returned.
int CParamTable::ParseChange(const SRecordEvent& event, uint32_t& index) {
    const CRecord* t = event.record.Get();
    if (!IsTable(t)) return kNoChange;
    const uint32_t cols = t->GetUInt(kCols);
    const uint32_t count = t->ArrayCount(kCells);
    const uint8_t op = t->GetByte(kOp);
    const bool equal = t->GetUInt(kBegin) == t->GetUInt(kEnd);
    switch (event.field) {
        case kCells: {
            if (op != kOpNone || cols == 0) return kNoChange;
            const uint32_t rows = count / cols;
            // Single cells added outside an operation count as a row once they complete it: with 3
            // columns, the sixth cell reports row 1.
            if (event.kind == SRecordEvent::kInserted && count == cols * rows && rows > 0) {
                index = rows - 1;
                return kRowInserted;
            }
            // Losing the first cell of a full row counts as losing the row: with 3 columns, going
            // from 6 cells to 5 reports row 1 as removed.
            if (event.kind == SRecordEvent::kRemoved && count == cols * (rows + 1) - 1) {
                index = rows;
                return kRowRemoved;
            }
            return kNoChange;
        }
        case kBegin:
            // The counters differ when an insertion starts, so its change of kBegin is passed over
            // here; a deletion makes them equal with this field.
            if (event.kind != SRecordEvent::kValueChanged || !equal) return kNoChange;
            index = t->GetUInt(kOpIndex);
            return op == kOpRow ? kRowRemoved : op == kOpColumn ? kColumnRemoved : kNoChange;
        case kEnd:
            if (event.kind != SRecordEvent::kValueChanged || !equal) return kNoChange;
            index = t->GetUInt(kOpIndex);
            return op == kOpRow ? kRowInserted : op == kOpColumn ? kColumnInserted : kNoChange;
        case kShownCols:
            // TableHook sends these notices while the shown count is still on its way to cols, and
            // the side it is on gives the direction.
            index = t->GetUInt(kShownCols);
            return index < cols ? kColumnInserted : kColumnRemoved;
        default:
            return kNoChange;
    }
}
