#pragma once

#include <string>

namespace operatortest {

// Stored preferences (the plist a case writes into the fresh home) with the operation panel in use on
// the port, serving root, with the stored password string or none.
inline std::string PanelPreferences(int port, const std::string& root, const std::string& stored = {}) {
    const auto entry = [](int index, const std::string& key, const std::string& value) {
        return "<key>a" + std::to_string(index) + "</key><dict><key>i   </key><string>" + key +
               "</string><key>v   </key><string>" + value + "</string></dict>";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>prefs</key><dict><key>prefs</key><dict>"
           "<key>fmsv</key><dict><key>prms</key><dict>" +
           entry(0, "use", "1") + entry(1, "port", std::to_string(port)) + entry(2, "root", root) +
           (stored.empty() ? std::string() : entry(3, "pass", stored)) +
           "</dict></dict></dict></dict></dict></plist>\n";
}

}  // namespace operatortest
