/*
 * Checks the conversion between file URLs, path text and file specs. GetRelativePath compares two
 * specs, while GetFileSpec turns text into a spec and can create the parent folders on request.
 * The second test works in a temporary folder and reuses one spec for its results, so each check
 * of it belongs to the call just before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/File/CFileURLU.h"
#include "tests/support/basics/SpecTempDir.h"

namespace {

const unsigned char* FileU(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}
LFsSpec Spec(const char* s) {
    return LFsSpec(LString(s));
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(CFileURLUTest, RelativePaths) {
    // The base counts as a folder: one ".." leads from /Root/a/b to /Root/a, and c/d goes down
    // from there.
    EXPECT_EQ(CFileURLU::GetRelativePath(Spec("file:///Root/a/c/d"), Spec("file:///Root/a/b")), "../c/d");
    EXPECT_EQ(CFileURLU::GetRelativePath(Spec("file:///Other/x"), Spec("file:///Root/a")), "../../Other/x");
    // With a different host no relative path can lead there, so the result starts with the
    // authority.
    EXPECT_EQ(CFileURLU::GetRelativePath(Spec("file://host/Root/x"), Spec("file:///Root/a")),
              "//host/Root/x");
}

TEST(CFileURLUTest, SpecsFromUrlText) {
    testsupport::SpecTempDir dir;
    LFsSpec spec;
    std::string url = std::string("file://") + dir.File("a b/c.txt");
    ASSERT_TRUE(CFileURLU::GetFileSpec(FileU(url.c_str()), spec, false));
    EXPECT_EQ(spec, LFsDescendS(dir.Child("a b"), "c.txt").Spec());
    EXPECT_FALSE(IsFolder(dir.File("a b")));

    // Percent-encoded text, parent folders made.
    std::string encoded = CMacFileU::PathFromLFsSpec(dir.Spec()).CStr();
    encoded = "file://" + encoded + "/x%20y/z/leaf";
    ASSERT_TRUE(CFileURLU::GetFileSpec(FileU(encoded.c_str()), spec, true));
    EXPECT_TRUE(IsFolder(dir.File("x y/z")));
    // Creation stops at the parent: z exists afterwards, leaf does not.
    EXPECT_FALSE(IsFolder(dir.File("x y/z/leaf")));

    // The classic form names the volume after "Volumes"; a known volume name leads the path.
    ASSERT_TRUE(CFileURLU::GetFileSpec(FileU("file:///Volumes/Root/usr/lib"), spec, false));
    EXPECT_EQ(spec, Spec("file:///Root/usr/lib"));
    ASSERT_TRUE(CFileURLU::GetFileSpec(FileU("/Root/usr"), spec, false));
    EXPECT_EQ(spec, Spec("file:///Root/usr"));

    // Relative text starts at the current folder.
    char old[4096];
    // The current folder belongs to the whole process, so it is saved here and restored after the
    // relative lookup.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    EXPECT_TRUE(CFileURLU::GetFileSpec(FileU("in/here"), spec, false));
    EXPECT_EQ(spec, LFsDescendS(dir.Child("in"), "here").Spec());
    ASSERT_EQ(chdir(old), 0);

    EXPECT_FALSE(CFileURLU::GetFileSpec(FileU(""), spec, false));
    // The encoded dots stand for "..", and such text is refused.
    EXPECT_FALSE(CFileURLU::GetFileSpec(FileU("/Root/a/%2E%2E/b"), spec, false));
}

}  // namespace
