#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Platform/Foundation/FolderWatch.h"
#include "tests/support/basics/TempDir.h"

namespace {

void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(FolderWatch, AFolderMadeLaterIsWatchedFromItsNearestParent) {
    testsupport::TempDir root;
    const std::string folder = root.File("a/b/shaders");
    plat::FolderWatch watch({folder});
    ASSERT_GE(watch.Fd(), 0) << "the existing parent is watched";
    EXPECT_FALSE(watch.TakeChanges());

    // Steps towards the folder, and files beside the path, are no change of it.
    ASSERT_EQ(::mkdir(root.File("a").c_str(), 0755), 0);
    Touch(root.File("unrelated.txt"));
    ASSERT_EQ(::mkdir(root.File("a/other").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(root.File("a/b").c_str(), 0755), 0);
    Touch(root.File("a/b/note.txt"));
    EXPECT_FALSE(watch.TakeChanges());

    // Its appearance is one, and so is a file in it from then on.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_TRUE(watch.TakeChanges());
    EXPECT_FALSE(watch.TakeChanges());
    Touch(folder + "/glow.fs");
    EXPECT_TRUE(watch.TakeChanges());
}

TEST(FolderWatch, AFolderRemovedAndMadeAgainIsStillWatched) {
    testsupport::TempDir root;
    const std::string folder = root.File("shaders");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    plat::FolderWatch watch({folder, root.File("never/made")});
    ASSERT_GE(watch.Fd(), 0);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    EXPECT_TRUE(watch.TakeChanges());
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_TRUE(watch.TakeChanges());
    Touch(folder + "/glow.fs");
    EXPECT_TRUE(watch.TakeChanges());
    EXPECT_FALSE(watch.TakeChanges());
}

TEST(FolderWatch, NothingToWatchWithoutAnAbsolutePath) {
    plat::FolderWatch watch({"relative/folder", ""});
    EXPECT_EQ(watch.Fd(), -1);
    EXPECT_FALSE(watch.TakeChanges());
}

}  // namespace
