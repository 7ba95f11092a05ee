// The save panel on a real X server: a name typed with xdotool and Return answer that file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/LEditText.h"
#include "Common/ObjC/MFilePanel.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Clock.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/ui/ModalRoot.h"
#include "tests/support/x11/X11FrameworkTest.h"

namespace {

using PanelRoot = dialogtest::ModalRoot;

class FilePanelX11Test : public X11FrameworkTest {
protected:
    void SetUp() override {
        StartSession(&root);
        if (IsSkipped() || HasFatalFailure()) return;
        // Reached only after StartSession succeeded; a skipped or failed session leaves the root
        // without a loop and sets no default upper.
        root.loop = loop;
        MFilePanel::SetDefaultUpper(&root);
    }
    void TearDown() override {
        // The panel goes while its root and the session still stand. It is null, and the delete
        // does nothing, when the test stopped before making one.
        delete panel;
        MFilePanel::SetDefaultUpper(nullptr);
        X11FrameworkTest::TearDown();
    }
    // Runs modal steps until an answer (at most `wait` seconds): the answer, or -1.
    int32_t StepUntilAnswer(double wait = 30) {
        const double until = plat::ClockNow() + wait;
        // A negative result from Step means no answer yet, and -1 is also what comes back when the
        // time runs out. A panel that never answers thus fails the caller's comparison instead of
        // hanging the test.
        int32_t r = -1;
        while (r < 0 && plat::ClockNow() < until) r = panel->Step(20);
        return r;
    }
    void Settle(double seconds) {
        // Runs for the full time and drops what Step returns, so a key that ends the panel must be
        // pressed after the last Settle, or its answer could be lost here.
        const double until = plat::ClockNow() + seconds;
        while (plat::ClockNow() < until) (void)panel->Step(20);
    }

    PanelRoot root;
    MFilePanel* panel = nullptr;
};

TEST_F(FilePanelX11Test, TypedNameAndReturnAnswerTheFile) {
    testsupport::TempDir dir;
    dir.Write("other.obs", "x");
    char buf[PATH_MAX];
    // Symbolic links in the temporary directory's path are resolved first, because ChosenPath is
    // compared with this folder as text.
    const std::string folder = ::realpath(dir.Path().c_str(), buf) ? buf : dir.Path();
    panel = new MFilePanel(&root, MFilePanelBase::kSavePanel);
    panel->Begin(folder, "");
    Settle(0.3);  // map, expose
    Xdotool("windowfocus --sync %W", panel->Window()->NativeWindow());
    Settle(0.3);
    // Without an editor in the name field the typed name would not land there.
    ASSERT_NE(panel->NameField()->Editor(), nullptr);
    Xdotool("type --delay 30 'set.obs'", panel->Window()->NativeWindow());
    Settle(0.3);
    EXPECT_EQ(std::string(panel->NameField()->GetText().CStr()), "set.obs");
    Xdotool("key Return", panel->Window()->NativeWindow());
    EXPECT_EQ(StepUntilAnswer(), MFilePanelBase::kOKButton);
    EXPECT_EQ(panel->ChosenPath(), folder + "/set.obs");
    panel->End();
}

}  // namespace
