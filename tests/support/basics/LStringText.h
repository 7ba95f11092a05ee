#pragma once

#include <string>

#include "Lib3/LSources/CoreString/LString.h"

namespace testsupport {

// A string's bytes as a std::string, for comparisons and messages.
inline std::string Str(const LString& s) {
    return std::string(s.CStr(), s.Length());
}

}  // namespace testsupport
