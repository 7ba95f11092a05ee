/*
 * Covers the readers for name=value pairs, quoted values and quoted tokens over one input cursor.
 * Each table row checks the result, the text read and what is left of the input, since the next
 * read starts from there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib3/LSources/CoreString/LCharIn.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Lib3/LSources/CoreString/LVariStr.h"
#include "Lib3/LSources/CoreString/ReadNameValuePair.h"
#include "Lib3/LSources/CoreString/ReadQuoted.h"

namespace {

// What is left of the input.
std::string QuotedRest(LCStrCharIn& in) {
    return std::string(reinterpret_cast<const char*>(in.Cursor()), in.Remaining());
}

// A quoted value ends at its closing quote, and the rest up to the ';' or line end is skipped:
// 'it''s' gives "it" and leaves nothing. A pair without a name fails, yet its '=' is consumed, so
// "=value;" leaves "value;".
TEST(ReadNameValuePair, Cases) {
    struct Case {
        const char* input;
        bool result;
        const char* name;
        const char* value;
        const char* rest;
    } cases[] = {
        {"  charset = utf-8 ;next", true, "charset", "utf-8", "next"},
        {"name=\"a b\"; x=1", true, "name", "a b", " x=1"},
        {"name = \"a \\\"q\\\" b\" trailing ; x", true, "name", "a \"q\" b", " x"},
        {"name='it''s'", true, "name", "it", ""},
        {"na me=va  lue  ", true, "na me", "va  lue", ""},
        {"empty=;x", true, "empty", "", "x"},
        {"last=value", true, "last", "value", ""},
        {"value=ends\r\nnext", true, "value", "ends", "\r\nnext"},
        {"q=\"open\nnext", true, "q", "open", "\nnext"},
        {"no pair here\r\nx=1", false, "", "untouched", "\r\nx=1"},
        {"=value;", false, "", "untouched", "value;"},
        {"", false, "", "untouched", ""},
        {"  partial name", false, "", "untouched", ""},
    };
    for (const Case& c : cases) {
        LCStrCharIn in(c.input);
        // Both start with a marker: a failed read clears the name but leaves the value alone.
        LString name("stale"), value("untouched");
        EXPECT_EQ(ReadNameValuePair(in, name, value), c.result) << c.input;
        // A failed read leaves no name behind, not even the part before the line end.
        EXPECT_EQ(name, c.name) << c.input;
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(QuotedRest(in), c.rest) << c.input;
    }
}

TEST(ReadQuotedValue, EscapesOnlyWhenAsked) {
    LVariStr<64> out;
    LCStrCharIn escaped(R"("a\"b";)");
    EXPECT_TRUE(ReadQuotedValue(escaped, out, ';', true));
    EXPECT_STREQ(out.CStr(), "a\"b");

    LCStrCharIn plain(R"("a\"b";)");
    // `out` still holds the previous result, so the reader has to replace the text, not add to it.
    EXPECT_TRUE(ReadQuotedValue(plain, out, ';', false));
    EXPECT_STREQ(out.CStr(), "a\\");  // the quote after the backslash closes the value

    LCStrCharIn quotedEmpty("  '' ;");
    // An empty quoted value counts as read, so success can't be judged by the length.
    EXPECT_TRUE(ReadQuotedValue(quotedEmpty, out, ';', true));
    EXPECT_EQ(out.Length(), 0u);
}

TEST(ReadQuotedToken, Tokens) {
    struct Case {
        const char* input;
        bool keepLineEnds;
        std::vector<std::string> tokens;
    } cases[] = {
        {"\"a b\" '' x", true, {"a b", "", "x"}},
        {"  plain\twords\n here ", true, {"plain", "words", "here"}},
        {"\"say \"\"hi\"\"\" 'it''s'", true, {"say \"hi\"", "it's"}},
        {"\"two\r\nlines\" next", true, {"two\r\nlines", "next"}},
        {"\"two\r\nlines\" next", false, {"twolines", "next"}},
        {"\"unterminated", true, {"unterminated"}},
        {"a\"b c", true, {"a\"b", "c"}},
        {"\"x\"y", true, {"x", "y"}},
        {"   ", true, {}},
    };
    // A doubled quote inside quotes gives one quote, while a quote inside a bare word is ordinary.
    // A closing quote ends the token at once, so "x"y gives two tokens. An empty quoted token
    // still returns true, so the loop ends at the end of the input and not at ''.
    for (const Case& c : cases) {
        LCStrCharIn in(c.input);
        LVariStr<64> out;
        std::vector<std::string> tokens;
        while (ReadQuotedToken(in, out, c.keepLineEnds)) tokens.emplace_back(out.CStr(), out.Length());
        EXPECT_EQ(tokens, c.tokens) << c.input;
    }
}

}  // namespace
