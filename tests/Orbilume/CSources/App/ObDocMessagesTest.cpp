// What opening a show tells the operator: the compositions it cannot find, and when a remote
// request opens it, only after the request has been answered.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/String/UUtf8.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/MissingCompositionsText.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"

namespace {

using apptest::AppFixture;
using apptest::Dialogs;

LFsSpec MessageSpec(const std::string& path) {
    return CMacFileU::LFsSpecFromPath(path.c_str());
}

// One layer whose composition is not there.
std::string ShowNaming(const std::string& layer) {
    // The name goes into the spec attribute as it is, without escaping, so it must not hold a
    // quote, an ampersand or an angle bracket, or the show would not parse.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX>\n<YOBM_OBMX_mixs>\n<YOBM_MIXS "
           "luid=\"2\">\n"
           "<YOBM_MIXS_lyrs>\n<YOBM_LAYR name=\"L\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"1\" spec=\"" +
           layer +
           "\"/>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n</YOBM_MIXS_lyrs>\n</YOBM_MIXS>\n</YOBM_OBMX_mixs>\n"
           "</YOBM_OBMX>\n";
}

// Gives each test an application that has already had its start request, with the list of scripted
// messages emptied after it. A test can therefore count messages from zero and take messages[0] as
// the first one it caused itself.
class ObDocMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.Create();
        // A request without files is what a plain start sends. It comes before the messages are
        // cleared, so anything the start says is not counted in a test.
        gMainApp->OpenRequest({});
        Dialogs().messages.clear();
    }
    bool RunUntil(const std::function<bool()>& done) {
        // The condition is asked before each pass, so one that already holds costs no wait. With
        // 3000 passes limited to 0.01 seconds each, a message that never comes ends the wait after
        // about 30 seconds instead of hanging the test.
        for (int i = 0; i < 3000 && !done(); ++i)
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
        // Asked once more, because the last pass may be the one that made it true.
        return done();
    }
    AppFixture app;
};

// Opens one show by the remote route and one by the operator's route, each naming a composition
// that is absent. The remote message may appear only once the run loop turns; the local one must
// be there when OpenDocument returns.
TEST_F(ObDocMessagesTest, ARemoteOpenIsAnsweredBeforeItsMessageShows) {
    app.shows.Write("remote.obm", ShowNaming("gone.qtz"));
    LFsSpec spec = MessageSpec(app.shows.File("remote.obm"));
    // The answer is 1 although the composition is missing: the show itself did open, and a missing
    // composition is a matter for the message alone.
    EXPECT_EQ(gMainApp->OnPanelDocument(1, &spec), 1);
    // Nothing waited for a person inside the request.
    EXPECT_TRUE(Dialogs().messages.empty());
    // The message needs a turn of the run loop to appear. These are ASSERTs because the line after
    // them indexes messages[0], which must exist.
    ASSERT_TRUE(RunUntil([] { return !Dialogs().messages.empty(); }));
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    EXPECT_NE(Dialogs().messages[0].find("gone.qtz"), std::string::npos) << Dialogs().messages[0];

    // Opened by the operator, the message shows at once.
    Dialogs().messages.clear();
    app.shows.Write("local.obm", ShowNaming("away.qtz"));
    // No run loop pass stands between this call and the count below, so a message that was merely
    // queued would be missed and the test would fail.
    ASSERT_EQ(gMainApp->OpenDocument(MessageSpec(app.shows.File("local.obm")), nullptr), 1);
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    EXPECT_NE(Dialogs().messages[0].find("away.qtz"), std::string::npos);
}

