// A user-dirs.dirs text for each of the user folders, with an absolute home and an empty one.
// A folder found is absolute (or lies in the home named), one line, no NUL, no trailing slash, and
// never the home itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Foundation/StandardFolders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* home : {"/home/user", ""}) {
        for (const char* name : {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES", "VIDEOS"}) {
            const std::string dir = plat::UserDirFromText(text, name, home);
            if (dir.empty()) continue;
            if (dir[0] != '/' || dir == home || dir.find('\n') != std::string::npos ||
                dir.find('\0') != std::string::npos || (dir.size() > 1 && dir.back() == '/'))
                std::abort();
        }
    }
    return 0;
}
