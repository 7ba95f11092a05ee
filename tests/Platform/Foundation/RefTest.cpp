/*
 * Checks how plat::Ref counts references, by reading RetainCount after each step and by an int in
 * the test that the destructor bumps. A new object starts with one reference, which Adopt takes
 * over, while a Ref built from a raw pointer adds its own.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/Object.h"

namespace {

struct Counted : plat::Object {
    explicit Counted(int* deleted) : fDeleted(deleted) {}
    ~Counted() override { ++*fDeleted; }
    int* fDeleted;
};
struct Derived : Counted {
    using Counted::Counted;
};

TEST(Ref, AdoptCopyMoveAndReset) {
    int deleted = 0;
    {
        plat::Ref<Counted> a = plat::Adopt(new Counted(&deleted));
        EXPECT_EQ(1, a->RetainCount());
        plat::Ref<Counted> b = a;
        EXPECT_EQ(2, a->RetainCount());
        // The move hands b's reference to c, so the count stays 2 and b is left null.
        plat::Ref<Counted> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(2, c->RetainCount());
        c = nullptr;
        EXPECT_EQ(1, a->RetainCount());
        plat::Ref<Counted>& same = a;
        a = same;  // self-assignment keeps the object
        EXPECT_EQ(1, a->RetainCount());
        EXPECT_EQ(0, deleted);
    }
    EXPECT_EQ(1, deleted);
}

TEST(Ref, BorrowedPointersAreRetainedAndReleaseHandsOwnershipBack) {
    int deleted = 0;
    auto* raw = new Counted(&deleted);
    {
        plat::Ref<Counted> r(raw);
        EXPECT_EQ(2, raw->RetainCount());
        plat::Ref<Counted> s = plat::RetainRef(raw);
        EXPECT_EQ(3, raw->RetainCount());
        // Gives up s's reference without dropping it: the count stays 3 until the explicit
        // Release, and the end of r leaves the 1 from new.
        Counted* owned = s.release();
        EXPECT_EQ(owned, raw);
        EXPECT_EQ(3, raw->RetainCount());
        owned->Release();
    }
    EXPECT_EQ(1, raw->RetainCount());
    raw->Release();
    EXPECT_EQ(1, deleted);
}

TEST(Ref, ConvertsToBaseAndResetsToAnother) {
    int deleted = 0;
    plat::Ref<Counted> base = plat::Adopt(new Derived(&deleted));
    plat::Ref<Derived> other = plat::Adopt(new Derived(&deleted));
    // Retains the second object (1 to 2) and drops the first, whose only reference was base's.
    base.reset(other.get());
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(2, other->RetainCount());
    EXPECT_TRUE(base == other.get());
    base.reset();
    other.reset();
    EXPECT_EQ(2, deleted);
}

}  // namespace
