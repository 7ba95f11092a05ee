/*
 * Runs form bodies through the url-encoded and the multipart parser by way of their common
 * FormFieldReader calls and compares the fields that come out, written as strings, with the
 * expected ones. One helper feeds single bytes, the other cuts the body into pieces and takes file
 * data in runs; for the same body both must give the same list. A reader keeps state between
 * bytes, so each body gets a fresh one, and Finish comes last because the end of the body can
 * complete a field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Orbilume/CSources/Http/FormFieldReader.h"
#include "Orbilume/CSources/Http/MultipartParser.h"
#include "Orbilume/CSources/Http/UrlFormParser.h"

namespace {

// "name=value" per field, "name@file=data" for file parts; data collects across kData answers.
std::vector<std::string> Fields(FormFieldReader& reader, const std::string& body) {
    std::vector<std::string> out;
    std::string data;
    // File data is taken out at each kData answer and gathered here; a text field is left in the
    // reader and read through Value once kField reports it complete.
    auto act = [&](int r) {
        if (r == FormFieldReader::kData && !reader.FileName().empty()) {
            std::string piece;
            reader.TakeData(piece);
            data += piece;
        } else if (r == FormFieldReader::kField) {
            if (reader.FileName().empty()) {
                out.push_back(reader.Name() + "=" + reader.Value());
            } else {
                // The reader may still hold data when the part ends, so what is left is added to
                // what was gathered before.
                std::string rest;
                reader.TakeData(rest);
                out.push_back(reader.Name() + "@" + reader.FileName() + "=" + data + rest);
            }
            // Without this the next file part would begin with the data of this one.
            data.clear();
        }
    };
    for (char c : body) act(reader.Feed(uint8_t(c)));
    // In "a=1" nothing after the 1 ends the field, so it is reported here and not by Feed.
    act(reader.Finish());
    return out;
}

// As Fields, the body handed over in pieces of the given size, each read as the post handlers do:
// runs of file data at once, the other bytes one by one.
std::vector<std::string> FieldsInPieces(FormFieldReader& reader, const std::string& body, size_t piece) {
    std::vector<std::string> out;
    std::string data;
    auto act = [&](int r) {
        if (r == FormFieldReader::kData && !reader.FileName().empty()) {
            std::string taken;
            reader.TakeData(taken);
            data += taken;
        } else if (r == FormFieldReader::kField) {
            // Text values are fetched with TakeData here too, not with Value as above, so this way
            // of reading them is compared as well.
            std::string rest;
            reader.TakeData(rest);
            out.push_back(reader.Name() + (reader.FileName().empty() ? "=" : "@" + reader.FileName() + "=") +
                          data + rest);
            data.clear();
        }
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    // The last piece may be shorter: a body of 10 bytes in pieces of 7 gives 7 and 3. The piece
    // size must not be 0, or the loop would never move on.
    for (size_t at = 0; at < body.size(); at += piece) {
        const uint32_t length = uint32_t(std::min(piece, body.size() - at));
        for (uint32_t i = 0; i < length;) {
            // The result is the number of bytes used up, not an answer code, so kData is reported
            // by hand below. With 0 the next byte has to go through Feed, which keeps the loop
            // moving.
            if (const uint32_t run = reader.FeedDataRun(bytes + at + i, length - i)) {
                i += run;
                act(FormFieldReader::kData);
                continue;
            }
            act(reader.Feed(bytes[at + i++]));
        }
    }
    act(reader.Finish());
    return out;
}

TEST(UrlFormParserTest, Fields) {
    struct Case {
        std::string body;
        std::vector<std::string> fields;
    };
    // Escapes and plus signs are decoded in values, and escapes in names as well. In "&&=x&b" the
    // empty pairs and the pair without a name vanish, while "b" without an equals sign is a field
    // with an empty value.
    const Case cases[] = {
        {"a=1&b=x+y%21", {"a=1", "b=x y!"}},
        {"a=%4g1", {"a=1"}},  // the broken escape and the 'g' are dropped
        {"a=%7e%7E", {"a=~~"}},
        {"a=b=c", {"a=b=c"}},  // only the first '=' separates
        {"", {}},              // no field with an empty name
        {"a=1&", {"a=1"}},
        {"&&=x&b", {"b="}},
        {"%2Fx%2Fy=1", {"/x/y=1"}},
        {"a%=1", {"a1="}},  // "%=" drops both, so "1" stays in the name
        {"n=%00", {std::string("n=") + '\0'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        UrlFormParser p;
        EXPECT_EQ(Fields(p, c.body), c.fields);
    }
}

TEST(UrlFormParserTest, OversizedFieldIsDropped) {
    UrlFormParser p;
    // One byte over the limit loses the whole field, but the parser picks up again at the next
    // '&', so b still arrives.
    const std::string big(FormFieldReader::kMaxField + 1, 'v');
    EXPECT_EQ(Fields(p, "a=" + big + "&b=2"), std::vector<std::string>{"b=2"});
    UrlFormParser q;
    // A value of exactly kMaxField bytes passes, although the name adds a byte of its own.
    const std::string fits(FormFieldReader::kMaxField, 'v');
    EXPECT_EQ(Fields(q, "a=" + fits).size(), 1u);
}

TEST(FormFieldReaderTest, BoundaryFromContentType) {
    struct Case {
        const char* type;
        bool multipart;
        const char* boundary;
    };
    // The type and parameter names match in any case, quotes may hold spaces and semicolons, and
    // blanks around an unquoted boundary are cut off. The result tells whether the type is
    // multipart/form-data, even when the boundary is missing.
    const Case cases[] = {
        {"multipart/form-data; boundary=abc", true, "abc"},
        {"Multipart/Form-Data;boundary=\"a b;c\"", true, "a b;c"},
        {"multipart/form-data; charset=x; BOUNDARY = q ", true, "q"},
        {"multipart/form-data", true, ""},
        {"multipart/form-data; name", true, ""},
        {"application/x-www-form-urlencoded", false, ""},
        {"multipart/mixed; boundary=abc", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Starts with old text to show that the boundary is emptied when the header has none.
        std::string b = "old";
        EXPECT_EQ(FormFieldReader::BoundaryOf(c.type, b), c.multipart);
        EXPECT_EQ(b, c.boundary);
    }
    // A boundary of 71 characters gives no reader and one of 70 does. A multipart type without a
    // boundary gives none either, while a type that is not multipart still gets one.
    EXPECT_EQ(FormFieldReader::ForContentType("multipart/form-data; boundary=" + std::string(71, 'b')),
              nullptr);
    EXPECT_EQ(FormFieldReader::ForContentType("multipart/form-data"), nullptr);
    EXPECT_NE(FormFieldReader::ForContentType("multipart/form-data; boundary=" + std::string(70, 'b')),
              nullptr);
    EXPECT_NE(FormFieldReader::ForContentType("text/plain"), nullptr);
}

// One part with its opening boundary line. The line break after the data belongs to the boundary
// that follows, so a body needs another part or the closing line behind it.
std::string Part(const std::string& disposition, const std::string& data) {
    return "--XyZ\r\nContent-Disposition: form-data; " + disposition + "\r\nContent-Type: x/y\r\n\r\n" +
           data + "\r\n";
}

TEST(MultipartParserTest, Parts) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> fields;
    };
    // Text before the first boundary and parts after the closing one are ignored, and a part
    // without a name is skipped. File data such as "\r\n--Xy" begins like a boundary and must come
    // back whole. A part that no boundary ends is not reported, even though its data was read.
    const std::string end = "--XyZ--\r\n";
    const Case cases[] = {
        {"text and file",
         Part("name=\"/layer/1/opacity\"", "0.5") +
             Part("name=\"/layer/1/image\"; filename=\"pic.png\"", "PNG\r\n--Xy") + end,
         {"/layer/1/opacity=0.5", "/layer/1/image@pic.png=PNG\r\n--Xy"}},
        {"no name", Part("filename=\"a\"", "1") + Part("name=b", "2") + end, {"b=2"}},
        {"preamble and epilogue", "junk\r\n" + Part("name=a", "1") + end + Part("name=late", "x"), {"a=1"}},
        {"cut short",
         Part("name=a", "1") + "--XyZ\r\nContent-Disposition: form-data; name=b\r\n\r\nhalf",
         {"a=1"}},
        {"quoted semicolon", Part("name=\"a;b\"; filename=\"c\\\"d\"", "") + end, {"a;b@c\"d="}},
        {"unquoted", Part("NAME=a ; FileName=f.txt", "z") + end, {"a@f.txt=z"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultipartParser p("XyZ");
        EXPECT_EQ(Fields(p, c.body), c.fields);
    }
}

// The same number of bytes is too much for a text value but not for a file, whose data is taken
// away as it comes in. The dropped part must not disturb the two after it.
TEST(MultipartParserTest, OversizedTextPartIsDroppedButFilesAreNot) {
    const std::string big(FormFieldReader::kMaxField + 10, 'v');
    MultipartParser p("XyZ");
    const auto fields = Fields(
        p, Part("name=a", big) + Part("name=f; filename=g", big) + Part("name=c", "3") + "--XyZ--\r\n");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], "f@g=" + big);
    EXPECT_EQ(fields[1], "c=3");
}

TEST(MultipartParserTest, FileDataReadInRunsIsTheDataReadByteByByte) {
    // Carriage returns in every place a boundary line might begin: alone, doubled, before a dash,
    // before a line feed without a boundary, before a boundary cut short, at the end of a piece.
    const std::string data[] = {
        "a\rb\r\rc\r-d\r\ne\r\n-f\r\n--g\r\n--XyZz\r\n--Xy\r\r\n--XyZ-h\r",
        "\r\r\r\n\n\r-\r\n--X\r",
        std::string(300, '\r') + "\r\n--XyZ",
    };
    for (const std::string& d : data) {
        // The last case's data ends in a whole boundary line: the part ends there.
        const std::string body = Part("name=f; filename=g", d) + Part("name=t", "1\r2") + "--XyZ--\r\n";
        MultipartParser byteByByte("XyZ");
        const auto expected = Fields(byteByByte, body);
        // Two empty lists would also be equal, so the comparison needs at least one field to mean
        // something.
        ASSERT_FALSE(expected.empty());
        // "\r\n--XyZ" is 7 bytes long, so the small sizes cut through it at various places; the
        // last size hands over the whole body at once.
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), body.size()}) {
            SCOPED_TRACE(testing::Message() << "piece " << piece << " data " << testing::PrintToString(d));
            MultipartParser inRuns("XyZ");
            EXPECT_EQ(FieldsInPieces(inRuns, body, piece), expected);
        }
    }
    // The loop above shows only that both ways of reading agree; this compares one of them with
    // data written out in full.
    MultipartParser plain("XyZ");
    EXPECT_EQ(Fields(plain, Part("name=f; filename=g", "a\rb\r\rc\r-d\r\ne") + "--XyZ--\r\n"),
              std::vector<std::string>{"f@g=a\rb\r\rc\r-d\r\ne"});
}

}  // namespace
