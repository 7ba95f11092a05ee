/*
 * Checks how string lists and PNG data are looked up by name or id, and how damaged resource files
 * and bad compiler sources are turned down. The fixture opens two resource files, puts a provider
 * for each into a chain and makes that chain global, so a lookup that names no provider searches
 * both. The plain tests work without the fixture: they parse bytes built in memory, or open a file
 * themselves and hand its provider straight to the list, or run the resource compiler through a
 * shell.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Lib3/LSources/CoreData/LRsrcData.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/PNGDecoder.h"
#include "Platform/Resources/ResourceFile.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace {

// The chain of the application: the system file (0) first added, the application's file last, so
// the application's resources are found first.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::OpenSystemResFile(ORBILUME_TEST_SYSTEM_RESOURCES));
        appRef = plat::OpenResFile(ORBILUME_TEST_APP_RESOURCES);
        ASSERT_GT(appRef, 0);
        system = std::make_unique<ResourceFileProvider>(plat::kSystemResFile);
        app = std::make_unique<ResourceFileProvider>(appRef);
        chain.Add(system.get());
        chain.Add(app.get());
        // The null stays in the chain while the tests run, so every lookup made through the global
        // chain also shows that such an entry does no harm.
        chain.Add(nullptr);
        ResourceProviderChain::SetGlobal(&chain);
    }
    void TearDown() override {
        // The global pointer refers to a member of this fixture, so it must be cleared before the
        // fixture is destroyed. Clearing it first also means that no global lookup can reach a
        // file that has just been closed.
        ResourceProviderChain::SetGlobal(nullptr);
        plat::CloseResFile(appRef);
        plat::CloseResFile(plat::kSystemResFile);
    }

    // TearDown runs even when an assertion stops SetUp early, and then passes this starting value
    // to CloseResFile.
    plat::ResFileRef appRef = plat::kNoResFile;
    std::unique_ptr<ResourceFileProvider> system;
    std::unique_ptr<ResourceFileProvider> app;
    // Holds the raw pointers taken from the two providers. Members are destroyed in reverse order,
    // so being declared last makes the chain go before the providers it points to.
    ResourceProviderChain chain;
};

TEST_F(ResourceTest, CompiledStringListsReadBack) {
    LStrListRsrc list("LIST");
    ASSERT_TRUE(list.IsLoaded());
    const char* expected[] = {"zero",       "one with \\ backslash",
                              "two\nlines", "",
                              "four\ttab",  "%% five starts with two percent signs",
                              "six ünïcode"};
    ASSERT_EQ(list.Count(), 7u);
    // Visits each of the seven indexes once but out of order, so a string must be found without
    // having read the ones before it. Index 3 is an empty string in the middle, which must not end
    // the list.
    for (uint32_t i : {5u, 2u, 3u, 6u, 0u, 1u, 4u}) EXPECT_STREQ(list.GetString(i).CStr(), expected[i]) << i;
    // With seven strings the last index is 6, so 7 is the first one out of range and reads as an
    // empty string.
    EXPECT_STREQ(list.GetString(7).CStr(), "");

    LStrListRsrc byId(200);  // the id the source file gave it
    EXPECT_EQ(byId.Count(), 7u);

    LStrListRsrcH empty(SRsrcRequest("EMPTY"));
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_STREQ(empty.GetString(0).CStr(), "");

    // A named request looks only by name, even with an id set.
    SRsrcRequest named("NOSUCH");
    // 200 is the id that found a list of seven strings above, so a count of 0 here shows that the
    // failed name search did not fall back to the id.
    named.id = 200;
    LStrListRsrcH missing(named);
    EXPECT_EQ(missing.Count(), 0u);
    EXPECT_STREQ(missing.GetString(0).CStr(), "");
    EXPECT_EQ(LStrListRsrcH().Count(), 0u);
}

TEST_F(ResourceTest, ChainSearchesTheApplicationFileFirst) {
    // Both files hold SHARED: this one reads "app", while asking the system provider directly,
    // further down, reads "system".
    EXPECT_STREQ(LStrListRsrcH(SRsrcRequest("SHARED")).GetString(0).CStr(), "app");
    EXPECT_STREQ(LStrListRsrcH(SRsrcRequest("SYSONLY")).GetString(0).CStr(), "only in the system file");
    EXPECT_EQ(chain.Language(), ResourceProvider::kLanguageUS);
    // The provider restores the current file after each lookup.
    plat::UseResFile(plat::kSystemResFile);
    LStrListRsrc list("LIST");
    EXPECT_EQ(plat::CurResFile(), plat::kSystemResFile);
    // Asking one provider directly.
    EXPECT_STREQ(LStrListRsrcH(SRsrcRequest("SHARED"), system.get()).GetString(0).CStr(), "system");
}

TEST_F(ResourceTest, PngResourceDecodesToItsSize) {
    LRsrcData png(LRsrcData::kTypePng, "SWATCH");
    ASSERT_TRUE(png.IsLoaded());
    plat::Ref<plat::BitmapImage> image = plat::PNGDecoder::Decode(png.Bytes(), png.Size());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 5);
    EXPECT_EQ(image->Height(), 3);
    // Red is in bits 16 to 23 and green in bits 8 to 15 of the pixel. At x 2 the red is 40 * 2 =
    // 80.
    EXPECT_EQ((image->PixelAt(2, 1) >> 16) & 0xFF, 80u);  // x 2, y 1: red is 40 * x
    EXPECT_EQ((image->PixelAt(2, 1) >> 8) & 0xFF, 80u);
    image = nullptr;

    // Image data cut off halfway must give a null image, not a partly filled one.
    EXPECT_EQ(plat::PNGDecoder::Decode(png.Bytes(), png.Size() / 2), nullptr);
    LRsrcData none(LRsrcData::kTypePng, "NOSUCH");
    EXPECT_FALSE(none.IsLoaded());
}

TEST(ResourceFile, MalformedFilesAreRefused) {
    const std::vector<uint8_t> good = plat::BuildResourceFile({{Fcc("CST#"), 128, "A", {0, 1, 'x', 0}}});
    std::vector<plat::ResourceEntry> entries;
    ASSERT_TRUE(plat::ParseResourceFile(good.data(), good.size(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "A");
    // Tries every shorter length, from 0 to one byte less than the whole file, so a cut inside any
    // part of the file is refused.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(plat::ParseResourceFile(good.data(), cut, entries)) << cut;
    std::vector<uint8_t> bad = good;
    bad[8 + 3] = 200;  // more entries than the table holds
    EXPECT_FALSE(plat::ParseResourceFile(bad.data(), bad.size(), entries));
    // Starts again from the intact bytes, so the next refusal can come only from the data offset
    // and not from the changed entry count.
    bad = good;
    bad[12 + 16] = 0x7F;  // data offset far outside
    EXPECT_FALSE(plat::ParseResourceFile(bad.data(), bad.size(), entries));
    EXPECT_EQ(plat::OpenResFile("/nonexistent/file.rsrc"), plat::kNoResFile);
}

TEST(ResourceFile, ShortListsReadEmptyPastTheirStrings) {
    // The count claims five strings, the data holds two (the second without its 0 byte).
    const std::vector<uint8_t> image =
        plat::BuildResourceFile({{LStrListRsrc::kType, 128, "SHORT", {0, 5, 'a', 0, 'b', 'c'}}});
    testsupport::TempDir dir;
    dir.Write("short.rsrc", std::string(image.begin(), image.end()));
    const plat::ResFileRef ref = plat::OpenResFile(dir.File("short.rsrc"));
    ASSERT_GT(ref, 0);
    ResourceFileProvider provider(ref);
    LStrListRsrc list("SHORT", &provider);
    // The first two data bytes are the count, high byte first, and it is reported as it stands.
    // String 1 ends at the end of the data and reads "bc", and index 4 is within the count but has
    // no data, so it is empty. Index 0 is read last, to show that running past the end does not
    // spoil later reads.
    EXPECT_EQ(list.Count(), 5u);
    EXPECT_STREQ(list.GetString(1).CStr(), "bc");
    EXPECT_STREQ(list.GetString(4).CStr(), "");
    EXPECT_STREQ(list.GetString(0).CStr(), "a");
    plat::CloseResFile(ref);
}

TEST(ResourceFile, ApplicationFileIsFoundInTheBundle) {
    const std::string file = ORBILUME_RESOURCE_FILE;
    const std::string bundle = file.substr(0, file.rfind("/Resources/"));
    plat::SetMainBundlePathForTesting(bundle);
    const int32_t ref = ResourceFileProvider::OpenApplicationFile();
    // Comes before the assertion because a failing ASSERT_GT returns at once, which would leave
    // the test path set for later tests in the process.
    plat::SetMainBundlePathForTesting("");
    ASSERT_GT(ref, 0);
    ResourceFileProvider provider(ref);
    EXPECT_STREQ(LStrListRsrcH(SRsrcRequest("CUNDOQ"), &provider).GetString(2).CStr(), "Undo %0");
    plat::CloseResFile(ref);
}

TEST(ResourceCompiler, BadSourcesFailTheBuildStep) {
    testsupport::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("Strings").c_str(), 0700), 0);
    dir.Write("Strings/BAD.cst", "bad \\q escape\n");
    const std::string out =
        testsupport::CommandOutput("python3 " + std::string(ORBILUME_RESOURCE_COMPILER) + " --out " +
                                   dir.File("out.rsrc") + " " + dir.Path() + " 2>&1; echo $?");
    // The shell command merges the error output into the captured text, which is why the message
    // can be found here. The exit status echoed after it makes the last two characters "1" and a
    // newline.
    EXPECT_NE(out.find("BAD.cst:1: unknown escape"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "1\n");
}

}  // namespace
