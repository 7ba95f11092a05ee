/*
 * Tests a helper that sits between a pane's raw drop messages and its own simpler ones, and
 * scrolls when the drag nears the edge of an area. The pane offers incoming messages to the helper
 * first; the helper answers by sending Enter, Move, Scroll, Leave or Drop to the pane, which logs
 * them in said. What the helper does not take is logged in passed, so the two lists show who
 * handled each step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/Mac/CDropScrollHelper.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Platform/AppKit/Dragging.h"
#include "Platform/AppKit/Pasteboard.h"
#include "tests/support/ui/DropTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// A pane that hands its drop messages to a drop-scroll helper and logs what the helper says.
class ScrollTarget : public LPane {
public:
    // The pane is shown and enabled at once, so that it can be found as a drop target.
    explicit ScrollTarget(LPane* owner) : LPane(owner, owner) {
        ChangeState(kShow);
        ChangeState(kEnable);
    }
    void Attach() { helper = std::make_unique<CDropScrollHelper>(this, this); }
    LMessage Handle(const LMessage& msg) override {
        // Messages that the helper sends are sorted out before Take, which is meant for those
        // coming from outside. The 18 characters cut off are "CDropScrollHelper_".
        if (helper && msg.sender == helper.get()) {
            const std::string id = msg.id.Text();
            if (id.rfind("CDropScrollHelper_", 0) == 0) {
                said.push_back(id.substr(18));
                // Sends the Enter on to the upper instead of answering it, which tells the helper
                // that nobody wants the drag.
                if (msg.Is(CDropScrollHelper_Enter) && !takeEnter) return LMessage(msg).Retarget(Upper());
                if (msg.Is(CDropScrollHelper_Enter) || msg.Is(CDropScrollHelper_Move))
                    helper->SetFeedback(LDrop::kCopy);
                return LMessage();
            }
        }
        // The helper is missing until Attach has run. When Take says yes, the message is used up
        // and the pane answers empty.
        if (helper && helper->Take(msg)) return LMessage();
        // What passes is another target's: it takes it.
        if (msg.Is(LDrop_Enter) || msg.Is(LDrop_Drag) || msg.Is(LDrop_Drop) || msg.Is(LDrop_Leave)) {
            passed.push_back(msg.id.Text());
            static_cast<LDrop*>(msg.sender)->SetFeedback(LDrop::kCopy);
            return LMessage();
        }
        return LPane::Handle(msg);
    }
    std::unique_ptr<CDropScrollHelper> helper;
    Strings said;
    Strings passed;
    bool takeEnter = true;
};

class DropScrollHelperTest : public ::testing::Test {
protected:
    DropScrollHelperTest() {
        pane = w.root->Adopt(new ScrollTarget(w.root.get()));
        pane->SetBounds({0, 0, 300, 200});
        pane->Attach();
        // The chain part: below a 50-pixel header.
        pane->helper->SetScrollArea({0, 50, 300, 200}, 8, 8);
        pb = plat::Pasteboard::CreateUnique();
        pb->DeclareTypes({"ORLf"}, nullptr);
    }
    ~DropScrollHelperTest() override {
        // The window is destroyed after this body, so its root must not keep a pointer to the
        // deleted pane.
        std::erase(w.root->children, pane);
        delete pane;
    }
    plat::Point At(int32_t x, int32_t y) const { return w.Screen(x, y); }

    DropWindow w;
    ScrollTarget* pane = nullptr;
    plat::Ref<plat::Pasteboard> pb;
};

TEST_F(DropScrollHelperTest, MovesAndDropsOnlyInsideTheAreaAndScrollsNearItsEdges) {
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy);
    // Entering is followed by the first drag step.
    drag.MoveTo(At(150, 100));
    // One move gives both messages, and y = 100 is far from the area's edges at 50 and 200, so no
    // scrolling starts.
    EXPECT_EQ(pane->said, (Strings{"Enter", "Move"}));
    ASSERT_NE(pane->helper->Following(), nullptr);
    EXPECT_FALSE(pane->helper->Scroller().Timer()->IsRunning());
    drag.MoveTo(At(150, 120));
    // Over the header: no Move, yet the top edge of the area is near, so it scrolls up.
    drag.MoveTo(At(150, 20));
    EXPECT_EQ(pane->said, (Strings{"Enter", "Move", "Move"}));
    // At y = 20 the pointer is 30 pixels above the area, outside the 8-pixel margin inside it, and
    // still counts as near the top.
    EXPECT_EQ(pane->helper->Scroller().DirectionY(), -1);
    ASSERT_TRUE(pane->helper->Scroller().Timer()->IsRunning());
    // Dispatches the timer's message by hand, so the test need not wait for a real interval.
    LHandler::Dispatch(LMessage(LTimer_Expire, pane->helper->Scroller().Timer(), &pane->helper->Scroller()));
    EXPECT_EQ(pane->said.back(), "Scroll");
    // Back inside the margins: scrolling stops; a drop there is the helper's.
    drag.MoveTo(At(150, 150));
    // y = 150 is 100 from the top edge and 50 from the bottom, well beyond the margins of 8.
    EXPECT_FALSE(pane->helper->Scroller().Timer()->IsRunning());
    (void)drag.Drop();
    EXPECT_EQ(pane->said, (Strings{"Enter", "Move", "Move", "Scroll", "Move", "Drop"}));
    EXPECT_TRUE(pane->passed.empty());
}

// Outside the area nobody answers the drag, so releasing there is a leave.
TEST_F(DropScrollHelperTest, ADropOutsideTheAreaSaysNoDrop) {
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy);
    drag.MoveTo(At(150, 100));
    drag.MoveTo(At(150, 10));
    // The second move, at y = 10, adds no Move and leaves the drag unanswered. The release
    // therefore gives operation 0, and the helper closes with Leave so that the pane can still
    // tidy up.
    EXPECT_EQ(drag.Drop(), 0u);
    EXPECT_EQ(pane->said, (Strings{"Enter", "Move", "Leave"}));
    EXPECT_TRUE(pane->passed.empty());
}

TEST_F(DropScrollHelperTest, LeavingSaysLeaveAndForgetsTheDrag) {
    {
        plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy);
        drag.MoveTo(At(150, 100));
        // The point lies beyond the pane's 300 by 200 bounds, so this move already ends the
        // helper's part; the explicit Leave after it must not be reported a second time.
        drag.MoveTo(At(350, 250));  // outside the pane
        drag.Leave();
    }
    EXPECT_EQ(pane->said, (Strings{"Enter", "Move", "Leave"}));
    EXPECT_EQ(pane->helper->Following(), nullptr);
}

TEST_F(DropScrollHelperTest, AnEnterNobodyTakesLetsTheDragPass) {
    pane->takeEnter = false;
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy);
    drag.MoveTo(At(150, 100));
    EXPECT_EQ(pane->helper->Following(), nullptr);
    drag.MoveTo(At(150, 120));
    (void)drag.Drop();
    // The helper asks once and then stays out for the rest of the drag. The pane gets the raw
    // messages instead: Enter and Drag from the first move, Drag from the second, then Drop.
    EXPECT_EQ(pane->said, (Strings{"Enter"}));
    EXPECT_EQ(pane->passed, (Strings{"LDrop_Enter", "LDrop_Drag", "LDrop_Drag", "LDrop_Drop"}));
}

}  // namespace
