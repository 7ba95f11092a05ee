/*
 * Reads bytes through one cursor between bounds that Setup fixes, so single reads, put-back, block
 * copies and lending all continue from the same position.
 */
#include "Lib3/LSources/CoreString/LCharIn.h"

#include <cstring>

#include "Lib3/LSources/String/UString.h"

uint32_t LCharIn::Get(unsigned char* bytes, uint32_t n) {
    // The read that fails still stores its 0 in bytes[count], one past the counted bytes.
    uint32_t count = 0;
    while (count < n && Get(bytes[count])) ++count;
    return count;
}

LCStrCharIn::LCStrCharIn(const char* text) {
    Setup(reinterpret_cast<const unsigned char*>(text), UString::LengthOf(text));
}

void LCStrCharIn::Setup(const unsigned char* text, uint32_t length) {
    if (!text || length == 0) {
        text = reinterpret_cast<const unsigned char*>("");
        length = 0;
    }
    fStart = fCursor = text;
    fEnd = text + length;
}

bool LCStrCharIn::Get(unsigned char& c) {
    // A NUL is not consumed: the cursor stays on it until a block read or Lend passes it.
    if (fCursor < fEnd && *fCursor != 0) {
        c = *fCursor++;
        return true;
    }
    c = 0;
    return false;
}

void LCStrCharIn::Unget() {
    if (fCursor > fStart) --fCursor;
}

uint32_t LCStrCharIn::Lend(const unsigned char*& bytes, uint32_t n) {
    // With 3 bytes left and n = 8, count is 3, so the cursor stops at fEnd.
    const uint32_t count = n < Remaining() ? n : Remaining();
    bytes = fCursor;
    fCursor += count;
    return count;
}

uint32_t LCStrCharIn::Get(unsigned char* bytes, uint32_t n) {
    const uint32_t count = n < Remaining() ? n : Remaining();
    if (count) std::memcpy(bytes, fCursor, count);
    fCursor += count;
    return count;
}
