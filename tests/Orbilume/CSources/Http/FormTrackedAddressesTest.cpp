// The table of addresses the password checks remember: found by address, and which one a new
// address replaces when it is full.
#include <gtest/gtest.h>

#include <vector>

#include "Orbilume/CSources/Http/FormTrackedAddresses.h"

namespace {

std::vector<uint32_t> Held(FormTrackedAddresses& table, const std::vector<uint32_t>& candidates) {
    std::vector<uint32_t> held;
    for (uint32_t a : candidates)
        if (table.Find(a)) held.push_back(a);
    return held;
}

TEST(FormTrackedAddressesTest, ANewAddressReplacesTheOldestThatIsNeitherLockedNorGood) {
    constexpr uint32_t kLockMs = 100;
    FormTrackedAddresses table(4, kLockMs);
    for (uint32_t a = 1; a <= 4; ++a) ASSERT_NE(table.Track(a, 0), nullptr);
    FormTrackedAddress* first = table.Track(1, 5);
    EXPECT_EQ(first, table.Find(1));  // the same record, not a second one
    EXPECT_EQ(table.Size(), 4u);
    first->count = 5;
    first->locked = true;  // from 0 to 100
    table.Find(2)->good = true;

    struct Step {
        uint32_t address, nowMs;
        bool room;
        bool lockIt;                 // lock the new record at nowMs
        std::vector<uint32_t> held;  // after the step, of 1..9
    } steps[] = {
        {5, 10, true, true, {1, 2, 4, 5}},    // 3: the first neither locked nor good
        {6, 10, true, true, {1, 2, 5, 6}},    // 4
        {7, 20, true, true, {1, 5, 6, 7}},    // 2: the rest are locked, so the good one goes
        {8, 99, false, false, {1, 5, 6, 7}},  // every one locked
        {8, 100, true, false, {5, 6, 7, 8}},  // 1's lock has ended
        {9, 100, true, false, {5, 6, 7, 9}},  // the unlocked newest before the locked older ones
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.address);
        FormTrackedAddress* f = table.Track(s.address, s.nowMs);
        ASSERT_EQ(f != nullptr, s.room);
        if (f) {
            EXPECT_EQ(f->address, s.address);
            EXPECT_EQ(f->firstMs, s.nowMs);
            EXPECT_EQ(f->count, 0u);
            f->locked = s.lockIt;
            f->lockedFromMs = s.nowMs;
        }
        EXPECT_EQ(Held(table, {1, 2, 3, 4, 5, 6, 7, 8, 9}), s.held);
        EXPECT_EQ(table.Size(), 4u);
    }
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(5), nullptr);
}

}  // namespace
