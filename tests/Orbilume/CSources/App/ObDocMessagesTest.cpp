// What opening a show tells the operator: the compositions it cannot find, and when a remote
// request opens it, only after the request has been answered.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"

namespace {

using apptest::AppFixture;
using apptest::Dialogs;

LFsSpec Spec(const std::string& path) {
    return CMacFileU::LFsSpecFromPath(path.c_str());
}

// One layer whose composition is not there.
std::string ShowNaming(const std::string& layer) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX>\n<YOBM_OBMX_mixs>\n<YOBM_MIXS "
           "luid=\"2\">\n"
           "<YOBM_MIXS_lyrs>\n<YOBM_LAYR name=\"L\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"1\" spec=\"" +
           layer +
           "\"/>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n</YOBM_MIXS_lyrs>\n</YOBM_MIXS>\n</YOBM_OBMX_mixs>\n"
           "</YOBM_OBMX>\n";
}

class ObDocMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.Create();
        gMainApp->OpenRequest({});
        Dialogs().messages.clear();
    }
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i)
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
        return done();
    }
    AppFixture app;
};

TEST_F(ObDocMessagesTest, ARemoteOpenIsAnsweredBeforeItsMessageShows) {
    app.shows.Write("remote.obm", ShowNaming("gone.qtz"));
    LFsSpec spec = Spec(app.shows.File("remote.obm"));
    EXPECT_EQ(gMainApp->OnPanelDocument(1, &spec), 1);
    // Nothing waited for a person inside the request.
    EXPECT_TRUE(Dialogs().messages.empty());
    ASSERT_TRUE(RunUntil([] { return !Dialogs().messages.empty(); }));
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    EXPECT_NE(Dialogs().messages[0].find("gone.qtz"), std::string::npos) << Dialogs().messages[0];

    // Opened by the operator, the message shows at once.
    Dialogs().messages.clear();
    app.shows.Write("local.obm", ShowNaming("away.qtz"));
    ASSERT_EQ(gMainApp->OpenDocument(Spec(app.shows.File("local.obm")), nullptr), 1);
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    EXPECT_NE(Dialogs().messages[0].find("away.qtz"), std::string::npos);
}

}  // namespace
