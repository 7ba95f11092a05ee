// The keys a person presses in the program's small windows: Return presses a window's default
// button, also after a click that opened a floating panel beside it.
#include <gtest/gtest.h>

#include "tests/operator/ShownTexts.h"

namespace operatortest {
namespace {

class OperatorDialogKeysTest : public ShownTextsFixture {};

// Orbilume > Preferences… (Ctrl+,): Return presses its OK button, which closes it.
TEST_F(OperatorDialogKeysTest, ReturnClosesViewPreferences) {
    FocusConsole();
    const WindowInfo prefs = OpenViewPreferences();
    ASSERT_NE(prefs.id, 0u) << "Ctrl+, opened no focused View Preferences";
    session->Settle(0.5);
    session->Key("Return");
    EXPECT_TRUE(session->WaitUntilGone(prefs.id, 30)) << "Return left View Preferences open";
}

// A click on a font row opens the Fonts panel, which the manager may focus as it shows: Return still
// presses View Preferences' OK, which closes it and the panel with it.
TEST_F(OperatorDialogKeysTest, ReturnClosesViewPreferencesAfterAClickOnAFontRow) {
    WindowInfo prefs;
    const WindowInfo fonts = OpenFontsPanelFromViewPreferences(prefs);
    ASSERT_NE(fonts.id, 0u);
    // Whatever the manager does with the panel once it shows.
    session->Drain(25);
    session->Settle(1);
    session->Key("Return");
    EXPECT_TRUE(session->WaitUntilGone(prefs.id, 30)) << "Return left View Preferences open";
    EXPECT_TRUE(session->WaitUntilGone(fonts.id, 30)) << "the Fonts panel stayed without its dialog";
    if (HasFailure()) session->SaveEvidence("font-row-return");
}

}  // namespace
}  // namespace operatortest
