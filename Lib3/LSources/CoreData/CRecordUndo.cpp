/*
 * Writes undo entries for edits to record trees and plays them back. Each public edit method
 * encodes its field's path and the values before and after, then hands them to WriteEntry with the
 * callback for that kind of edit. On playback the callback gets the stream and a direction (0
 * takes the old value, 1 the new), ReadEdit resolves the path under the holder, and the change
 * goes through the CRecordRef setters with a null editor, so playback writes no entries of its own
 * yet still reaches observers. Entries hold paths and flat copies, not record pointers, so they
 * outlast the records they describe.
 */
#include "Lib3/LSources/CoreData/CRecordUndo.h"

#include <cstring>
#include <string>

#include "Lib3/LSources/CoreData/CRecordFlat.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Lib3/LSources/CoreData/CUndoStrm.h"
#include "Lib3/LSources/CoreData/SameFloat.h"

// Every record entry has the body {key, old, new}, three length-prefixed parts: the key is the
// record path of the field (and, for element edits, the u32 element index); old and new are the
// values before and after the edit, empty where the edit has none. A continuous edit of the same
// key rewrites the previous entry with its old value and the new one.

namespace {

using Bytes = std::string;

// Borrowed from the outermost CRecordUndo::Named, not copied: the text must live as long as that
// scope. Null when no scope is open.
const char* gEntryName = nullptr;

// Common end of every edit method. Nothing is written when BeginEntry refuses. The order key, old,
// new is what ReadEdit expects, so the two must change together.
void WriteEntry(LHandler* editor, CRecordHolder* holder, UndoCallback callback, bool unchanged, int merge,
                const Bytes& key, const Bytes& oldValue, const Bytes& newValue) {
    CUndoStrm s;
    const int mode = unchanged ? CUndoStrm::kModeUnchanged : CUndoStrm::kModePlain;
    if (!s.BeginEntry(editor, holder, callback, CRecordUndo::CurrentName(), mode, merge)) return;
    const Bytes* first = &oldValue;
    Bytes previousKey;
    Bytes previousOld;
    // A reopened stream first yields the parts of the previous entry. If its key matches, only its
    // old value is kept: a drag from 10 to 11 and then to 12 ends as one entry from 10 to 12, so a
    // single undo returns to 10. With another key the edit becomes an entry of its own.
    if (s.IsReopened()) {
        if (s.GetPart(previousKey) && previousKey == key && s.GetPart(previousOld)) {
            first = &previousOld;
            s.Rewrite();
        } else {
            s.AppendNew();
        }
    }
    s.PutPart(key.data(), uint32_t(key.size()));
    s.PutPart(first->data(), uint32_t(first->size()));
    s.PutPart(newValue.data(), uint32_t(newValue.size()));
}

Bytes Key(CRecordRef ref, uint32_t field) {
    Bytes key;
    CUndoStrm::AppendPath(key, ref, field);
    return key;
}

// The index follows the path as 4 raw bytes, so edits of two elements of one array have different
// keys and do not merge into each other.
Bytes Key(CRecordRef ref, uint32_t field, uint32_t index) {
    Bytes key = Key(ref, field);
    key.append(reinterpret_cast<const char*>(&index), 4);
    return key;
}

template <class T>
Bytes Raw(const T& value) {
    // Copies the bytes as they lie in memory, so T must be a plain value. Callbacks check the
    // exact size on the way back: 8 for a scalar cell, 4 for a float or a position.
    return Bytes(reinterpret_cast<const char*>(&value), sizeof value);
}

Bytes Flat(const CRecord* record) {
    Bytes out;
    // A failed Flatten may have written part of its output; clearing it keeps a half record out of
    // the entry.
    if (!CRecordFlat::Flatten(out, record)) out.clear();
    return out;
}

// An entry read back: the field it names and the chosen value.
struct Edit {
    CRecordRef ref;
    uint32_t field = 0;
    uint32_t index = 0;
    Bytes oldValue;
    Bytes newValue;
    const Bytes& Value(int direction) const { return direction ? newValue : oldValue; }
};

// Fills edit from the stream, or returns false when the entry does not fit the tree as it is now.
// `indexed` must agree with the Key overload that wrote the entry. Callbacks use edit.ref only
// after a true result, since the path may no longer resolve.
bool ReadEdit(void* context, CUndoStrm& s, bool indexed, Edit& edit) {
    Bytes key;
    if (!s.GetPart(key) || !s.GetPart(edit.oldValue) || !s.GetPart(edit.newValue)) return false;
    size_t pos = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
    if (!CUndoStrm::ResolvePath(static_cast<CRecordHolder*>(context), bytes, key.size(), pos, edit.ref,
                                edit.field))
        return false;
    if (indexed) {
        if (key.size() - pos != 4) return false;
        std::memcpy(&edit.index, bytes + pos, 4);
        pos += 4;
    }
    // The key must be used up exactly: one with an element index, read as one without, leaves 4
    // bytes over and is refused.
    return pos == key.size();
}

bool IsKind(const Edit& e, uint8_t kind) {
    return e.ref.Get()->Field(e.field).kind == kind;
}

// 0xFF stands for a field that is not a scalar array; it matches no element kind, so the switches
// on the result fall through to their default and do nothing.
uint8_t ElementKind(const Edit& e) {
    return IsKind(e, kFieldArray) ? e.ref.Get()->Field(e.field).elementKind : 0xFF;
}

// One element value of an encoded array or element part.
struct ElementReader {
    // A reference, so the encoded value must outlive the reader.
    const Bytes& bytes;
    size_t pos = 0;
    template <class T>
    bool Get(T& value) {
        // pos moves only after this check and so never passes the end, which keeps the unsigned
        // subtraction from wrapping.
        if (bytes.size() - pos < sizeof value) return false;
        std::memcpy(&value, bytes.data() + pos, sizeof value);
        pos += sizeof value;
        return true;
    }
    // A string is a 4-byte length and then its bytes: "abc" takes 7. The length is compared with
    // what remains before any text is read.
    bool Get(LString& text) {
        uint32_t n = 0;
        if (!Get(n) || bytes.size() - pos < n) return false;
        text = LString(bytes.data() + pos, n);
        pos += n;
        return true;
    }
    bool Done() const { return pos == bytes.size(); }
};

template <class T>
void ApplyElement(const Edit& e, const Bytes& value, int op) {
    ElementReader in{value};
    T v{};
    switch (op) {
        case 0:  // set
            // Done() refuses a value with bytes left over, as when the field's element kind
            // differs from the one that was encoded.
            if (in.Get(v) && in.Done()) e.ref.SetArrayValue(nullptr, e.field, e.index, v);
            break;
        case 1:  // insert
            if (in.Get(v) && in.Done()) e.ref.InsertArrayValue(nullptr, e.field, e.index, v);
            break;
        default:
            break;
    }
}

void ElementOp(const Edit& e, const Bytes& value, int op) {
    switch (ElementKind(e)) {
        case kElemInt:
            return ApplyElement<int32_t>(e, value, op);
        case kElemUInt:
            return ApplyElement<uint32_t>(e, value, op);
        case kElemByte:
            return ApplyElement<uint8_t>(e, value, op);
        case kElemFloat:
            return ApplyElement<float>(e, value, op);
        case kElemString:
            return ApplyElement<LString>(e, value, op);
        default:
            break;
    }
}

// Being no template, this overload wins for float, so array elements are compared by the same rule
// as FloatSet uses.
bool SameValue(const float& a, const float& b) {
    return SameFloat(a, b);
}
template <class T>
bool SameValue(const T& a, const T& b) {
    return a == b;
}

// Makes the array equal to the encoded one element by element, so observers see element events.
template <class T>
void ApplyArray(const Edit& e, const Bytes& value) {
    ElementReader in{value};
    uint32_t count = 0;
    if (!in.Get(count)) return;
    CRecord* r = e.ref.Get();
    // Surplus elements go from the end, so the indexes of those that stay do not shift. Going from
    // 1, 2, 3, 4 to 1, 9 removes index 3, then 2, and then sets only index 1.
    while (r->ArrayCount(e.field) > count)
        e.ref.RemoveArrayValue(nullptr, e.field, r->ArrayCount(e.field) - 1);
    for (uint32_t i = 0; i < count; ++i) {
        T v{};
        if (!in.Get(v)) return;
        if (i < r->ArrayCount(e.field)) {
            // The data pointer is fetched anew on each pass, so none is held across a setter that
            // may move the array.
            const T& current = static_cast<const T*>(r->ArrayData(e.field))[i];
            if (!SameValue(current, v)) e.ref.SetArrayValue(nullptr, e.field, i, v);
        } else {
            // Here i equals the current count, so each insert appends: from one element to three,
            // the inserts go to 1 and 2.
            e.ref.InsertArrayValue(nullptr, e.field, i, v);
        }
    }
}

void ScalarCallback(void* context, CUndoStrm& s, int direction) {
    Edit e;
    uint64_t cell = 0;
    // The whole 64-bit cell is stored whatever the scalar's kind, hence one size for all of them.
    if (!ReadEdit(context, s, false, e) || e.Value(direction).size() != 8) return;
    std::memcpy(&cell, e.Value(direction).data(), 8);
    e.ref.SetScalar(nullptr, e.field, cell);
}

void FloatCallback(void* context, CUndoStrm& s, int direction) {
    Edit e;
    float value = 0;
    if (!ReadEdit(context, s, false, e) || e.Value(direction).size() != 4) return;
    std::memcpy(&value, e.Value(direction).data(), 4);
    e.ref.SetFloat(nullptr, e.field, value);
}

void StringCallback(void* context, CUndoStrm& s, int direction) {
    Edit e;
    if (!ReadEdit(context, s, false, e)) return;
    const Bytes& v = e.Value(direction);
    // The part's own length bounds the text, so every length is valid and an empty part restores
    // an empty string.
    e.ref.SetString(nullptr, e.field, LString(v.data(), uint32_t(v.size())));
}

void ArrayCallback(void* context, CUndoStrm& s, int direction) {
    Edit e;
    if (!ReadEdit(context, s, false, e)) return;
    switch (ElementKind(e)) {
        case kElemInt:
            return ApplyArray<int32_t>(e, e.Value(direction));
        case kElemUInt:
            return ApplyArray<uint32_t>(e, e.Value(direction));
        case kElemByte:
            return ApplyArray<uint8_t>(e, e.Value(direction));
        case kElemFloat:
            return ApplyArray<float>(e, e.Value(direction));
        case kElemString:
            return ApplyArray<LString>(e, e.Value(direction));
        default:
            break;
    }
}

void ArrayValueCallback(void* context, CUndoStrm& s, int direction) {
    Edit e;
    if (ReadEdit(context, s, true, e)) ElementOp(e, e.Value(direction), 0);
}

// Insert and remove are each other's reverse: `insertWhen` is the direction that inserts.
void ArrayInsertRemove(void* context, CUndoStrm& s, int direction, int insertWhen) {
    Edit e;
    if (!ReadEdit(context, s, true, e)) return;
    // direction is compared for equality and must be exactly 0 or 1. An insert entry (insertWhen
    // 1) inserts its new value on redo and removes on undo; a remove entry (insertWhen 0) puts its
    // old value back on undo and removes on redo.
    if (direction == insertWhen) {
        ElementOp(e, insertWhen ? e.newValue : e.oldValue, 1);
    } else {
        e.ref.RemoveArrayValue(nullptr, e.field, e.index);
    }
}

void ArrayInsertCallback(void* context, CUndoStrm& s, int direction) {
    ArrayInsertRemove(context, s, direction, 1);
}

void ArrayRemoveCallback(void* context, CUndoStrm& s, int direction) {
    ArrayInsertRemove(context, s, direction, 0);
}

void SubRecordCallback(void* context, CUndoStrm& s, int direction) {
    Edit e;
    CRecord* child = nullptr;
    // The kind is tested before Unflatten, so no child is built for a field that cannot take it.
    if (!ReadEdit(context, s, false, e) || !IsKind(e, kFieldRecord) ||
        !CRecordFlat::Unflatten(e.Value(direction), child))
        return;
    // The tree takes the rebuilt child, and the one it replaces is deleted.
    e.ref.DeleteSubRecord(nullptr, e.field, child);
}

void RecordInsertRemove(void* context, CUndoStrm& s, int direction, int insertWhen) {
    Edit e;
    if (!ReadEdit(context, s, true, e) || !IsKind(e, kFieldRecordArray)) return;
    if (direction != insertWhen) {
        if (e.index < e.ref.Get()->ArrayCount(e.field)) e.ref.DeleteElement(nullptr, e.field, e.index);
        return;
    }
    CRecord* child = nullptr;
    // InsertRecord clamps its index, which would put the record in the wrong place, so an index
    // past the count is refused here; one equal to the count appends. The test comes before
    // Unflatten, so a refusal leaves no child to delete.
    if (e.index > e.ref.Get()->ArrayCount(e.field) ||
        !CRecordFlat::Unflatten(insertWhen ? e.newValue : e.oldValue, child))
        return;
    e.ref.InsertRecord(nullptr, e.field, e.index, child);
}

void RecordInsertCallback(void* context, CUndoStrm& s, int direction) {
    RecordInsertRemove(context, s, direction, 1);
}

void RecordRemoveCallback(void* context, CUndoStrm& s, int direction) {
    RecordInsertRemove(context, s, direction, 0);
}

void RecordMoveCallback(void* context, CUndoStrm& s, int direction) {
    Edit e;
    uint32_t from = 0;
    uint32_t to = 0;
    // A move keeps its two positions in the value parts, 4 bytes each, and its key carries no
    // index.
    if (!ReadEdit(context, s, false, e) || e.oldValue.size() != 4 || e.newValue.size() != 4) return;
    std::memcpy(&from, e.oldValue.data(), 4);
    std::memcpy(&to, e.newValue.data(), 4);
    if (direction) return e.ref.MoveRecord(nullptr, e.field, from, to);
    // `to` counts positions before the element is taken out, so a move towards the end lands one
    // lower. Moving 2 to 5 lands at 4 and is undone by moving 4 to 2. Moving 5 to 2 lands at 2;
    // its undo must pass 6, one past the old place, to land at 5 again.
    const uint32_t landed = from < to ? to - 1 : to;
    e.ref.MoveRecord(nullptr, e.field, landed, from > landed ? from + 1 : from);
}

Bytes Element(CRecordRef ref, uint32_t field, const void* value) {
    Bytes out;
    CRecordFlat::PutElement(out, ref.Get()->Field(field).elementKind, value);
    return out;
}

// Compares the encoded forms rather than the values, so floats do not go through SameFloat here.
bool SameElementBytes(const Bytes& a, const Bytes& b) {
    return a == b;
}

}  // namespace

