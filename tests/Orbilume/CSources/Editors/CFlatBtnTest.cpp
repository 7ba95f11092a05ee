/*
 * Presses, drags and releases a CFlatBtn by passing mouse messages to its Handle, moving the
 * test's mouse between them. A Recorder above the button keeps the ids of what arrives there, and
 * the counts show that a press selects once when it is released over the button and not at all
 * when released outside.
 */
#include <string>
#include <vector>

#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/Editors/CFlatBtn.h"
#include "Platform/AppKit/Window.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

struct Recorder : LHandler {
    std::vector<std::string> ids;
    LMessage Handle(const LMessage& msg) override {
        ids.push_back(msg.id.Text());
        return LMessage();
    }
    int Count(const char* id) const { return int(std::count(ids.begin(), ids.end(), std::string(id))); }
};

class CFlatBtnTest : public dialogtest::HeadlessDialogTest {
protected:
    // Takes a point in the window's coordinates and converts it, because the mouse holds a screen
    // location.
    void MouseAt(LFrame& d, int32_t x, int32_t y) {
        const plat::Point g = d.Window()->NativeWindow()->ConvertToScreen({double(x), double(y)});
        mouse.SetLocation({int32_t(g.x), int32_t(g.y)});
    }
};

TEST_F(CFlatBtnTest, DraggedOutAndBackInSelectsOnce) {
    Recorder up;  // before the dialog: the button tells it when the dialog deletes it
    LModalDialog d(&root, nullptr, ModalSpec());
    Show(&d);
    auto* b = new CFlatBtn(&up, &d);
    b->SetBounds({10, 10, 60, 30});
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> moves;  // then released at the last one
        int selected;
    } cases[] = {
        {"inside", {{20, 20}}, 1},
        {"dragged out", {{20, 20}, {100, 20}}, 0},
        {"out and back in", {{20, 20}, {100, 20}, {100, 80}, {30, 15}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        up.ids.clear();
        MouseAt(d, 20, 20);
        const LMessage capture = b->Handle(LMessage(LMouse_Click, &mouse, b));
        EXPECT_TRUE(capture.Is(LPane_ReqCapture));
        EXPECT_TRUE(b->IsPressed());
        for (auto [x, y] : c.moves) {
            MouseAt(d, x, y);
            (void)b->Handle(LMessage(LMouse_Move, &mouse, b));
            // The button spans 10 to 60 by 10 to 30, and no move goes left of it or above it, so
            // the two far edges decide: (100, 20) is out, (30, 15) is in.
            EXPECT_EQ(b->IsPressed(), x < 60 && y < 30);
        }
        // What the release returns is dispatched, so that a message handed back as the result
        // reaches `up`.
        LHandler::Dispatch(b->Handle(LMessage(LMouse_Release, &mouse, b)));
        EXPECT_FALSE(b->IsPressed());
        EXPECT_EQ(up.Count("CFlatBtn_Selected"), c.selected);
        EXPECT_EQ(up.Count("LPane_ReqFocus"), 1);
    }
}

}  // namespace
