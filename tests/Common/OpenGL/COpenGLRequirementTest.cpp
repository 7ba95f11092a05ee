/*
 * Checks how an OpenGL requirement (two version strings and an extension list) is compared with
 * what a context reports. Test fills a shortfall with the low versions and missing extensions,
 * ShortfallText turns that into lines, and Check returns kMet or kContinue. Two tests depend on
 * MESA_EXTENSION_OVERRIDE in opposite ways, so a single run skips at least one of them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/OpenGL/COpenGLCheckDialog.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLRequirement.h"
#include "tests/support/gl/OpenGLFixture.h"

namespace {

class COpenGLRequirementTest : public OpenGLTest {};

// Versions are ordered by their first differing byte, not as numbers. Required "1.2" against
// reported "1.10" differs at the third byte, where '2' is above '1', so 1.10 counts as too low. A
// null on either side gives the result an empty string would: nothing required is always met, and
// nothing reported fails "1.4".
TEST(COpenGLVersionTest, VersionsCompareAsBytes) {
    struct Case {
        const char* required;
        const char* reported;
        bool tooLow;
    };
    const Case cases[] = {
        {"1.4", "2.1 Mesa", false}, {"1.4", "1.3.0", true}, {"1.4", "10.0", false},  // '.' sorts before '0'
        {"1.2", "1.10", true},      {"1.4", "1.4", false},  {"", "anything", false},
        {nullptr, "", false},       {"1.4", nullptr, true}, {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COpenGLRequirement::VersionTooLow(c.required, c.reported), c.tooLow)
            << (c.required ? c.required : "null") << " vs " << (c.reported ? c.reported : "null");
    }
}

TEST_F(COpenGLRequirementTest, SoftwareRendererMeetsTheStartupRequirement) {
    // An override may hide an extension the startup requirement needs, which would fail the checks
    // below for reasons outside the code.
    if (std::getenv("MESA_EXTENSION_OVERRIDE")) GTEST_SKIP() << "extensions overridden";
    COpenGLRequirement requirement;
    COpenGLRequirement::MakeStartup(requirement);
    EXPECT_EQ(requirement.extensions.Count(), 8u);
    COpenGLShortfall shortfall;
    EXPECT_TRUE(requirement.Test(Common(), &shortfall));
    EXPECT_EQ(COpenGLCheckDialog::Check(nullptr, Common(), requirement), COpenGLCheckDialog::kMet);

    // With nothing required the test passes, and the shortfall pointer may be null.
    COpenGLRequirement empty;
    EXPECT_TRUE(empty.Test(Common(), nullptr));
}

TEST_F(COpenGLRequirementTest, ShortfallListsWhatIsMissingInOrder) {
    COpenGLRequirement requirement;
    // Both versions start with '9', which sorts above the leading digit of the reported strings,
    // so both come out low.
    requirement.glVersion = "99.0";
    requirement.glslVersion = "9";
    requirement.extensions.Append("GL_fake_b");
    // The one extension expected to be present; it sits between absent ones to show that the
    // missing list skips it and keeps the order of appending.
    requirement.extensions.Append("GL_ARB_texture_rectangle");
    requirement.extensions.Append("GL_ARB_texture");  // only a prefix of reported names
    requirement.extensions.Append("GL_fake_a");
    COpenGLShortfall shortfall;
    EXPECT_FALSE(requirement.Test(Common(), &shortfall));
    EXPECT_TRUE(shortfall.glVersionLow);
    EXPECT_TRUE(shortfall.glslVersionLow);
    ASSERT_EQ(shortfall.missing.Count(), 3u);
    EXPECT_STREQ(shortfall.missing[0], "GL_fake_b");
    EXPECT_STREQ(shortfall.missing[1], "GL_ARB_texture");
    EXPECT_STREQ(shortfall.missing[2], "GL_fake_a");

    // The text quotes the required versions, not the reported ones, each after the caller's
    // prefix, then one extension per line. Every line ends in a newline, the last included.
    const LString text = COpenGLCheckDialog::ShortfallText(requirement, shortfall, "GL ", "GLSL ");
    EXPECT_EQ(std::string(text.CStr()), "GL 99.0\nGLSL 9\nGL_fake_b\nGL_ARB_texture\nGL_fake_a\n");
    // Without the dialog framework a shortfall is printed to standard error and answered as "continue".
    testing::internal::CaptureStderr();
    EXPECT_EQ(COpenGLCheckDialog::Check(nullptr, Common(), requirement), COpenGLCheckDialog::kContinue);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("falls short"), std::string::npos) << printed;
    EXPECT_NE(printed.find("OpenGL version 99.0\nGLSL version 9\nGL_fake_b\nGL_ARB_texture\nGL_fake_a\n"),
              std::string::npos)
        << printed;

    // A met requirement prints nothing.
    COpenGLRequirement empty;
    testing::internal::CaptureStderr();
    EXPECT_EQ(COpenGLCheckDialog::Check(nullptr, Common(), empty), COpenGLCheckDialog::kMet);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Run by CTest with MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_rectangle (Mesa then reports GL 3.0).
TEST_F(COpenGLRequirementTest, OverriddenExtensionIsReported) {
    const char* override = std::getenv("MESA_EXTENSION_OVERRIDE");
    // The leading '-' matters: the test needs this extension removed, and any other override would
    // give a different missing list.
    if (!override || !std::strstr(override, "-GL_ARB_texture_rectangle"))
        GTEST_SKIP() << "needs the override";
    COpenGLRequirement requirement;
    COpenGLRequirement::MakeStartup(requirement);
    COpenGLShortfall shortfall;
    EXPECT_EQ(COpenGLCheckDialog::Check(nullptr, Common(), requirement, &shortfall),
              COpenGLCheckDialog::kContinue);
    EXPECT_FALSE(shortfall.glVersionLow);
    EXPECT_FALSE(shortfall.glslVersionLow);
    // Asserted before indexing, since missing[0] exists only if the count is right.
    ASSERT_EQ(shortfall.missing.Count(), 1u);
    EXPECT_STREQ(shortfall.missing[0], "GL_ARB_texture_rectangle");
}

}  // namespace
