#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordSlab.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "tests/support/fixtures/RecordTestTypes.h"

using namespace rtest;

// AddressSanitizer's query; null in programs built without it.
extern "C" int __asan_address_is_poisoned(void const volatile* addr) __attribute__((weak));

namespace {

// Records made inside a scope share chunks; a chunk goes when its last record does, on any thread,
// and records outlive the scope that made them.
TEST(CRecordSlabTest, ChunksLiveUntilTheirLastRecordGoesOnAnyThread) {
    const size_t before = CRecordSlab::LiveChunks();
    std::vector<CRecord*> records;
    {
        CRecordSlab::Scope outer;
        {
            CRecordSlab::Scope inner;  // nested: the outer scope keeps the chunk
            for (int i = 0; i < 2000; ++i) records.push_back(NewNode("n"));
        }
        records.push_back(NewLeaf("last"));
    }
    const size_t used = CRecordSlab::LiveChunks() - before;
    EXPECT_GT(used, 1u);
    EXPECT_LT(used, records.size() / 10);  // many records to a chunk
    EXPECT_EQ(Label(records.back()), "last");

    // Half go here, the rest on another thread, interleaved across chunks.
    for (size_t i = 0; i < records.size(); i += 2) CRecord::Delete(records[i]);
    EXPECT_GT(CRecordSlab::LiveChunks(), before);
    std::thread other([&] {
        for (size_t i = 1; i < records.size(); i += 2) CRecord::Delete(records[i]);
    });
    other.join();
    EXPECT_EQ(CRecordSlab::LiveChunks(), before);
}

// Chunks come from larger regions: blocks of many regions are distinct, keep their contents, and
// every chunk goes with its last block, whichever thread frees it, also once the scope is closed.
TEST(CRecordSlabTest, BlocksOfManyRegionsAreDistinctAndGoOnAnyThread) {
    const size_t before = CRecordSlab::LiveChunks();
    constexpr size_t kBytes = 8 * 1024;  // seven to a chunk
    std::vector<unsigned char*> blocks;
    {
        CRecordSlab::Scope scope;
        for (int i = 0; i < 1200; ++i) {
            bool fromSlab = false;
            auto* block = static_cast<unsigned char*>(CRecordSlab::Allocate(kBytes, fromSlab));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(fromSlab);
            std::memset(block, i & 0xFF, kBytes);
            blocks.push_back(block);
        }
    }
    EXPECT_GT(CRecordSlab::LiveChunks() - before, 1200u / 7);
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i][0], i & 0xFF) << i;
        ASSERT_EQ(blocks[i][kBytes - 1], i & 0xFF) << i;
    }
    for (size_t i = 0; i < blocks.size(); i += 3) CRecordSlab::Free(blocks[i], kBytes, true);
    std::thread other([&] {
        for (size_t i = 0; i < blocks.size(); ++i)
            if (i % 3) CRecordSlab::Free(blocks[i], kBytes, true);
    });
    other.join();
    EXPECT_EQ(CRecordSlab::LiveChunks(), before);
    // A new scope starts a chunk again.
    CRecordSlab::Scope scope;
    bool fromSlab = false;
    void* again = CRecordSlab::Allocate(64, fromSlab);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CRecordSlab::LiveChunks(), before + 1);
    CRecordSlab::Free(again, 64, fromSlab);
}

TEST(CRecordSlabTest, OutsideAScopeAndForLargeBlocksMallocIsUsed) {
    const size_t before = CRecordSlab::LiveChunks();
    CRecord* alone = NewNode("alone");
    EXPECT_EQ(CRecordSlab::LiveChunks(), before);
    {
        CRecordSlab::Scope scope;
        bool fromSlab = true;
        void* big = CRecordSlab::Allocate(60 * 1024, fromSlab);
        ASSERT_NE(big, nullptr);
        EXPECT_FALSE(fromSlab);
        CRecordSlab::Free(big, 60 * 1024, fromSlab);
        EXPECT_EQ(CRecordSlab::LiveChunks(), before);
    }
    // A copy made outside the scope of a record made inside it is independent of its chunk.
    CRecord* inside = nullptr;
    {
        CRecordSlab::Scope scope;
        inside = NewNode("inside");
    }
    CRecord* copy = CRecord::Clone(inside, nullptr);
    CRecord::Delete(inside);
    EXPECT_EQ(CRecordSlab::LiveChunks(), before);
    EXPECT_EQ(Dump(copy), Dump(alone).replace(Dump(alone).find("alone"), 5, "inside"));
    CRecord::Delete(copy);
    CRecord::Delete(alone);
}

