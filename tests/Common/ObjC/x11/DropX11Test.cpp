/*
 * Tests drops that come from another program over the XDND protocol. A helper script plays the
 * source in a process of its own while the application's loop answers it. On the receiving side,
 * CDropTargetHelper turns messages into drop codes, and DropPane records what it gets. The tests
 * compare both ends: the lines the script prints and the pane's records. The last test checks the
 * type and action mapping alone, without a window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/Mac/CDragScrap.h"
#include "Lib3/LSources/Mac/CDropTargetHelper.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/x11/X11Dnd.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/x11/X11FrameworkTest.h"

namespace {

using Strings = std::vector<std::string>;

struct Root : LHandler {
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LPane_ReqFocus) || msg.Is(LPane_Defer) || msg.Is(LMouse_Cursor) || msg.Is(LFrame_Place))
            return LMessage();
        return LHandler::Handle(msg);
    }
};

// Takes drops of files or text and records them.
struct DropPane : LPane {
    explicit DropPane(LFrame* f) : LPane(f, f) {}
    // Until this is called the helper is null, and Handle passes messages straight to LPane.
    void Attach() { helper = std::make_unique<CDropTargetHelper>(this); }
    LMessage Handle(const LMessage& msg) override {
        const int32_t code = helper ? helper->Dispatch(msg) : 0;
        if (code == CDropTargetHelper::kNone) return LPane::Handle(msg);
        LDrop* drop = helper->Drop();
        if (code == CDropTargetHelper::kEnter) ++enters;
        if (code == CDropTargetHelper::kLeave) ++leaves;
        // Feedback is given on entry and again on each drag message. If the drop holds neither
        // files nor text, none is set and the pane does not accept it.
        if ((code == CDropTargetHelper::kEnter || code == CDropTargetHelper::kDrag) && drop) {
            // This local flag hides the string member of the same name, but only inside this
            // block; the assignment in the drop branch below reaches the member.
            const bool text =
                drop->Pasteboard() && drop->Pasteboard()->HasType(plat::Pasteboard::kTypeString);
            if (CDropFiles(drop).HasFiles() || text) helper->SetFeedback(LDrop::kCopy);
        }
        if (code == CDropTargetHelper::kDrop && drop) {
            std::string path;
            // Indexes rise from 0 until GetPath returns false, so two files take three calls.
            for (uint32_t i = 0; CDropFiles(drop).GetPath(i, &path); ++i) paths.push_back(path);
            std::string s;
            // The member text changes only if the drop has a string; a drop of files alone may
            // leave it as it was.
            if (drop->Pasteboard() && drop->Pasteboard()->StringForType(plat::Pasteboard::kTypeString, &s))
                text = s;
            ++drops;
            helper->SetFeedback(LDrop::kCopy);  // done
        }
        return LMessage();
    }
    std::unique_ptr<CDropTargetHelper> helper;
    Strings paths;
    std::string text;
    int enters = 0, leaves = 0, drops = 0;
};

class DropX11Test : public X11FrameworkTest {
protected:
    void SetUp() override {
        // The shell prints ok only when the import succeeds, so a missing interpreter and a
        // missing module both lead to the skip.
        if (testsupport::CommandOutput("/usr/bin/python3 -c 'import Xlib' 2>&1 && echo ok").find("ok") ==
            std::string::npos)
            GTEST_SKIP() << "python3-xlib is not installed";
        StartSession(&root);
        if (IsSkipped() || HasFatalFailure()) return;
        frame = new LFrame(&root, nullptr, LFrameSpec(1, CMacWindowKindH(new CMacWinKind(6))));
        // The pane's entry has 150 where the frame's has 300, which leaves the right side of the
        // window without a pane. The refusal test depends on that gap.
        LLayoutParts layout;
        layout.Append("");
        layout.Append("pp(0,0,0,300,200)");
        layout.Append("pp(1,0,0,150,200)");
        frame->SetLayout(layout, LFrame::kDescriptionMode);
        pane = new DropPane(frame);
        frame->SetWindowFrame({100, 100, 400, 300});
        frame->ShowWindow();
        // The frame runs from 100 to 400, hence 300. The layout is updated and the drop helper
        // attached only once the window has this size.
        ASSERT_TRUE(RunUntil([&] { return frame->Bounds().Width() == 300; }));
        frame->UpdateLayout();
        pane->Attach();
    }
    void TearDown() override {
        // Deleted while the session is still running; the pane is not deleted separately, as it
        // was created inside this frame.
        delete frame;
        X11FrameworkTest::TearDown();
    }
    // The root point of a content point of the window (scale 1).
    std::string At(int32_t x, int32_t y) {
        const plat::Point p = frame->Window()->NativeWindow()->ConvertToScreen({double(x), double(y)});
        // The script takes its points as "x,y" in whole numbers, so fractions are cut off.
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
    }
    // Runs the XDND source script while the application's loop serves it; its output.
    std::string Drag(const std::string& args, int* status) {
        // The source waits for answers from this very process, so it has to run in the background;
        // waiting for it without serving the loop would stall both. Its error output is merged so
        // that failed checks can print it.
        testsupport::BackgroundCommand source(std::string(ORBILUME_SOURCE_DIR) +
                                              "/tests/support/x11/xdnd-source --display " + Display() + " " +
                                              args + " 2>&1");
        EXPECT_TRUE(source.Started());
        // Done fills in the exit status, so status is only meaningful once this wait has
        // succeeded.
        EXPECT_TRUE(RunUntil([&] { return source.Done(status); }, 20));
        return source.Output();
    }

    Root root;
    LFrame* frame = nullptr;
    DropPane* pane = nullptr;
};

TEST_F(DropX11Test, FilesFromAnotherProgramArriveAsPaths) {
    int status = -1;
    const std::string out = Drag(
        "--uri /tmp/pic.png --uri '/tmp/a b/Grüße.qtz' --at " + At(40, 40) + " --at " + At(60, 80), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("status accept=1 action=XdndActionCopy"), std::string::npos) << out;
    EXPECT_NE(out.find("finished accept=1 action=XdndActionCopy"), std::string::npos) << out;
    // The space and the non-ASCII letters must come through as a plain path, with no URL escapes
    // left.
    EXPECT_EQ(pane->paths, (Strings{"/tmp/pic.png", "/tmp/a b/Grüße.qtz"}));
    EXPECT_EQ(pane->drops, 1);
}

TEST_F(DropX11Test, TextArrivesAsTheStringType) {
    int status = -1;
    const std::string out = Drag("--text 'Grüße €' --at " + At(30, 30), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(pane->text, "Grüße €");
}

TEST_F(DropX11Test, NoPaneThereRefusesAndALeaveIsTold) {
    int status = -1;
    // Right of the pane: nobody takes it; the source leaves.
    std::string out = Drag("--uri /tmp/pic.png --at " + At(250, 40), &status);
    // The source exits with 1 when its drag does not end in an accepted drop. Here x = 250 lies
    // beyond the pane's edge at 150.
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("status accept=0"), std::string::npos) << out;
    EXPECT_EQ(pane->drops, 0);
    // Over the pane, then left: entered and left, nothing dropped.
    out = Drag("--uri /tmp/pic.png --at " + At(40, 40) + " --leave", &status);
    EXPECT_EQ(status, 1) << out;
    // The counters run across both drags, so a single entry also shows that the first drag never
    // reached the pane.
    EXPECT_EQ(pane->enters, 1);
    EXPECT_EQ(pane->leaves, 1);
    EXPECT_EQ(pane->drops, 0);
    EXPECT_TRUE(pane->paths.empty());
}

TEST(X11DndTypes, TargetsMapToPasteboardTypesAndActions) {
    using plat::x11::X11Dnd;
    // Five targets become three types: both string targets map to one entry, the empty name is
    // dropped, and image/png passes through unchanged.
    EXPECT_EQ(X11Dnd::TypesFor({"text/uri-list", "UTF8_STRING", "STRING", "image/png", ""}),
              (Strings{plat::Pasteboard::kTypeFileURL, plat::Pasteboard::kTypeString, "image/png"}));
    // The allowed operations win over the request: with only copy allowed, a requested move
    // becomes a copy. The generic operation lets the requested link stand, and an empty mask gives
    // no action at all.
    EXPECT_EQ(X11Dnd::ActionFor(plat::kDragOperationCopy, "XdndActionMove"), "XdndActionCopy");
    EXPECT_EQ(X11Dnd::ActionFor(plat::kDragOperationGeneric, "XdndActionLink"), "XdndActionLink");
    EXPECT_EQ(X11Dnd::ActionFor(0, "XdndActionCopy"), "");
    // The opposite direction: an offered copy must not permit a move, while an offered move must.
    EXPECT_EQ(X11Dnd::MaskForAction("XdndActionCopy") & plat::kDragOperationMove, 0u);
    EXPECT_NE(X11Dnd::MaskForAction("XdndActionMove") & plat::kDragOperationMove, 0u);
}

}  // namespace
