#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Foundation/Volumes.h"
#include "tests/support/basics/TempDir.h"

namespace {

TEST(VolumesTest, ParsesMountTables) {
    const std::string table =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 /media/ann/My\\040Disk vfat rw 0 0\n"
        "garbage\n"
        "/dev/sdc1 /mnt/back\\134slash/ ext4 rw 0 0";
    std::vector<std::string> points = plat::ParseMountTable(table);
    std::vector<std::string> expected = {"/", "/proc", "/media/ann/My Disk", "/mnt/back\\slash"};
    EXPECT_EQ(points, expected);
}

TEST(VolumesTest, VolumesAreMountPointsBelowTheRoots) {
    std::vector<std::string> points = {"/",          "/proc",         "/media/ann/My Disk", "/mnt/usb",
                                       "/mnt/a/b/c", "/media/x/Root", "/run/media/bo/usb"};
    std::vector<plat::Volume> volumes =
        plat::VolumesFromMountPoints(points, {"/media", "/mnt", "/run/media"});
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].name, plat::kStartupVolumeName);
    EXPECT_EQ(volumes[0].mountPoint, "/");
    EXPECT_EQ(volumes[1].name, "My Disk");
    EXPECT_EQ(volumes[2].mountPoint, "/mnt/usb");  // a later "usb" and the name "Root" stay hidden
}

class VolumesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTable("/dev/sda1 / ext4 rw 0 0\n");
        plat::SetMountTableForTesting(fDir.File("mounts"), {fDir.File("media")});
    }
    void TearDown() override { plat::SetMountTableForTesting("", {}); }
    void WriteTable(const std::string& text) { fDir.Write("mounts", text); }

    testsupport::TempDir fDir;
};

TEST_F(VolumesFixture, PathsBelongToTheLongestMountPoint) {
    WriteTable("/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + fDir.File("media/Stick") + " vfat rw 0 0\n");
    std::string inside;
    EXPECT_EQ(plat::VolumeOfPath(fDir.File("media/Stick/a/b"), inside).name, "Stick");
    EXPECT_EQ(inside, "/a/b");
    EXPECT_EQ(plat::VolumeOfPath(fDir.File("media/Stick"), inside).name, "Stick");
    EXPECT_EQ(inside, "");
    EXPECT_EQ(plat::VolumeOfPath(fDir.File("media/Sticky/a"), inside).name, plat::kStartupVolumeName);
    EXPECT_EQ(inside, fDir.File("media/Sticky/a"));
}

TEST_F(VolumesFixture, WatcherReportsMountsAndUnmounts) {
    plat::MountWatcher watcher;
    ASSERT_GE(watcher.FileDescriptor(), 0);
    std::vector<plat::Volume> mounted, unmounted;
    watcher.Poll(mounted, unmounted);
    EXPECT_TRUE(mounted.empty() && unmounted.empty());

    WriteTable("/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + fDir.File("media/A") + " vfat rw 0 0\n");
    watcher.Poll(mounted, unmounted);
    ASSERT_EQ(mounted.size(), 1u);
    EXPECT_EQ(mounted[0].name, "A");
    EXPECT_TRUE(unmounted.empty());

    WriteTable("/dev/sda1 / ext4 rw 0 0\n/dev/sdc1 " + fDir.File("media/B") + " vfat rw 0 0\n");
    watcher.Poll(mounted, unmounted);
    ASSERT_EQ(mounted.size(), 1u);
    ASSERT_EQ(unmounted.size(), 1u);
    EXPECT_EQ(mounted[0].name, "B");
    EXPECT_EQ(unmounted[0].name, "A");
}

TEST(VolumesRealTest, ProcMountsIsQuietUntilAChange) {
    plat::MountWatcher watcher;
    ASSERT_GE(watcher.FileDescriptor(), 0);
    std::vector<plat::Volume> mounted, unmounted;
    watcher.Poll(mounted, unmounted);
    EXPECT_TRUE(mounted.empty() && unmounted.empty());
    // The watcher's descriptor turns readable only on a change of the table.
    struct pollfd p = {watcher.FileDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    EXPECT_EQ(plat::MountedVolumes()[0].mountPoint, "/");
}

// The volumes come from the kernel's table as it is now: a mount shows at the next call, an unmount
// takes it away, and a move to another mount namespace is seen. In a child with a mount namespace
// of its own (root only).
TEST(VolumesRealTest, MountsAndUnmountsShowAtTheNextCall) {
    testsupport::TempDir dir;
    const std::string root = dir.File("media");
    const std::string point = root + "/stick";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    (void)plat::MountedVolumes();  // the parent's table, read before the child moves
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        plat::SetMountTableForTesting("", {root});
        auto shown = [] {
            for (const plat::Volume& v : plat::MountedVolumes())
                if (v.name == "stick") return true;
            return false;
        };
        // Each step is asked twice: the second answer comes from what the first read.
        if (shown() || shown()) _exit(1);
        if (mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) _exit(77);
        if (!shown() || !shown()) _exit(2);
        if (umount2(point.c_str(), MNT_DETACH) != 0) _exit(3);
        if (shown() || shown()) _exit(4);
        if (mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) _exit(5);
        // A new namespace copies the mount; unmounted there, it is gone from the table asked.
        if (unshare(CLONE_NEWNS) != 0 || !shown()) _exit(6);
        if (umount2(point.c_str(), MNT_DETACH) != 0 || shown()) _exit(7);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed (see the child's exit codes)";
}

}  // namespace
