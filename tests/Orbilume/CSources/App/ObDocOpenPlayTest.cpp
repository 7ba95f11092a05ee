// Whether opening a show plays it: a show whose scenes are on a time line plays from its range's start
// when it opens if its end of range loops or stops and returns; one that plays on past its end, or whose
// scenes are not on a time line, opens stopped.
#include <gtest/gtest.h>

#include <string>

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/Document/CSeqPlayer.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"

namespace {

TEST(ObDocOpenPlayTest, OpeningPlaysOnlyATimeLineShowThatLoopsOrReturns) {
    struct Case {
        const char* name;
        const char* scenes;  // the scene list's attributes in place of the fixture's
        bool plays;
    } cases[] = {
        {"loop", "sqto=\"30\" sqlp=\"1\"", true},
        {"stop and return", "sqto=\"30\" sqlp=\"2\"", true},
        {"play on", "sqto=\"30\"", false},
        {"not on a time line", "sqto=\"30\" sqlp=\"1\" tmmd=\"0\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::AppFixture app;
        app.Create();
        std::string show = apptest::AppFixture::ReadFile(app.ShowPath());
        const std::string fixture = "<YOBM_SCNS sqto=\"30\" sqlp=\"1\">";
        const size_t at = show.find(fixture);
        ASSERT_NE(at, std::string::npos) << "the fixture's scene list changed";
        show.replace(at, fixture.size(), std::string("<YOBM_SCNS ") + c.scenes + ">");
        app.shows.Write("case.obm", show);
        gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.shows.File("case.obm").c_str())});
        ASSERT_EQ(gMainApp->DocumentCount(), 1u);
        CObDoc* doc = gMainApp->DocumentAt(0);
        EXPECT_EQ(doc->Player().IsPlaying(), c.plays);
        EXPECT_FALSE(doc->IsDirty());
        app.Delete();
    }
}

}  // namespace
