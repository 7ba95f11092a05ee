/*
 * Makes the shared data blocks behind LString, each a single allocation of header, text bytes and
 * NUL. MakeStrDesc settles the length and copies through LStringData::Make, while InRecordSlab
 * asks the record slab for the block. Both paths fall back to the permanent block of GetNullData,
 * so a string has valid text even when memory runs out, and such a failure reads as empty text.
 */
#include "Lib3/LSources/CoreString/LString.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Lib3/LSources/CoreData/CRecordSlab.h"
#include "Lib3/LSources/CoreString/LStrBuf.h"
#include "Lib3/LSources/String/UString.h"

namespace {

// Data in a block of the record slab: the block goes back to its chunk.
class SlabStringData final : public LStringData {
public:
    explicit SlabStringData(uint32_t length) : LStringData(length) {}

    static size_t BlockBytes(uint32_t length) { return sizeof(SlabStringData) + size_t{length} + 1; }

    // Destroying delete: the length is read before the block is destroyed.
    static void operator delete(SlabStringData* data, std::destroying_delete_t) {
        const size_t bytes = BlockBytes(data->Length());
        data->~SlabStringData();
        CRecordSlab::Free(data, bytes, true);
    }
};
// InRecordSlab writes the text at sizeof(LStringData) and Text() reads it from there, so the
// derived class may not add a single byte.
static_assert(sizeof(SlabStringData) == sizeof(LStringData));

}  // namespace

// Being noexcept, this may return null; the new expression then skips the constructor and yields
// null, which Make tests.
void* LStringData::operator new(std::size_t size, uint32_t textBytes) noexcept {
    return std::malloc(size + static_cast<std::size_t>(textBytes) + 1);
}

void LStringData::operator delete(void* p) {
    std::free(p);
}

LStringData* LStringData::Make(const unsigned char* text, uint32_t length) {
    LStringData* data = new (length) LStringData(length);
    if (!data) return nullptr;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(data + 1);
    std::memcpy(bytes, text, length);
    bytes[length] = 0;
    return data;
}

LString LString::InRecordSlab(const unsigned char* text, uint32_t length) {
    if (!text || length == 0) return LString();
    // Where the block came from decides which class is constructed in it, because the class's
    // operator delete decides how it is given back.
    bool fromSlab = false;
    void* block = CRecordSlab::Allocate(SlabStringData::BlockBytes(length), fromSlab);
    if (!block) return LString();
    // Outside a scope the block is malloc's, as LStringData's own.
    LStringData* data = fromSlab ? static_cast<LStringData*>(::new (block) SlabStringData(length))
                                 : ::new (block) LStringData(length);
    auto* bytes = static_cast<unsigned char*>(block) + sizeof(LStringData);
    std::memcpy(bytes, text, length);
    bytes[length] = 0;
    return LString(data);
}

LString::LString(const LStrBuf& buf) : LHandleBase(MakeStrDesc(buf.Text(), buf.Length())) {}

LStringData* LString::GetNullData() {
    // Static storage, so the empty string never allocates and can never fail.
    alignas(LStringData) static unsigned char storage[sizeof(LStringData) + 1];
    static LStringData* const empty = [] {
        LStringData* data = ::new (static_cast<void*>(storage)) LStringData(0);
        storage[sizeof(LStringData)] = 0;
        data->MakePermanent();
        return data;
    }();
    return empty;
}

// The measure value is resolved before anything is allocated, so it never reaches Make as a real
// length.
LStringData* LString::MakeStrDesc(const unsigned char* text, uint32_t length) {
    if (!text) return GetNullData();
    if (length == kMeasure) length = UString::LengthOf(text);
    if (length == 0) return GetNullData();
    LStringData* data = LStringData::Make(text, length);
    return data ? data : GetNullData();
}

bool operator==(const LString& a, const LString& b) {
    // Copies share one block, so the identity test settles them without reading text, and unequal
    // lengths settle most other pairs.
    return a.IsSame(b) || (a.Length() == b.Length() && UString::IsEqual(a.Text(), b.Text()));
}

bool operator==(const LString& a, const char* b) {
    return UString::IsEqual(a.CStr(), b);
}
