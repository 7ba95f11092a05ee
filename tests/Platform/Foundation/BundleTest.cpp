/*
 * Checks how the main bundle's folder is derived from the running executable and how text values
 * are read from a bundle's Resources/Info.plist. A value that is missing, is not a string, or sits
 * in an unreadable list comes back as empty text, so callers cannot tell these cases apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Foundation/Bundle.h"
#include "tests/support/basics/TempDir.h"

namespace {

TEST(BundleTest, FoundFromTheExecutable) {
    std::string exe = plat::MainExecutablePath();
    ASSERT_FALSE(exe.empty());
    // Ties the test to the name of its own binary; renaming that build target breaks this line.
    EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1), "test_Platform_Foundation");
    // Tests do not run from a bin folder, so the bundle is the executable's folder.
    EXPECT_EQ(plat::MainBundlePath(), exe.substr(0, exe.find_last_of('/')));
}

TEST(BundleTest, ReadsInformationValues) {
    testsupport::TempDir dir;
    mkdir(dir.File("Resources").c_str(), 0755);
    dir.Write("Resources/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\"><dict>\n"
              "<key>CFBundleVersion</key><string>2.4.1</string>\n"
              "<key>Count</key><integer>3</integer>\n"
              "</dict></plist>\n");
    plat::SetMainBundlePathForTesting(dir.Path());
    EXPECT_EQ(plat::MainBundlePath(), dir.Path());
    EXPECT_EQ(plat::BundleInfoValue(plat::MainBundlePath(), plat::kBundleVersionKey), "2.4.1");
    EXPECT_EQ(plat::BundleInfoValue(dir.Path(), "Count"), "");  // not a string
    EXPECT_EQ(plat::BundleInfoValue(dir.Path(), "Missing"), "");
    EXPECT_EQ(plat::BundlePlugInsPath(dir.Path()), dir.Path() + "/PlugIns");
    plat::SetMainBundlePathForTesting("");

    // The same path was read successfully a moment ago, so the empty answer also shows that the
    // earlier contents are not served again.
    dir.Write("Resources/Info.plist", "not a property list");
    EXPECT_EQ(plat::BundleInfoValue(dir.Path(), plat::kBundleVersionKey), "");
}

}  // namespace
