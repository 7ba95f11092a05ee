/*
 * Checks the text rules of file specs: taking out and replacing the last name, adding a number,
 * and stepping to the parent folder or to a child. Names are passed in plain form and stored
 * percent-encoded, so a name can hold a slash or consist of dots without changing the path's
 * structure.
 */
#include <gtest/gtest.h>

#include "Lib3/LSources/Fs/LFsOpS.h"
#include "Lib3/LSources/Fs/LFsSpec.h"

namespace {

LFsSpec Spec(const char* text) {
    return LFsSpec(LString(text));
}
const unsigned char* SpecU(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

TEST(LFsSpecTest, TextNameAndEquality) {
    LFsSpec a = Spec("file:///Root/home/My%20Notes.txt");
    LFsSpec b = a;
    EXPECT_TRUE(a.IsSame(b));
    EXPECT_TRUE(a == Spec("file:///Root/home/My%20Notes.txt"));
    // Specs compare with regard to case, while samename, which compares bare names, ignores it.
    EXPECT_FALSE(a == Spec("file:///Root/home/my%20notes.txt"));
    EXPECT_EQ(a.name(), "My Notes.txt");
    // A slash at the end is passed over when the last name is looked for.
    EXPECT_EQ(Spec("file:///Root/home/").name(), "home");
    EXPECT_TRUE(LFsSpec().IsEmpty());
    EXPECT_TRUE(LFsSpec::samename(SpecU("Notes.TXT"), SpecU("notes.txt")));
    EXPECT_EQ(a.GetText(), "file:///Root/home/My%20Notes.txt");
}

TEST(LFsSpecTest, SetNameAndSuffix) {
    struct Case {
        const char* spec;
        const char* name;
        const char* result;
    } names[] = {
        {"file:///Root/a/b.txt", "c d.txt", "file:///Root/a/c%20d.txt"},
        {"file:///Root/a/", "c", "file:///Root/a/c"},
        {"file:///Root/a/b", "..", "file:///Root/a/%2E%2E"},
        {"file:///Root/a/b", "x/y", "file:///Root/a/x%2Fy"},
    };
    // After a closing slash there is no last name to replace, so the new one is appended. ".." is
    // stored as %2E%2E, which keeps it a name instead of a step to the parent.
    for (const Case& c : names) {
        LFsSpec s = Spec(c.spec);
        s.SetName(c.name);
        EXPECT_EQ(s.GetText(), c.result) << c.spec << " " << c.name;
    }
    LFsSpec empty;
    empty.SetName("");
    EXPECT_TRUE(empty.IsEmpty());

    struct SuffixCase {
        const char* spec;
        int n;
        const char* result;
    } suffixes[] = {
        {"file:///Root/a/notes.txt", 2, "file:///Root/a/notes2.txt"},
        {"file:///Root/a/notes", 3, "file:///Root/a/notes3"},
        {"file:///Root/a/arch.tar.gz", 4, "file:///Root/a/arch.tar4.gz"},
        {"file:///Root/a/my%20file.v%201", 5, "file:///Root/a/my%20file.v%2015"},  // "v 1" is no extension
    };
    // The number goes before the last extension only, so arch.tar.gz becomes arch.tar4.gz, and at
    // the end if there is no extension.
    for (const SuffixCase& c : suffixes) {
        LFsSpec s = Spec(c.spec);
        s.Suffix(c.n);
        EXPECT_EQ(s.GetText(), c.result) << c.spec;
    }
}

TEST(LFsSpecTest, FolderAndChildSpecs) {
    LFsPathSpecS folder(SpecU("file:///Root/a/b.txt"));
    EXPECT_EQ(folder.Status(), 0u);
    EXPECT_EQ(folder.Spec().GetText(), "file:///Root/a");
    EXPECT_EQ(LFsPathSpecS(SpecU("file:///Root/a/")).Spec().GetText(), "file:///Root/a");
    // A volume has no parent folder: the status is 1 and the spec stays empty.
    EXPECT_EQ(LFsPathSpecS(SpecU("file:///Root")).Status(), 1u);
    EXPECT_TRUE(LFsPathSpecS(SpecU("file:///Root")).Spec().IsEmpty());

    EXPECT_EQ(LFsDescendS(Spec("file:///Root/a"), "b c").Spec().GetText(), "file:///Root/a/b%20c");
    // The closing slash is not doubled, and a lone "%" is encoded as %25.
    EXPECT_EQ(LFsDescendS(Spec("file:///Root/a/"), "%").Spec().GetText(), "file:///Root/a/%25");
    // An empty name gives the folder itself.
    EXPECT_EQ(LFsDescendS(Spec("file:///Root/a"), "").Spec().GetText(), "file:///Root/a");
}

}  // namespace
