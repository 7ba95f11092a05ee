#pragma once

#include <cstdint>
#include <string>

#include "Lib3/LSources/CoreString/LString.h"

// The type of one scrap item: a name and a four-character code.
struct LScrapType {
    LString name;
    uint32_t code = 0;

    // The pasteboard type: the name, else the text of the code (leading blanks dropped, to a NUL).
    std::string PasteboardType() const;

    // A named type with its code, joined in the pasteboard's mapping so that a reader asking by
    // either finds what a writer put under the other.
    static LScrapType Joined(const char* name, uint32_t code);
};