// A remote open refused because the show here has unsaved changes says so (answer 3) and tells
// the operator at the machine too, once the request has been answered.
TEST_F(ObDocMessagesTest, ARemoteOpenRefusedForUnsavedChangesIsShownAtTheDesk) {
    // The wanted show is a plain copy of the fixture's own, so it could be opened. The unsaved
    // changes are then the one thing that can lead to the refusal.
    app.shows.Write("wanted.obm", AppFixture::ReadFile(app.ShowPath()));
    ASSERT_EQ(gMainApp->OpenDocument(MessageSpec(app.ShowPath()), nullptr), 1);
    CObDoc* here = gMainApp->DocumentAt(0);
    // Sets the flag without touching any content, which is enough for the document to count as
    // having unsaved changes.
    here->Model().SetModified(true);
    ASSERT_TRUE(here->IsDirty());
    Dialogs().messages.clear();
    LFsSpec wanted = MessageSpec(app.shows.File("wanted.obm"));
    EXPECT_EQ(gMainApp->OnPanelDocument(1, &wanted), 3);
    EXPECT_TRUE(Dialogs().messages.empty());
    ASSERT_TRUE(RunUntil([] { return !Dialogs().messages.empty(); }));
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    const std::string& text = Dialogs().messages[0];
    EXPECT_NE(text.find("wanted.obm"), std::string::npos) << text;
    EXPECT_NE(text.find("not opened: the show on the machine has unsaved changes"), std::string::npos)
        << text;
    // The same document pointer, still dirty, shows that the refused request neither closed nor
    // reloaded what was open.
    EXPECT_EQ(gMainApp->DocumentAt(0), here);
    EXPECT_TRUE(here->IsDirty());
}

