// Revealing a file on a private session bus: with a file manager that offers ShowItems, the file is
// shown through it (and no folder is opened); without one, its folder opens.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <string>
#include <vector>

#include "Common/ObjC/CNativeServices.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Platform/Foundation/URLOpener.h"
#include "tests/support/peers/DbusSession.h"

namespace {

bool Record(const std::string& url, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(url);
    return true;
}

// A stand-in file manager: owns the name on the bus and records the ShowItems calls it gets.
class StandInFileManager {
public:
    StandInFileManager() {
        if (sd_bus_open_user(&fBus) < 0) return;
        if (sd_bus_add_object_vtable(fBus, nullptr, "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", kVtable, this) < 0)
            return;
        fOk = sd_bus_request_name(fBus, "org.freedesktop.FileManager1", 0) >= 0;
    }
    ~StandInFileManager() { sd_bus_flush_close_unref(fBus); }
    bool Ok() const { return fOk; }
    // Serves the bus until a call came or the hang guard ran out.
    bool WaitForCall() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (calls.empty() && std::chrono::steady_clock::now() < until) {
            if (sd_bus_process(fBus, nullptr) > 0) continue;
            (void)sd_bus_wait(fBus, 100 * 1000);
        }
        return !calls.empty();
    }
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> startupIds;

private:
    static int ShowItems(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* fm = static_cast<StandInFileManager*>(self);
        std::vector<std::string> uris;
        const char* uri = nullptr;
        if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
            while (sd_bus_message_read_basic(m, 's', &uri) > 0) uris.push_back(uri);
            (void)sd_bus_message_exit_container(m);
        }
        const char* id = nullptr;
        (void)sd_bus_message_read(m, "s", &id);
        fm->calls.push_back(uris);
        fm->startupIds.push_back(id ? id : "?");
        return sd_bus_reply_method_return(m, "");
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ShowItems", "ass", "", &ShowItems, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus* fBus = nullptr;
    bool fOk = false;
};

TEST(RevealFilePeerTest, AFileManagerOnTheBusShowsTheFileSelected) {
    testsupport::DbusSession bus;
    if (!bus.Ok()) GTEST_SKIP() << bus.Why();
    StandInFileManager fm;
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
