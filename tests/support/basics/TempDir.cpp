/*
 * Creates a uniquely named folder, reads and writes whole files in it as raw bytes, and deletes
 * the tree at the end.
 */
#include "tests/support/basics/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orbilume-test-XXXXXX";
    // mkdtemp replaces the X's in pattern itself. On failure fPath stays empty, and the destructor
    // then removes nothing.
    if (mkdtemp(pattern.data())) fPath = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
