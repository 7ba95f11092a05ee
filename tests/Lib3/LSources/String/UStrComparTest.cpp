/*
 * Checks the ways of comparing strings: byte order, prefix match, locale collation, equality
 * without case, and file name equality. Where null is passed, it compares as empty text. The
 * equality tests differ in reach: NoCase folds accented letters too, FsEqual only ASCII.
 */
#include <gtest/gtest.h>

#include "Lib3/LSources/String/UStrCompar.h"

namespace {

const unsigned char* ComparU(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

// Reduces a result to -1, 0 or 1, because the tests rely only on the sign of a comparison and not
// on its size.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(UStrComparTest, BinaryAndPrefix) {
    struct Case {
        const char* a;
        const char* b;
        int binary;
        int first;
    } cases[] = {
        {"abc", "ab", 1, 0}, {"ab", "abc", -1, -1}, {"", "", 0, 0},      {"a", "", 1, 1},
        {"", "a", -1, -1},   {"abd", "abc", 1, 1},  {nullptr, "", 0, 0}, {"abc", "abc", 0, 0},
    };
    // FirstBinary gives 0 when the second string is a prefix of the first, so "abc" against "ab"
    // is 0. The other way round "ab" is too short and gives -1.
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(UStrCompar::Binary(ComparU(c.a), ComparU(c.b))), c.binary) << c.a << " " << c.b;
        EXPECT_EQ(Sign(UStrCompar::FirstBinary(ComparU(c.a), ComparU(c.b))), c.first) << c.a << " " << c.b;
    }
}

TEST(UStrComparTest, CollationAndCaseInsensitiveEquality) {
    // Byte order would put the capital B (0x42) before the small a (0x61); collation has to order
    // by letter first.
    EXPECT_LT(UStrCompar::Locale(ComparU("apple"), ComparU("Banana")), 0);
    EXPECT_GT(UStrCompar::Locale(ComparU("\xC3\xA9t\xC3\xA9"), ComparU("ete")), 0);
    EXPECT_EQ(UStrCompar::Locale(nullptr, ComparU("")), 0);
    EXPECT_TRUE(UStrCompar::NoCase(ComparU("File"), ComparU("fILE")));
    EXPECT_TRUE(UStrCompar::NoCase(ComparU("\xC3\x89t\xC3\xA9"), ComparU("\xC3\xA9T\xC3\x89")));
    EXPECT_FALSE(UStrCompar::NoCase(ComparU("a.b"), ComparU("ab")));  // punctuation is significant
    // Case is ignored but accents are not, so e and e-acute stay different.
    EXPECT_FALSE(UStrCompar::NoCase(ComparU("e"), ComparU("\xC3\xA9")));
}

TEST(UStrComparTest, FileNameEquality) {
    EXPECT_TRUE(UStrCompar::FsEqual(ComparU("Report.TXT"), ComparU("report.txt")));
    EXPECT_TRUE(UStrCompar::FsEqual(ComparU(""), nullptr));
    EXPECT_FALSE(UStrCompar::FsEqual(ComparU("a"), ComparU("")));
    EXPECT_FALSE(UStrCompar::FsEqual(ComparU("ab"), ComparU("abc")));
    EXPECT_FALSE(UStrCompar::FsEqual(ComparU("\xC3\xA9"), ComparU("\xC3\x89")));  // ASCII folding only
}

}  // namespace