// Strings made for records inside a scope share the records' chunks and keep them until the last
// copy goes, on any thread; outside a scope they are malloc's, as any string's.
TEST(CRecordSlabTest, StringsMadeInAScopeLiveInChunksUntilTheirLastCopyGoes) {
    const size_t before = CRecordSlab::LiveChunks();
    auto text = [](int i) { return "a string long enough not to be cached, number " + std::to_string(i); };
    auto make = [](const std::string& s) {
        return LString::InRecordSlab(reinterpret_cast<const unsigned char*>(s.data()),
                                     static_cast<uint32_t>(s.size()));
    };
    const LString outside = make(text(-1));
    EXPECT_EQ(outside, LString(text(-1).c_str()));
    EXPECT_EQ(CRecordSlab::LiveChunks(), before);

    std::vector<LString> strings;
    CRecord* record = nullptr;
    {
        CRecordSlab::Scope scope;
        EXPECT_TRUE(LString::InRecordSlab(nullptr, 4).IsSame(LString()));
        EXPECT_TRUE(make("").IsSame(LString()));
        record = NewNode("beside its strings");
        for (int i = 0; i < 3000; ++i) strings.push_back(make(text(i)));
    }
    EXPECT_GT(CRecordSlab::LiveChunks() - before, 1u);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(strings[i].Length(), text(i).size()) << i;
        ASSERT_STREQ(strings[i].CStr(), text(i).c_str()) << i;
    }
    LString kept = strings[1234];
    const unsigned char* goneText = strings[0].Text();
    strings.clear();
    CRecord::Delete(record);
    EXPECT_GT(CRecordSlab::LiveChunks(), before);  // kept holds its chunk
    EXPECT_STREQ(kept.CStr(), text(1234).c_str());
    if (__asan_address_is_poisoned) {
        EXPECT_TRUE(__asan_address_is_poisoned(goneText));
        EXPECT_FALSE(__asan_address_is_poisoned(kept.Text()));
    }
    std::thread other([&kept] { kept = LString(); });
    other.join();
    EXPECT_EQ(CRecordSlab::LiveChunks(), before);
}

// A slab block is poisoned once freed, and so is the chunk's tail nothing was carved from yet: a
// stale record pointer is reported as a use after free, as with malloc.
TEST(CRecordSlabTest, FreedBlocksAndTheUncarvedTailArePoisonedUnderAddressSanitizer) {
    if (!__asan_address_is_poisoned) GTEST_SKIP() << "built without AddressSanitizer";
    CRecordSlab::Scope scope;
    bool fromSlab = false;
    auto* first = static_cast<unsigned char*>(CRecordSlab::Allocate(64, fromSlab));
    ASSERT_TRUE(fromSlab);
    auto* second = static_cast<unsigned char*>(CRecordSlab::Allocate(64, fromSlab));  // keeps the chunk
    ASSERT_TRUE(fromSlab);
    EXPECT_FALSE(__asan_address_is_poisoned(first));
    EXPECT_FALSE(__asan_address_is_poisoned(second + 63));
    EXPECT_TRUE(__asan_address_is_poisoned(second + 64));
    CRecordSlab::Free(first, 64, true);
    EXPECT_TRUE(__asan_address_is_poisoned(first));
    EXPECT_TRUE(__asan_address_is_poisoned(first + 63));
    CRecordSlab::Free(second, 64, true);
}

}  // namespace
