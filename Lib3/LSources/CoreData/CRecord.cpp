/*
 * Builds, copies, edits and destroys typed records by walking the field descriptions of their
 * type. New sizes and allocates the block, then Fill gives each slot its default and constructs
 * the array objects behind the slots; a non-optional sub-record goes through New again, so
 * creation recurses down the type tree. Delete walks the fields backwards and recurses through the
 * owned records. Clone reuses or makes a target and copies field by field. The remaining methods
 * change child slots and record arrays, and keep the parent link, position and array index of the
 * children in step.
 */
#include "Lib3/LSources/CoreData/CRecord.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "Lib3/LSources/CoreData/CRecordMergeMemory.h"
#include "Lib3/LSources/CoreData/CRecordSlab.h"
#include "Lib3/LSources/CoreData/CStrArray.h"

namespace {

// Bounds the creation of nested non-optional sub-records (a type that contains itself).
constexpr int kMaxCreateDepth = 64;
// Counts the New calls under way on this thread. With a type that contains itself, the 65th nested
// New finds 64 here and returns null; each enclosing Fill then fails in turn, so the outermost New
// returns null as well.
thread_local int gCreateDepth = 0;

// The array objects of a record live in its block, after the slots: one allocation for the
// record and its containers (their elements are allocated as they grow).
constexpr size_t Rounded(size_t bytes) {
    // Rounds up to a multiple of the block alignment, which must be a power of two for the mask to
    // work. With an alignment of 16, 40 bytes would become (40 + 15) & ~15 = 48.
    return (bytes + CRecordSlab::kBlockAlign - 1) & ~(CRecordSlab::kBlockAlign - 1);
}
// The array objects are constructed in place at rounded offsets, so no type placed there may need
// a stricter alignment than the block has.
static_assert(alignof(CRecord) <= CRecordSlab::kBlockAlign &&
              alignof(CArrayBase) <= CRecordSlab::kBlockAlign &&
              alignof(CStrArray) <= CRecordSlab::kBlockAlign &&
              alignof(CRecordArray) <= CRecordSlab::kBlockAlign);

// A scalar array keeps this many bytes of elements in the record's block: short arrays, the
// common case, need no allocation of their own.
constexpr size_t kLocalArrayBytes = 32;
// A string array likewise has room in the block for its first four LString objects.
constexpr uint16_t kLocalStrings = 4;

// Room that one field takes behind the slots. BlockBytes adds these sizes up and Fill advances by
// them, so both must see the same figures, and the constructors in FillField must stay within
// them.
size_t ContainerBytes(const SFieldDesc& f) {
    if (f.kind == kFieldArray)
        return f.elementKind == kElemString ? Rounded(sizeof(CStrArray)) + kLocalStrings * sizeof(LString)
                                            : Rounded(sizeof(CArrayBase)) + kLocalArrayBytes;
    if (f.kind == kFieldRecordArray) return Rounded(sizeof(CRecordArray));
    return 0;
}

// Constructs the array at the given place, with its local elements directly behind it: 32 bytes
// hold 8 four-byte elements or 32 single bytes. An unknown element kind gives null, which makes
// FillField fail.
CArrayBase* NewScalarArray(uint8_t elementKind, void* at) {
    void* local = static_cast<unsigned char*>(at) + Rounded(sizeof(CArrayBase));
    switch (elementKind) {
        case kElemInt:
        case kElemUInt:
        case kElemFloat:
            return new (at) CArrayBase(4, local, kLocalArrayBytes / 4);
        case kElemByte:
            return new (at) CArrayBase(1, local, kLocalArrayBytes);
        default:
            return nullptr;
    }
}

// The record's block: header, slots and the array objects.
size_t BlockBytes(const CRecordType* type) {
    if (!type) return sizeof(CRecord);
    const uint32_t count = type->FieldCount();
    size_t bytes = Rounded(sizeof(CRecord) + sizeof(SRecordSlot) * count);
    for (uint32_t n = 0; n < count; ++n) bytes += ContainerBytes(type->Field(n));
    return bytes;
}

}  // namespace

