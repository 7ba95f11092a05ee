#include "Orbilume/CSources/Led/DimMultiEdit.h"

#include <cstring>
#include <string>

#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CUndoStrm.h"

// Entry body: u32 count, then per field: part (record path and field), u8 1 for text, then the old
// and the new value: u64 cells, or parts for text.

namespace dimedit {

namespace {

using Bytes = std::string;

struct Stored {
    Bytes key;
    uint8_t text = 0;
    uint64_t oldCell = 0;
    uint64_t newCell = 0;
    Bytes oldText, newText;
};

bool IsFloat(const CRecord* r, uint32_t field) {
    return r->Field(field).kind == kFieldFloat;
}

bool Usable(const CRecord* r, uint32_t field, bool text) {
    if (!r || field >= r->FieldCount()) return false;
    const uint8_t k = r->Field(field).kind;
    return text ? k == kFieldString : (k == kFieldFloat || k <= 2);
}

Bytes CurrentText(const CRecord* r, uint32_t field) {
    const LString& t = r->GetString(field);
    return Bytes(t.CStr() ? t.CStr() : "", t.Length());
}

void StoreText(CRecordRef ref, uint32_t field, const Bytes& text) {
    if (!Usable(ref.Get(), field, true)) return;
    ref.SetString(nullptr, field, LString(text.data(), uint32_t(text.size())));
}

uint64_t Current(const CRecord* r, uint32_t field) {
    if (IsFloat(r, field)) {
        uint32_t bits = 0;
        const float f = r->GetFloat(field);
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    return r->Slot(field).cell;
}

void Store(CRecordRef ref, uint32_t field, uint64_t cell) {
    const CRecord* r = ref.Get();
    if (!Usable(r, field, false)) return;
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
    for (Stored& e : out) {
        if (!s.GetPart(e.key) || !s.GetU8(e.text)) return false;
        if (e.text ? !s.GetPart(e.oldText) || !s.GetPart(e.newText)
                   : !s.GetU64(e.oldCell) || !s.GetU64(e.newCell))
            return false;
    }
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
        if (!CUndoStrm::ResolvePath(holder, bytes, e.key.size(), pos, ref, field) || pos != e.key.size()) continue;
        if (e.text)
            StoreText(ref, field, direction ? e.newText : e.oldText);
        else
            Store(ref, field, direction ? e.newCell : e.oldCell);
    }
}

}  // namespace

Item Float(CRecordRef ref, uint32_t field, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return Scalar(ref, field, bits);
}

Item Scalar(CRecordRef ref, uint32_t field, uint64_t cell) {
    Item it;
    it.ref = ref;
    it.field = field;
    it.cell = cell;
    return it;
}

Item Text(CRecordRef ref, uint32_t field, std::string text) {
    Item it = Scalar(ref, field, 0);
    it.isText = true;
    it.text = std::move(text);
    return it;
}

void Apply(LHandler* editor, CRecordHolder* holder, const std::vector<Item>& items, int merge) {
    std::vector<Stored> entries;
    std::vector<const Item*> usable;
    for (const Item& it : items) {
        const CRecord* r = it.ref.Get();
        if (!Usable(r, it.field, it.isText)) continue;
        usable.push_back(&it);
    }
    if (usable.empty()) return;
    if (editor && holder) {
        CUndoStrm s;
        if (s.BeginEntry(editor, holder, Replay, LString(), CUndoStrm::kModePlain,
                         merge == kContinue ? CUndoStrm::kMergeContinue : CUndoStrm::kMergeNew)) {
            if (s.IsReopened()) {
                if (ReadAll(s, entries))
                    s.Rewrite();
                else {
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
                if (!found) {
                    Stored e;
                    e.key = key;
                    e.text = it->isText ? 1 : 0;
                    if (it->isText)
                        e.oldText = CurrentText(it->ref.Get(), it->field);
                    else
                        e.oldCell = Current(it->ref.Get(), it->field);
                    entries.push_back(std::move(e));
                    found = &entries.back();
                }
                found->newCell = it->cell;
                found->newText = it->text;
            }
            s.PutU32(uint32_t(entries.size()));
            for (const Stored& e : entries) {
                s.PutPart(e.key.data(), uint32_t(e.key.size()));
                s.PutU8(e.text);
                if (e.text) {
                    s.PutPart(e.oldText.data(), uint32_t(e.oldText.size()));
                    s.PutPart(e.newText.data(), uint32_t(e.newText.size()));
                } else {
                    s.PutU64(e.oldCell);
                    s.PutU64(e.newCell);
                }
            }
        }
    }
    for (const Item* it : usable) {
        if (it->isText)
            StoreText(it->ref, it->field, it->text);
        else
            Store(it->ref, it->field, it->cell);
    }
}

}  // namespace dimedit
