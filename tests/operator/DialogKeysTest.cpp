// The keys a person presses in the program's small windows: Return presses a window's default
// button.
#include <gtest/gtest.h>

#include "tests/operator/ShowFixture.h"

namespace operatortest {
namespace {

class OperatorDialogKeysTest : public ShowFixture {};

// Orbilume > Preferences… (Ctrl+,): Return presses its OK button, which closes it.
TEST_F(OperatorDialogKeysTest, ReturnClosesViewPreferences) {
    FocusConsole();
    const WindowInfo prefs = OpenViewPreferences();
    ASSERT_NE(prefs.id, 0u) << "Ctrl+, opened no focused View Preferences";
    session->Settle(0.5);
    session->Key("Return");
    EXPECT_TRUE(session->WaitUntilGone(prefs.id, 30)) << "Return left View Preferences open";
}

}  // namespace
}  // namespace operatortest
