/*
 * Runs the file helpers against real files and checks contents, modes, owners, links and error
 * codes afterwards. Saves normally put a finished temporary in the file's place; where that would
 * break a hard link or lose the owner, the file is rewritten in place, and a kept copy lets a
 * later read finish a rewrite that stopped halfway. Some parts need root or a private mount and
 * are left out elsewhere. Several tests count folder entries at the end, so a temporary left
 * behind makes them fail.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Platform/Foundation/FileIO.h"
#include "tests/support/basics/SmallFileSystem.h"
#include "tests/support/basics/TempDir.h"

namespace {

// Permission bits with setuid, setgid and sticky. Follows symbolic links, and gives 0 when the
// file cannot be looked up, so a missing file looks like mode 0.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(FileIO, ReadsWholeFilesWithinTheLimit) {
    testsupport::TempDir dir;
    dir.Write("a", std::string(100000, 'x'));
    std::string out = "old";
    // The limit is inclusive: 100000 bytes pass with a limit of 100000 and are too large for
    // 99999. A refused read clears the output rather than leaving old or partial text.
    EXPECT_EQ(plat::ReadFileResult::kOk, plat::ReadWholeFile(dir.File("a"), 100000, out));
    EXPECT_EQ(100000u, out.size());
    EXPECT_EQ(plat::ReadFileResult::kTooLarge, plat::ReadWholeFile(dir.File("a"), 99999, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(plat::ReadFileResult::kNotFound, plat::ReadWholeFile(dir.File("none"), 10, out));
    EXPECT_EQ(plat::ReadFileResult::kError, plat::ReadWholeFile(dir.Path(), 10, out));
    dir.Write("empty", "");
    // An empty file fits even a limit of 0.
    EXPECT_EQ(plat::ReadFileResult::kOk, plat::ReadWholeFile(dir.File("empty"), 0, out));
    // A FIFO without a writer is refused at once instead of blocking the reader.
    ASSERT_EQ(0, ::mkfifo(dir.File("fifo").c_str(), 0600));
    EXPECT_EQ(plat::ReadFileResult::kError, plat::ReadWholeFile(dir.File("fifo"), 10, out));
}

// A read fills a buffer of the file's size: the end is found without growing it by a block of zeros
// the caller then keeps as slack.
TEST(FileIO, AWholeFileReadHoldsNoMoreThanTheFile) {
    testsupport::TempDir dir;
    for (const size_t size : {size_t{1}, size_t{4000}, size_t{65536}, size_t{300000}}) {
        SCOPED_TRACE(size);
        dir.Write("f", std::string(size, 'y'));
        std::string out;
        ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadWholeFile(dir.File("f"), size_t{1} << 20, out));
        EXPECT_EQ(std::string(size, 'y'), out);
        // The limit of 1 MiB is far above the sizes read, so a buffer sized by the limit would
        // fail here, as would doubling on the larger files.
        EXPECT_LT(out.capacity(), size + 4096);
    }
}

TEST(FileIO, NewFilesTakeTheUmaskAndReplacedOnesKeepTheirModeAndOwner) {
    testsupport::TempDir dir;
    struct Case {
        mode_t umask, requested, made;
    };
    // The mode made is the requested one without the umask's bits: 0666 with 022 gives 0644, while
    // 0600 has none of those bits and stays 0600.
    const Case cases[] = {
        {022, 0666, 0644}, {077, 0666, 0600}, {002, 0666, 0664}, {0, 0666, 0666}, {022, 0600, 0600}};
    for (const Case& c : cases) {
        const std::string path =
            dir.File("new-" + std::to_string(c.umask) + "-" + std::to_string(c.requested));
        // The umask belongs to the whole process, so it is put back right after the write, before
        // an assertion can leave the test.
        const mode_t before = ::umask(c.umask);
        const bool written = plat::WriteFileAtomically(path, "one", 3, {.mode = c.requested});
        ::umask(before);
        ASSERT_TRUE(written);
        EXPECT_EQ(c.made, ModeOf(path)) << std::oct << c.umask << " " << c.requested;
    }
    // A replaced file keeps its mode and owner, whatever the new-file mode: plain, read-only and
    // hard-linked.
    dir.Write("plain", "old");
    dir.Write("readonly", "old");
    dir.Write("linked", "old");
    ASSERT_EQ(0, ::link(dir.File("linked").c_str(), dir.File("linked2").c_str()));
    // Giving a file to another owner needs root; other users check contents and mode alone.
    const bool root = ::geteuid() == 0;
    for (const auto& [name, mode] : {std::pair{"plain", 0640}, {"readonly", 0444}, {"linked", 0604}}) {
        const std::string path = dir.File(name);
        ASSERT_EQ(0, ::chmod(path.c_str(), mode_t(mode)));
        if (root) {
            ASSERT_EQ(0, ::chown(path.c_str(), 4321, 4322));
        }
        // None of the three files has mode 0600, so a replacement that took the requested mode
        // would be noticed.
        ASSERT_TRUE(plat::WriteFileAtomically(path, "new!", 4, {.mode = 0600})) << name;
        EXPECT_EQ("new!", dir.Read(name));
        EXPECT_EQ(mode_t(mode), ModeOf(path)) << name;
        struct stat st;
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        if (root) {
            EXPECT_EQ(std::pair(uid_t(4321), gid_t(4322)), std::pair(st.st_uid, st.st_gid)) << name;
        }
    }
    // The second name sees the new text only if the linked file itself was rewritten; a rename
    // would have left the old text here.
    EXPECT_EQ("new!", dir.Read("linked2"));
    if (!root) return;
    // A user who may write another's file but cannot give a new one its owner rewrites it in place.
    ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(dir.File("shared").c_str(), 0777));
    // The mode given to mkdir is cut by the umask, so the folder is opened to everyone in a second
    // step.
    ASSERT_EQ(0, ::chmod(dir.File("shared").c_str(), 0777));
    const std::string shared = dir.File("shared/show.obm");
    dir.Write("shared/show.obm", "theirs");
    ASSERT_EQ(0, ::chmod(shared.c_str(), 0666));
    ASSERT_EQ(0, ::chown(shared.c_str(), 4321, 4322));
    // Dropping root cannot be undone, so it happens in a child. The child leaves through _exit,
    // which skips the cleanup and test reporting that belong to the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go first and the user last: once the user id is given up, the process may no
        // longer change its groups.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && plat::WriteFileAtomically(shared, "mine", 4) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("mine", dir.Read("shared/show.obm"));
    struct stat st;
    ASSERT_EQ(0, ::stat(shared.c_str(), &st));
    // A file newly made by the child would belong to user 65534, so the unchanged owner shows that
    // the existing one was rewritten.
    EXPECT_EQ(std::pair(uid_t(4321), gid_t(4322)), std::pair(st.st_uid, st.st_gid));
    EXPECT_EQ(0666u, st.st_mode & 07777);
}

TEST(FileIO, WritesAtAnOffsetWithoutMovingTheFilePosition) {
    testsupport::TempDir dir;
    dir.Write("f", "0123456789");
    const int fd = ::open(dir.File("f").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    size_t written = 99;
    // Three bytes at offset 4 replace 456, and the descriptor's own position stays at 0.
    EXPECT_TRUE(plat::WriteAllAt(fd, "abc", 3, 4, &written));
    EXPECT_EQ(3u, written);
    EXPECT_EQ(0, ::lseek(fd, 0, SEEK_CUR));
    EXPECT_TRUE(plat::WriteAllAt(fd, "XY", 2, 12));  // past the end: the gap reads as zeros
    ::close(fd);
    // The file had 10 bytes and the write began at 12, which leaves two zeros in between and 14
    // bytes in all. The length is given because the text contains zeros.
    EXPECT_EQ(std::string("0123abc789\0\0XY", 14), dir.Read("f"));
    // A read-only descriptor takes nothing.
    const int ro = ::open(dir.File("f").c_str(), O_RDONLY | O_CLOEXEC);
    // Set to a value the call cannot report, so the check below proves that a failed write also
    // fills in the count.
    written = 99;
    EXPECT_FALSE(plat::WriteAllAt(ro, "z", 1, 0, &written));
    EXPECT_EQ(0u, written);
    ::close(ro);
}

TEST(FileIO, FailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
    testsupport::TempDir dir;
    const std::string path = dir.File("doc");
    ASSERT_TRUE(plat::WriteFileAtomically(path, "keep", 4));
    // A folder in the way of the rename makes the write fail after the temporary was written.
    const std::string blocked = dir.File("sub");
    ASSERT_EQ(0, ::mkdir(blocked.c_str(), 0700));
    ASSERT_TRUE(plat::WriteFileAtomically(blocked + "/x", "y", 1));
    // The target is a folder with a file in it, which a rename cannot replace.
    EXPECT_FALSE(plat::WriteFileAtomically(blocked, "new", 3));
    EXPECT_EQ("keep", dir.Read("doc"));
    EXPECT_FALSE(plat::WriteFileAtomically(dir.File("missing/doc"), "z", 1));
    // Missing parents are an error unless makeFolders asks for them; folders made that way are
    // open to their owner alone.
    ASSERT_TRUE(plat::WriteFileAtomically(dir.File("made/deep/doc"), "z", 1, {.makeFolders = true}));
    EXPECT_EQ(0700u, ModeOf(dir.File("made")));
    // Only the files written remain: no temporary left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        entries += e.path().filename() != "";
    EXPECT_EQ(3, entries);  // doc, sub, made
}

TEST(FileIO, SavesThroughSymbolicLinksToTheirTarget) {
    testsupport::TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.File("shows").c_str(), 0700));
    dir.Write("shows/real.obm", "old");
    // A relative link, a link to that link, and one whose target does not exist yet.
    ASSERT_EQ(0, ::symlink("shows/real.obm", dir.File("link.obm").c_str()));
    // This link holds an absolute path, while the first one is relative and has to be resolved
    // from the folder the link lies in, not from the working directory.
    ASSERT_EQ(0, ::symlink(dir.File("link.obm").c_str(), dir.File("link2.obm").c_str()));
    ASSERT_EQ(0, ::symlink("shows/new.obm", dir.File("dangling.obm").c_str()));
    EXPECT_EQ(dir.File("shows/real.obm"), plat::SaveTarget(dir.File("link2.obm")));
    int error = -1;
    ASSERT_TRUE(plat::WriteFileAtomically(dir.File("link2.obm"), "new", 3, {}, &error));
    EXPECT_EQ(0, error);
    EXPECT_EQ("new", dir.Read("shows/real.obm"));
    ASSERT_TRUE(plat::WriteFileAtomically(dir.File("dangling.obm"), "made", 4));
    EXPECT_EQ("made", dir.Read("shows/new.obm"));
    for (const char* link : {"link.obm", "link2.obm", "dangling.obm"}) {
        struct stat st;
        // lstat looks at the link itself. A save that renamed over the link would leave a regular
        // file here.
        ASSERT_EQ(0, ::lstat(dir.File(link).c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    // A loop of links is refused and names the reason.
    ASSERT_EQ(0, ::symlink("loop-b", dir.File("loop-a").c_str()));
    ASSERT_EQ(0, ::symlink("loop-a", dir.File("loop-b").c_str()));
    EXPECT_FALSE(plat::WriteFileAtomically(dir.File("loop-a"), "x", 1, {}, &error));
    EXPECT_EQ(ELOOP, error);
}

TEST(FileIO, HardLinkedFilesAreRewrittenInPlace) {
    testsupport::TempDir dir;
    dir.Write("a.obm", "first contents");
    ASSERT_EQ(0, ::link(dir.File("a.obm").c_str(), dir.File("b.obm").c_str()));
    // The new text is shorter, 6 bytes against 14, so rewriting in place also has to cut off the
    // old tail.
    ASSERT_TRUE(plat::WriteFileAtomically(dir.File("a.obm"), "second", 6));
    EXPECT_EQ("second", dir.Read("a.obm"));
    EXPECT_EQ("second", dir.Read("b.obm"));
    struct stat a, b;
    ASSERT_EQ(0, ::stat(dir.File("a.obm").c_str(), &a));
    ASSERT_EQ(0, ::stat(dir.File("b.obm").c_str(), &b));
    // The same inode with two links shows that the names were not separated.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(2u, a.st_nlink);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        entries += e.path().filename() != "";
    EXPECT_EQ(2, entries);
}

TEST(FileIO, LongNamesSaveAndOnlyOurStaleTemporariesAreRemoved) {
    testsupport::TempDir dir;
    // A name of 255 bytes is the most that common Linux file systems take, so a temporary named
    // after the full name plus a suffix could not be created.
    const std::string longName = std::string(251, 'n') + ".obm";  // 255 bytes
    ASSERT_TRUE(plat::WriteFileAtomically(dir.File(longName), "long", 4));
    EXPECT_EQ("long", dir.Read(longName));

    const std::string show = dir.File("show.obm");
    const std::string prefix = plat::TemporaryPrefix(show);
    EXPECT_EQ(dir.File(".show.obm.orbsave-"), prefix);
    // Left by interrupted saves: ours; beside them names that only look alike.
    const std::string base = prefix.substr(prefix.rfind('/') + 1);
    dir.Write(base + "Ab3xYz", "partial");
    dir.Write(base + "000000", "partial");
    // A stale temporary is the prefix plus exactly six characters. These names lack the prefix,
    // belong to another file, or have seven or five characters after it.
    const char* kept[] = {"show.obm.Ab3xYz", "show.obm.backup", ".show.obm.orbsave-1234567",
                          ".show.obm.orbsave-12345", ".other.obm.orbsave-Ab3xYz"};
    for (const char* name : kept) dir.Write(name, "keep");
    // The folder's name fits the pattern, six characters included, but only files are removed.
    ASSERT_EQ(0, ::mkdir(dir.File(base + "dirdir").c_str(), 0700));
    EXPECT_EQ(2, plat::RemoveStaleTemporaries(show));
    for (const char* name : kept) EXPECT_EQ("keep", dir.Read(name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.File(base + "dirdir")));
    // A long name's temporaries carry a short prefix of it.
    const std::string longPrefix = plat::TemporaryPrefix(dir.File(longName));
    // Taking off the folder's length leaves the slash and the shortened name.
    EXPECT_LT(longPrefix.size() - dir.Path().size(), 80u);
    dir.Write(longPrefix.substr(longPrefix.rfind('/') + 1) + "q1w2e3", "partial");
    EXPECT_EQ(1, plat::RemoveStaleTemporaries(dir.File(longName)));
}

TEST(FileIO, FullAndReadOnlyFileSystemsFailWithTheReasonAndKeepTheFile) {
    testsupport::SmallFileSystem fs(64 * 1024);
    if (!fs.Ready()) GTEST_SKIP() << "no private mount namespace here";
    const std::string path = fs.File("show.obm");
    ASSERT_TRUE(plat::WriteFileAtomically(path, "previous", 8));
    // With the space used up, the new contents cannot be written, and the old file must survive
    // because nothing has touched it yet.
    ASSERT_TRUE(fs.Fill());
    const std::string big(32 * 1024, 'x');
    int error = 0;
    EXPECT_FALSE(plat::WriteFileAtomically(path, big.data(), big.size(), {}, &error));
    EXPECT_EQ(ENOSPC, error);
    std::string now;
    ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadWholeFile(path, 1024, now));
    EXPECT_EQ("previous", now);
    // The filler goes before the remount, as it could not be removed afterwards and would upset
    // the entry count. Free space also makes sure that the next failure comes from the read-only
    // state.
    ASSERT_EQ(0, ::unlink(fs.File("filler").c_str()));
    ASSERT_TRUE(fs.MakeReadOnly());
    EXPECT_FALSE(plat::WriteFileAtomically(path, "new", 3, {}, &error));
    EXPECT_EQ(EROFS, error);
    ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadWholeFile(path, 1024, now));
    EXPECT_EQ("previous", now);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(fs.Path())) entries += e.path().filename() != "";
    EXPECT_EQ(1, entries);
}

namespace {

// Truncates and writes the existing file, so its inode and links stay; the temporary stream closes
// at the end of the statement, and the bytes are then visible to other readers.
void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(FileIO, AReadFinishesARewriteThatWasCutOffAndNeverDropsTheCopyFirst) {
    testsupport::SmallFileSystem fs(64 * 1024);
    if (!fs.Ready()) GTEST_SKIP() << "no private mount namespace here";
    testsupport::TempDir dir;
    ASSERT_EQ(0, ::mkdir(fs.File("ro").c_str(), 0700));
    const std::string before = "old text with a longer tail";
    struct Case {
        const char* name;
        std::string folder;
        const char* onDisk;  // the file (with a second link) when the read comes
        bool replaced;       // the file was replaced by a whole new one since the copy was kept
        const char* read;    // what the read gives
        plat::SaveRecovery recovery;
        const char* afterwards;  // the file after the read
        bool copyStays;
    };
    // The new text is read whether the file was emptied, half written or not yet touched, and is
    // written back where possible. With "done" the file already matches, so only the copy goes.
    // With "stale" a later save has replaced the file, so the copy must not override it.
    const Case cases[] = {
        {"emptied", dir.Path(), "", false, "new text", plat::SaveRecovery::kWrittenBack, "new text", false},
        {"torn", dir.Path(), "new t", false, "new text", plat::SaveRecovery::kWrittenBack, "new text", false},
        {"before", dir.Path(), before.c_str(), false, "new text", plat::SaveRecovery::kWrittenBack,
         "new text", false},
        {"done", dir.Path(), "new text", false, "new text", plat::SaveRecovery::kNone, "new text", false},
        {"stale", dir.Path(), "a later save", true, "a later save", plat::SaveRecovery::kNone, "a later save",
         true},
        // Cannot be written back: the copy is read and stays until a save succeeds.
        {"readonly", fs.File("ro"), "new t", false, "new text", plat::SaveRecovery::kFromCopy, "new t", true},
    };
    std::vector<std::string> keptFiles;
    for (const Case& c : cases) {
        const std::string path = c.folder + "/" + c.name;
        Put(path, before);
        // The copy's path is asked for while the file still holds the old text, as it would be at
        // the start of a save; after that the file is overwritten to imitate the interruption.
        keptFiles.push_back(plat::KeptCopyPath(path, "new text", 8));
        ASSERT_FALSE(keptFiles.back().empty()) << c.name;
        Put(keptFiles.back(), "new text");
        Put(path, c.onDisk);
        if (c.replaced) {
            Put(path + ".new", c.onDisk);
            // The rename brings in a different inode, unlike Put, which is what sets a later whole
            // save apart from a cut-off rewrite.
            ASSERT_EQ(0, ::rename((path + ".new").c_str(), path.c_str()));
        }
        // Linked after the replacement, so that both names refer to the file the read will find.
        ASSERT_EQ(0, ::link(path.c_str(), (path + ".other").c_str())) << c.name;
        // A temporary of a save that never reached the file stays for the caller.
        Put(plat::TemporaryPrefix(path) + "Ab3xYz", "partial");
    }
    // All setup comes before this point because the read-only case needs its files in place. The
    // other cases lie in the temporary folder, which stays writable.
    ASSERT_TRUE(fs.MakeReadOnly());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = c.folder + "/" + c.name;
        // This answer differs from whether the read recovers something: "done" counts as cut off
        // though nothing is written back, and "before" does not though its read brings in the new
        // text.
        EXPECT_EQ(!c.replaced && c.onDisk != before, plat::SaveWasCutOff(path)) << c.name;
        std::string out;
        plat::SaveRecovery recovery = plat::SaveRecovery::kNone;
        ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadSavedFile(path, 1024, out, &recovery)) << c.name;
        EXPECT_EQ(c.read, out) << c.name;
        EXPECT_EQ(c.recovery, recovery) << c.name;
        std::string now, other;
        ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadWholeFile(path, 1024, now));
        ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadWholeFile(path + ".other", 1024, other));
        EXPECT_EQ(c.afterwards, now) << c.name;
        // Both names must show the same bytes, so writing back has to go into the existing file
        // and not replace it.
        EXPECT_EQ(now, other) << c.name;
        // The copy goes once the file holds its text; in the read-only case it is still the sole
        // complete version.
        EXPECT_EQ(c.copyStays, std::filesystem::exists(keptFiles[i])) << c.name;
        EXPECT_TRUE(std::filesystem::exists(plat::TemporaryPrefix(path) + "Ab3xYz")) << c.name;
    }
}
