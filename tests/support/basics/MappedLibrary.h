#pragma once

#include <fstream>
#include <string>

namespace testsupport {

// Whether a file whose path holds `name` (a library's name) is mapped into this process.
inline bool IsMapped(const char* name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace testsupport
