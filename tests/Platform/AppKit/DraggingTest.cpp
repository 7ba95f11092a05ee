/*
 * Follows drags across headless windows and checks which destination callbacks come, in which
 * order, and what operation results. Each window made by the fixture has a Dest as delegate, and
 * the Dests write to one shared log, so the order between windows can be checked too. Drags from
 * outside are stepped by hand with ForeignDrag's MoveTo and Drop. Drags that start in a view go
 * through DragImage, which runs a nested loop until a release or Escape, so its events are queued
 * before the call or injected by a timer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Dragging.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapImage.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/loops/NestedLoopGuard.h"

namespace {

using plat::Application;
using plat::DraggingInfo;
using plat::EventType;
using plat::Point;
using plat::Ref;
using plat::Window;
using plat::headless::HeadlessBackend;

struct Dest : plat::WindowDelegate {
    std::vector<std::string>* log;
    std::string name;
    // Returned from both entered and updated. The drag masks it with what the source offers, so an
    // answer that is not on offer counts as no operation.
    uint32_t answer = plat::kDragOperationCopy;
    bool perform = true;
    bool closeOnPerform = false;
    Point lastWindowPoint;
    uint32_t lastMask = 0;
    Dest(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    uint32_t DraggingEntered(Window*, const DraggingInfo& i) override {
        Note("entered", i);
        return answer;
    }
    uint32_t DraggingUpdated(Window*, const DraggingInfo& i) override {
        Note("updated", i);
        return answer;
    }
    void DraggingExited(Window*, const DraggingInfo& i) override { Note("exited", i); }
    bool PrepareForDragOperation(Window*, const DraggingInfo& i) override {
        Note("prepare", i);
        return true;
    }
    bool PerformDragOperation(Window* w, const DraggingInfo& i) override {
        Note("perform", i);
        if (closeOnPerform) w->Close();
        return perform;
    }
    void ConcludeDragOperation(Window*, const DraggingInfo& i) override { Note("conclude", i); }
    void DraggingEnded(Window*, const DraggingInfo& i) override { Note("ended", i); }
    void Note(const char* what, const DraggingInfo& i) {
        // The name in front tells the windows apart in the shared log, as in "A exited" before "B
        // entered".
        log->push_back(name + " " + what);
        lastWindowPoint = i.windowLocation;
        lastMask = i.sourceOperationMask;
    }
};

struct Source : plat::DraggingSource {
    uint32_t mask = plat::kDragOperationCopy | plat::kDragOperationMove;
    int ended = 0;
    // Starts at a value that no test expects, so a 0 read afterwards must have come from
    // DraggedImageEnded.
    uint32_t operation = 99;
    uint32_t SourceOperationMask(bool) override { return mask; }
    void DraggedImageEnded(Point, uint32_t op) override {
        ++ended;
        operation = op;
    }
};

Ref<plat::BitmapImage> MakeImage(int32_t w, int32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    return plat::BitmapImage::Create(w, h, plat::PixelFormat::kARGB32, px.data(), size_t(w) * 4);
}

class DraggingTest : public ::testing::Test {
protected:
    DraggingTest() {
        Application::Shared()->Activate();
        // A spans x 100 to 300 and B x 400 to 600, both y 100 to 250. They do not overlap, and the
        // gap between them belongs to no window.
        a = Make({100, 100, 200, 150}, "A");
        b = Make({400, 100, 200, 150}, "B");
    }
    ~DraggingTest() override {
        // Runs while the delegates still exist. A test may have closed its window already, so
        // closing a second time has to be harmless.
        for (const Ref<Window>& w : windows) w->Close();
    }
    Window* Make(plat::Rect r, const char* name) {
        Ref<Window> w = Window::Create(r, plat::kTitledWindowMask);
        // Held by unique_ptr because the window is given a bare pointer: when the vector grows,
        // the Dest itself stays where it is.
        delegates.push_back(std::make_unique<Dest>(&log, name));
        w->SetDelegate(delegates.back().get());
        w->RegisterForDraggedTypes({plat::Pasteboard::kTypeData});
        w->OrderFront();
        windows.push_back(w);
        return w.get();
    }
    // The index is the order of the Make calls: 0 is A, 1 is B, and windows made inside a test
    // follow.
    Dest* D(size_t i) { return delegates[i].get(); }
    HeadlessBackend& Backend() { return screens.Backend(); }

    testsupport::HeadlessScreens screens;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Dest>> delegates;
    // Declared after delegates and log, so these references are dropped first and the delegates
    // outlive them.
    std::vector<Ref<Window>> windows;
    Window* a;
    Window* b;
};

TEST_F(DraggingTest, ForeignDragLeavesTheOldWindowBeforeEnteringTheNext) {
    Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationCopy | plat::kDragOperationLink);
    EXPECT_EQ(drag.MoveTo({10, 10}), 0u);  // over no window
    EXPECT_EQ(drag.MoveTo({150, 150}), plat::kDragOperationCopy);
    EXPECT_EQ(D(0)->lastMask, plat::kDragOperationCopy | plat::kDragOperationLink);
    EXPECT_EQ(drag.MoveTo({160, 150}), plat::kDragOperationCopy);
    // Screen point {160, 150} less the window's origin {100, 100}.
    EXPECT_EQ(D(0)->lastWindowPoint, (Point{60, 50}));
    D(1)->answer = plat::kDragOperationMove;  // not offered: masked away
    // B answers move, but only copy and link are offered, so the masked result is 0. The later
    // Drop then tells B "exited" and runs none of the drop callbacks.
    EXPECT_EQ(drag.MoveTo({450, 150}), 0u);
    EXPECT_EQ(drag.Drop(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"A entered", "A updated", "A exited", "B entered", "B exited"}));
}

TEST_F(DraggingTest, DropRunsPreparePerformConcludeEnded) {
    Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
    {
        plat::ForeignDrag drag(pb.get(), plat::kDragOperationEvery);
        drag.MoveTo({150, 150});
        EXPECT_EQ(drag.Drop(), plat::kDragOperationCopy);
    }
    EXPECT_EQ(log,
              (std::vector<std::string>{"A entered", "A prepare", "A perform", "A conclude", "A ended"}));
    log.clear();
    // A failed perform makes Drop return 0 and leaves out "conclude", but "ended" still comes, so
    // cleanup that must run either way belongs there.
    D(0)->perform = false;
    {
        plat::ForeignDrag drag(pb.get(), plat::kDragOperationEvery);
        drag.MoveTo({150, 150});
        EXPECT_EQ(drag.Drop(), 0u);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"A entered", "A prepare", "A perform", "A ended"}));
    log.clear();
    // A window that unregisters or closes is no destination; a leaving drag tells it nothing more.
    b->UnregisterDraggedTypes();
    {
        plat::ForeignDrag drag(pb.get(), plat::kDragOperationEvery);
        EXPECT_EQ(drag.MoveTo({450, 150}), 0u);
        drag.MoveTo({150, 150});
        // The drag is over A when it closes. Neither the close nor the end of the drag adds an
        // "exited", so a destination cannot count on that call once its window is closed.
        a->Close();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"A entered"}));
}

TEST_F(DraggingTest, FrontWindowHidesTheOneBehind) {
    // Made last and ordered front, so it lies above A and covers x and y from 120 to 170.
    Window* front = Make({120, 120, 50, 50}, "F");
    front->UnregisterDraggedTypes();
    Ref<plat::Pasteboard> pb = plat::Pasteboard::CreateUnique();
    plat::ForeignDrag drag(pb.get(), plat::kDragOperationEvery);
    // The point is inside both windows. F takes no drags but still covers A, so the search stops
    // at F instead of falling through to the window behind.
    EXPECT_EQ(drag.MoveTo({140, 150}), 0u);
    EXPECT_EQ(drag.Destination(), nullptr);
    // Inside A, whose right edge is at 300, and clear of F.
    EXPECT_EQ(drag.MoveTo({300 - 5, 240}), plat::kDragOperationCopy);
    EXPECT_EQ(drag.Destination(), a);
}

TEST_F(DraggingTest, DragImageLoopDropsOnTheWindowUnderTheRelease) {
    Ref<plat::View> content = plat::View::Create({0, 0, 200, 150});
    a->SetContentView(content.get());
    Ref<plat::BitmapImage> image = MakeImage(10, 6);
    Source source;
    const plat::Event down = HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, a, {20, 20});
    // The whole gesture is queued first, since DragImage returns only when its loop has seen the
    // release. The last two points are relative to B, so the pointer changes windows half way.
    Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseDragged, a, {25, 20}));
    Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseDragged, b, {10, 10}));
    Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseUp, b, {10, 10}));
    Backend().ClearDragImageRecords();
    testsupport::NestedLoopGuard guard;
    // The image starts at {15, 18} while the press was at {20, 20}, so the pointer holds it 5 and
    // 2 points in from its origin.
    const uint32_t op =
        content->DragImage(image.get(), {15, 18}, {0, 0}, down, plat::Pasteboard::Drag(), &source, true);
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(op, plat::kDragOperationCopy);
    EXPECT_EQ(source.ended, 1);
    EXPECT_EQ(source.operation, plat::kDragOperationCopy);
    EXPECT_EQ(log, (std::vector<std::string>{"A entered", "A exited", "B entered", "B prepare", "B perform",
                                             "B conclude", "B ended"}));
    const auto& rec = Backend().DragImageRecords();
    // One show, one move for each of the two drags, and one hide.
    ASSERT_EQ(rec.size(), 4u);
    using K = HeadlessBackend::DragImageRecord::Kind;
    EXPECT_EQ(rec[0].kind, K::kShow);
    const Point origin = a->ConvertToScreen({15, 18});
    EXPECT_EQ(rec[0].at, origin);
    EXPECT_EQ(rec[0].size, (plat::Size{10, 6}));
    EXPECT_EQ(rec[1].kind, K::kMove);
    // The first drag goes from x 20 to 25, so the image moves by the same 5 points and does not
    // jump to the pointer.
    EXPECT_EQ(rec[1].at, (Point{origin.x + 5, origin.y}));  // the grab point stays under the pointer
    EXPECT_EQ(rec[3].kind, K::kHide);
    // An accepted drop hides the image where it is; the next test covers the cases that slide it
    // back.
    EXPECT_FALSE(rec[3].slideBack);
}

TEST_F(DraggingTest, EscapeAndRefusalSlideBackWithNoOperation) {
    Ref<plat::View> content = plat::View::Create({0, 0, 200, 150});
    a->SetContentView(content.get());
    Source source;
    const plat::Event down = HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, a, {20, 20});
    Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseDragged, a, {30, 20}));
    // Escape takes the place of a release. A hears "exited" and no drop callbacks, and the source
    // is told operation 0.
    Backend().Inject(HeadlessBackend::KeyEvent(EventType::kKeyDown, a, "\x1b", 53));
    Backend().ClearDragImageRecords();
    {
        testsupport::NestedLoopGuard guard;
        EXPECT_EQ(content->DragImage(nullptr, {0, 0}, {0, 0}, down, plat::Pasteboard::Drag(), &source, true),
                  0u);
    }
    EXPECT_EQ(source.operation, 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"A entered", "A exited"}));
    EXPECT_TRUE(Backend().DragImageRecords().back().slideBack);

    log.clear();
    D(0)->answer = 0;
    // With no drag event queued, the release alone brings the pointer over A, so "entered" is
    // still logged. As the answer is 0, "exited" follows in place of a drop.
    Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseUp, a, {30, 20}));
    {
        testsupport::NestedLoopGuard guard;
        EXPECT_EQ(content->DragImage(nullptr, {0, 0}, {0, 0}, down, plat::Pasteboard::Drag(), &source, true),
                  0u);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"A entered", "A exited"}));
    // Counts both drags of this test: the source hears of the end once for each, whether cancelled
    // or refused.
    EXPECT_EQ(source.ended, 2);
}

TEST_F(DraggingTest, CommonModeTimersFireInsideTheLoopAndMayCloseTheWindow) {
    Ref<plat::View> content = plat::View::Create({0, 0, 200, 150});
    a->SetContentView(content.get());
    Source source;
    struct Ctx {
        Window* w;
        int fired = 0;
    } ctx{a};
    Ref<plat::RunLoopTimer> timer = plat::RunLoopTimer::Create(
        plat::ClockNow(), 0,
        [](plat::RunLoopTimer*, void* c) {
            // The callback captures nothing, so the window and the counter reach it through the
            // info pointer.
            auto* x = static_cast<Ctx*>(c);
            ++x->fired;
            x->w->Close();
            plat::headless::HeadlessBackend* be = static_cast<HeadlessBackend*>(plat::CurrentBackend());
            // The release names no window because A has just been closed. It is injected from here
            // so that the loop can end only after the close has happened.
            be->Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseUp, nullptr, {150, 150}));
        },
        &ctx);
    ASSERT_TRUE(plat::RunLoop::Main()->AddTimer(timer.get(), plat::kRunLoopCommonModes));
    const plat::Event down = HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, a, {20, 20});
    Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseDragged, a, {30, 20}));
    testsupport::NestedLoopGuard guard;
    // The Ref in content keeps the view alive although its window closes during the call. The drop
    // finds no destination, so the result is 0, yet the source is still told of the end.
    EXPECT_EQ(content->DragImage(nullptr, {0, 0}, {0, 0}, down, plat::Pasteboard::Drag(), &source, true), 0u);
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(ctx.fired, 1);
    EXPECT_EQ(source.ended, 1);
    // Drops the timer while ctx, which its info pointer refers to, is still in scope.
    timer->Invalidate();
}

}  // namespace