void CRecordUndo::ScalarSet(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                            uint64_t oldCell, uint64_t newCell, int merge) {
    WriteEntry(editor, holder, ScalarCallback, oldCell == newCell, merge, Key(ref, field), Raw(oldCell),
               Raw(newCell));
}

void CRecordUndo::FloatSet(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                           float oldValue, float newValue, int merge) {
    WriteEntry(editor, holder, FloatCallback, SameFloat(oldValue, newValue), merge, Key(ref, field),
               Raw(oldValue), Raw(newValue));
}

void CRecordUndo::StringSet(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                            const LString& oldText, const LString& newText, int merge) {
    WriteEntry(editor, holder, StringCallback, oldText == newText, merge, Key(ref, field),
               Bytes(oldText.CStr(), oldText.Length()), Bytes(newText.CStr(), newText.Length()));
}

void CRecordUndo::ArraySet(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                           const void* oldValues, uint32_t oldCount, const void* newValues, uint32_t newCount,
                           int merge) {
    // The field must be a scalar array and both value lists must be in its element kind, since
    // that kind decides how they are read. The encoded forms are also what decides whether the
    // edit changed anything.
    const uint8_t kind = ref.Get()->Field(field).elementKind;
    Bytes before;
    Bytes after;
    CRecordFlat::PutArray(before, kind, oldValues, oldCount);
    CRecordFlat::PutArray(after, kind, newValues, newCount);
    WriteEntry(editor, holder, ArrayCallback, before == after, merge, Key(ref, field), before, after);
}

