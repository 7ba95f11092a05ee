/*
 * Tests that volume mounts and unmounts are reported, once with a faked mount table and once with
 * real tmpfs mounts. In the fixture tests a rewritten table is compared at the next Poll, which
 * runs the registered callbacks and then tells the upper handler, if there is one. The real-mount
 * tests fork a child, enter a private mount namespace and let a run loop deliver the changes; the
 * child answers through its exit status, where 77 means skip.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/Mac/CVolumeNote.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Volumes.h"
#include "tests/support/basics/TempDir.h"

namespace {

class VolumeNoteTest : public ::testing::Test {
protected:
    // The table has to exist with just the root entry before it is installed, so that a note made
    // in the test body starts with no volumes below the media folder.
    void SetUp() override {
        Table("");
        plat::SetMountTableForTesting(fDir.File("mounts"), {fDir.File("media")});
    }
    void TearDown() override { plat::SetMountTableForTesting("", {}); }
    void Table(const std::string& extra) { fDir.Write("mounts", "/dev/sda1 / ext4 rw 0 0\n" + extra); }
    // The kernel writes blanks in mount points as \040.
    std::string Mount(const char* name) {
        // For "Show Disk" this gives a mount point ending in media/Show\040Disk. The replacement
        // contains no blank, so searching on from the same position ends. The folder itself is
        // never created: the mount exists only as text in the table.
        std::string point = fDir.File("media/") + name;
        for (size_t i = point.find(' '); i != std::string::npos; i = point.find(' ', i))
            point.replace(i, 1, "\\040");
        return "/dev/x " + point + " vfat rw 0 0\n";
    }

    testsupport::TempDir fDir;
};

struct Seen {
    std::vector<std::string> events;
    CVolumeNote* note = nullptr;
    bool unregister = false;
};

int Record(void* context, int, void* argument) {
    Seen* seen = static_cast<Seen*>(context);
    const CVolumeNote::Notice* n = static_cast<const CVolumeNote::Notice*>(argument);
    seen->events.push_back(std::string(n->mounted ? "+" : "-") + n->name.CStr() + " " + n->volume.CStr());
    // Removes this very callback while the note is still going through its callbacks, which is the
    // case the unregistering test needs.
    if (seen->unregister) seen->note->Callbacks().Remove(context, &Record);
    return 0;
}

TEST_F(VolumeNoteTest, CallsBackForMountsAndUnmounts) {
    CVolumeNote note;
    Seen seen{{}, &note, false};
    note.Callbacks().Add(&seen, &Record);

    note.Poll();
    EXPECT_TRUE(seen.events.empty());
    // The escape must be undone for the name and written as %20 in the URL. The expected URL holds
    // just the volume name, not the path of the temporary directory.
    Table(Mount("Show Disk"));
    note.Poll();
    // Show Disk vanishes and Other appears between two polls, so one Poll has two changes to
    // report; the unmount is expected before the mount.
    Table(Mount("Other"));
    note.Poll();
    std::vector<std::string> expected = {"+Show Disk file:///Show%20Disk", "-Show Disk file:///Show%20Disk",
                                         "+Other file:///Other"};
    EXPECT_EQ(seen.events, expected);
}

TEST_F(VolumeNoteTest, CallbacksMayUnregisterThemselves) {
    CVolumeNote note;
    Seen first{{}, &note, true};
    Seen second{{}, &note, false};
    note.Callbacks().Add(&first, &Record);
    note.Callbacks().Add(&second, &Record);
    // Two volumes in one Poll make two rounds of callbacks. The first callback removes itself in
    // round one and so sees one event, while the second must not be skipped and sees both.
    Table(Mount("A") + Mount("B"));
    note.Poll();
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_EQ(second.events.size(), 2u);

    // Other messages pass on to the upper handler; only messages to the note itself are caught.
    LMessage other = note.Handle(LMessage(CVolumeNote_Mount, &note, nullptr));
    // The message has the right id but no target, so the note must hand it back rather than treat
    // it as a change; the count of two shows that no callback ran.
    EXPECT_FALSE(other.IsEmpty());
    EXPECT_EQ(second.events.size(), 2u);
}

// A real mount in a private mount namespace reaches the callbacks through the run loop. Runs in a
// child process (a fresh namespace and loop thread); skipped without the privilege to mount.
TEST(VolumeNoteMountTest, RunLoopDeliversRealMounts) {
    testsupport::TempDir dir;
    std::string media = dir.File("media");
    std::string disk = media + "/Disk";
    mkdir(media.c_str(), 0755);
    mkdir(disk.c_str(), 0755);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Making the mounts private keeps the tmpfs below from spreading to the namespace of the
        // parent.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        // Stays 1 if the thread returns early because attaching or mounting failed, so the parent
        // sees a failure; 2 means that the events differed. It is read after the join, when the
        // thread no longer writes it.
        int result = 1;
        std::thread loopThread([&] {
            plat::SetMountTableForTesting("", {media});
            CVolumeNote note;
            Seen seen{{}, &note, false};
            note.Callbacks().Add(&seen, &Record);
            if (!note.Attach(plat::RunLoop::Current())) return;
            // Gives up after 300 passes of at most 0.1 seconds, about 30 seconds, so a lost event
            // fails the comparison instead of hanging the child.
            auto waitFor = [&](size_t count) {
                for (int i = 0; i < 300 && seen.events.size() < count; ++i) {
                    plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.1, true);
                }
            };
            plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0, true);  // starts the watch
            if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) return;
            waitFor(1);
            umount(disk.c_str());
            waitFor(2);
            std::vector<std::string> expected = {"+Disk file:///Disk", "-Disk file:///Disk"};
            result = seen.events == expected ? 0 : 2;
        });
        loopThread.join();
        // Leaves without running destructors or the rest of the test program, so the child does
        // not also destroy the parent's copy of the temporary directory object.
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no privilege to make a mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An upper handler that records the note's messages and what the callbacks saw before each.
struct UpperRecorder : LHandler {
    std::vector<std::string> log;
    LMessage Handle(const LMessage& msg) override {
        // Messages for another target, or with other ids, take the normal route. The two recorded
        // ones are answered with an empty message, which ends their travel here.
        if (msg.target != this || !(msg.Is(CVolumeNote_Mount) || msg.Is(CVolumeNote_Unmount)))
            return LHandler::Handle(msg);
        auto* note = static_cast<CVolumeNote*>(msg.sender);
        log.push_back(std::string(msg.id.Text()) + " " + note->CurrentNotice().name.CStr());
        return LMessage();
    }
};

// Writes to the same log as the upper handler, so the order of callback and message can be read
// from one list.
int LogCallback(void* context, int, void* argument) {
    auto* upper = static_cast<UpperRecorder*>(context);
    upper->log.push_back(std::string("callback ") +
                         static_cast<const CVolumeNote::Notice*>(argument)->name.CStr());
    return 0;
}

TEST_F(VolumeNoteTest, AnUpperHandlerHearsEachChangeAfterTheCallbacks) {
    UpperRecorder upper;
    CVolumeNote note(&upper);
    note.Callbacks().Add(&upper, &LogCallback);
    Table(Mount("A"));
    note.Poll();
    Table("");
    note.Poll();
    const std::vector<std::string> expected = {"callback A", "CVolumeNote_Mount A", "callback A",
                                               "CVolumeNote_Unmount A"};
    EXPECT_EQ(upper.log, expected);
}

// Made with an upper handler, the note watches the main run loop by itself: a tmpfs mounted in a
// private mount namespace reaches the upper handler once. The body runs in a fresh process of this
// test program (its own main run loop), started by the test below; skipped without privilege.
TEST(VolumeNoteUpperMountChild, Body) {
    // The variable both carries the media folder and switches the body on; an ordinary run of the
    // whole test program does not set it and skips.
    const char* media = std::getenv("ORBILUME_VOLUME_NOTE_CHILD");
    if (!media) GTEST_SKIP() << "runs only as the child of UpperHandlerHearsARealMountFromTheMainLoop";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        _exit(77);
    const std::string disk = std::string(media) + "/Disk";
    plat::SetMountTableForTesting("", {media});
    UpperRecorder upper;
    CVolumeNote note(&upper);
    // Counts passes, not time: 0.1 gives one pass, 5 gives fifty and 0.3 gives three, each of at
    // most 0.1 seconds. It stops early once the log holds the wanted number of entries.
    auto runFor = [&](double seconds, size_t until) {
        for (int i = 0; i < int(seconds * 10) && upper.log.size() < until; ++i)
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.1, true);
    };
    runFor(0.1, 1);  // starts the watch
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(77);
    runFor(5, 1);
    // One entry is already logged, so waiting for two uses up the three passes unless a duplicate
    // turns up.
    runFor(0.3, 2);  // no second message for the one mount
    EXPECT_EQ(upper.log, std::vector<std::string>{"CVolumeNote_Mount Disk"});
    umount(disk.c_str());
    runFor(5, 2);
    EXPECT_EQ(upper.log.size(), 2u);
    // EXPECT_EQ does not stop the test, so the index needs its own guard.
    if (upper.log.size() == 2) {
        EXPECT_EQ(upper.log[1], "CVolumeNote_Unmount Disk");
    }
    plat::SetMountTableForTesting("", {});
    // Turns failed expectations into the exit status, the one result the parent reads.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(VolumeNoteMountTest, UpperHandlerHearsARealMountFromTheMainLoop) {
    testsupport::TempDir dir;
    const std::string media = dir.File("media");
    mkdir(media.c_str(), 0755);
    // The child mounts over this folder and does not create it, so it has to exist before the
    // fork.
    mkdir((media + "/Disk").c_str(), 0755);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("ORBILUME_VOLUME_NOTE_CHILD", media.c_str(), 1);
        execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=VolumeNoteUpperMountChild.Body", nullptr);
        // Reached only when execl fails. The status differs from 77, so the parent reports a
        // failure and not a skip.
        _exit(78);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no privilege to make a mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
