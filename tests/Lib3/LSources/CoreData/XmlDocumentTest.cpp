/*
 * Checks the XML form of record trees by building a tree, writing it to text and reading the text
 * into a second root. Some tests compare the whole document byte for byte, others read values back
 * or write the second tree again and expect the same text. FillItem and FillRoot supply the shared
 * tree with awkward values, while Written and Read, from the types header, do the conversion in
 * memory. Further tests feed hand-written text, cut or very deep input, a stream that does not
 * lend its bytes, a record holder with an observer, and files on disk.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/CRecordSlab.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "tests/Lib3/LSources/CoreData/XmlDocumentTestTypes.h"
#include "tests/support/basics/TempDir.h"

namespace {

using namespace xmldoc;

// Expected at the head of every document that is compared whole, including its line feed.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A root record owned by the test.
struct Root {
    // The destructor deletes whatever record the pointer holds at the end, so a load may be given
    // the address of the member.
    Root() : record(CRecord::New(&gRootType)) {}
    ~Root() { CRecord::Delete(record); }
    CRecordRef Ref() { return CRecordRef(&record); }
    CRecord* record;
};

TEST(XmlDocument, AllDefaultRootIsOneEmptyElement) {
    Root root;
    EXPECT_EQ(Written(root.record), std::string(kDeclaration) + "<XDOC_ROOT/>\n");
    // A null root still gives a document, with the same element that stands for a null array
    // element.
    EXPECT_EQ(Written(nullptr), std::string(kDeclaration) + "<YUND_UDNL/>\n");
}

TEST(XmlDocument, OnlyChangedValuesAreWritten) {
    Root root;
    root.Ref().SetString(nullptr, kTitle, LString("t"));
    // A plain record field has its sub-record from the start, so the test edits it in place
    // through the address of the slot.
    CRecordRef sub(&root.record->Slot(kSub).record);
    sub.SetInt(nullptr, kIval, 6);
    // Setting a value equal to the default leaves no trace: only ival appears below, because 6
    // differs from its default 5.
    sub.SetFloat(nullptr, kFval, 0.5f);  // the default
    EXPECT_EQ(Written(root.record), std::string(kDeclaration) +
                                        "<XDOC_ROOT titl=\"t\">\n"
                                        "<XDOC_ROOT_subr>\n"
                                        "<XDOC_ITEM ival=\"6\"/>\n"
                                        "</XDOC_ROOT_subr>\n"
                                        "</XDOC_ROOT>\n");
}

TEST(XmlDocument, TagsWithTrailingBlanksAreWrittenBareAndReadBack) {
    Root root;
    root.Ref().SetString(nullptr, kKey, LString("k"));
    root.Ref().SetString(nullptr, kValue, LString("x"));
    root.Ref().SetString(nullptr, kTitle, LString("after"));
    std::string xml = Written(root.record);
    // The blanks that pad a tag to four characters are dropped, so "i   " is written as i.
    EXPECT_NE(xml.find("<XDOC_ROOT i=\"k\" v=\"x\" titl=\"after\"/>"), std::string::npos) << xml;
    Root back;
    ASSERT_EQ(Read(xml, &back.record), 1);
    EXPECT_EQ(back.record->GetString(kKey), LString("k"));
    EXPECT_EQ(back.record->GetString(kValue), LString("x"));
    EXPECT_EQ(back.record->GetString(kTitle), LString("after"));  // not swallowed
}

// Text with a line end goes into a CDATA element once it is longer than 32 characters: 31 letters
// and a line feed make 32 and stay an attribute, 32 letters and a line feed make 33 and do not.
// Forty letters without a line end stay an attribute. So does the 40 character text holding "]]>",
// since that sequence would end a CDATA section early.
TEST(XmlDocument, LongTextChoosesAttributeOrCData) {
    std::string line31(31, 'a'), line32(32, 'b');
    struct Case {
        std::string value;
        std::string written;  // between <XDOC_ROOT and the end of the document
    } cases[] = {
        {line31 + "\n", " titl=\"" + line31 + "&#10;\"/>\n"},
        {line32 + "\n", ">\n<XDOC_ROOT_titl><![CDATA[" + line32 + "\n]]></XDOC_ROOT_titl>\n</XDOC_ROOT>\n"},
        {"a\r\nb\rc", " titl=\"a&#10;b&#10;c\"/>\n"},
        {line32 + "\r\n", ">\n<XDOC_ROOT_titl><![CDATA[" + line32 + "\n]]></XDOC_ROOT_titl>\n</XDOC_ROOT>\n"},
        {std::string(30, 'c') + "\n]]>\n" + std::string(5, 'd'),
         " titl=\"" + std::string(30, 'c') + "&#10;]]>&#10;ddddd\"/>\n"},
        {std::string(40, 'e'), " titl=\"" + std::string(40, 'e') + "\"/>\n"},
    };
    for (const Case& c : cases) {
        Root root;
        root.Ref().SetString(nullptr, kTitle, LString(c.value.c_str()));
        std::string xml = Written(root.record);
        EXPECT_EQ(xml, std::string(kDeclaration) + "<XDOC_ROOT" + c.written);
        Root back;
        ASSERT_EQ(Read(xml, &back.record), 1);
        std::string normalized = c.value;
        // Drops the CR of each CR LF pair first. Turning lone CRs into LF before this step would
        // make two line feeds out of one pair.
        for (size_t i; (i = normalized.find("\r\n")) != std::string::npos;) normalized.erase(i, 1);
        for (char& ch : normalized)
            if (ch == '\r') ch = '\n';
        EXPECT_EQ(std::string(back.record->GetString(kTitle).CStr()), normalized);
    }
}

// A CR LF is written as one line feed: the length that chooses CDATA is the length written, so that
// what is read back is written the same way again.
TEST(XmlDocument, LongTextIsMeasuredAsWritten) {
    const std::string line30(30, 'a'), line31(31, 'b');
    const struct {
        std::string value;
        bool cdata;
    } cases[] = {
        {line31 + "\r\n", false},    // 32 written
        {line30 + "\r\r\n", false},  // 32 written
        {line31 + "\r\r\n", true},   // 33 written
        {line31 + "\n\r", false},    // LF CR is one line end
    };
    for (const auto& c : cases) {
        Root root;
        root.Ref().SetString(nullptr, kTitle, LString(c.value.c_str()));
        const std::string xml = Written(root.record);
        EXPECT_EQ(xml.find("<![CDATA[") != std::string::npos, c.cdata) << xml;
        Root back;
        ASSERT_EQ(Read(xml, &back.record), 1);
        // The text read back already holds plain line feeds, so it must measure the same: 31
        // letters with CR LF are 33 characters in memory, 32 when written, and 32 again after
        // reading.
        EXPECT_EQ(Written(back.record), xml);
    }
}

// Each value differs from its default, so each one is written. The numbers sit at or near the
// limits of their types, and the strings carry characters that need escaping or quoting.
void FillItem(CRecordRef r) {
    r.SetInt(nullptr, kIval, INT_MIN);
    // Above INT_MAX, so a detour through a signed conversion would show.
    r.SetUInt(nullptr, kUval, 4000000000u);
    r.SetByte(nullptr, kBval, 200);
    r.SetFloat(nullptr, kFval, -1.25f);
    r.SetString(nullptr, kName, LString("caf\xC3\xA9 \"<&>' \t tab"));
    // Mixes CR LF, CR and LF. With 48 characters after the line ends are unified, it takes the
    // CDATA form.
    r.SetString(nullptr, kNote, LString("line one\r\nline two\rline three\n and then some more"));
    const int32_t ints[] = {-1, 0, INT_MAX, INT_MIN};
    r.SetArray(nullptr, kInts, ints, 4);
    const uint32_t uins[] = {0, UINT_MAX};
    r.SetArray(nullptr, kUins, uins, 2);
    const uint8_t byts[] = {0x0A, 0xFF, 0x00};
    r.SetArray(nullptr, kByts, byts, 3);
    const float flts[] = {0.25f, -3.5f, 100.0f};
    r.SetArray(nullptr, kFlts, flts, 3);
    // Covers the element texts that could be confused with the list syntax: a blank inside, an
    // empty string, a leading quote of either kind, and two single quotes, which must not come
    // back as the empty string.
    const LString strs[] = {LString("a b"),       LString(),       LString("x"),
                            LString("'quoted"),   LString("\"dq"), LString("multi\nline"),
                            LString("tab\there"), LString("''")};
    r.SetArray(nullptr, kStrs, strs, 8);
}

// A tree with every field kind holding non-default values.
void FillRoot(Root& root) {
    // Records made here are handed to the tree and not deleted by the test; they go when the root
    // is deleted.
    CRecordRef r = root.Ref();
    r.SetString(nullptr, kKey, LString("key"));
    r.SetString(nullptr, kValue, LString("value with blanks"));
    r.SetString(nullptr, kTitle, LString("Show"));
    FillItem(CRecordRef(&root.record->Slot(kSub).record));
    r.DetachSubRecord(nullptr, kOpt, CRecord::New(&gItemType));  // optional, all defaults
    r.InsertRecord(nullptr, kList, CRecordRef::kAppend, CRecord::New(&gItemType));
    CRecord* filled = CRecord::New(&gItemType);
    // The item is filled through the address of a local pointer before it is inserted, so the list
    // holds one all-default element and one full one, in that order.
    FillItem(CRecordRef(&filled));
    r.InsertRecord(nullptr, kList, CRecordRef::kAppend, filled);
    r.InsertRecord(nullptr, kAny, CRecordRef::kAppend, CRecord::New(&gItemType));
    // Allowed because the field takes optional elements. It sits between two real records, so a
    // lost null would shift the last one.
    r.InsertRecord(nullptr, kAny, CRecordRef::kAppend, nullptr);
    // A type other than the declared XDOC_ITEM, which the field accepts because it takes any type.
    CRecord* other = CRecord::New(&gOtherType);
    CRecordRef(&other).SetInt(nullptr, 0, 3);
    r.InsertRecord(nullptr, kAny, CRecordRef::kAppend, other);
    r.SetInt(nullptr, kLate, 9);
}

TEST(XmlDocument, EveryFieldKindRoundTrips) {
    Root root;
    FillRoot(root);
    std::string xml = Written(root.record);
    Root back;
    // Gives the target a title of its own, so the comparison fails unless the load replaces it.
    back.Ref().SetString(nullptr, kTitle, LString("replaced"));
    ASSERT_EQ(Read(xml, &back.record), 1);
    EXPECT_EQ(Written(back.record), xml);

    // Equal texts alone would not reveal a value that is lost in writing and therefore missing
    // both times, so the values are checked one by one as well.
    const CRecord* sub = back.record->GetSubRecord(kSub);
    EXPECT_EQ(sub->GetInt(kIval), INT_MIN);
    EXPECT_EQ(sub->GetUInt(kUval), 4000000000u);
    EXPECT_EQ(sub->GetByte(kBval), 200);
    EXPECT_EQ(sub->GetFloat(kFval), -1.25f);
    EXPECT_EQ(sub->GetString(kName), LString("caf\xC3\xA9 \"<&>' \t tab"));
    EXPECT_EQ(sub->GetString(kNote), LString("line one\nline two\nline three\n and then some more"));
    ASSERT_EQ(sub->ArrayCount(kStrs), 8u);
    const CStrArray& strs = *sub->GetStrArray(kStrs);
    EXPECT_EQ(strs[1], LString());
    EXPECT_EQ(strs[3], LString("'quoted"));
    EXPECT_EQ(strs[4], LString("\"dq"));
    EXPECT_EQ(strs[5], LString("multi\nline"));
    EXPECT_EQ(strs[7], LString("''"));
    EXPECT_EQ(sub->ArrayCount(kByts), 3u);
    // This field has no tag and is never written, so the fresh record keeps the default 77.
    EXPECT_EQ(sub->GetInt(kHidden), 77);
    // A present optional sub-record with nothing but defaults must not turn into an absent one.
    ASSERT_NE(back.record->GetSubRecord(kOpt), nullptr);
    EXPECT_EQ(back.record->ArrayCount(kList), 2u);
    ASSERT_EQ(back.record->ArrayCount(kAny), 3u);
    EXPECT_EQ(back.record->GetElement(kAny, 1), nullptr);
    EXPECT_TRUE(back.record->GetElement(kAny, 2)->IsOfType(Fcc("XDOC"), Fcc("OTHR")));
    EXPECT_EQ(back.record->GetInt(kLate), 9);
}

// Long strings read (values, CDATA, array elements) are made beside the records read; they read
// back as written and hold their memory until the last copy goes, after the records.
TEST(XmlDocument, LongStringsReadKeepTheirMemoryUntilTheLastCopyGoes) {
    // Later counts are compared with this one rather than with zero, as other records may be alive
    // in the process.
    const size_t before = CRecordSlab::LiveChunks();
    const std::string longToken(40, 'w');
    const std::string quoted = "a quoted text with blanks and \"quotes\", past the cache";
    std::string xml;
    {
        Root root;
        FillRoot(root);
        CRecord* item = root.record->GetElement(kList, 1);
        const LString strs[] = {LString(longToken.c_str()), LString(quoted.c_str()), LString("short")};
        // Replaces the eight strings set by FillItem with a long word without blanks, a long text
        // that has to be quoted, and a short one.
        CRecordRef(&item).SetArray(nullptr, kStrs, strs, 3);
        xml = Written(root.record);
    }
    EXPECT_EQ(CRecordSlab::LiveChunks(), before);
    // Declared outside the block so that these copies outlive the records they are taken from.
    LString note, token, text;
    {
        Root back;
        ASSERT_EQ(Read(xml, &back.record), 1);
        EXPECT_EQ(Written(back.record), xml);
        EXPECT_GT(CRecordSlab::LiveChunks(), before);
        note = back.record->GetSubRecord(kSub)->GetString(kNote);
        const CStrArray& strs = *back.record->GetElement(kList, 1)->GetStrArray(kStrs);
        ASSERT_EQ(strs.Count(), 3u);
        token = strs[0];
        text = strs[1];
    }
    EXPECT_EQ(note, LString("line one\nline two\nline three\n and then some more"));
    EXPECT_EQ(token, LString(longToken.c_str()));
    EXPECT_EQ(text, LString(quoted.c_str()));
    // The second tree is gone by now, so only the three copies can still hold a chunk.
    EXPECT_GT(CRecordSlab::LiveChunks(), before);
    note = token = text = LString();
    EXPECT_EQ(CRecordSlab::LiveChunks(), before);
}

// Hands out its bytes only by copying them, a few at a time (a memory stream lends them).
class CopyingStream : public CMemStream {
public:
    using CMemStream::CMemStream;

protected:
    // Lowers the requested count to at most 5 before reading and reports that back through the
    // reference. An element name such as XDOC_ROOT is longer than that, so names and values get
    // split across reads.
    void DoGet(void* bytes, uint64_t& count) override {
        count = std::min<uint64_t>(count, 5);
        CMemStream::DoGet(bytes, count);
    }
    // Refuses to lend and reports zero bytes, which leaves copying as the only way to the data.
    bool DoLend(const void*&, uint64_t& count) override { return (count = 0, false); }
};

// The input read where it lies (and never written) or copied in small blocks: the same records.
TEST(XmlDocument, ReadsTheSameWhetherTheStreamLendsOrCopies) {
    Root root;
    FillRoot(root);
    const std::string xml = Written(root.record);
    // The second input starts with a UTF-8 byte order mark, which must not change the result on
    // either path.
    for (const std::string& input : {xml, "\xEF\xBB\xBF" + xml}) {
        std::string lent = input;
        Root fromLent;
        {
            CMemStream stream(lent.data(), static_cast<uint32_t>(lent.size()));
            ASSERT_EQ(ReadXmlDocument(stream, fromLent.Ref()), 1);
        }
        // The stream was given the string's own buffer, so a reader that changed the text in place
        // would be caught here.
        EXPECT_EQ(lent, input);
        EXPECT_EQ(Written(fromLent.record), xml);
        std::string copied = input;
        Root fromCopies;
        CopyingStream stream(copied.data(), static_cast<uint32_t>(copied.size()));
        ASSERT_EQ(ReadXmlDocument(stream, fromCopies.Ref()), 1);
        EXPECT_EQ(Written(fromCopies.record), xml);
    }
}

// A value is written with its field's decimals when they read back as that value, else with as
// many digits as it takes: no value that differs from the default reads back as the default.
TEST(XmlDocument, FloatsReadBackAsTheValueWritten) {
    // With four decimals 0.50002 would be written as 0.5 and read back as the default, and 0.00002
    // would become 0; both need more digits. The value 0.5f + 1e-7f is still distinct from 0.5f,
    // as floats just above 0.5 lie about 6e-8 apart.
    struct Case {
        float value;
        const char* text;  // null: not the field's 4 decimals
    };
    const Case cases[] = {
        {-1.25f, "-1.25"},   {0.0002f, "0.0002"}, {0.50002f, nullptr},   {0.5f + 1e-7f, nullptr},
        {0.00002f, nullptr}, {1e-30f, nullptr},   {123456.79f, nullptr}, {3.4e38f, nullptr},
    };
    for (const Case& c : cases) {
        Root root;
        CRecordRef sub(&root.record->Slot(kSub).record);
        sub.SetFloat(nullptr, kFval, c.value);
        sub.SetArray(nullptr, kFlts, &c.value, 1);
        const std::string xml = Written(root.record);
        if (c.text) {
            EXPECT_NE(xml.find(std::string(" fval=\"") + c.text + "\""), std::string::npos) << xml;
        }
        Root back;
        ASSERT_EQ(Read(xml, &back.record), 1) << xml;
        const CRecord* item = back.record->GetSubRecord(kSub);
        // Compared for exact equality, not for nearness: the digits written must identify this
        // very float.
        EXPECT_EQ(item->GetFloat(kFval), c.value) << xml;
        ASSERT_EQ(item->ArrayCount(kFlts), 1u) << xml;
        EXPECT_EQ(static_cast<const float*>(item->ArrayData(kFlts))[0], c.value) << xml;
    }
}

// Bytes are written as lowercase hex pairs without separators, strings as a list separated by
// blanks. An element is put in double quotes when it holds a blank or starts with a quote, and the
// empty one is written as two single quotes.
TEST(XmlDocument, ArrayTexts) {
    Root root;
    CRecordRef sub(&root.record->Slot(kSub).record);
    const uint8_t bytes[] = {0x0A, 0xFF};
    sub.SetArray(nullptr, kByts, bytes, 2);
    const LString strs[] = {LString("a b"), LString(), LString("x"), LString("'q"), LString("say \"hi\"")};
    sub.SetArray(nullptr, kStrs, strs, 5);
    std::string xml = Written(root.record);
    EXPECT_NE(xml.find(" byts=\"0aff\""), std::string::npos) << xml;
    // Quotes inside a quoted element are doubled before XML escaping: say "hi" becomes "say
    // ""hi""", and then each double quote becomes &quot;.
    EXPECT_NE(
        xml.find(" strs=\"&quot;a b&quot; '' x &quot;'q&quot; &quot;say &quot;&quot;hi&quot;&quot;&quot;\""),
        std::string::npos)
        << xml;

    Root back;
    // Hex digits are taken in either case, and the odd digit 7 at the end is dropped, leaving two
    // bytes. The word x is no number, yet it keeps its place as a 0, so three ints are read.
    ASSERT_EQ(Read("<XDOC_ROOT><XDOC_ROOT_subr><XDOC_ITEM byts=\"0AfF7\" ints=\"1 x "
                   "-2\"/></XDOC_ROOT_subr></XDOC_ROOT>",
                   &back.record),
              1);
    const CRecord* item = back.record->GetSubRecord(kSub);
    ASSERT_EQ(item->ArrayCount(kByts), 2u);
    EXPECT_EQ(static_cast<const uint8_t*>(item->ArrayData(kByts))[0], 0x0A);
    EXPECT_EQ(static_cast<const uint8_t*>(item->ArrayData(kByts))[1], 0xFF);
    ASSERT_EQ(item->ArrayCount(kInts), 3u);
    EXPECT_EQ(static_cast<const int32_t*>(item->ArrayData(kInts))[1], 0);
    EXPECT_EQ(static_cast<const int32_t*>(item->ArrayData(kInts))[2], -2);
}

// Every number word is read as strtol / strtoul / strtod read it in the C locale, whatever its form.
TEST(XmlDocument, NumbersReadAsTheCLibraryReadsThem) {
    // Signs without digits, hex forms, cut exponents, infinities, numbers at the edge of the float
    // range and numbers beyond 32 and 64 bits, where a hand-made parser is likely to differ from
    // the library.
    const char* words[] = {"0",
                           "-0",
                           "+7",
                           "12abc",
                           "0x1A",
                           "0X1p3",
                           "1e3",
                           "1.5e-3",
                           ".5",
                           "-.25",
                           "1.",
                           "1e",
                           "1e+",
                           "-",
                           "--3",
                           "inf",
                           "-INF",
                           "nan",
                           "infinity",
                           "1e-50",
                           "1e50",
                           "3.4e38",
                           "3.5e38",
                           "4e-46",
                           "1e-45",
                           "123456789",
                           "2147483648",
                           "-2147483649",
                           "4294967296",
                           "99999999999999999",
                           "999999999999999999",
                           "9999999999999999999",
                           "-9223372036854775809",
                           "18446744073709551616",
                           "0.1",
                           "16777217",
                           "0.30000001192092896",
                           "1.0000000596046448",
                           "abc"};
    for (const char* word : words) {
        // The same word is read as a single value and as the first element of an array. The 1
        // after it shows that the word ends at the blank, whatever junk it holds.
        const std::string xml = std::string("<XDOC_ROOT><XDOC_ROOT_subr><XDOC_ITEM ival=\"") + word +
                                "\" uval=\"" + word + "\" fval=\"" + word + "\" ints=\"" + word +
                                " 1\" uins=\"" + word + " 1\" flts=\"" + word +
                                " 1\"/></XDOC_ROOT_subr></XDOC_ROOT>";
        Root back;
        ASSERT_EQ(Read(xml, &back.record), 1) << word;
        const CRecord* item = back.record->GetSubRecord(kSub);
        // The expected value comes from the library at run time, then is cut to 32 bits: where
        // long has 64 bits, 4294967296 gives 0. In base 10, 0x1A stops after the 0, while strtod
        // below reads it as 26.
        const auto i = static_cast<int32_t>(std::strtol(word, nullptr, 10));
        const auto u = static_cast<uint32_t>(std::strtoul(word, nullptr, 10));
        // Rounded to double first and then to float. Rounding straight to float can differ in the
        // last bit, so the two steps are part of what is expected.
        const auto f = static_cast<float>(std::strtod(word, nullptr));
        EXPECT_EQ(item->GetInt(kIval), i) << word;
        EXPECT_EQ(item->GetUInt(kUval), u) << word;
        // Compares bits, because a NaN is unequal to itself and -0 equals 0 under the usual
        // comparison.
        EXPECT_EQ(std::memcmp(&f, &item->Slot(kFval).f32, sizeof f), 0) << word;  // NaNs alike
        ASSERT_EQ(item->ArrayCount(kInts), 2u) << word;
        EXPECT_EQ(static_cast<const int32_t*>(item->ArrayData(kInts))[0], i) << word;
        EXPECT_EQ(static_cast<const uint32_t*>(item->ArrayData(kUins))[0], u) << word;
        EXPECT_EQ(std::memcmp(&f, item->ArrayData(kFlts), sizeof f), 0) << word;
    }
}

// Arrays longer than the blocks the reader gathers come back whole and in order.
TEST(XmlDocument, LongArraysReadWhole) {
    // Counts just below, at and just above 16 and 256, where a block would fill up, and one that
    // spans several blocks.
    for (uint32_t count : {15u, 16u, 17u, 255u, 256u, 257u, 1000u}) {
        Root root;
        CRecordRef sub(&root.record->Slot(kSub).record);
        std::vector<int32_t> ints(count);
        std::vector<LString> strs(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Distinct at each index, starting at -100, -93, -86, so a lost or swapped element
            // shows.
            ints[i] = static_cast<int32_t>(i * 7) - 100;
            // The texts repeat after 40 elements, so equal strings also turn up far apart.
            strs[i] = LString(("s" + std::to_string(i % 40)).c_str());
        }
        sub.SetArray(nullptr, kInts, ints.data(), count);
        sub.SetArray(nullptr, kStrs, strs.data(), count);
        const std::string xml = Written(root.record);
        Root back;
        ASSERT_EQ(Read(xml, &back.record), 1);
        const CRecord* item = back.record->GetSubRecord(kSub);
        ASSERT_EQ(item->ArrayCount(kInts), count);
        ASSERT_EQ(item->ArrayCount(kStrs), count);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(static_cast<const int32_t*>(item->ArrayData(kInts))[i], ints[i]);
            EXPECT_TRUE(static_cast<const LString*>(item->ArrayData(kStrs))[i] == strs[i]);
        }
        EXPECT_EQ(Written(back.record), xml);
    }
}

TEST(XmlDocument, OptionalSubRecordsAndNullElements) {
    Root root;
    root.Ref().DetachSubRecord(nullptr, kOpt, CRecord::New(&gItemType));
    root.Ref().InsertRecord(nullptr, kAny, CRecordRef::kAppend, nullptr);
    std::string xml = Written(root.record);
    // The optional sub-record holds only defaults, yet its empty element is written, because its
    // presence is itself information.
    EXPECT_EQ(xml, std::string(kDeclaration) +
                       "<XDOC_ROOT>\n<XDOC_ROOT_optl>\n<XDOC_ITEM/>\n</XDOC_ROOT_optl>\n"
                       "<XDOC_ROOT_anys>\n<YUND_UDNL/>\n</XDOC_ROOT_anys>\n</XDOC_ROOT>\n");
    // A null element reads back as one only where the field takes any type and optional elements.
    Root back;
    // The list field takes neither null nor a foreign type, so its first two elements are skipped
    // and the item with ival 1 ends up at index 0.
    ASSERT_EQ(
        Read("<XDOC_ROOT><XDOC_ROOT_anys><YUND_UDNL/></XDOC_ROOT_anys>"
             "<XDOC_ROOT_list><YUND_UDNL/><XDOC_OTHR/><XDOC_ITEM ival=\"1\"/></XDOC_ROOT_list></XDOC_ROOT>",
             &back.record),
        1);
    EXPECT_EQ(back.record->ArrayCount(kAny), 1u);
    EXPECT_EQ(back.record->GetElement(kAny, 0), nullptr);
    ASSERT_EQ(back.record->ArrayCount(kList), 1u);
    EXPECT_EQ(back.record->GetElement(kList, 0)->GetInt(kIval), 1);
    EXPECT_EQ(back.record->GetSubRecord(kOpt), nullptr);
}

TEST(XmlDocument, FindsTheRootElement) {
    // An XDOC element of another type is passed over with all its content, so "inner" is not taken
    // and the search goes on to "found". With doc or A_B_C as the first element the result is 0,
    // even though a root element follows or lies inside. Unknown attributes and elements are
    // ignored, a field's element overrides its attribute, and text inside a nested unknown element
    // is left out, which gives "uv". Input that breaks off still counts as read, with what came
    // before the cut.
    struct Case {
        const char* xml;
        int result;
        const char* title;
    } cases[] = {
        {"<XDOC_OTHR levl=\"1\"><XDOC_OTHR_next><XDOC_ROOT titl=\"inner\"/></XDOC_OTHR_next></XDOC_OTHR>"
         "<XDOC_ROOT titl=\"found\"/>",
         1, "found"},
        {"<doc><XDOC_ROOT titl=\"x\"/></doc>", 0, ""},
        {"<A_B_C/><XDOC_ROOT titl=\"x\"/>", 0, ""},
        {"", 0, ""},
        {"\xEF\xBB\xBF<XDOC_ROOT titl=\"bom\"/>", 1, "bom"},
        {"<XDOC_ROOT zzzz=\"1\" "
         "titl=\"t\"><XDOC_OTHR_next><x/></XDOC_OTHR_next><XDOC_ROOT_zzzz>q</XDOC_ROOT_zzzz>"
         "<XDOC_ROOT_titl>u<ignored>no</ignored>v</XDOC_ROOT_titl></XDOC_ROOT>",
         1, "uv"},
        {"<XDOC_ROOT titl=\"cut\"><XDOC_ROOT_list><XDOC_ITEM ival=\"3\"", 1, "cut"},
    };
    for (const Case& c : cases) {
        Root root;
        // The old title makes sure that a match comes from the document. After a result of 0 the
        // title is not checked.
        root.Ref().SetString(nullptr, kTitle, LString("old"));
        EXPECT_EQ(Read(c.xml, &root.record), c.result) << c.xml;
        if (c.result) {
            EXPECT_STREQ(root.record->GetString(kTitle).CStr(), c.title) << c.xml;
        }
    }
}

// Builds a chain in which each level is a record element with its next field inside, numbered from
// 0 at the outside. With closed false the end tags are left out, so the input stops at the deepest
// point.
std::string Nested(int depth, bool closed) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<XDOC_NEST levl=\"" + std::to_string(i) + "\"><XDOC_NEST_next>";
    for (int i = 0; closed && i < depth; ++i) xml += "</XDOC_NEST_next></XDOC_NEST>";
    return xml;
}

TEST(XmlDocument, DeepNestingFailsTheLoadCleanly) {
    CRecord* nest = CRecord::New(&gNestType);
    // A value other than the default, so that the 0 expected after the failed load proves a reset.
    CRecordRef(&nest).SetInt(nullptr, 0, 42);
    EXPECT_EQ(Read(Nested(100000, false), &nest), 0);
    EXPECT_EQ(nest->GetInt(0), 0);  // reset, nothing half-read
    EXPECT_EQ(nest->GetSubRecord(1), nullptr);

    // The limit itself is still accepted and one level more is refused, which pins the boundary
    // from both sides.
    EXPECT_EQ(Read(Nested(kXmlMaxRecordDepth, true), &nest), 1);
    uint32_t levels = 0;
    // Field 1 is the next record. The innermost one is empty and stays null, so the walk counts
    // one level for each XDOC_NEST element.
    for (const CRecord* r = nest; r; r = r->GetSubRecord(1)) ++levels;
    EXPECT_EQ(levels, kXmlMaxRecordDepth);
    EXPECT_EQ(Read(Nested(kXmlMaxRecordDepth + 1, true), &nest), 0);
    CRecord::Delete(nest);
}

// A holder that reads every element of a field that takes any type as an item.
class ItemHolder : public CRecordHolder {
public:
    explicit ItemHolder(CRecord* root) : CRecordHolder(root) {}
    // Looks at the field number only. That is enough here, because number 6 is a record field in
    // XDOC_ROOT alone; in XDOC_ITEM it is an array of ints. Other requests, including those
    // without a parent, go to the base class.
    const CRecordType* ResolveType(uint32_t domain, uint32_t type, const CRecord* parent,
                                   uint32_t field) override {
        if (parent && field == kAny) return &gItemType;
        return CRecordHolder::ResolveType(domain, type, parent, field);
    }
};

TEST(XmlDocument, LoadingIntoAHolderIsObservedAndResolvedThroughIt) {
    ItemHolder holder(CRecord::New(&gRootType));
    int changes = 0;
    // Counts only value changes that carry no editor. The lambda captures nothing and gets the
    // counter through the context pointer.
    holder.AddObserver(&changes, [](void* context, const SRecordEvent* e) {
        if (e->kind == SRecordEvent::kValueChanged && e->editor == nullptr) ++*static_cast<int*>(context);
    });
    ASSERT_EQ(Read("<XDOC_ROOT titl=\"t\" late=\"2\"><XDOC_ROOT_anys><XDOC_OTHR levl=\"1\"/></XDOC_ROOT_anys>"
                   "</XDOC_ROOT>",
                   holder.RootRef().Address()),
              1);
    // One change each for titl and late; more are allowed, so this is a lower bound.
    EXPECT_GE(changes, 2);
    ASSERT_EQ(holder.Root()->ArrayCount(kAny), 1u);
    // The document says XDOC_OTHR, but the type chosen by the holder wins.
    EXPECT_TRUE(holder.Root()->GetElement(kAny, 0)->IsOfType(Fcc("XDOC"), Fcc("ITEM")));
}

TEST(XmlDocument, SavingReplacesTheFileOrLeavesItAlone) {
    testsupport::TempDir dir;
    std::string path = dir.File("show.obm");
    dir.Write("show.obm", "previous show");
    // Set to a mode that is checked again after the save, which must carry it over to the new
    // content.
    chmod(path.c_str(), 0640);
    Root root;
    root.Ref().SetString(nullptr, kTitle, LString("new"));

    // A write that fails part-way (the file size limit) leaves the old file as it was.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Ten bytes do not even hold the XML declaration. Only the soft limit is lowered, so it can be
    // raised again without privileges.
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is restored, since the limit covers the whole
    // process, including test output sent to a file.
    bool saved10 = WriteXmlDocumentFile(path.c_str(), root.record);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(saved10);
    EXPECT_EQ(dir.Read("show.obm"), "previous show");
    EXPECT_FALSE(WriteXmlDocumentFile(dir.File("missing/show.obm").c_str(), root.record));

    ASSERT_TRUE(WriteXmlDocumentFile(path.c_str(), root.record));
    EXPECT_EQ(dir.Read("show.obm"), Written(root.record));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A new document takes the permissions the umask leaves, so it can be shared.
    const std::string fresh = dir.File("fresh.obm");
    // A new file starts from 0666 less the mask: 022 leaves 0644 and 027 leaves 0640.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}}) {
        const mode_t before = umask(mask);
        const bool written = WriteXmlDocumentFile(fresh.c_str(), root.record);
        // The mask belongs to the whole process, so it is put back before an assertion can leave
        // the test.
        umask(before);
        ASSERT_TRUE(written);
        ASSERT_EQ(stat(fresh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        // Without this the second round would replace an existing file and keep its mode instead
        // of creating a new one.
        std::remove(fresh.c_str());
    }
    int files = 0;
    // Only show.obm may remain, so leftovers of the failed saves would be counted too.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);  // no temporary left behind
}

}  // namespace
