/*
 * Converts between file specs, POSIX paths, file references and URLs, and checks that each way
 * round gives the same item. A spec is URL-like text whose first component names a volume: "Root"
 * for the startup volume, the mount folder's name for another. A spec that cannot be turned into a
 * path gives an empty one, which is how the tests see a refusal. The mount table and the current
 * folder belong to the whole process, so the tests that change them put them back at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Lib3/LSources/Fs/CMacFSRef.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Platform/Foundation/FileRef.h"
#include "Platform/Foundation/Volumes.h"
#include "tests/support/basics/SpecTempDir.h"

namespace {

// The length is passed along so that a NUL inside the path would show up in a comparison instead
// of ending the text early.
std::string PathOf(const LFsSpec& spec) {
    LString p = CMacFileU::PathFromLFsSpec(spec);
    return std::string(p.CStr(), p.Length());
}

LFsSpec Spec(const std::string& text) {
    return LFsSpec(LString(text.c_str()));
}

TEST(CMacFileUTest, StartupVolumeIsNamed) {
    EXPECT_EQ(CMacFileU::GetStartupVolumeName(), plat::kStartupVolumeName);
    EXPECT_EQ(CMacFileU::LFsSpecFromPath("/").GetText(), "file:///Root");
    // The doubled slash and "." drop out and "x/.." cancels itself, which leaves /usr/lib/y.
    EXPECT_EQ(CMacFileU::LFsSpecFromPath("/usr//lib/./x/../y").GetText(), "file:///Root/usr/lib/y");
    EXPECT_EQ(PathOf(Spec("file:///Root")), "/");
    EXPECT_EQ(PathOf(Spec("file:///Root/usr/lib")), "/usr/lib");
    EXPECT_TRUE(CMacFileU::IsMountedVolume(reinterpret_cast<const unsigned char*>("Root")));
    EXPECT_EQ(PathOf(Spec("file:///NoSuchVolume/x")), "");
}

TEST(CMacFileUTest, AwkwardNamesRoundTrip) {
    testsupport::SpecTempDir dir;
    // These cover the separator swap, a literal percent sign, two-byte UTF-8 characters, a leading
    // dot, and "...", which is an ordinary name unlike "." and "..".
    const char* names[] = {"a:b", "100% done", "caf\xC3\xA9 menu", "x:y%z \xC3\xA9", ".hidden", "..."};
    for (const char* name : names) {
        std::string path = dir.File(name);
        LFsSpec spec = CMacFileU::LFsSpecFromPath(LString(path.c_str()));
        EXPECT_EQ(PathOf(spec), path) << name;
        std::string specName = name;  // a POSIX ":" is a "/" in the spec's name
        for (char& c : specName) {
            if (c == ':') c = '/';
        }
        // Child takes the name in its spec form, so "x:y%z" has to be passed as "x/y%z" to reach
        // the spec made from the path.
        EXPECT_EQ(spec, dir.Child(specName.c_str())) << name;
        EXPECT_EQ(spec.name(), specName.c_str());
    }
    // A POSIX ":" is a "/" in the spec's name, stored as %2F.
    LFsSpec colon = CMacFileU::LFsSpecFromPath(LString(dir.File("a:b").c_str()));
    EXPECT_EQ(colon.name(), "a/b");
    EXPECT_NE(std::string(colon.CStr()).find("/a%2Fb"), std::string::npos);
}

TEST(CMacFileUTest, ReferencesAndURLsGoThroughThePosixPath) {
    testsupport::SpecTempDir dir;
    dir.Write("a:b \xC3\xA9.txt", "x");
    // Nothing exists at the target, so a reference made by following the link would come out
    // invalid.
    ASSERT_EQ(symlink("missing-target", dir.File("dangling").c_str()), 0);
    const LFsSpec file = dir.Child("a/b \xC3\xA9.txt");

    CMacFSRef ref(file);
    ASSERT_TRUE(ref.IsValid());
    EXPECT_EQ(CMacFileU::LFsSpecFromFSRef(ref.Ref()), file);
    EXPECT_TRUE(CMacFSRef(dir.Child("dangling")).IsValid());  // the link itself, not its target
    CMacFSRef missing(dir.Child("none"));
    EXPECT_FALSE(missing.IsValid());
    // A failed lookup is marked by node 0, and converting such a reference back gives an empty
    // spec rather than some other item.
    EXPECT_EQ(missing.Ref().node, 0u);
    EXPECT_TRUE(CMacFileU::LFsSpecFromFSRef(missing.Ref()).IsEmpty());

    // The parent form: the folder's reference and the leaf (POSIX name) as UTF-16.
    CMacFSRef parent = CMacFSRef::ParentAndLeaf(dir.Child("new:\xC3\xA9"));
    // The leaf was never created: only the folder has to exist, as the missing folder "none" below
    // shows.
    ASSERT_TRUE(parent.IsValid());
    EXPECT_EQ(CMacFileU::LFsSpecFromFSRef(parent.Ref()), dir.Spec());
    EXPECT_EQ(parent.Leaf(), u"new:\u00E9");
    EXPECT_FALSE(CMacFSRef::ParentAndLeaf(LFsDescendS(dir.Child("none"), "x").Spec()).IsValid());

    plat::URL url = CMacFileU::NSURLFromLFsSpec(file);
    // The URL follows the POSIX path: it has no volume name, ":" stays as it is, the space becomes
    // %20 and the two bytes of the accented letter become %C3%A9.
    EXPECT_EQ(url.String(), "file://" + dir.Path() + "/a:b%20%C3%A9.txt");
    EXPECT_EQ(CMacFileU::LFsSpecFromNSURL(url), file);
    EXPECT_EQ(CMacFileU::CFURLFromLFsSpec(file).String(), url.String());
    // A slash at the end of the spec is carried over into the URL.
    LFsSpec folder(LString((std::string(dir.Spec().CStr()) + "/").c_str()));
    EXPECT_EQ(CMacFileU::NSURLFromLFsSpec(folder).String(), "file://" + dir.Path() + "/");
    EXPECT_TRUE(CMacFileU::NSURLFromLFsSpec(Spec("file:///NoSuchVolume/x")).IsEmpty());
    EXPECT_TRUE(CMacFileU::LFsSpecFromNSURL(plat::URL("http://127.0.0.1/x")).IsEmpty());
}

// Encoded dot segments decode to "." and ".." and must not climb out of the spec's folder.
TEST(CMacFileUTest, RefusesDotSegmentsAndNulBytes) {
    testsupport::SpecTempDir dir;
    std::string base = dir.Spec().CStr();
    // The dots are tried in both hex cases. A decoded %00 would end the path at "/a" in a C call
    // and so name a different item.
    const char* tails[] = {"/%2E%2E/etc", "/%2e%2e", "/a/%2E/b", "/a%00b"};
    for (const char* tail : tails) EXPECT_EQ(PathOf(Spec(base + tail)), "") << tail;
    // Only whole "." and ".." components are refused; names that merely begin with dots still
    // resolve.
    EXPECT_EQ(PathOf(Spec(base + "/...")), dir.File("..."));
    EXPECT_EQ(PathOf(Spec(base + "/%2E%2Ex")), dir.File("..x"));
}

TEST(CMacFileUTest, OtherVolumesAreMountPoints) {
    testsupport::TempDir dir;
    mkdir(dir.File("media").c_str(), 0755);
    mkdir(dir.File("media/Stick").c_str(), 0755);
    dir.Write("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + dir.File("media/Stick") + " vfat rw 0 0\n");
    // The table holds for the whole process until the reset below; without that, later tests would
    // still see Stick as a volume.
    plat::SetMountTableForTesting(dir.File("mounts"), {dir.File("media")});

    LFsSpec spec = CMacFileU::LFsSpecFromPath(LString(dir.File("media/Stick/Show 1.obm").c_str()));
    EXPECT_EQ(spec.GetText(), "file:///Stick/Show%201.obm");
    EXPECT_EQ(PathOf(spec), dir.File("media/Stick/Show 1.obm"));
    EXPECT_TRUE(CMacFileU::IsMountedVolume(reinterpret_cast<const unsigned char*>("Stick")));
    EXPECT_EQ(PathOf(Spec("file:///Stick")), dir.File("media/Stick"));

    plat::SetMountTableForTesting("", {});
    EXPECT_FALSE(CMacFileU::IsMountedVolume(reinterpret_cast<const unsigned char*>("Stick")));
    // The volume is looked up at each conversion, not stored in the spec: the same spec gave a
    // path while Stick was mounted.
    EXPECT_EQ(PathOf(spec), "");
}

TEST(CMacFileUTest, CurrentFolderAndRelativePaths) {
    testsupport::SpecTempDir dir;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    EXPECT_EQ(CMacFileU::GetCurrentFolder(), dir.Spec());
    EXPECT_EQ(CMacFileU::LFsSpecFromPath("sub/file"), LFsDescendS(dir.Child("sub"), "file").Spec());
    // The checks above use EXPECT, which carries on after a failure, so a failed comparison does
    // not leave later tests in this folder.
    ASSERT_EQ(chdir(old), 0);
}

}  // namespace
