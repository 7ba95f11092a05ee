/*
 * Checks a growable array of file specs: how its capacity rises as items are added, and how it
 * treats indexes past the end on insert, remove and read.
 */
#include <gtest/gtest.h>

#include <string>

#include "Lib3/LSources/Fs/LFsSpecList.h"

namespace {

LFsSpec ListSpec(const char* path) {
    return LFsSpec(LString(path));
}

// A failed Get yields "-", so a wrong index shows up in the joined strings.
std::string At(const LFsSpecList& list, uint32_t i) {
    LFsSpec out;
    return list.Get(i, &out) ? std::string(out.CStr(), out.Length()) : std::string("-");
}

TEST(LFsSpecListTest, GrowsToTwiceTheCountPlusTwo) {
    LFsSpecList list(0);
    EXPECT_EQ(list.Capacity(), 0u);
    EXPECT_TRUE(list.Append(ListSpec("/a")));
    EXPECT_EQ(list.Capacity(), 2u);
    EXPECT_TRUE(list.Append(ListSpec("/c")));
    EXPECT_EQ(list.Capacity(), 2u);
    EXPECT_TRUE(list.Insert(1, ListSpec("/b")));
    // The list was full at 2 items, so it grew to 2 * 2 + 2 = 6; the first append took it from 0
    // to 2.
    EXPECT_EQ(list.Capacity(), 6u);
    EXPECT_TRUE(list.Insert(99, ListSpec("/d")));  // past the end: appended
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(At(list, 0) + At(list, 1) + At(list, 2) + At(list, 3), "/a/b/c/d");
    LFsSpecList sized(3);
    EXPECT_EQ(sized.Capacity(), 3u);
    EXPECT_EQ(sized.Count(), 0u);
}

TEST(LFsSpecListTest, RemoveAndGetStayInside) {
    LFsSpecList list(2);
    (void)list.Append(ListSpec("/a"));
    (void)list.Append(ListSpec("/b"));
    (void)list.Insert(0, ListSpec("/z"));
    // Removing past the end changes nothing.
    list.Remove(5);
    EXPECT_EQ(list.Count(), 3u);
    list.Remove(0);
    EXPECT_EQ(At(list, 0) + At(list, 1), "/a/b");
    LFsSpec out(LString("/kept"));
    // The first index out of range is Count itself, and a failed Get leaves the output as it was.
    EXPECT_FALSE(list.Get(list.Count(), &out));
    EXPECT_STREQ(out.CStr(), "/kept");
}

}  // namespace
