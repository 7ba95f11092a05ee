/*
 * Runs short XML inputs through CXmlTokenizer and compares the events, written as text by
 * Transcript, with a table. The same table is repeated with other block sizes, with copied and
 * lent blocks, and with values read in place, and the results have to be identical. The tokenizer
 * is pulled by Next; after an attribute event the value has to be read before the following Next,
 * or it comes out as text. Malformed input is accepted and gives events rather than an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Stream/CXmlTokenizer.h"
#include "tests/Common/Stream/XmlTestUtil.h"

namespace {

using xmltest::Transcript;

struct Case {
    const char* name;
    // A std::string with its own length, because one case contains a zero byte that would cut a
    // plain literal short.
    std::string xml;
    const char* events;
};

// An empty element and a separate end tag both end in >, so <a/> and <a></a> give the same events.
// A bad numeric reference becomes one blank: the six in a row give six blanks, among them 1114112,
// which is one past the largest code point 10FFFF, and &#X41; with its capital X. The zero byte
// case passes length 13, since the literal would otherwise end after x.
const Case kCases[] = {
    {"empty element with apostrophe value", "<a b='x\"y'/>", "<a b=x\"y>"},
    {"nested with text", "<a>1<b>2</b>3</a>", "<a[1]<b[2]>[3]>"},
    {"references", "<a>1 &lt; 2&#x41;&#66;&nbsp;</a>", "<a[1 < 2AB ]>"},
    {"predefined entities", "<a t=\"&quot;&apos;&amp;&gt;\"/>", "<a t=\"'&>>"},
    {"predefined then numeric references", "<a v=\"x&amp;y&lt;&#65;z\" w='&lt;&gt;'/>", "<a v=x&y<Az w=<>>"},
    {"NUL reference is a blank", "<a v=\"x&#0;y\">&#0;</a>", "<a v=x y[ ]>"},
    {"invalid code points are blanks", "<a>&#xD800;&#1114112;&#x110000;&#;&#x;&#X41;</a>", "<a[      ]>"},
    {"largest code point", "<a>&#x10FFFF;</a>", "<a[\xF4\x8F\xBF\xBF]>"},
    {"control character references", "<a v=\"&#9;&#10;&#13;&#1;\"/>", "<a v=\t\n\r\x01>"},
    {"bare ampersand stays text", "<a>fish & chips &amp x</a>", "<a[fish & chips &amp x]>"},
    {"comment and PI give nothing", "<a><!-- <b/> --><?pi <c/> ?></a>", "<a>"},
    {"CDATA is raw text", "<a><![CDATA[<b>&amp;]]></a>", "<a[<b>&amp;]>"},
    {"CDATA end found after extra brackets", "<a><![CDATA[x]]]]></a>", "<a[x]]]>"},
    {"CDATA next to text", "<a>p<![CDATA[q]]>r</a>", "<a[pqr]>"},
    {"start tag endings", "<a ><b\t><c>", "<a<b<c"},
    {"less-than and blank is text", "<a>x < y</a>", "<a[x < y]>"},
    {"empty angle brackets are text", "<a><></a>", "<a[<>]>"},
    {"carriage return in a tag is a blank", "<a\r\nb=\"1\"\r\n/>", "<a b=1>"},
    {"zero byte ends the input", std::string("<a>x\0<b/></a>", 13), "<a[x]"},
    {"greater-than and other quote in value", "<a b=\"1>2'3\"/>", "<a b=1>2'3>"},
    {"raw line feed in value", "<a b=\"x\ny\"/>", "<a b=x\ny>"},
    {"end tag with blank", "<a></a >", "<a>"},
    {"declaration skipped", "<?xml version=\"1.0\"?>\n<a/>", "[\n]<a>"},
    {"doctype skipped", "<!DOCTYPE a PUBLIC \"-//x>y//\" \"z\" [<!ENTITY e \"v\">]>\n<a/>", "[\n]<a>"},
    {"unterminated tag ends quietly", "<a b=\"x", "<a b=x"},
    // Attribute forms that other readers accept.
    {"blanks around equals", "<a b =\"x\" c= 'y' d = \"z\">t</a>", "<a b=x c=y d=z[t]>"},
    {"attribute without value is dropped", "<a b c=\"x\">t</a>", "<a c=x[t]>"},
    {"unquoted value ends at blank", "<a b=x c=\"y\">t</a>", "<a b=x c=y[t]>"},
    {"unquoted value ends at greater-than", "<a b=x>t</a>", "<a b=x[t]>"},
    {"unquoted value ends at slash", "<a b=x/>t", "<a b=x>[t]"},
    {"equals with no value", "<a b=>t</a><c d=/>", "<a[t]><c>"},
    {"trailing valueless attribute", "<a b/><c d >", "<a><c"},
};

TEST(CXmlTokenizer, EventStreams) {
    for (const Case& c : kCases) EXPECT_EQ(Transcript(c.xml), c.events) << c.name;
}

// Copied or lent, in blocks that end anywhere in a token.
TEST(CXmlTokenizer, BlockBoundariesChangeNothing) {
    // Blocks of one byte cut names, references and CDATA markers at every position, so state kept
    // between blocks is exercised throughout.
    for (const Case& c : kCases)
        for (bool lend : {false, true})
            for (uint32_t chunk : {1u, 2u, 3u, 7u, 1024u})
                EXPECT_EQ(Transcript(c.xml, true, chunk, false, lend), c.events) << c.name << chunk << lend;
}

// Values read where they lie, also in lent blocks, which are never written (decoded values
// included).
TEST(CXmlTokenizer, ValuesReadInPlaceAreTheValues) {
    // Transcript falls back to ReadValue when a value cannot be read in place, so the expected
    // events hold either way. It also adds a note to the result if the input's bytes were changed.
    for (const Case& c : kCases)
        for (bool lend : {false, true})
            for (uint32_t chunk : {1u, 3u, 1024u})
                EXPECT_EQ(Transcript(c.xml, true, chunk, true, lend), c.events) << c.name << chunk << lend;
    // Stop bytes at every place of the bulk scan, and values that reach past a block.
    for (size_t at = 0; at < 40; ++at) {
        // The ampersand starts a reference that needs decoding, while < and the apostrophe are
        // ordinary characters inside double quotes and must not end the value.
        for (const char* stop : {"&amp;", "<", "'"}) {
            std::string value(40, 'v');
            value.insert(at, stop);
            // Five bytes of &amp; shrink to one: with at = 3 the result is the first 3 bytes, the
            // ampersand, and the rest from byte 8.
            const std::string decoded =
                stop[0] == '&' ? value.substr(0, at) + "&" + value.substr(at + 5) : value;
            // The second value has at bytes, so it runs from empty to 39 bytes and starts at a
            // different place in the block from one stop position to the next.
            const std::string xml = "<a x=\"" + value + "\" y='" + std::string(at, 'w') + "'/>";
            const std::string events = "<a x=" + decoded + " y=" + std::string(at, 'w') + ">";
            // Blocks of 16 and 29 bytes are shorter than the first value, which therefore spans at
            // least two of them; at 1024 the whole tag fits into one.
            for (bool lend : {false, true})
                for (uint32_t chunk : {16u, 29u, 1024u})
                    EXPECT_EQ(Transcript(xml, true, chunk, true, lend), events)
                        << at << stop << chunk << lend;
        }
    }
}

TEST(CXmlTokenizer, UnreadValuesBecomeText) {
    // An unread value is still decoded, but arrives as text events. z and t run together because
    // the > that ends the start tag gives no event between them.
    EXPECT_EQ(Transcript("<a b=\"x&amp;y\" c=z>t</a>", false), "<a b=[x&y] c=[zt]>");
}

TEST(CXmlTokenizer, ReadValueOutsideAValueIsEmpty) {
    xmltest::ChunkedIn in("<a>text</a>", 1024);
    CXmlTokenizer t(in);
    ASSERT_EQ(t.Next(), CXmlTokenizer::kStartTag);
    // Asking for a value right after a start tag consumes nothing: the text is still the next
    // event.
    EXPECT_TRUE(t.ReadValue().IsEmpty());
    EXPECT_EQ(t.Next(), CXmlTokenizer::kText);
}

// Also when the whole input is lent as one block.
TEST(CXmlTokenizer, LongTextComesInBoundedPiecesAndLongNamesAreCut) {
    // Three full pieces plus five bytes need at least four pieces, whatever the limit is.
    std::string body(3 * CXmlTokenizer::kMaxPiece + 5, 'x');
    // The part of the name beyond kMaxName is dropped and does not leak into the text, as the
    // comparison with body shows.
    std::string longName(5000, 'n');
    std::string xml = "<" + longName + ">" + body + "</" + longName + ">";
    for (bool lend : {false, true}) {
        xmltest::ChunkedIn in(xml, lend ? 1u << 20 : 1024u, lend);
        CXmlTokenizer t(in);
        ASSERT_EQ(t.Next(), CXmlTokenizer::kStartTag);
        EXPECT_EQ(t.TagName().Length(), CXmlTokenizer::kMaxName);
        std::string text;
        int pieces = 0;
        int e;
        while ((e = t.Next()) == CXmlTokenizer::kText) {
            EXPECT_LE(t.PieceLength(), CXmlTokenizer::kMaxPiece);
            text.append(reinterpret_cast<const char*>(t.PieceText()), t.PieceLength());
            ++pieces;
        }
        EXPECT_EQ(e, CXmlTokenizer::kEndTag);
        EXPECT_EQ(text, body);
        EXPECT_GE(pieces, 4);
        EXPECT_EQ(t.Next(), CXmlTokenizer::kEnd);
        EXPECT_EQ(t.Next(), CXmlTokenizer::kEnd);  // stays at the end
    }
}

TEST(CXmlTokenizer, UnterminatedReferenceDoesNotSwallowTheDocument) {
    // Without a semicolon the ampersand stays literal, and the end tag behind it is still
    // recognized.
    EXPECT_EQ(Transcript("<a>x &amp y</a><b/>"), "<a[x &amp y]><b>");
    EXPECT_EQ(Transcript("<a>&" + std::string(100, 'z') + ";</a>"), "<a[&" + std::string(100, 'z') + ";]>");
}

}  // namespace
