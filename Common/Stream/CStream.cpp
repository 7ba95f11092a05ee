/*
 * Checks the sticky error, and for SetEnd and Put the mode as well, before control passes to a
 * subclass's Do hook.
 */
#include "Common/Stream/CStream.h"

void CStream::Seek(uint64_t position) {
    if (!HasError()) DoSeek(position);
}

void CStream::SeekEnd() {
    if (!HasError()) DoSeekEnd();
}

void CStream::SetEnd() {
    if (HasError()) return;
    if (!IsWritable()) return SetError(kErrNotWritable);
    DoSetEnd();
}

void CStream::Put(const void* bytes, uint64_t count) {
    if (HasError()) return;
    if (!IsWritable()) return SetError(kErrNotWritable);
    // Tested after the mode, so an empty Put on a read-only stream still sets kErrNotWritable.
    if (count == 0) return;
    DoPut(bytes, count);
}

void CStream::Get(void* bytes, uint64_t& count) {
    if (HasError() || count == 0) {
        count = 0;
        return;
    }
    DoGet(bytes, count);
}

bool CStream::Lend(const void*& bytes, uint64_t& count) {
    if (HasError() || !DoLend(bytes, count)) {
        count = 0;
        return false;
    }
    return true;
}

bool CStream::GetExactly(void* bytes, uint64_t count) {
    uint64_t got = count;
    // Get overwrites got: 3 of 4 bytes delivered yields false.
    Get(bytes, got);
    return got == count;
}
