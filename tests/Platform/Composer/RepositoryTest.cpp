/*
 * Checks how a repository lists the compositions of its folders, finds them by identifier and
 * settles clashes between folders. Most tests read fixture folders; one builds a user folder of
 * its own, and the last changes an environment variable and puts it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Composer/Composition.h"
#include "Platform/Composer/Repository.h"
#include "tests/support/basics/TempDir.h"

namespace {

std::string FixturePath(const std::string& name) {
    return std::string(COMPOSER_FIXTURES) + "/" + name;
}

// Keeps the repository's order, so comparing two lists also compares the order.
std::vector<std::string> Identifiers(const plat::Repository& r) {
    std::vector<std::string> ids;
    for (const plat::Ref<plat::Composition>& c : r.AllCompositions()) ids.push_back(c->Identifier());
    return ids;
}

TEST(RepositoryTest, ListsAndFindsCompositionsOfAFolder) {
    plat::Repository xml({FixturePath("xml")});
    plat::Repository bin({FixturePath("binary")});
    // broken.qtz and readme.txt are passed over.
    EXPECT_EQ(Identifiers(xml), (std::vector<std::string>{"/animation", "/filter"}));
    EXPECT_EQ(Identifiers(bin), Identifiers(xml));
    plat::Composition* f = xml.FindComposition("/filter");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Name(), "Invert");
    EXPECT_EQ(f->Path(), FixturePath("xml/filter.qtz"));
    plat::Composition* g = bin.FindComposition("/filter");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Identifier(), f->Identifier());
    EXPECT_EQ(g->Attributes(), f->Attributes());
    // The leading slash is part of the identifier, so the bare name finds nothing.
    EXPECT_EQ(xml.FindComposition("filter"), nullptr);
    EXPECT_EQ(xml.FindComposition("/broken"), nullptr);
}

TEST(RepositoryTest, EmptyAndMissingFoldersAreNoError) {
    testsupport::TempDir empty;
    // An empty folder, a path that does not exist and a path to a file instead of a folder each
    // add nothing.
    plat::Repository r({empty.Path(), empty.File("missing"), FixturePath("xml/filter.qtz")});
    EXPECT_TRUE(r.AllCompositions().empty());
    EXPECT_EQ(r.FindComposition("/filter"), nullptr);
    plat::Repository none({});
    EXPECT_TRUE(none.AllCompositions().empty());
}

TEST(RepositoryTest, EarlierFoldersWinAndCompositionsOutliveTheRepository) {
    testsupport::TempDir user;
    // A user composition named like a system one, and one of its own.
    const std::string filter = FixturePath("xml/filter.qtz");
    // Each copy gets a new name inside the file, so Name() tells which file a composition was read
    // from, while the identifier follows the file name.
    const std::string cmd = "sed 's/Invert/Mine/' " + filter + " > " + user.File("filter.qtz") +
                            " && sed 's/Invert/Extra/' " + filter + " > " + user.File("extra.qtz");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    plat::Ref<plat::Composition> kept;
    {
        plat::Repository r({FixturePath("xml"), user.Path()});
        // The user's filter.qtz is hidden by the one in the first folder, whose entries are listed
        // before extra.
        EXPECT_EQ(Identifiers(r), (std::vector<std::string>{"/animation", "/filter", "/extra"}));
        EXPECT_EQ(r.FindComposition("/filter")->Name(), "Invert");
        // Takes a reference of its own, which keeps the composition alive when the repository goes
        // at the end of the block.
        kept = plat::RetainRef(r.FindComposition("/extra"));
        ASSERT_NE(kept, nullptr);
    }
    EXPECT_EQ(kept->Name(), "Extra");
}

TEST(RepositoryTest, DefaultFoldersFollowTheEnvironment) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards saved
    // only tells whether the variable was set.
    std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    std::vector<std::string> folders = plat::Repository::DefaultFolders();
    ASSERT_EQ(folders.size(), 2u);
    // The expected ending is 25 characters long; what precedes it depends on the installation and
    // is not checked.
    EXPECT_EQ(folders[0].substr(folders[0].size() - 25), "/SharedSupport/repository");
    EXPECT_EQ(folders[1], "/data/home/orbilume/compositions");
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
