/*
 * Exercises the record tree and its string array through the fixture types: creation with
 * defaults, refusal of bad types, type lookup, deep cloning, and the raw array and sub-record
 * operations. Records are built by New or by the fixture helpers, changed through slots and raw
 * inserts, then read back through the getters together with parent, field and index. Ownership
 * runs through the tests: a record put into a tree goes with it, while one taken out or handed
 * back belongs to the caller, who deletes it. The CStrArray tests need no record or hook state and
 * so do without the fixture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "tests/support/fixtures/RecordTestTypes.h"

using namespace rtest;

namespace {

// Resets the shared hook state on both sides of a test, since the fixture types' hook works on one
// global. CreationFailsCleanly ends with refuseNew set, and without the reset a later New of a
// fixture type would fail.
class CRecordTest : public ::testing::Test {
protected:
    void SetUp() override { gHook = HookState(); }
    void TearDown() override { gHook = HookState(); }
};

// Fills every value field of a node and gives it children.
void Populate(CRecord* n) {
    // The values differ from the type's defaults, so that a clone which merely creates a fresh
    // node cannot pass: kInt becomes -77 where New gives -5, kByte 200 where it gives 1. A failed
    // assertion in here leaves only this function, and the calling test goes on.
    n->Slot(kInt).i32 = -77;
    n->Slot(kUInt).u32 = 77;
    n->Slot(kByte).u8 = 200;
    n->Slot(kFloat).f32 = 2.75f;
    n->StringSlot(kLabel) = LString("source");
    const int32_t ints[] = {1, -2, 3};
    const uint8_t bytes[] = {0x0A, 0xFF};
    const float floats[] = {0.5f};
    const LString strings[] = {LString("a b"), LString(), LString("x")};
    ASSERT_TRUE(n->SetArrayRaw(kInts, ints, 3));
    ASSERT_TRUE(n->SetArrayRaw(kUInts, ints, 2));
    ASSERT_TRUE(n->SetArrayRaw(kBytes, bytes, 2));
    ASSERT_TRUE(n->SetArrayRaw(kFloats, floats, 1));
    ASSERT_TRUE(n->SetArrayRaw(kStrings, strings, 3));
    // kLeaf is not optional, so New has already made this child and it can be used without a null
    // check.
    n->GetSubRecord(kLeaf)->StringSlot(kLLabel) = LString("sub");
    // SetSubRecord returns the child it displaced and the caller owns it. A new node has none
    // here, and Delete takes the null.
    CRecord::Delete(n->SetSubRecord(kOptional, NewLeaf("opt")));
    ASSERT_TRUE(n->InsertElementRaw(kKids, -1, NewLeaf("k0")));
    ASSERT_TRUE(n->InsertElementRaw(kKids, -1, NewLeaf("k1")));
    // A null element counts as an element, so the clone test can check that it keeps its place.
    ASSERT_TRUE(n->InsertElementRaw(kAny, -1, nullptr));
    ASSERT_TRUE(n->InsertElementRaw(kNodes, -1, NewNode("inner")));
}

TEST_F(CRecordTest, NewFillsEveryKindWithDefaultsAndCallsTheHook) {
    CRecord* n = CRecord::New(&gNodeType);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(gHook.newCount, 3);  // the node and its two non-optional leaves
    EXPECT_EQ(n->Type(), &gNodeType);
    EXPECT_EQ(n->Parent(), nullptr);
    EXPECT_EQ(n->PositionWord(), 0u);
    EXPECT_EQ(n->ArrayIndex(), -1);

    EXPECT_EQ(n->GetInt(kInt), -5);
    // -5 in 32 bits is 0xFFFFFFFB. Sign extension into a wider cell would set more bits and fail
    // the comparison.
    EXPECT_EQ(n->Slot(kInt).cell, 0xFFFFFFFBu);  // the high bytes stay zero
    EXPECT_EQ(n->GetUInt(kUInt), 0xFFFFFFF0u);
    EXPECT_EQ(n->GetByte(kByte), 1);
    EXPECT_EQ(n->Slot(kByte).cell, 1u);
    EXPECT_EQ(n->GetFloat(kFloat), 1.5f);
    EXPECT_EQ(n->GetString(kLabel), "node");
    EXPECT_EQ(n->GetInt(kInternal), 11);
    for (uint32_t f : {kInts, kUInts, kBytes, kFloats, kStrings, kKids, kAny, kNodes}) {
        EXPECT_EQ(n->ArrayCount(f), 0u) << f;
    }
    EXPECT_EQ(n->GetArray(kInts)->ElementSize(), 4);
    EXPECT_EQ(n->GetArray(kFloats)->ElementSize(), 4);
    EXPECT_EQ(n->GetArray(kBytes)->ElementSize(), 1);

    CRecord* leaf = n->GetSubRecord(kLeaf);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->Parent(), n);
    EXPECT_EQ(leaf->FieldInParent(), kLeaf);
    EXPECT_EQ(leaf->GetInt(kLInt), -2);
    EXPECT_EQ(leaf->GetUInt(kLUInt), 3u);
    EXPECT_EQ(leaf->GetByte(kLByte), 4);
    EXPECT_EQ(leaf->GetFloat(kLFloat), 0.25f);
    EXPECT_EQ(leaf->GetString(kLLabel), "leaf");
    EXPECT_EQ(n->GetSubRecord(kOptional), nullptr);
    // The second leaf of the three hook calls counted above: the node, kLeaf and kHidden.
    EXPECT_NE(n->GetSubRecord(kHidden), nullptr);
    CRecord::Delete(n);
}

TEST_F(CRecordTest, TypeWithoutFieldsStillCallsTheHook) {
    // Static because the hook is a lambda without captures and could not reach an automatic local.
    static int calls = 0;
    const CRecordType empty(Fcc("TEST"), Fcc("NONE"), 0, nullptr, [](int op, void*) {
        if (op == 0) ++calls;
        return 0;
    });
    CRecord* r = CRecord::New(&empty);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r->FieldCount(), 0u);
    CRecord::Delete(r);
}

TEST_F(CRecordTest, CreationFailsCleanly) {
    // A missing sub-type deep inside a tree, a bad element kind, a null or refused type: New
    // returns null and everything built so far is freed (the leak checker sees the rest).
    static const SFieldDesc missingSub[] = {
        SFieldDesc::String(Fcc("name"), "x"),
        SFieldDesc::Array(Fcc("strs"), kElemString),
        SFieldDesc::Record(Fcc("gone"), Fcc("TEST"), Fcc("GONE")),
    };
    // The first two fields are built before "bad " fails, and inside that one a string and an
    // array are built before its own "gone" fails. New therefore has to unwind two levels.
    static const SFieldDesc outer[] = {
        SFieldDesc::Record(Fcc("leaf"), Fcc("TEST"), Fcc("LEAF")),
        SFieldDesc::RecordArray(Fcc("kids"), Fcc("TEST"), Fcc("LEAF")),
        SFieldDesc::Record(Fcc("bad "), Fcc("TEST"), Fcc("MISS")),
    };
    static const SFieldDesc badElement[] = {
        SFieldDesc::Array(Fcc("ints"), kElemInt),
        SFieldDesc::Array(Fcc("what"), 9),
    };
    // Same unknown type as above, but an optional field starts out null, so creation needs no such
    // type and succeeds.
    static const SFieldDesc optionalUnknown[] = {
        SFieldDesc::Record(Fcc("gone"), Fcc("TEST"), Fcc("GONE"), kFieldOptional),
    };
    // A required field of its own type would nest without end, so New has to give up and return
    // null.
    static const SFieldDesc selfContaining[] = {
        SFieldDesc::Record(Fcc("self"), Fcc("TEST"), Fcc("SELF")),
    };
    // The types register themselves on construction and have to stay alive through the loop: "bad
    // " in the outer type finds MISS by its codes, and SELF finds itself the same way.
    const CRecordType missing(Fcc("TEST"), Fcc("MISS"), missingSub);
    const CRecordType outerType(Fcc("TEST"), Fcc("OUTR"), outer);
    const CRecordType badType(Fcc("TEST"), Fcc("BADE"), badElement);
    const CRecordType optionalType(Fcc("TEST"), Fcc("OPTU"), optionalUnknown);
    const CRecordType selfType(Fcc("TEST"), Fcc("SELF"), selfContaining);

    struct Case {
        const char* name;
        const CRecordType* type;
        bool refuse;
        bool made;
    } cases[] = {
        {"unknown sub-type", &missing, false, false},
        {"unknown sub-type below built fields", &outerType, false, false},
        {"unknown element kind", &badType, false, false},
        {"optional unknown sub-type", &optionalType, false, true},
        {"type containing itself", &selfType, false, false},
        {"null type", nullptr, false, false},
        {"hook refuses", &gNodeType, true, false},
    };
    for (const Case& c : cases) {
        // Set afresh for each case, so only the last one runs with a refusing hook.
        gHook.refuseNew = c.refuse;
        CRecord* r = CRecord::New(c.type);
        EXPECT_EQ(r != nullptr, c.made) << c.name;
        CRecord::Delete(r);
    }
}

TEST_F(CRecordTest, RegistryFindsTheLastRegisteredType) {
    EXPECT_EQ(CRecordType::Find(Fcc("TEST"), Fcc("NODE")), &gNodeType);
    EXPECT_EQ(CRecordType::Find(Fcc("TEST"), Fcc("NOPE")), nullptr);
    {
        static const SFieldDesc one[] = {SFieldDesc::Int(Fcc("only"))};
        // Takes the same pair of codes as gNodeType and hides it while in scope. Its destruction
        // makes the earlier registration visible again, which the last check relies on.
        const CRecordType shadow(Fcc("TEST"), Fcc("NODE"), one);
        EXPECT_EQ(CRecordType::Find(Fcc("TEST"), Fcc("NODE")), &shadow);
    }
    EXPECT_EQ(CRecordType::Find(Fcc("TEST"), Fcc("NODE")), &gNodeType);
}

TEST_F(CRecordTest, MoreThan255FieldsAreRefusedAtRegistration) {
    static SFieldDesc many[256];
    for (uint32_t i = 0; i < 256; ++i) many[i] = SFieldDesc::String(Fcc("strn"), "default text");

    // Both types use the same table and differ only in the count, so 256 against 255 pins the
    // exact limit.
    const CRecordType tooMany(Fcc("TEST"), Fcc("256F"), 256, many);
    EXPECT_FALSE(tooMany.IsRegistered());
    EXPECT_EQ(CRecordType::Find(Fcc("TEST"), Fcc("256F")), nullptr);
    EXPECT_EQ(CRecord::New(&tooMany), nullptr);

    const CRecordType most(Fcc("TEST"), Fcc("255F"), 255, many);
    EXPECT_TRUE(most.IsRegistered());
    CRecord* r = CRecord::New(&most);
    ASSERT_NE(r, nullptr);
    // 254 is the index of the last of 255 fields, so the defaults were filled up to the end.
    EXPECT_EQ(r->GetString(254), "default text");
    CRecord::Delete(r);
}

TEST_F(CRecordTest, CloneCopiesEveryKindDeeply) {
    CRecord* source = NewNode("source");
    Populate(source);
    CRecord* copy = CRecord::Clone(source, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);

    EXPECT_EQ(copy->GetInt(kInt), -77);
    EXPECT_EQ(copy->GetUInt(kUInt), 77u);
    EXPECT_EQ(copy->GetByte(kByte), 200);
    EXPECT_EQ(copy->GetFloat(kFloat), 2.75f);
    EXPECT_TRUE(copy->GetString(kLabel).IsSame(source->GetString(kLabel)));  // text is shared
    EXPECT_EQ(copy->ArrayCount(kInts), 3u);
    EXPECT_EQ(static_cast<const int32_t*>(copy->ArrayData(kInts))[1], -2);
    EXPECT_EQ(static_cast<const uint8_t*>(copy->ArrayData(kBytes))[1], 0xFF);
    ASSERT_EQ(copy->ArrayCount(kStrings), 3u);
    EXPECT_EQ((*copy->GetStrArray(kStrings))[0], "a b");
    // The array objects differ although their contents match, so a change to one record's numbers
    // does not reach the other.
    EXPECT_NE(copy->GetArray(kInts), source->GetArray(kInts));

    CRecord* sub = copy->GetSubRecord(kLeaf);
    EXPECT_NE(sub, source->GetSubRecord(kLeaf));
    EXPECT_EQ(Label(sub), "sub");
    EXPECT_EQ(sub->Parent(), copy);
    EXPECT_EQ(Label(copy->GetSubRecord(kOptional)), "opt");
    ASSERT_EQ(copy->ArrayCount(kKids), 2u);
    EXPECT_EQ(Label(copy->GetElement(kKids, 1)), "k1");
    EXPECT_EQ(copy->GetElement(kKids, 1)->Parent(), copy);
    EXPECT_EQ(copy->GetElement(kKids, 1)->ArrayIndex(), 1);
    EXPECT_EQ(copy->ArrayCount(kAny), 1u);
    EXPECT_EQ(copy->GetElement(kAny, 0), nullptr);
    EXPECT_EQ(Label(copy->GetElement(kNodes, 0)), "inner");

    // The source goes first, so that the copy has to be torn down without anything the source
    // owned.
    CRecord::Delete(source);
    CRecord::Delete(copy);
}

TEST_F(CRecordTest, CloneReusesTargetAndItsElements) {
    CRecord* source = NewNode("source");
    Populate(source);
    CRecord* target = NewNode("target");
    target->SetLinks(nullptr, 0x1000);  // its own header stays
    target->SetArrayIndex(7);
    CRecord* keptKid = NewLeaf("old0");
    ASSERT_TRUE(target->InsertElementRaw(kKids, -1, keptKid));
    // Makes four kids against the source's two. Cloning overwrites elements 0 and 1 in place and
    // drops the other two.
    for (const char* label : {"old1", "old2", "old3"})
        EXPECT_TRUE(target->InsertElementRaw(kKids, -1, NewLeaf(label)));
    CArrayBase* keptArray = target->GetArray(kInts);

    CRecord* result = CRecord::Clone(source, target);
    EXPECT_EQ(result, target);
    EXPECT_EQ(target->PositionWord(), 0x1000u);
    EXPECT_EQ(target->ArrayIndex(), 7);
    EXPECT_EQ(target->GetArray(kInts), keptArray);
    ASSERT_EQ(target->ArrayCount(kKids), 2u);  // surplus removed from the end
    // The same pointer with a new label: the old element was reused, so keptKid is still valid to
    // read here.
    EXPECT_EQ(target->GetElement(kKids, 0), keptKid);
    EXPECT_EQ(Label(keptKid), "k0");
    EXPECT_EQ(Label(target->GetElement(kKids, 1)), "k1");

    // Fewer target elements than source: the rest are appended as new clones.
    CRecord* small = NewNode("small");
    // small has no kids yet, so both are appended and get indices 0 and 1.
    CRecord* again = CRecord::Clone(target, small);
    EXPECT_EQ(again, small);
    ASSERT_EQ(small->ArrayCount(kKids), 2u);
    EXPECT_EQ(small->GetElement(kKids, 1)->ArrayIndex(), 1);

    // A target of another type is replaced; a null source deletes the target.
    CRecord* leaf = NewLeaf("leaf");
    // Clone takes over the leaf, which must not be used or deleted afterwards; only the returned
    // record counts.
    CRecord* replaced = CRecord::Clone(source, leaf);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->Type(), &gNodeType);
    // This ends the life of replaced, which is why it is missing from the deletions below.
    EXPECT_EQ(CRecord::Clone(nullptr, replaced), nullptr);

    CRecord::Delete(source);
    CRecord::Delete(target);
    CRecord::Delete(small);
}

TEST_F(CRecordTest, RecordArrayRawOperationsKeepIndicesAndLinks) {
    CRecord* n = NewNode("n");
    for (const char* label : {"a", "b", "c"}) ASSERT_TRUE(n->InsertElementRaw(kKids, -1, NewLeaf(label)));
    ASSERT_TRUE(n->InsertElementRaw(kKids, 99, NewLeaf("end")));  // clamped: appends
    // Goes in before "b", and the elements from there on move up by one: "b" from 1 to 2, "end"
    // from 3 to 4. Their stored indices have to follow, as the loop checks.
    ASSERT_TRUE(n->InsertElementRaw(kKids, 1, NewLeaf("front")));
    std::vector<std::string> labels;
    for (uint32_t i = 0; i < n->ArrayCount(kKids); ++i) {
        CRecord* e = n->GetElement(kKids, i);
        labels.push_back(Label(e));
        EXPECT_EQ(e->ArrayIndex(), static_cast<int32_t>(i));
        EXPECT_EQ(e->Parent(), n);
        EXPECT_EQ(e->FieldInParent(), kKids);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "front", "b", "c", "end"}));

    // Hands the element to the caller and closes the gap, so "b" is back at index 1. That leaves
    // four elements.
    CRecord* taken = n->TakeElementRaw(kKids, 1);
    EXPECT_EQ(Label(taken), "front");
    EXPECT_EQ(taken->ArrayIndex(), -1);
    EXPECT_EQ(n->GetElement(kKids, 1)->ArrayIndex(), 1);
    CRecord::Delete(taken);
    // Removes "end", the last of four. The repeated call then finds index 3 equal to the count.
    n->RemoveElementRaw(kKids, 3);
    n->RemoveElementRaw(kKids, 3);  // out of range: nothing
    EXPECT_EQ(n->ArrayCount(kKids), 3u);

    // Sub-record slots hand back the previous child unlinked.
    CRecord* first = NewLeaf("first");
    EXPECT_EQ(n->SetSubRecord(kOptional, first), nullptr);
    EXPECT_EQ(first->Parent(), n);
    // Null here and not the child itself: a caller that deletes whatever comes back, as Populate
    // does, would otherwise free a record still linked in the tree.
    EXPECT_EQ(n->SetSubRecord(kOptional, first), nullptr);  // already there: no change
    CRecord* old = n->SetSubRecord(kOptional, nullptr);
    EXPECT_EQ(old, first);
    EXPECT_EQ(old->Parent(), nullptr);
    EXPECT_EQ(old->PositionWord(), 0u);
    CRecord::Delete(old);
    CRecord::Delete(n);
}

TEST(CStrArray, LocalRoomHoldsShortArraysAndSpillsOver) {
    // Raw storage that the array builds its strings in, hence the alignment. It is declared
    // outside the inner scope because it has to outlive the array.
    alignas(LString) unsigned char room[2 * sizeof(LString)];
    const auto* local = reinterpret_cast<const LString*>(room);
    {
        CStrArray a(room, 2);
        // The room is not counted as capacity, although two strings fit without a heap block.
        EXPECT_EQ(a.Capacity(), 0u);
        ASSERT_TRUE(a.Append(LString("one")));
        ASSERT_TRUE(a.Append(LString("two")));
        EXPECT_EQ(a.Data(), local);
        // The argument refers into the array's own storage, and a third string no longer fits the
        // room. The value has to survive the move for the result to be "two", "one", "two".
        ASSERT_TRUE(a.Insert(0, a[1]));  // its own element, moved out of the room
        EXPECT_NE(a.Data(), local);
        ASSERT_EQ(a.Count(), 3u);
        EXPECT_EQ(a[0], "two");
        EXPECT_EQ(a[2], "two");
        EXPECT_TRUE(local[0].IsEmpty());  // the room lets its strings go
        a.DestroyAll();
        const LString two[] = {LString("a"), LString("b")};
        ASSERT_TRUE(a.Assign(two, 2));
        // With everything destroyed the array goes back to the room, as two strings fit there
        // again.
        EXPECT_EQ(a.Data(), local);
        EXPECT_EQ(a[1], "b");
    }
}

TEST(CStrArray, GrowsFromTheCountAndNeverShrinksByCount) {
    CStrArray a;
    EXPECT_EQ(a.Capacity(), 0u);
    a.Insert(0, LString("x"));
    EXPECT_EQ(a.Capacity(), 2u);
    a.Insert(0, LString("w"));
    a.Insert(9, LString("z"));  // clamped to the count
    // Growth makes room for twice the count needed: the first insert needs 1 and gives 2, the
    // second fits, the third needs 3 and gives 6.
    EXPECT_EQ(a.Capacity(), 6u);
    ASSERT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[0], "w");
    EXPECT_EQ(a[2], "z");

    // A smaller count reports success but drops nothing. Use Remove, RemoveAll or Assign to
    // shorten the array.
    EXPECT_TRUE(a.SetCount(1));
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_TRUE(a.Assign(a.Data(), 3));  // its own elements: unchanged
    EXPECT_EQ(a[1], "x");
    EXPECT_TRUE(a.SetCount(8, 2));
    EXPECT_EQ(a.Count(), 8u);
    // The requested count of 8 plus the 2 spare places passed as second argument. The places added
    // up to the count read as empty strings.
    EXPECT_EQ(a.Capacity(), 10u);
    EXPECT_TRUE(a[7].IsEmpty());

    a.Remove(0);
    EXPECT_EQ(a[0], "x");
    EXPECT_EQ(a.Count(), 7u);
    a.Remove(7);  // not below the count: nothing
    EXPECT_EQ(a.Count(), 7u);

    CStrArray b(1);
    b.Append(LString("only"));
    // Assign does shorten, unlike SetCount: seven strings become one.
    EXPECT_TRUE(a.Assign(b));
    ASSERT_EQ(a.Count(), 1u);
    EXPECT_EQ(a[0], "only");
    EXPECT_TRUE(b.Assign(a));
    // Assigning shares the text between the two arrays and does not duplicate the characters.
    EXPECT_TRUE(a[0].IsSame(b[0]));
    a.RemoveAll();
    EXPECT_EQ(a.Count(), 0u);
}

}  // namespace
