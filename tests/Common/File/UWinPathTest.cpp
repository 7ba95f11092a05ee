/*
 * Checks how Windows-style paths are split into path, leaf and extension, and how an extension is
 * replaced.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/File/UWinPath.h"

namespace {

const unsigned char* WinU(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}
std::string S(const unsigned char* p) {
    return reinterpret_cast<const char*>(p);
}

TEST(UWinPathTest, SplitsNames) {
    // The drive and the run of backslashes after it are both skipped.
    EXPECT_EQ(S(UWinPath::FindPathName(WinU("C:\\\\dir\\file"))), "dir\\file");
    // Without a separator there is no path part, whereas FindLeafName returns the whole text.
    EXPECT_EQ(S(UWinPath::FindPathName(WinU("plain"))), "");
    EXPECT_EQ(S(UWinPath::FindLeafName(WinU("Disk:Folder::leaf.txt"))), "leaf.txt");
    EXPECT_EQ(S(UWinPath::FindLeafName(WinU("leaf"))), "leaf");
    EXPECT_EQ(S(UWinPath::FindLeafName(WinU("a/b"))), "a/b");  // "/" is not a separator here
}

TEST(UWinPathTest, Extensions) {
    // FindExtension keeps the dot, case and trailing blank; GetFileExtension drops dot and blank
    // and lowers ASCII letters alone, so the bytes C3 89 stay. A blank inside the suffix, as in
    // "my.file v2", or a backslash after the dot means no extension.
    struct Case {
        const char* name;
        const char* found;  // from FindExtension
        const char* ext;    // GetFileExtension
    } cases[] = {
        {"notes.TXT ", ".TXT ", "txt"},
        {"notes.txt", ".txt", "txt"},
        {"my.file v2", "", ""},
        {"arch.tar.gz", ".gz", "gz"},
        {"dir.d\\file", "", ""},
        {"noext", "", ""},
        {"caf\xC3\xA9.\xC3\x89T\xC3\x89", ".\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(UWinPath::FindExtension(WinU(c.name))), c.found) << c.name;
        EXPECT_EQ(UWinPath::GetFileExtension(WinU(c.name)), c.ext) << c.name;
    }
    EXPECT_EQ(UWinPath::ChangeExtension(WinU("show.txt"), WinU("md")), "show.md");
    // An empty extension removes the dot too.
    EXPECT_EQ(UWinPath::ChangeExtension(WinU("show.txt"), WinU("")), "show");
    EXPECT_EQ(UWinPath::ChangeExtension(WinU("show"), WinU("obm")), "show.obm");
}

}  // namespace
