#pragma once

#include <string>

namespace operatortest {

// The stored preferences' plist a case writes into the fresh home, around the entries of the
// program's own preference dictionary.
inline std::string PreferencesPlist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>prefs</key><dict><key>prefs</key><dict>" +
           entries + "</dict></dict></dict></plist>\n";
}

// One string entry of that dictionary.
inline std::string PreferenceString(const char* key, const std::string& value) {
    return std::string("<key>") + key + "</key><string>" + value + "</string>";
}

}  // namespace operatortest
