// Revealing a file on a private session bus: with a file manager that offers ShowItems, the file is
// shown through it (and no folder is opened); without one, its folder opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ObjC/CNativeServices.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Platform/Foundation/URLOpener.h"
#include "tests/support/peers/DbusSession.h"
#include "tests/support/peers/StandInFileManager.h"

namespace {

bool Record(const std::string& url, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(url);
    return true;
}

TEST(RevealFilePeerTest, AFileManagerOnTheBusShowsTheFileSelected) {
    testsupport::DbusSession bus;
    if (!bus.Ok()) GTEST_SKIP() << bus.Why();
    testsupport::StandInFileManager fm;
    ASSERT_TRUE(fm.Ok());
    std::vector<std::string> opened;
    plat::SetURLOpenerFunction(&Record, &opened);
    EXPECT_TRUE(RevealFile(CMacFileU::LFsSpecFromPath("/tmp/a folder/file #1.txt")));
    plat::SetURLOpenerFunction(nullptr, nullptr);
    ASSERT_TRUE(fm.WaitForCall()) << "no ShowItems call reached the file manager";
    EXPECT_EQ(fm.calls[0], (std::vector<std::string>{"file:///tmp/a%20folder/file%20%231.txt"}));
    EXPECT_EQ(fm.startupIds[0], "");
    EXPECT_TRUE(opened.empty()) << "a folder was opened as well: " << opened[0];
}

TEST(RevealFilePeerTest, WithoutAFileManagerTheFolderOpens) {
    testsupport::DbusSession bus;
    if (!bus.Ok()) GTEST_SKIP() << bus.Why();
    std::vector<std::string> opened;
    plat::SetURLOpenerFunction(&Record, &opened);
    EXPECT_TRUE(RevealFile(CMacFileU::LFsSpecFromPath("/tmp/a folder/file #1.txt")));
    plat::SetURLOpenerFunction(nullptr, nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"file:///tmp/a%20folder"}));
}

}  // namespace
