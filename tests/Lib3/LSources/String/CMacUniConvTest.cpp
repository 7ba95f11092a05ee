/*
 * Checks text conversion between UTF-8, UTF-16, Mac Roman, platform strings and Pascal strings.
 * The converter calls share one output buffer, each replacing the previous result and returning
 * its length in bytes, so every result is checked before the next call. The second test covers the
 * string helpers, where null and malformed input give an empty platform string.
 */
#include <gtest/gtest.h>

#include <string>

#include "Lib3/LSources/String/CCString.h"
#include "Lib3/LSources/String/CMacStrU.h"
#include "Lib3/LSources/String/CMacUniConv.h"
#include "Platform/Foundation/String.h"

namespace {

const unsigned char* UniConvU(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

// The length comes from the conversion's return value, so the bytes are compared without relying
// on a terminator.
std::string Bytes(const LVariBuffer<unsigned char>& b, uint32_t n) {
    return std::string(reinterpret_cast<const char*>(b.Data()), n);
}

TEST(CMacUniConvTest, ConvertsBetweenUtf8Utf16AndLegacy) {
    const CMacUniConv& conv = CMacUniConv::Shared();
    LVariBuffer<unsigned char> out;

    // The result counts bytes, not characters: two UTF-16 units take 4 bytes.
    uint32_t n = conv.TextToUnicode(UniConvU("a\xC3\xA9"), out);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(out.Capacity(), 4u);  // sized to exactly the result
    const uint16_t* units = reinterpret_cast<const uint16_t*>(out.Data());
    EXPECT_EQ(units[0], u'a');
    EXPECT_EQ(units[1], 0xE9);

    const uint16_t euro[] = {0x20AC, u'!'};
    n = conv.UnicodeToText(euro, 2, out);
    EXPECT_EQ(Bytes(out, n), "\xE2\x82\xAC!");

    // The euro sign has a Mac Roman code, 0xDB, but the Chinese character has none and becomes a
    // question mark.
    n = conv.TextToCString(UniConvU("\xE2\x82\xAC\xE4\xB8\xAD"), out);
    EXPECT_EQ(Bytes(out, n), "\xDB?");

    n = conv.CStringToText("\x8E\xDB", out);
    EXPECT_EQ(Bytes(out, n), "\xC3\xA9\xE2\x82\xAC");

    // Invalid input leaves the buffer empty.
    EXPECT_EQ(conv.TextToUnicode(UniConvU("\xC0\xAF"), out), 0u);
    EXPECT_EQ(out.Capacity(), 0u);
    // A high surrogate without its partner is no character; the 3 bytes are the UTF-8 length of a
    // replacement character.
    const uint16_t lone[] = {0xD800};
    EXPECT_EQ(conv.UnicodeToText(lone, 1, out), 3u);  // replaced, as the platform does
}

TEST(CMacUniConvTest, PlatformStringsAndPascalStrings) {
    plat::Ref<plat::String> empty = CMacStrU::CFStringFromRString(nullptr);
    plat::Ref<plat::String> invalid = CMacStrU::CFStringFromRString(UniConvU("\xFF"));
    plat::Ref<plat::String> overlong =
        CMacStrU::CFStringFromRString(UniConvU("\xC0\xAF"));  // structurally fine
    EXPECT_EQ(empty->Length(), 0u);
    EXPECT_EQ(invalid, empty);
    EXPECT_EQ(overlong, empty);
    plat::Ref<plat::String> s = CMacStrU::CFStringFromRString(UniConvU("caf\xC3\xA9"));
    EXPECT_EQ(CMacStrU::LStringFromCFString(s.get()), "caf\xC3\xA9");
    EXPECT_EQ(CMacStrU::LStringFromCFString(nullptr), "");

    // The first byte is the length. The bytes C3 A9 form valid UTF-8 and are kept, while a lone 8E
    // does not and is read as Mac Roman, so both give the same text.
    const unsigned char utf8Pascal[] = {3, 'a', 0xC3, 0xA9};
    const unsigned char romanPascal[] = {2, 'a', 0x8E};
    EXPECT_EQ(CMacStrU::LStringFromPascal(utf8Pascal), "a\xC3\xA9");
    EXPECT_EQ(CMacStrU::LStringFromPascal(romanPascal), "a\xC3\xA9");

    unsigned char pascal[8] = {};
    // The limit of 4 counts converted text bytes without the length byte: three letters and the
    // blank fit, and 5 bytes of the array are used.
    CMacStrU::RStringToPascal(UniConvU("\xC3\xA9t\xC3\xA9 long"), pascal, 4);
    EXPECT_EQ(pascal[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pascal + 1), 4), "\x8Et\x8E ");

    CCString c(UniConvU("\xC3\xA9"));
    EXPECT_STREQ(c.Text(), "\x8E");
    EXPECT_EQ(c.Length(), 1u);
}

}  // namespace
