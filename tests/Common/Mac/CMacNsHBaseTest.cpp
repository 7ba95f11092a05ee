/*
 * Checks holders of a retained object by reading its retain count and a counter that the object's
 * destructor raises. One test covers copying, moving and clearing a holder; the other covers
 * objects handed to a local autorelease pool.
 */
#include <gtest/gtest.h>

#include "Common/Mac/CMacNsHBase.h"
#include "Common/Mach/CMachObjCLocalPool.h"
#include "Platform/Foundation/Object.h"

namespace {

struct NsThing : plat::Object {
    explicit NsThing(int* deleted) : fDeleted(deleted) {}
    ~NsThing() override { ++*fDeleted; }
    int* fDeleted;
};

TEST(CMacNsHBaseTest, HoldersShareOneObject) {
    int deleted = 0;
    {
        CMacNsHBase a;
        a.HoldNew(new NsThing(&deleted));
        CMacNsHBase b;
        b = a;
        EXPECT_EQ(a.Get(), b.Get());
        EXPECT_EQ(a.Get()->RetainCount(), 2);
        CMacNsHBase moved(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(moved.Get()->RetainCount(), 2);
        *b.Prepare() = nullptr;
        EXPECT_EQ(moved.Get()->RetainCount(), 1);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(CMacNsHBaseTest, AutoreleasedObjectOutlivesThePoolOnlyWhenHeld) {
    int deleted = 0;
    CMacNsHBase h;
    {
        CMachObjCLocalPool pool;
        auto* kept = new NsThing(&deleted);
        kept->Autorelease();
        h.Hold(kept);
        (new NsThing(&deleted))->Autorelease();
        EXPECT_EQ(deleted, 0);
    }
    // The pool's end drops one reference of each object: the unheld one goes from 1 to 0, kept
    // from 2 to 1.
    EXPECT_EQ(deleted, 1);
    h.Hold(nullptr);
    EXPECT_EQ(deleted, 2);
}

}  // namespace