CRecord* CRecord::New(const CRecordType* type) {
    if (!type || !type->IsRegistered() || type->FieldCount() > CRecordType::kMaxFields) return nullptr;
    if (gCreateDepth >= kMaxCreateDepth) return nullptr;
    bool fromSlab = false;
    void* block = CRecordSlab::Allocate(BlockBytes(type), fromSlab);
    if (!block) return nullptr;
    auto* record = new (block) CRecord(type);
    record->mFromSlab = fromSlab;
    ++gCreateDepth;
    const bool filled = record->Fill();
    --gCreateDepth;
    // The hook sees a record whose fields all hold their defaults, and runs after the hooks of the
    // sub-records made in Fill. A non-zero result refuses the record.
    if (!filled || type->CallHook(0, record) != 0) {
        Delete(record);
        return nullptr;
    }
    return record;
}

void CRecord::Delete(CRecord* record) {
    if (!record) return;
    // Done before the block is given back, because a later record may be placed at the same
    // address.
    CRecordMergeMemory::Forget(record);
    // Size and slab flag are read first: DestroyFields clears the type from which the size is
    // computed, and the destructor then ends the header.
    const size_t bytes = BlockBytes(record->mType);
    const bool fromSlab = record->mFromSlab;
    record->DestroyFields(record->FieldCount());
    record->~CRecord();
    CRecordSlab::Free(record, bytes, fromSlab);
}

bool CRecord::Fill() {
    const uint32_t count = FieldCount();
    unsigned char* containers =
        reinterpret_cast<unsigned char*>(this) + Rounded(sizeof(CRecord) + sizeof(SRecordSlot) * count);
    // The container pointer advances for each field in index order, by 0 bytes for kinds without
    // an array object, so each array gets its own region of the block.
    for (uint32_t n = 0; n < count; ++n) {
        void* at = containers;
        containers += ContainerBytes(Field(n));
        if (!FillField(n, at)) {
            DestroyFields(n);
            return false;
        }
    }
    return true;
}

bool CRecord::FillField(uint32_t n, void* container) {
    const SFieldDesc& f = Field(n);
    SRecordSlot& slot = Slot(n);
    // Clears all eight bytes, so a 1-byte or 4-byte default leaves the rest zero and an optional
    // sub-record starts as null.
    slot.cell = 0;
    switch (f.kind) {
        case kFieldInt:
        case kFieldUInt:
            slot.u32 = f.def.u32;
            return true;
        case kFieldByte:
            slot.u8 = f.def.u8;
            return true;
        case kFieldFloat:
            slot.f32 = f.def.f32;
            return true;
        case kFieldString:
            // The LString object lives in the slot itself, not behind a pointer, so it is
            // constructed here and needs an explicit destructor call in DestroyField.
            new (&slot) LString(f.def.text);
            return true;
        case kFieldArray:
            if (f.elementKind == kElemString) {
                slot.strings = new (container) CStrArray(
                    static_cast<unsigned char*>(container) + Rounded(sizeof(CStrArray)), kLocalStrings);
                return true;
            }
            slot.array = NewScalarArray(f.elementKind, container);
            return slot.array != nullptr;
        case kFieldRecord: {
            if (f.IsOptional()) return true;
            CRecord* child = New(CRecordType::Find(f.SubDomain(), f.SubType()));
            if (!child) return false;
            child->SetLinks(this, n);
            slot.record = child;
            return true;
        }
        case kFieldRecordArray:
            slot.records = new (container) CRecordArray;
            return true;
        default:
            return true;
    }
}

void CRecord::DestroyFields(uint32_t n) {
    if (!mType) return;
    while (n-- > 0) DestroyField(n);
    // Without a type FieldCount reports 0 and a further call returns at once, so no field is
    // destroyed twice.
    mType = nullptr;
}

// Array objects are part of the record's block, so only their destructors run and they are never
// freed on their own. Sub-records and record-array elements have blocks of their own and go
// through Delete.
void CRecord::DestroyField(uint32_t n) {
    const SFieldDesc& f = Field(n);
    SRecordSlot& slot = Slot(n);
    switch (f.kind) {
        case kFieldString:
            StringAt(n)->~LString();
            break;
        case kFieldArray:
            if (f.elementKind == kElemString) {
                if (slot.strings) slot.strings->~CStrArray();
            } else if (slot.array) {
                slot.array->~CArrayBase();
            }
            break;
        case kFieldRecord:
            Delete(slot.record);
            break;
        case kFieldRecordArray:
            if (slot.records) {
                DeleteAllElements(slot.records);
                slot.records->~CRecordArray();
            }
            break;
        default:
            break;
    }
    slot.cell = 0;
}

