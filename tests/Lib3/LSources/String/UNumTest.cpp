/*
 * Checks the readers that turn text into numbers and, under a German locale, that writing and
 * reading numbers still uses a decimal point. The readers take the longest usable start of the
 * text and give 0 for null. The list readers return how many values they found and store no more
 * than the caller's limit. The locale fixture changes process-wide state and puts it back after
 * its test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Lib3/LSources/CoreString/LVariStr.h"
#include "Lib3/LSources/String/UNum.h"
#include "Lib3/LSources/String/UWord.h"

namespace {

const unsigned char* NumU(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

TEST(UNum, Readers) {
    EXPECT_EQ(UNum::ToInt(static_cast<const unsigned char*>(nullptr)), 0);
    EXPECT_EQ(UNum::ToInt(NumU(" -12abc")), -12);
    EXPECT_EQ(UNum::ToUInt(NumU("4294967295")), 4294967295u);
    EXPECT_EQ(UNum::ToHex(NumU("ff")), 255u);
    // The prefix chooses the base: 0x means hexadecimal and a leading 0 octal, so 010 is 8 while
    // 10 is ten.
    EXPECT_EQ(UNum::ToPrefixedInt(NumU("0x10")), 16);
    EXPECT_EQ(UNum::ToPrefixedInt(NumU("010")), 8);
    EXPECT_EQ(UNum::ToPrefixedInt(NumU("10")), 10);
    EXPECT_DOUBLE_EQ(UNum::ToFloat(NumU("2.5e1x")), 25.0);
    EXPECT_EQ(UNum::ToInt64(NumU("  -9000000000")), -9000000000);
    EXPECT_EQ(UNum::ToInt64(NumU("x")), 0);
    EXPECT_EQ(UNum::ToInt64(nullptr), 0);
}

TEST(UNum, IntListDropsFractions) {
    int64_t v[8] = {};
    // The fraction of 2.5 is skipped as part of the same number; otherwise the 5 would count as a
    // value of its own and the result would be 4.
    ASSERT_EQ(UNum::ReadIntList(NumU("1 2.5 3"), v, 8), 3);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(UNum::ReadIntList(NumU("1 x 2"), v, 8), 1);
    // A limit of 2 ends the reading after two values, unlike the null array with limit 0 below,
    // which asks for the full count.
    EXPECT_EQ(UNum::ReadIntList(NumU("4 5 6 7"), v, 2), 2);
    EXPECT_EQ(UNum::ReadIntList(NumU("4 5 6 7"), nullptr, 0), 4);  // counts without storing
    EXPECT_EQ(UNum::ReadIntList(NumU("1 2\n3"), v, 8), 2);         // one line
    EXPECT_EQ(UNum::ReadIntList(nullptr, v, 8), 0);
}

TEST(UNum, IntListKeepsSixtyFourBitValues) {
    int64_t v[4] = {};
    // The two limits need all 64 bits. A reader that went through double would fail here, since
    // INT64_MAX has no exact double.
    ASSERT_EQ(
        UNum::ReadIntList(NumU("5000000000 -5000000000 9223372036854775807 -9223372036854775808"), v, 4), 4);
    EXPECT_EQ(v[0], 5000000000);
    EXPECT_EQ(v[1], -5000000000);
    EXPECT_EQ(v[2], INT64_MAX);
    EXPECT_EQ(v[3], INT64_MIN);
    // Past 64 bits the value wraps, as it always has past the reader's width.
    ASSERT_EQ(UNum::ReadIntList(NumU("18446744073709551617"), v, 1), 1);
    EXPECT_EQ(v[0], 1);
}

TEST(UNum, DoubleListStopsAtFirstNonNumber) {
    double v[8] = {};
    // Reading ends at abc, so the 4 after it is never reached and the count is 3.
    ASSERT_EQ(UNum::ReadDoubleList(NumU("0.5 -3 1e+20 abc 4"), v, 8), 3);
    EXPECT_DOUBLE_EQ(v[0], 0.5);
    EXPECT_DOUBLE_EQ(v[1], -3);
    EXPECT_DOUBLE_EQ(v[2], 1e20);
    EXPECT_EQ(UNum::ReadDoubleList(NumU(""), v, 8), 0);
}

// Number text must not follow the user's locale: a German locale writes "2,5" through printf.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // The text that setlocale returns may be overwritten by a later call, so it is copied into
        // a string before the locale changes.
        fSaved = std::setlocale(LC_ALL, nullptr);
        // Skipping in SetUp leaves out the test body, but TearDown still runs and restores the
        // saved locale.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, fSaved.c_str()); }

private:
    std::string fSaved;
};

TEST_F(GermanLocale, NumbersFormatAndParseAsInC) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5");  // the locale is really in effect

    EXPECT_STREQ(UWord::FloatSuppress(2.5, 3).CStr(), "2.5");
    EXPECT_STREQ(UWord::Float(-1234.25, 2).CStr(), "-1234.25");
    EXPECT_STREQ(UWord::Decimal(1234567).CStr(), "1234567");
    EXPECT_DOUBLE_EQ(UNum::ToFloat(NumU("2.5")), 2.5);
    const double doubles[] = {0.25, 1.5};
    LVariStr<64> s;
    UWord::DoubleList(doubles, 2, s);
    EXPECT_STREQ(s.CStr(), "0.25 1.5 ");
    double back[2] = {};
    // The list text ends with a blank after the last number, which must not count as another value
    // when it is read back.
    ASSERT_EQ(UNum::ReadDoubleList(s.Text(), back, 2), 2);
    EXPECT_DOUBLE_EQ(back[1], 1.5);
}

}  // namespace