void CRecordUndo::ArrayValueSet(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                                uint32_t index, const void* oldValue, const void* newValue, int merge) {
    const Bytes before = Element(ref, field, oldValue);
    const Bytes after = Element(ref, field, newValue);
    WriteEntry(editor, holder, ArrayValueCallback, SameElementBytes(before, after), merge,
               Key(ref, field, index), before, after);
}

void CRecordUndo::ArrayValueInsert(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                                   uint32_t index, const void* value) {
    // Inserts and removes pass kMergeNew rather than flags from the caller. Two inserts at index 0
    // have the same key, and merged into one entry they would play back as a single insert.
    WriteEntry(editor, holder, ArrayInsertCallback, false, CUndoStrm::kMergeNew, Key(ref, field, index),
               Bytes(), Element(ref, field, value));
}

void CRecordUndo::ArrayValueRemove(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                                   uint32_t index, const void* oldValue) {
    WriteEntry(editor, holder, ArrayRemoveCallback, false, CUndoStrm::kMergeNew, Key(ref, field, index),
               Element(ref, field, oldValue), Bytes());
}

void CRecordUndo::SubRecordReplace(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                                   const CRecord* oldChild, const CRecord* newChild) {
    // Both children are flattened during the call, so they must still be alive here; afterwards
    // the caller may delete either.
    WriteEntry(editor, holder, SubRecordCallback, false, CUndoStrm::kMergeNew, Key(ref, field),
               Flat(oldChild), Flat(newChild));
}