// A caller that passes a target must replace its pointer with the result, since the old target may
// have been deleted. A target made here has already run the type hook on default values, before
// the source's fields are copied in.
CRecord* CRecord::Clone(const CRecord* source, CRecord* target) {
    if (!source) {
        Delete(target);
        return nullptr;
    }
    if (source == target) return target;
    if (target && target->mType != source->mType) {
        Delete(target);
        target = nullptr;
    }
    if (!target) target = New(source->mType);
    if (!target) return nullptr;
    if (!target->CloneFields(source)) {
        Delete(target);
        return nullptr;
    }
    return target;
}

// Needs both records to be of the same type, as Clone ensures. Only field values are copied: the
// record's own parent, position and array index stay untouched. A failure leaves the fields partly
// copied, and Clone then deletes the target.
bool CRecord::CloneFields(const CRecord* source) {
    const uint32_t count = FieldCount();
    for (uint32_t n = 0; n < count; ++n) {
        const SFieldDesc& f = Field(n);
        SRecordSlot& slot = Slot(n);
        const SRecordSlot& from = source->Slot(n);
        switch (f.kind) {
            case kFieldInt:
            case kFieldUInt:
            case kFieldByte:
            case kFieldFloat:
                slot.cell = from.cell;
                break;
            case kFieldString:
                StringSlot(n) = source->GetString(n);
                break;
            case kFieldArray:
                if (f.elementKind == kElemString) {
                    if (!slot.strings->Assign(*from.strings)) return false;
                } else if (!slot.array->Copy(*from.array)) {
                    return false;
                }
                break;
            case kFieldRecord: {
                // A sub-record is always copied into a new record, and the old one is deleted only
                // after the copy has succeeded.
                CRecord* child = from.record ? Clone(from.record, nullptr) : nullptr;
                if (from.record && !child) return false;
                Delete(SetSubRecord(n, child));
                break;
            }
            case kFieldRecordArray: {
                CRecordArray& to = *slot.records;
                const CRecordArray& src = *from.records;
                while (to.Count() > src.Count()) RemoveElementRaw(n, to.Count() - 1);
                for (uint32_t i = 0; i < src.Count(); ++i) {
                    CRecord* element = i < to.Count() ? to[i] : nullptr;
                    CRecord* copy = Clone(src[i], element);
                    if (src[i] && !copy) {
                        // The failed Clone has already deleted this element, so the pointer is
                        // cleared to keep the later deletion of the whole record from reaching it
                        // again.
                        if (i < to.Count()) to[i] = nullptr;
                        return false;
                    }
                    if (i < to.Count()) {
                        to[i] = copy;
                    } else if (!to.Append(copy)) {
                        // The array did not take the copy, so nothing else owns it.
                        Delete(copy);
                        return false;
                    }
                    if (copy) {
                        copy->SetLinks(this, n);
                        copy->SetArrayIndex(static_cast<int32_t>(i));
                    }
                }
                break;
            }
            default:
                slot.cell = from.cell;
                break;
        }
    }
    return true;
}

// The field kind is not checked: n must be a record-array field, or the slot's bits would be taken
// for an array pointer.
CRecord* CRecord::GetElement(uint32_t n, uint32_t m) const {
    const CRecordArray* array = Slot(n).records;
    return array && m < array->Count() ? (*array)[m] : nullptr;
}

uint32_t CRecord::ArrayCount(uint32_t n) const {
    const SFieldDesc& f = Field(n);
    const SRecordSlot& slot = Slot(n);
    if (f.kind == kFieldRecordArray) return slot.records ? slot.records->Count() : 0;
    // The two array pointers share the slot's storage, so this one null test covers string arrays
    // too.
    if (f.kind != kFieldArray || !slot.array) return 0;
    return f.elementKind == kElemString ? slot.strings->Count() : slot.array->Count();
}

