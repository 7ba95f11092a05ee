#include <gtest/gtest.h>

#include "Orbilume/CSources/DmxIn/SAcnSources.h"

namespace {

using V = SAcnSources::Verdict;

struct Cid {
    uint8_t b[dmxpkt::kCidSize] = {};
    explicit Cid(uint32_t id) {
        b[12] = uint8_t(id >> 24);
        b[13] = uint8_t(id >> 16);
        b[14] = uint8_t(id >> 8);
        b[15] = uint8_t(id);
    }
};

TEST(SAcnSources, SequenceNumbersOfOneSender) {
    // Each row follows a sender whose last taken packet was 10 (or, for the wrap, 250).
    struct Row {
        uint8_t last, next;
        V verdict;
    };
    const Row rows[] = {
        {10, 11, SAcnSources::kTake},   {10, 10, SAcnSources::kLate},
        {10, 9, SAcnSources::kLate},    {10, 247, SAcnSources::kLate},  // 19 back, across the wrap
        {10, 246, SAcnSources::kTake},                                  // 20 back: the sender started again
        {10, 200, SAcnSources::kTake},                                  // far ahead
        {250, 3, SAcnSources::kTake},                                   // forward across the wrap
        {250, 240, SAcnSources::kLate},
    };
    for (const Row& r : rows) {
        SAcnSources s;
        Cid c(1);
        ASSERT_EQ(s.Judge(c.b, r.last, 0, 1000), SAcnSources::kTake);
        EXPECT_EQ(s.Judge(c.b, r.next, 0, 1001), r.verdict) << int(r.last) << " then " << int(r.next);
    }
}

TEST(SAcnSources, SendersAreApartByCidAndEndByTerminationOrSilence) {
    SAcnSources s;
    Cid a(1), b(2);
    EXPECT_EQ(s.Judge(a.b, 10, 0, 0), SAcnSources::kTake);
    EXPECT_EQ(s.Judge(b.b, 10, 0, 0), SAcnSources::kTake);  // its own count
    EXPECT_EQ(s.Judge(b.b, 9, 0, 0), SAcnSources::kLate);
    // Terminated: gone at once, and any sequence number starts it again.
    EXPECT_EQ(s.Judge(a.b, 11, dmxpkt::kE131Terminated, 10), SAcnSources::kTerminated);
    EXPECT_EQ(s.Count(), 1u);
    EXPECT_EQ(s.Judge(a.b, 3, 0, 20), SAcnSources::kTake);
    // Silent for 2.5 s: lost, so an older number is taken.
    EXPECT_EQ(s.Judge(b.b, 9, 0, 2499), SAcnSources::kLate);
    EXPECT_EQ(s.Judge(b.b, 9, 0, 2499 + SAcnSources::kLossMs), SAcnSources::kTake);
}

TEST(SAcnSources, AFullTableGivesUpItsLongestSilentSender) {
    SAcnSources s;
    for (uint32_t i = 0; i < SAcnSources::kMaxSources; ++i)
        ASSERT_EQ(s.Judge(Cid(i).b, 50, 0, i), SAcnSources::kTake);
    // Sender 0 is the longest silent; a newcomer takes its place, sender 1 keeps its count.
    EXPECT_EQ(s.Judge(Cid(1000).b, 0, 0, 100), SAcnSources::kTake);
    EXPECT_EQ(s.Count(), SAcnSources::kMaxSources);
    EXPECT_EQ(s.Judge(Cid(1).b, 49, 0, 101), SAcnSources::kLate);
    EXPECT_EQ(s.Judge(Cid(0).b, 49, 0, 102), SAcnSources::kTake);
}

}  // namespace
