#pragma once

#include <string>

#include "tests/operator/StoredPreferences.h"

namespace operatortest {

// Stored preferences (the plist a case writes into the fresh home) with the operation panel in use on
// the port, serving root, with the stored password string or none.
inline std::string PanelPreferences(int port, const std::string& root, const std::string& stored = {}) {
    const auto entry = [](int index, const std::string& key, const std::string& value) {
        return "<key>a" + std::to_string(index) + "</key><dict><key>i   </key><string>" + key +
               "</string><key>v   </key><string>" + value + "</string></dict>";
    };
    return PreferencesPlist("<key>fmsv</key><dict><key>prms</key><dict>" + entry(0, "use", "1") +
                            entry(1, "port", std::to_string(port)) + entry(2, "root", root) +
                            (stored.empty() ? std::string() : entry(3, "pass", stored)) + "</dict></dict>");
}

}  // namespace operatortest