void* CRecord::ArrayData(uint32_t n) {
    const SFieldDesc& f = Field(n);
    SRecordSlot& slot = Slot(n);
    if (f.kind != kFieldArray || !slot.array) return nullptr;
    if (f.elementKind == kElemString) return slot.strings->Data();
    return f.elementKind <= kElemFloat ? slot.array->Data() : nullptr;
}

const void* CRecord::ArrayData(uint32_t n) const {
    return const_cast<CRecord*>(this)->ArrayData(n);
}

bool CRecord::SetArrayRaw(uint32_t n, const void* values, uint32_t count) {
    const SFieldDesc& f = Field(n);
    SRecordSlot& slot = Slot(n);
    if (f.kind != kFieldArray || !slot.array) return false;
    if (f.elementKind == kElemString) return slot.strings->Assign(static_cast<const LString*>(values), count);
    return slot.array->SetElements(values, count);
}

// The caller owns the returned record. An unchanged child yields null, so deleting the result, as
// CloneFields does, cannot destroy a record that is still in place.
CRecord* CRecord::SetSubRecord(uint32_t n, CRecord* child) {
    CRecord* old = Slot(n).record;
    if (old == child) return nullptr;
    SwapSubRecord(n, child);
    if (old) old->SetLinks(nullptr, 0);
    return old;
}

CRecord* CRecord::SwapSubRecord(uint32_t n, CRecord* child) {
    CRecord* old = Slot(n).record;
    if (old == child) return nullptr;
    Slot(n).record = child;
    if (child) {
        child->SetLinks(this, n);
        child->SetArrayIndex(-1);
    }
    return old;
}

bool CRecord::InsertElementRaw(uint32_t n, int32_t index, CRecord* child) {
    CRecordArray* array = Slot(n).records;
    if (Field(n).kind != kFieldRecordArray || !array) return false;
    const uint32_t count = array->Count();
    // With 3 elements, index 1 stays 1, while -1 and 7 both become 3, the end.
    const uint32_t at =
        index < 0 || static_cast<uint32_t>(index) > count ? count : static_cast<uint32_t>(index);
    // On failure the child is not linked and still belongs to the caller.
    if (!array->Insert(at, child)) return false;
    if (child) child->SetLinks(this, n);
    Renumber(n, at, array->Count() - 1);
    return true;
}

CRecord* CRecord::TakeElementRaw(uint32_t n, uint32_t index) {
    CRecordArray* array = Slot(n).records;
    if (Field(n).kind != kFieldRecordArray || !array || index >= array->Count()) return nullptr;
    CRecord* element = (*array)[index];
    array->Remove(index);
    if (element) element->SetArrayIndex(-1);
    // The later elements have moved down by one. Taking index 1 of 4 leaves 3, and 1 to 2 are
    // renumbered; after taking the last there is nothing to renumber.
    if (index < array->Count()) Renumber(n, index, array->Count() - 1);
    return element;
}

void CRecord::RemoveElementRaw(uint32_t n, uint32_t index) {
    // Delete ignores null, which covers both an index out of range and a null element.
    Delete(TakeElementRaw(n, index));
}

void CRecord::DeleteAllElements(CRecordArray* array) {
    while (array && array->Count() > 0) {
        const uint32_t last = array->Count() - 1;
        CRecord* element = (*array)[last];
        // Removed before it is deleted, so the array never holds a pointer to a destroyed record.
        // Working from the end moves no other element, so no renumbering is needed.
        array->Remove(last);
        Delete(element);
    }
}

// The bounds may come in either order and are clamped to the last element: with 3 elements, 5 and
// 1 renumber 1 to 2. Null elements are skipped but keep their place in the count.
void CRecord::Renumber(uint32_t n, uint32_t a, uint32_t b) {
    CRecordArray* array = Slot(n).records;
    if (!array || array->Count() == 0) return;
    const uint32_t last = array->Count() - 1;
    uint32_t lo = a < b ? a : b;
    uint32_t hi = a < b ? b : a;
    if (lo > last) lo = last;
    if (hi > last) hi = last;
    for (uint32_t i = lo; i <= hi; ++i) {
        if (CRecord* element = (*array)[i]) element->SetArrayIndex(static_cast<int32_t>(i));
    }
}
