/*
 * Two small subclasses of CRefObj report the end of an object's life through an int owned by the
 * test, one from its destructor and one from LastReleased, so the tests can count what Release and
 * Free cause.
 */
#include <gtest/gtest.h>

#include "Common/Memory/CRefObj.h"

namespace {

struct Counted : CRefObj {
    explicit Counted(int* deleted) : fDeleted(deleted) {}
    ~Counted() override { ++*fDeleted; }
    int* fDeleted;
};

TEST(CRefObjTest, LastReleaseDeletesOnce) {
    int deleted = 0;
    auto* o = new Counted(&deleted);
    // A new object already holds one reference, so this makes two and the deletion comes with the
    // second Release.
    o->Retain();
    o->Release();
    EXPECT_EQ(deleted, 0);
    o->Release();
    EXPECT_EQ(deleted, 1);
}

TEST(CRefObjTest, FreeDeletesThroughTheDerivedDestructorAndIgnoresNull) {
    int deleted = 0;
    CRefObj* o = new Counted(&deleted);
    o->Retain();
    // Two references are held here, yet one Free ends the object.
    CRefObj::Free(o);
    EXPECT_EQ(deleted, 1);
    CRefObj::Free(nullptr);
}

}  // namespace

namespace {

struct Recycled : CRefObj {
    explicit Recycled(int* recycled) : fRecycled(recycled) {}
    void LastReleased() const override { ++*fRecycled; }
    int* fRecycled;
};

TEST(CRefObjTest, LastReleaseAndFreeGoThroughLastReleased) {
    int recycled = 0;
    // The object can live on the stack because this LastReleased counts and does not delete.
    Recycled r(&recycled);
    r.Retain();
    r.Release();
    EXPECT_EQ(recycled, 0);
    r.Release();
    EXPECT_EQ(recycled, 1);
    CRefObj::Free(&r);
    EXPECT_EQ(recycled, 2);
}

}  // namespace