void CRecordUndo::RecordInsert(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                               uint32_t index, const CRecord* child) {
    WriteEntry(editor, holder, RecordInsertCallback, false, CUndoStrm::kMergeNew, Key(ref, field, index),
               Bytes(), Flat(child));
}

// For a caller that already holds the child in flat form. It must be what CRecordFlat::Unflatten
// reads, because playback shares the callback of RecordInsert.
void CRecordUndo::RecordInsertFlat(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                                   uint32_t index, const std::string& flat) {
    WriteEntry(editor, holder, RecordInsertCallback, false, CUndoStrm::kMergeNew, Key(ref, field, index),
               Bytes(), flat);
}

void CRecordUndo::RecordRemove(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                               uint32_t index, const CRecord* element) {
    WriteEntry(editor, holder, RecordRemoveCallback, false, CUndoStrm::kMergeNew, Key(ref, field, index),
               Flat(element), Bytes());
}

void CRecordUndo::RecordMove(LHandler* editor, CRecordHolder* holder, CRecordRef ref, uint32_t field,
                             uint32_t from, uint32_t to) {
    WriteEntry(editor, holder, RecordMoveCallback, false, CUndoStrm::kMergeNew, Key(ref, field), Raw(from),
               Raw(to));
}

void* CRecordUndo::BeginGroup(LHandler* editor) {
    return BeginGroup(editor, CurrentName());
}

// Returns an opaque handle that the caller must pass to EndGroup once, or null when there is no
// editor or the group could not be opened.
void* CRecordUndo::BeginGroup(LHandler* editor, const LString& name) {
    if (!editor) return nullptr;
    auto* group = new CUndoStrm;
    if (!group->BeginGroup(editor, name)) {
        delete group;
        return nullptr;
    }
    return group;
}

void CRecordUndo::EndGroup(void* group) {
    // Deleting the stream ends the group. A null handle is fine, so callers need not test what
    // BeginGroup returned.
    delete static_cast<CUndoStrm*>(group);
}

// The outermost scope wins: with "Move" open, a nested "Resize" changes nothing, and entries made
// inside it are still called "Move". fOwner keeps the nested destructor from clearing the outer
// name.
CRecordUndo::Named::Named(const char* name) : fOwner(gEntryName == nullptr) {
    if (fOwner) gEntryName = name;
}

CRecordUndo::Named::~Named() {
    if (fOwner) gEntryName = nullptr;
}

LString CRecordUndo::CurrentName() {
    return gEntryName ? LString(gEntryName) : LString();
}
