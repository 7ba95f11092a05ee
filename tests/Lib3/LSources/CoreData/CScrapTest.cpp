/*
 * Sends records through CScrapWriter and CScrapReader and pins down the byte image between them.
 * One test compares that image with hand-written hex; others compare whole trees through Dump. A
 * writer adds to a CBytes, and it is closed or out of scope before those bytes are read back. Two
 * ways back are covered: ReadRecord makes a new record that the caller must delete, while
 * FillRecord changes a record that a CRecordHolder already holds and tells its observers. The last
 * two tests feed the reader images that are too deep, cut short or of an unknown type.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/Container/CBytes.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CScrapReader.h"
#include "Lib3/LSources/CoreData/CScrapWriter.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Platform/Foundation/Bytes.h"
#include "tests/support/fixtures/RecordTestTypes.h"

using namespace rtest;

namespace {

// Each value is the index of its field in kTinyTable, so both lists must keep the same order.
enum TinyField : uint32_t { kNumb, kText, kSecret, kTInts, kLate, kTKids, kTOpt };
// The number after a tag is the default that a field gets when the image lacks it: the field with
// tag 0 reads back as 3 and "late" as 1, whatever the written record held.
const SFieldDesc kTinyTable[] = {
    SFieldDesc::Int(Fcc("numb")),
    SFieldDesc::String(Fcc("text")),
    SFieldDesc::Int(0, 3),
    SFieldDesc::Array(Fcc("ints"), kElemInt),
    SFieldDesc::Int(Fcc("late"), 1),
    SFieldDesc::RecordArray(Fcc("kids"), Fcc("SCRP"), Fcc("TINY"), kFieldOptional),
    SFieldDesc::Record(Fcc("optl"), Fcc("SCRP"), Fcc("TINY"), kFieldOptional),
};
const CRecordType gTinyType(Fcc("SCRP"), Fcc("TINY"), kTinyTable);

std::vector<uint8_t> Bytes(const CBytes& b) {
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Count());
}

// Turns pairs of hex digits into bytes. Spaces may stand between pairs but not inside one, and the
// digits must be even in number, since each round takes two characters without looking for the end
// of the text.
std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Deletes its record at scope end, also when an ASSERT leaves the test early. ReadRecord can yield
// null, so Delete gets null at times. Do not copy an Owned: both copies would delete the same
// record.
struct Owned {
    CRecord* r;
    explicit Owned(CRecord* record) : r(record) {}
    ~Owned() { CRecord::Delete(r); }
};

TEST(Scrap, ImagesMatchHandCheckedBytes) {
    Owned full(CRecord::New(&gTinyType));
    full.r->Slot(kNumb).u32 = 0x01020304;
    full.r->StringSlot(kText) = LString("a\r\nb");
    full.r->Slot(kSecret).i32 = 77;  // tag 0: never written
    const int32_t five = 5;
    EXPECT_TRUE(full.r->SetArrayRaw(kTInts, &five, 1));
    full.r->Slot(kLate).i32 = 9;  // after the first array: not part of the image
    EXPECT_TRUE(full.r->InsertElementRaw(kTKids, -1, nullptr));

    Owned small(CRecord::New(&gTinyType));
    small.r->StringSlot(kText) = LString("x\r\n");

    CBytes data;
    {
        CScrapWriter writer(1, 1, data);
        ASSERT_TRUE(writer.WriteRecord(full.r));
        ASSERT_TRUE(writer.WriteRecord(small.r));
    }
    // The outer length 0x64 counts what follows it: 4 bytes of version, 8 + 0x3C for the first
    // record and 8 + 0x14 for the second, 100 in all. CR LF is stored as a single LF and strings
    // end in a zero byte, so "x\r\n" takes 3 bytes. Together with the 4-byte number that gives a
    // chunk length of 7; the pad byte after it is not in that 7 but is counted in the record's
    // 0x14.
    const std::vector<uint8_t> expected =
        Hex("00000001 00000064 00000001"
            " 53435250 0000003C 54494E59"
            "  55445052 00000008 01020304 610A6200"
            "  55445041 00000008 696E7473 00000005"
            "  55444152 00000010 6B696473 59554E44 00000004 55444E4C"
            " 53435250 00000014 54494E59"
            "  55445052 00000007 00000000 780A00 00");
    EXPECT_EQ(Bytes(data), expected);

    CScrapReader reader(data.Data(), data.Count());
    EXPECT_EQ(reader.FormType(), 1u);
    EXPECT_EQ(reader.Version(), 1u);
    Owned back(reader.ReadRecord());
    ASSERT_TRUE(back.r);
    EXPECT_EQ(back.r->GetUInt(kNumb), 0x01020304u);
    EXPECT_STREQ(back.r->GetString(kText).CStr(), "a\nb");
    EXPECT_EQ(back.r->GetInt(kSecret), 3);
    EXPECT_EQ(back.r->GetInt(kLate), 1);
    ASSERT_EQ(back.r->ArrayCount(kTKids), 1u);  // the optional field keeps the empty element
    EXPECT_EQ(back.r->GetElement(kTKids, 0), nullptr);
    Owned second(reader.ReadRecord());
    ASSERT_TRUE(second.r);
    EXPECT_STREQ(second.r->GetString(kText).CStr(), "x\n");
    // Both records are used up, so a further read gives null.
    EXPECT_EQ(reader.ReadRecord(), nullptr);
}

TEST(Scrap, TreesRoundTrip) {
    // gHook is global, so it is reset at both ends to keep state from passing between tests.
    gHook = HookState();
    Owned root(NewNode("root"));
    CRecord* r = root.r;
    r->Slot(kInt).i32 = -123;
    r->Slot(kUInt).u32 = 0xFFFFFFFF;
    r->Slot(kByte).u8 = 0;
    r->Slot(kFloat).f32 = 2.25f;
    const int32_t ints[] = {-1, 0, 7};
    EXPECT_TRUE(r->SetArrayRaw(kInts, ints, 3));
    // 10 and 13 are the codes of LF and CR. Line ends are folded in strings only, so a byte array
    // must keep both.
    const uint8_t bytes[] = {0, 10, 13, 255};
    EXPECT_TRUE(r->SetArrayRaw(kBytes, bytes, 4));
    const float floats[] = {0.125f, -3.5f};
    EXPECT_TRUE(r->SetArrayRaw(kFloats, floats, 2));
    // The empty string comes first: it has to keep its place in the array and not shift the
    // others.
    const LString strings[] = {LString(""), LString("two words"), LString("line\nend")};
    EXPECT_TRUE(r->SetArrayRaw(kStrings, strings, 3));
    r->GetSubRecord(kLeaf)->StringSlot(kLLabel) = LString("sub leaf");
    r->SetSubRecord(kOptional, NewLeaf("optional"));
    EXPECT_TRUE(r->InsertElementRaw(kKids, -1, NewLeaf("k0")));
    EXPECT_TRUE(r->InsertElementRaw(kKids, -1, NewLeaf("k1")));
    EXPECT_TRUE(
        r->InsertElementRaw(kAny, -1, NewNode("any node")));  // another type where any type is allowed
    EXPECT_TRUE(r->InsertElementRaw(kAny, -1, nullptr));
    CRecord* inner = NewNode("inner");
    EXPECT_TRUE(inner->InsertElementRaw(kNodes, -1, NewNode("innermost")));
    EXPECT_TRUE(r->InsertElementRaw(kNodes, -1, inner));

    CBytes data;
    {
        CScrapWriter writer(1, 1, data);
        ASSERT_TRUE(writer.WriteRecord(r));
    }
    CScrapReader reader(data.Data(), data.Count());
    Owned back(reader.ReadRecord());
    ASSERT_TRUE(back.r);
    EXPECT_EQ(Dump(back.r), Dump(r));
    gHook = HookState();
}

TEST(Scrap, FillingInPlaceMakesAHeldRecordEqualAndBroadcasts) {
    gHook = HookState();
    Owned source(NewNode("pasted"));
    EXPECT_TRUE(source.r->InsertElementRaw(kKids, -1, NewLeaf("only kid")));
    CBytes data;
    {
        CScrapWriter writer(1, 1, data);
        ASSERT_TRUE(writer.WriteRecord(source.r));
    }
    // The target differs from the source in its label, has two kids where the source has one, and
    // holds an optional child that the source lacks. Filling therefore has to overwrite, shrink
    // and remove.
    CRecord* target = NewNode("old");
    EXPECT_TRUE(target->InsertElementRaw(kKids, -1, NewLeaf("a")));
    EXPECT_TRUE(target->InsertElementRaw(kKids, -1, NewLeaf("b")));
    target->SetSubRecord(kOptional, NewLeaf("goes"));
    int events = 0;  // outlives the holder, which notifies as it goes
    CRecordHolder holder(target);
    holder.AddObserver(&events, [](void* c, const SRecordEvent*) { ++*static_cast<int*>(c); });
    CScrapReader reader(data.Data(), data.Count());
    ASSERT_TRUE(reader.FillRecord(holder.RootRef()));
    EXPECT_EQ(Dump(holder.Root()), Dump(source.r));
    EXPECT_GT(events, 0);
    gHook = HookState();
}

// Zeros of either sign and NaNs of any sign are the same float to a record, in arrays as in fields.
TEST(Scrap, FillingWithFloatsTheRecordHoldsAlreadyChangesNothing) {
    gHook = HookState();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Owned source(NewNode("same"));
    source.r->Slot(kFloat).f32 = -0.0f;
    // Paired by index with the held array below: -0.0 meets 0.0, NaN meets a NaN of the other
    // sign, and 1.5 meets itself. A comparison of raw bits would report the first two as changes.
    const float pasted[] = {-0.0f, nan, 1.5f};
    EXPECT_TRUE(source.r->SetArrayRaw(kFloats, pasted, 3));
    CBytes data;
    {
        CScrapWriter writer(1, 1, data);
        ASSERT_TRUE(writer.WriteRecord(source.r));
    }
    CRecord* target = NewNode("same");
    target->Slot(kFloat).f32 = 0.0f;
    const float held[] = {0.0f, -nan, 1.5f};
    EXPECT_TRUE(target->SetArrayRaw(kFloats, held, 3));
    CRecordHolder holder(target);
    struct Seen {
        CRecord* root;
        std::vector<int> fields;
    } seen{target, {}};
    holder.AddObserver(&seen, [](void* c, const SRecordEvent* e) {
        auto* s = static_cast<Seen*>(c);
        // Events of child records carry field numbers of their own, so only those of the root are
        // noted.
        if (e->kind == SRecordEvent::kValueChanged && e->record.Get() == s->root)
            s->fields.push_back(e->field);
    });
    CScrapReader reader(data.Data(), data.Count());
    ASSERT_TRUE(reader.FillRecord(holder.RootRef()));
    // Events for other fields are tolerated; only the two float fields have to stay silent.
    for (int field : seen.fields) {
        EXPECT_NE(field, kFloat);
        EXPECT_NE(field, kFloats);
    }
    gHook = HookState();
}

TEST(Scrap, DepthIsBoundedBothWays) {
    // A chain of optional children deeper than an image may hold.
    Owned root(CRecord::New(&gTinyType));
    CRecord* tail = root.r;
    // With the root this makes 81 nested records.
    for (int i = 0; i < 80; ++i) {
        CRecord* child = CRecord::New(&gTinyType);
        tail->SetSubRecord(kTOpt, child);
        tail = child;
    }
    CBytes data;
    CScrapWriter writer(1, 1, data);
    // Taken after the writer was made, so it includes what the writer has put there already. A
    // refused record must leave the size at this value, with no partial bytes behind.
    const uint32_t before = data.Count();
    EXPECT_FALSE(writer.WriteRecord(root.r));
    EXPECT_EQ(data.Count(), before);
    writer.Close();

    // The same nesting made by hand is refused by the reader without harm.
    std::vector<uint8_t> image;
    auto be32 = [&image](uint32_t v) {
        uint8_t b[4];
        plat::StoreBE32(b, v);
        image.insert(image.end(), b, b + 4);
    };
    const int depth = 1000;
    be32(1);
    be32(0);  // lengths are patched below; nesting relies on clamping to the enclosing chunk
    be32(1);
    // Each round opens a record chunk and, inside it, a sub-record chunk for "optl", 24 bytes in
    // all, and closes neither. The claimed length 0xFFFFFF is larger than the whole image.
    for (int i = 0; i < depth; ++i) {
        be32(Fcc("SCRP"));
        be32(0xFFFFFF);
        be32(Fcc("TINY"));
        be32(Fcc("UDUD"));
        be32(0xFFFFFF);
        be32(Fcc("optl"));
    }
    // The first two words are not counted: 12 + 1000 * 24 bytes make 24012, so the stored length
    // is 24004.
    const uint32_t outer = uint32_t(image.size() - 8);
    plat::StoreBE32(image.data() + 4, outer);
    CScrapReader reader(image.data(), image.size());
    EXPECT_EQ(reader.ReadRecord(), nullptr);
}

TEST(Scrap, ShortAndForeignDataYieldNoRecords) {
    CScrapReader empty(nullptr, 0);
    EXPECT_EQ(empty.FormType(), 0u);
    EXPECT_EQ(empty.ReadRecord(), nullptr);

    // An unknown type is skipped and the next record still reads.
    const std::vector<uint8_t> image =
        Hex("00000001 00000028 00000001"
            " 4E4F5045 00000004 4E4F5045"
            " 53435250 00000010 54494E59 55445052 00000004 0000002A");
    CScrapReader reader(image.data(), image.size());
    // Null stands for a skipped record here, not for the end of the data; AtEnd tells the two
    // apart.
    EXPECT_EQ(reader.ReadRecord(), nullptr);
    Owned tiny(reader.ReadRecord());
    ASSERT_TRUE(tiny.r);
    // The property chunk holds just 4 bytes, enough for the first field (0x2A is 42). A chunk that
    // stops early is still accepted.
    EXPECT_EQ(tiny.r->GetInt(kNumb), 42);
    EXPECT_TRUE(reader.AtEnd());

    // Every truncation of a real image reads without harm.
    for (size_t cut = 0; cut < image.size(); ++cut) {
        CScrapReader part(image.data(), cut);
        // Three reads are one more than the image has records, so reading on past the end is tried
        // at each length too.
        for (int i = 0; i < 3; ++i) CRecord::Delete(part.ReadRecord());
    }
}

}  // namespace
