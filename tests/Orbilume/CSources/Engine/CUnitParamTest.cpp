/*
 * Checks how CUnitParam reads numbers and colours from text, formats colours, picks decimals and
 * flags a changed value. Three tests run their tables through InBothLocales, because a decimal
 * comma in the locale must change neither reading nor writing. The strtod comparison stays outside
 * it, since strtod and snprintf follow the locale themselves. The last test sets values through a
 * TestUnitHost and compares the dirty and write-back flags with the signals the host counted.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "tests/Orbilume/CSources/Engine/TestUnitHost.h"

namespace {

// Runs the body in the C locale, then with a decimal comma when de_DE is installed.
template <typename F>
void InBothLocales(F&& body) {
    body("C");
    // Copied into a string because the next setlocale call may overwrite the buffer it returns.
    // When de_DE is missing, setlocale returns null and leaves the locale alone, so the body runs
    // once.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        body("de_DE");
        std::setlocale(LC_ALL, saved.c_str());
    }
}

TEST(CUnitParam, DecimalsFollowTheLargerBound) {
    const float inf = INFINITY, nan = NAN;
    // The bound with the larger magnitude decides, whatever its sign: -500..5 gives 1 decimal
    // because of the 500. The steps are sharp, with 9.99 still at 3 decimals and 10 already at 2.
    // NaN bounds count like 0..0, infinite ones like a huge range.
    struct Case {
        float min, max;
        uint8_t decimals;
    } cases[] = {
        {-1000, 1000, 0}, {0, 1, 3},    {0, 10, 2},     {0, 0, 3},     {0, 9.99f, 3}, {0, 99, 2},
        {-500, 5, 1},     {0, 1e9f, 0}, {0, 0.001f, 3}, {nan, nan, 3}, {0, inf, 0},   {-inf, 0, 0},
    };
    InBothLocales([&](const char* locale) {
        for (const Case& c : cases)
            EXPECT_EQ(CUnitParam::DecimalsForRange(c.min, c.max), c.decimals)
                << c.min << ".." << c.max << " " << locale;
    });
}

TEST(CUnitParam, ColourTextsReadAndWrite) {
    struct Case {
        const char* text;
        float r, g, b, a;
    } cases[] = {
        {"ff8000", 1, 128 / 255.0f, 0, 1},
        {"rgba(1,0.5)", 1, 0.5f, 0, 1},
        {"rgba(0.25,0.5,0.75,0.5)", 0.25f, 0.5f, 0.75f, 0.5f},
        {"rgba(1,0.5,0,0.5,9)", 1, 0.5f, 0, 0.5f},
        {"rgba(0.5;1)", 0.5f, 0, 0, 1},  // stops at the first character that is not ","
        {"rgba 1,1", 0, 0, 0, 1},
        {"rgba(nan,inf,0.5)", 0, 0, 0.5f, 1},               // non-finite numbers read as 0
        {"rgba(1e99,-1e99,0,1)", FLT_MAX, -FLT_MAX, 0, 1},  // and float overflow is kept finite
        {"", 0, 0, 0, 1},
        {"zz", 0, 0, 0, 1},
    };
    InBothLocales([&](const char* locale) {
        for (const Case& c : cases) {
            float rgba[4];
            CUnitParam::ParseRgba(c.text, rgba);
            // Red and green need the relative part of the tolerance for the FLT_MAX row, where
            // 1e-6 alone is far below one float step. Blue and alpha stay within 0..1.
            EXPECT_NEAR(rgba[0], c.r, std::fabs(c.r) * 1e-6 + 1e-6) << c.text << " " << locale;
            EXPECT_NEAR(rgba[1], c.g, std::fabs(c.g) * 1e-6 + 1e-6) << c.text << " " << locale;
            EXPECT_NEAR(rgba[2], c.b, 1e-6) << c.text << " " << locale;
            EXPECT_NEAR(rgba[3], c.a, 1e-6) << c.text << " " << locale;
        }
        const float half[4] = {0.5f, 0, 0, 1};
        EXPECT_EQ(CUnitParam::FormatRgba(half), "rgba(0.5,0,0,1)") << locale;
        const float odd[4] = {0.12345f, 1, 0.0004f, 0.25f};
        EXPECT_EQ(CUnitParam::FormatRgba(odd), "rgba(0.123,1,0,0.25)") << locale;
    });
}

TEST(CUnitParam, NumberTextsReadInTheCLocaleAndOnlyWhenFinite) {
    // "0,5" must give 0 even under de_DE, where strtod would read 0.5. A number too large for a
    // double, such as 1e999, counts as non-finite and gives 0, whereas a colour component of 1e99
    // still fits a double and is clamped to FLT_MAX.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0.5", 0.5}, {"0,5", 0}, {"-2.25e1", -22.5}, {"nan", 0}, {"inf", 0}, {"-INF", 0},
        {"1e999", 0}, {"", 0},    {"abc", 0},
    };
    InBothLocales([&](const char* locale) {
        for (const Case& c : cases)
            EXPECT_EQ(CUnitParam::ReadNumber(c.text), c.value) << c.text << " " << locale;
        EXPECT_EQ(CUnitParam::ReadInt("1"), 1);
        EXPECT_EQ(CUnitParam::ReadInt("0"), 0);
        EXPECT_EQ(CUnitParam::ReadInt(""), 0);
    });
}

// Value texts take a short path; every text reads exactly as strtod in the C locale reads it.
TEST(CUnitParam, NumberTextsReadBitForBitAsStrtod) {
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "007",
                                      "1.",
                                      ".5",
                                      "+1",
                                      "1.5.2",
                                      "0x10",
                                      "1e3",
                                      "2E-1",
                                      "12345678901234.5",
                                      "123456789012345.6",
                                      "9007199254740993",
                                      "0.1",
                                      "-0.3",
                                      "3.14159",
                                      "1_000",
                                      "5 ",
                                      " 5",
                                      "4,5",
                                      "1.0000000000001",
                                      "99999.99999"};
    // A fixed seed and wrapping 32-bit arithmetic give the same 20000 texts on every run, with
    // values within about 1003 of zero. The first x is 1015568748: its top three bits give 1
    // decimal, the remainder 1568241 gives 568241 / 997 = 569.951, and the text is "570.0".
    uint32_t x = 1;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1664525u + 1013904223u;
        const int decimals = int(x >> 29);  // 0..7
        const double v = (double(x % 2000001) - 1000000.0) / 997.0;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        texts.emplace_back(text);
    }
    const size_t odd = 22;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        const double want = std::strtod(t.c_str(), nullptr);
        const double got = CUnitParam::ReadNumber(LString(t.c_str()));
        // Bytes are compared because == would accept 0 for "-0", losing the sign.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << " read " << got << " not " << want;
        // The first 22 texts are the handwritten ones. Some cannot stand inside a colour: "4,5"
        // would split into two components. A new handwritten text needs this count raised too.
        if (i < odd) continue;
        // Inside a colour, each component reads the same.
        float rgba[4];
        CUnitParam::ParseRgba(LString(("rgba(" + t + "," + t + ",0,1)").c_str()), rgba);
        EXPECT_EQ(rgba[0], float(want)) << t;
        EXPECT_EQ(rgba[1], float(want)) << t;
    }
}

TEST(CUnitParam, SettingAValueMarksItOnlyWhenItChanges) {
    enginetest::TestUnitHost host;
    // Structures and images take no value this way, so nothing is flagged or signalled. A hidden
    // parameter does store, signal and ask for write-back, but is not marked dirty.
    struct Case {
        uint32_t kind;
        bool hidden;
        bool dirty;
        bool stored;
    } cases[] = {
        {CUnitParam::kBoolean, false, true, true},     {CUnitParam::kNumber, false, true, true},
        {CUnitParam::kString, false, true, true},      {CUnitParam::kColor, false, true, true},
        {CUnitParam::kStructure, false, false, false}, {CUnitParam::kImage, false, false, false},
        {CUnitParam::kNumber, true, false, true},
    };
    for (const Case& c : cases) {
        auto p = CUnitParam::Engine("k", c.kind, 0, 0, 1, "", 0);
        p->fHidden = c.hidden;
        host.signals = 0;
        p->SetValue(&host, "1", nullptr, false);
        EXPECT_EQ(p->fDirty != 0, c.dirty) << c.kind;
        EXPECT_EQ(p->Value(&host) == "1", c.stored) << c.kind;
        EXPECT_EQ(p->fWriteBack != 0, c.stored) << c.kind;
        EXPECT_EQ(host.signals, c.stored ? 1u : 0u) << c.kind;
        // The same text again changes nothing.
        p->fDirty = p->fWriteBack = 0;
        // The signal counter is not reset before this call, so a count still at 1 proves that the
        // repeat sent none.
        p->SetValue(&host, c.stored ? "1" : "", nullptr, false);
        EXPECT_EQ(p->fDirty, 0) << c.kind;
        EXPECT_EQ(p->fWriteBack, 0) << c.kind;
        EXPECT_EQ(host.signals, c.stored ? 1u : 0u) << c.kind;
    }
    // A monitored parameter is not written back.
    auto monitored = CUnitParam::Engine("m", CUnitParam::kNumber, 0, 0, 1, "", 0);
    monitored->fHidden = 0;
    monitored->monitorKey = "out";
    monitored->SetValue(&host, "0.5", nullptr, false);
    EXPECT_EQ(monitored->fWriteBack, 0);
    EXPECT_EQ(monitored->fDirty, 1);
}

}  // namespace
