#include "Lib3/LSources/CoreData/CRecordMultiEdit.h"

#include <cstring>
#include <string>

#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/CUndoStrm.h"

// Entry body: u32 count, then per field: part (record path and field), part old value, part new
// value (scalars and floats: the 8-byte cell; strings: the characters).

namespace recordedit {

namespace {

using Bytes = std::string;

struct Stored {
    Bytes key;
    Bytes oldValue;
    Bytes newValue;
};

bool IsFloat(const CRecord* r, uint32_t field) {
    return r->Field(field).kind == kFieldFloat;
}

bool IsString(const CRecord* r, uint32_t field) {
    return r->Field(field).kind == kFieldString;
}

bool Usable(const CRecord* r, uint32_t field) {
    if (!r || field >= r->FieldCount()) return false;
    const uint8_t k = r->Field(field).kind;
    return k == kFieldFloat || k == kFieldString || k <= 2;
}

Bytes CellBytes(uint64_t cell) {
    return Bytes(reinterpret_cast<const char*>(&cell), sizeof cell);
}

Bytes ItemValue(const Item& it) {
    if (IsString(it.ref.Get(), it.field)) return Bytes(it.text.CStr(), it.text.Length());
    return CellBytes(it.cell);
}

Bytes Current(const CRecord* r, uint32_t field) {
    if (IsString(r, field)) {
        const LString& s = r->GetString(field);
        return Bytes(s.CStr(), s.Length());
    }
    if (IsFloat(r, field)) {
        uint32_t bits = 0;
        const float f = r->GetFloat(field);
        std::memcpy(&bits, &f, 4);
        return CellBytes(bits);
    }
    return CellBytes(r->Slot(field).cell);
}

void Store(CRecordRef ref, uint32_t field, const Bytes& value) {
    const CRecord* r = ref.Get();
    if (!Usable(r, field)) return;
    if (IsString(r, field)) {
        ref.SetString(nullptr, field, LString(value.data(), uint32_t(value.size())));
        return;
    }
    if (value.size() != 8) return;
    uint64_t cell = 0;
    std::memcpy(&cell, value.data(), 8);
    if (IsFloat(r, field)) {
        float f = 0;
        const uint32_t bits = uint32_t(cell);
        std::memcpy(&f, &bits, 4);
        ref.SetFloat(nullptr, field, f);
    } else {
        ref.SetScalar(nullptr, field, cell);
    }
}

bool ReadAll(CUndoStrm& s, std::vector<Stored>& out) {
    uint32_t n = 0;
    if (!s.GetU32(n) || n > (1u << 20)) return false;
    out.resize(n);
    for (Stored& e : out)
        if (!s.GetPart(e.key) || !s.GetPart(e.oldValue) || !s.GetPart(e.newValue)) return false;
    return true;
}

void Replay(void* context, CUndoStrm& s, int direction) {
    std::vector<Stored> entries;
    if (!ReadAll(s, entries)) return;
    auto* holder = static_cast<CRecordHolder*>(context);
    for (const Stored& e : entries) {
        CRecordRef ref;
        uint32_t field = 0;
        size_t pos = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(e.key.data());
        if (!CUndoStrm::ResolvePath(holder, bytes, e.key.size(), pos, ref, field) || pos != e.key.size())
            continue;
        Store(ref, field, direction ? e.newValue : e.oldValue);
    }
}

}  // namespace

Item Float(CRecordRef ref, uint32_t field, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return Item{ref, field, bits, LString()};
}

Item Scalar(CRecordRef ref, uint32_t field, uint64_t cell) {
    return Item{ref, field, cell, LString()};
}

Item String(CRecordRef ref, uint32_t field, const LString& text) {
    return Item{ref, field, 0, text};
}

void Apply(LHandler* editor, CRecordHolder* holder, const std::vector<Item>& items, int merge) {
    std::vector<const Item*> usable;
    for (const Item& it : items)
        if (Usable(it.ref.Get(), it.field)) usable.push_back(&it);
    if (usable.empty()) return;
    // Written even when nothing changes, so that a gesture's first step always starts its entry.
    if (editor && holder) {
        std::vector<Stored> entries;
        CUndoStrm s;
        if (s.BeginEntry(editor, holder, Replay, CRecordUndo::CurrentName(), CUndoStrm::kModePlain,
                         merge == kContinue ? CUndoStrm::kMergeContinue : CUndoStrm::kMergeNew)) {
            if (s.IsReopened()) {
                if (ReadAll(s, entries)) {
                    s.Rewrite();
                } else {
                    entries.clear();
                    s.AppendNew();
                }
            }
            for (const Item* it : usable) {
                Bytes key;
                CUndoStrm::AppendPath(key, it->ref, it->field);
                Stored* found = nullptr;
                for (Stored& e : entries)
                    if (e.key == key) found = &e;
                if (found) {
                    found->newValue = ItemValue(*it);
                } else {
                    entries.push_back({key, Current(it->ref.Get(), it->field), ItemValue(*it)});
                }
            }
            s.PutU32(uint32_t(entries.size()));
            for (const Stored& e : entries) {
                s.PutPart(e.key.data(), uint32_t(e.key.size()));
                s.PutPart(e.oldValue.data(), uint32_t(e.oldValue.size()));
                s.PutPart(e.newValue.data(), uint32_t(e.newValue.size()));
            }
        }
    }
    for (const Item* it : usable) Store(it->ref, it->field, ItemValue(*it));
}

}  // namespace recordedit
