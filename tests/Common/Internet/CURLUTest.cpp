/*
 * Checks the encoding of single path segments, the functions that walk encoded paths, and the
 * conversion of IPv4 addresses to and from text.
 */
#include <gtest/gtest.h>

#include "Common/Internet/CURLU.h"
#include "Lib3/LSources/CoreString/LVariStr.h"

namespace {

const unsigned char* UrlU(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

TEST(CURLUTest, EncodesSegments) {
    // The slash is encoded because it is part of the name here and must not separate segments.
    EXPECT_EQ(CURLU::Encode(UrlU("a b/c")), "a%20b%2Fc");
    // Names made of one or two dots are encoded so that they are not read as path steps; three
    // dots have no such meaning.
    EXPECT_EQ(CURLU::Encode(UrlU(".")), "%2E");
    EXPECT_EQ(CURLU::Encode(UrlU("..")), "%2E%2E");
    EXPECT_EQ(CURLU::Encode(UrlU("...")), "...");
    EXPECT_EQ(CURLU::Encode(UrlU("\xC3\xA9")), "%C3%A9");
    EXPECT_EQ(CURLU::Encode(UrlU("!$'()*+,-._~:;=@&%#?")), "!$'()*+,-._%7E%3A%3B%3D%40%26%25%23%3F");
}

TEST(CURLUTest, WalksPaths) {
    LVariStr<64> path;
    CURLU::Descend(path, UrlU("a b"));
    CURLU::Descend(path, UrlU(""));
    CURLU::Descend(path, UrlU("c/d"));
    EXPECT_STREQ(path.CStr(), "/a%20b/c%2Fd");

    const unsigned char* p = UrlU("//a%20b/c%2Fd/%zz%4/");
    // Dig moves p past the segment it returns, so the calls depend on their order. Repeated
    // slashes are skipped, malformed escapes stay as they are, and an empty result marks the end.
    EXPECT_EQ(CURLU::Dig(p), "a b");
    EXPECT_EQ(CURLU::Dig(p), "c/d");
    EXPECT_EQ(CURLU::Dig(p), "%zz%4");
    EXPECT_EQ(CURLU::Dig(p), "");

    struct Case {
        const char* path;
        const char* parent;
        const char* leaf;
    } cases[] = {
        {"a/b/", "a/", "b"}, {"/a/b%20c", "/a/", "b c"}, {"leaf", "", "leaf"}, {"/", "", ""}, {"", "", ""},
    };
    for (const Case& c : cases) {
        LString leaf;
        // The parent keeps its trailing slash and the leaf comes back decoded; a slash after the
        // leaf is ignored.
        EXPECT_EQ(CURLU::Ascend(UrlU(c.path), leaf), c.parent) << c.path;
        EXPECT_EQ(leaf, c.leaf) << c.path;
    }
    EXPECT_EQ(CURLU::GetLeafDecoded(UrlU("file:///Root/x/My%20File.txt?q")), "My File.txt");
}

TEST(CURLUTest, RelativePaths) {
    // The base is treated as a folder. Raw blanks become %20, while an existing %20 is not encoded
    // again.
    struct Case {
        const char* target;
        const char* base;
        const char* result;
    } cases[] = {
        {"/a/c/d", "/a/b", "../c/d"},
        {"/a/b/c", "/a/b", "c"},
        {"/a/b", "/a/b", ""},
        {"/a", "/a/b/c", "../../"},
        {"/x/y%20z/w", "/a/b", "../../x/y%20z/w"},
        {"/a/b c/d", "/a", "b%20c/d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CURLU::GetRelativePath(UrlU(c.target), UrlU(c.base)), c.result) << c.target;
}

TEST(CURLUTest, Addresses) {
    EXPECT_EQ(CURLU::AddrToStr(0x7F000001), "127.0.0.1");
    EXPECT_EQ(CURLU::HostPortToStr(0x7F000001, 0), "127.0.0.1");
    // The port is written only when it is not 0.
    EXPECT_EQ(CURLU::HostPortToStr(0x7F000001, 8080), "127.0.0.1:8080");
    EXPECT_EQ(CURLU::StrToAddr(UrlU("127.0.0.1")), 0x7F000001u);
    EXPECT_EQ(CURLU::StrToAddr(UrlU("10.1")), 0x0A000001u);  // inet_aton forms
    // Host names are not looked up; 0 stands for no address.
    EXPECT_EQ(CURLU::StrToAddr(UrlU("localhost")), 0u);
    EXPECT_EQ(CURLU::StrToAddr(nullptr), 0u);
}

}  // namespace