// Layers, a filter, image sources (a file, a composition) and an animator each naming a composition
// that is not there;
// picture.qtz (beside the show) has the image input and the animated "Mode".
const char kEveryKindMissing[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX>\n<YOBM_OBMX_mixs>\n<YOBM_MIXS luid=\"9\">\n"
    "<YOBM_MIXS_lyrs>\n"
    "<YOBM_LAYR name=\"A\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"1\" spec=\"gone-layer.qtz\">\n"
    "<YOBM_UNIT_flts>\n<YOBM_UNIT unid=\"2\" spec=\"gone-filter.qtz\"/>\n</YOBM_UNIT_flts>\n"
    "</YOBM_UNIT>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n"
    "<YOBM_LAYR name=\"B\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"3\" "
    "spec=\"picture.qtz\">\n<YOBM_UNIT_inps>\n"
    "<YOBM_INPT spec=\"_protocolInput_Image\" valu=\"gone-source.mov\">\n<YOBM_INPT_imgi>\n<YOBM_UNIT "
    "unid=\"4\"/>\n"
    "</YOBM_INPT_imgi>\n</YOBM_INPT>\n"
    "<YOBM_INPT spec=\"Mode\" valu=\"1\">\n<YOBM_INPT_anim>\n<YOBM_UNIT unid=\"5\" spec=\"gone-anim.qtz\"/>\n"
    "</YOBM_INPT_anim>\n</YOBM_INPT>\n</YOBM_UNIT_inps>\n</YOBM_UNIT>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n"
    "<YOBM_LAYR name=\"C\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"6\" "
    "spec=\"gone-parent.qtz\">\n<YOBM_UNIT_inps>\n"
    "<YOBM_INPT spec=\"_protocolInput_Image\" valu=\"gone-child.mov\">\n<YOBM_INPT_imgi>\n"
    "<YOBM_UNIT unid=\"7\"/>\n</YOBM_INPT_imgi>\n</YOBM_INPT>\n"
    "<YOBM_INPT spec=\"Mode\">\n<YOBM_INPT_anim>\n<YOBM_UNIT unid=\"8\" spec=\"gone-child-anim.qtz\"/>\n"
    "</YOBM_INPT_anim>\n</YOBM_INPT>\n</YOBM_UNIT_inps>\n</YOBM_UNIT>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n"
    "<YOBM_LAYR name=\"D\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"9\" "
    "spec=\"picture.qtz\">\n<YOBM_UNIT_inps>\n"
    "<YOBM_INPT spec=\"_protocolInput_Image\" valu=\"\">\n<YOBM_INPT_imgi>\n"
    "<YOBM_UNIT unid=\"10\" spec=\"gone-image-source.qtz\"/>\n</YOBM_INPT_imgi>\n</YOBM_INPT>\n"
    "</YOBM_UNIT_inps>\n</YOBM_UNIT>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n"
    "</YOBM_MIXS_lyrs>\n</YOBM_MIXS>\n</YOBM_OBMX_mixs>\n</YOBM_OBMX>\n";

// Opens the show above and looks for each of its eight absent names. Layer C matters most: its own
// composition is gone, yet the movie and the animator under it must be named too. Eight names stay
// under the ten a message lists, so none is folded into "and N more".
TEST_F(ObDocMessagesTest, EveryMissingCompositionIsNamed) {
    app.shows.Write("every.obm", kEveryKindMissing);
    // The composition of layers B and D has to be present, so that what is missing there is only
    // what hangs on its inputs.
    app.shows.Write("picture.qtz", AppFixture::ReadFile(std::string(FIXTURES_DIR) + "/picture.qtz"));
    ASSERT_EQ(gMainApp->OpenDocument(MessageSpec(app.shows.File("every.obm")), nullptr), 1);
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    const std::string& text = Dialogs().messages[0];
    // The quotes are part of the search, so a name counts only when it is listed whole and not as
    // a piece of a longer one.
    for (const char* name :
         {"gone-layer.qtz", "gone-filter.qtz", "gone-source.mov", "gone-anim.qtz", "gone-parent.qtz",
          "gone-child.mov", "gone-child-anim.qtz", "gone-image-source.qtz"})
        EXPECT_NE(text.find(std::string("\"") + name + "\""), std::string::npos) << name << " in " << text;
    // The movies are named as the files they are, after the compositions.
    const size_t files = text.find("files that cannot be found: ");
    // This position divides the message: compositions are expected before it, movies after it.
    // Without a hit there would be nothing to compare the positions with.
    ASSERT_NE(files, std::string::npos) << text;
    // A name that is absent would give npos, which is also greater than the position. The loop
    // above is what proves that the names are there; these lines prove only their order.
    EXPECT_GT(text.find("\"gone-source.mov\""), files) << text;
    EXPECT_GT(text.find("\"gone-child.mov\""), files) << text;
    EXPECT_LT(text.find("\"gone-layer.qtz\""), files) << text;
}

// A show whose only missing piece is an image input's picture file: the message calls it a file.
TEST_F(ObDocMessagesTest, AMissingPictureIsNamedAsAFile) {
    // With the composition in place, the picture file is the one thing missing, so the message can
    // leave out the word "composition" altogether.
    app.shows.Write("picture.qtz", AppFixture::ReadFile(std::string(FIXTURES_DIR) + "/picture.qtz"));
    app.shows.Write(
        "png.obm",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS "
        "luid=\"3\"><YOBM_MIXS_lyrs><YOBM_LAYR name=\"P\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"1\" "
        "spec=\"picture.qtz\"><YOBM_UNIT_inps><YOBM_INPT spec=\"_protocolInput_Image\" "
        "valu=\"pics/gone.png\"><YOBM_INPT_imgi><YOBM_UNIT unid=\"2\"/></YOBM_INPT_imgi></YOBM_INPT>"
        "</YOBM_UNIT_inps></YOBM_UNIT></YOBM_LAYR_unit></YOBM_LAYR></YOBM_MIXS_lyrs></YOBM_MIXS>"
        "</YOBM_OBMX_mixs></YOBM_OBMX>\n");
    ASSERT_EQ(gMainApp->OpenDocument(MessageSpec(app.shows.File("png.obm")), nullptr), 1);
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    const std::string& text = Dialogs().messages[0];
    // The name appears as the show stores it, relative to the show and with its folder, and not as
    // a full path.
    EXPECT_NE(text.find("uses a file that cannot be found: \"pics/gone.png\"."), std::string::npos) << text;
    EXPECT_NE(text.find("until the files are back"), std::string::npos) << text;
    EXPECT_EQ(text.find("composition"), std::string::npos) << text;
}

// Builds the message text directly, without an application, from tables of names. Each row gives
// words that must appear, words that must not and a ceiling in bytes, so both the number of names
// and the length of each are held in check.
TEST(MissingCompositionsTextTest, TheListAndEachNameAreBounded) {
    using M = MissingCompositionsText;
    // A long name with two-byte characters where it may be cut.
    std::string huge = "/start/";
    while (huge.size() < 100000) huge += "\xC3\xA9x";
    // The loop adds 3 bytes at a time to the 7 of "/start/" and stops at exactly 100000, so the
    // finished name has 100008 bytes.
    huge += "/end.qtz";
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        std::vector<std::string> contains;
        std::vector<std::string> lacks;
        size_t maxBytes;
        // Last and with a default, so that rows about compositions alone can leave it out.
        std::vector<std::string> files = {};
    };
    std::vector<std::string> thirteen;
    // The number stands in front because shortening keeps the start of a name. That way the test
    // can still tell which of the thirteen were listed.
    for (int i = 0; i < 13; ++i) thirteen.push_back(std::to_string(i) + huge);
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back("c" + std::to_string(i) + ".qtz");
    // Ten names are the limit. Rows "ten" and "eleven" sit on either side of it: c0 to c9 are
    // listed in full, and c10 turns into "and 1 more". Thirteen names leave 3 more in the same
    // way. The row "none" has a ceiling of 0 bytes, which means that nothing missing must give an
    // empty text.
    const Case cases[] = {
        {"none", {}, {}, {"show"}, 0},
        {"one",
         {"gone.qtz"},
         {"a composition", "\"gone.qtz\"", "image sources and animators"},
         {"more"},
         400},
        {"ten", std::vector<std::string>(eleven.begin(), eleven.end() - 1), {"\"c9.qtz\""}, {"more"}, 500},
        {"eleven", eleven, {"\"c0.qtz\", \"c1.qtz\"", "\"c9.qtz\" and 1 more."}, {"c10.qtz"}, 500},
        {"thirteen huge", thirteen, {"\"9/start/", "/end.qtz\" and 3 more."}, {"\"10/start"}, 2500},
        {"a file beside compositions",
         {"a.qtz", "b.qtz"},
         {"compositions that cannot be found: \"a.qtz\", \"b.qtz\", and a file that cannot be found: "
          "\"c.png\".",
          "until they are back"},
         {"more"},
         500,
         {"c.png"}},
        {"eleven files",
         {},
         {"uses files that cannot be found: \"c0.qtz\"", "\"c9.qtz\" and 1 more."},
         {"composition", "c10.qtz"},
         500,
         eleven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = M::Build("/shows/s.obm", c.missing, c.files);
        EXPECT_LE(text.size(), c.maxBytes);
        // A cut between the two bytes of a character such as C3 A9 would leave half of it behind,
        // and this check would fail.
        EXPECT_TRUE(
            UUtf8::IsValid(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size())));
        for (const std::string& s : c.contains)
            EXPECT_NE(text.find(s), std::string::npos) << s << " in " << text;
        for (const std::string& s : c.lacks)
            EXPECT_EQ(text.find(s), std::string::npos) << s << " in " << text;
    }
    // Shortened: whole characters, the start and the end kept.
    const std::string cut = M::Shortened(huge, M::kMaxNameChars);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // test for a prefix.
    EXPECT_EQ(cut.rfind("/start/", 0), 0u);
    // The 8 is the length of "/end.qtz".
    EXPECT_EQ(cut.substr(cut.size() - 8), "/end.qtz");
    EXPECT_TRUE(UUtf8::IsValid(reinterpret_cast<const unsigned char*>(cut.data()), uint32_t(cut.size())));
    // A name within the limit comes back unaltered, with no mark of shortening.
    EXPECT_EQ(M::Shortened("short", M::kMaxNameChars), "short");
}

}  // namespace
