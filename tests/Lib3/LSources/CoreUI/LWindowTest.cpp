/*
 * Checks how a window enters and leaves the global list, what it owns, and where its native window
 * comes from. Creating an LWindow asks the installed LWindowServices for a native window; a window
 * that gets none stays out of the list. CMacWindowMgr installs itself as those services while it
 * lives, so the order in which manager and windows are made decides the outcome. The last test
 * installs a fake in its place and counts the calls.
 */
#include <gtest/gtest.h>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Platform/AppKit/Window.h"
#include "tests/support/fakes/HeadlessScreens.h"

namespace {

// Adds one to the caller's counter when destroyed, so the counter must outlive the object.
struct Counted : LHandler {
    int* deleted;
    explicit Counted(int* d) : deleted(d) {}
    ~Counted() override { ++*deleted; }
};

// Each call allocates a new kind object, so a test that compares identity has to keep one handle
// and reuse it.
CMacWindowKindH Kind(int32_t k) {
    return CMacWindowKindH(new CMacWinKind(k));
}

TEST(LWindowTest, GlobalListNewestFirstAndFoundByNativeWindow) {
    testsupport::HeadlessScreens screens;
    // The list is global to the process, so this also shows that earlier tests left no window
    // behind.
    EXPECT_EQ(LWindow::NextWindow(nullptr), nullptr);
    CMacWindowMgr mgr;
    LHandler frame;
    auto* a = new LWindow(&frame, LWindow::kDocument, Kind(6));
    auto* b = new LWindow(&frame, LWindow::kFloating, Kind(3));
    EXPECT_EQ(LWindow::NextWindow(nullptr), b);
    EXPECT_EQ(LWindow::NextWindow(b), a);
    EXPECT_EQ(LWindow::NextWindow(a), nullptr);
    EXPECT_EQ(LWindow::FindWindow(a->NativeWindow()), a);
    EXPECT_EQ(LWindow::FindWindow(nullptr), nullptr);
    EXPECT_EQ(a->Upper(), &frame);
    // This is not the number held by the kind object: b was made with 3 there and reports 2.
    EXPECT_EQ(b->Kind(), 2u);
    delete b;
    EXPECT_EQ(LWindow::NextWindow(nullptr), a);
    delete a;
    EXPECT_EQ(LWindow::NextWindow(nullptr), nullptr);
}

TEST(LWindowTest, WithoutNativeWindowTheWindowIsNotListed) {
    testsupport::HeadlessScreens screens;
    LHandler frame;
    LWindow noManager(&frame, LWindow::kDocument, Kind(6));  // no window manager yet
    // Installing a manager now does not give noManager a native window afterwards; the request is
    // made only at construction.
    CMacWindowMgr mgr;
    LWindow noKind(&frame, LWindow::kDocument, CMacWindowKindH());
    EXPECT_EQ(noManager.NativeWindow(), nullptr);
    EXPECT_EQ(noKind.NativeWindow(), nullptr);
    EXPECT_EQ(LWindow::NextWindow(nullptr), nullptr);
    EXPECT_TRUE(mgr.ContentRect(&noKind).IsEmpty());
}

TEST(LWindowTest, OwnsItsMenuGroup) {
    testsupport::HeadlessScreens screens;
    CMacWindowMgr mgr;
    LHandler frame;
    int deleted = 0;
    {
        LWindow w(&frame, LWindow::kDocument, Kind(6), new Counted(&deleted));
        // Replacing the group deletes the one given to the constructor, so the count is already 1
        // while the window lives.
        w.SetMenuGroup(new Counted(&deleted));
        EXPECT_EQ(deleted, 1);
    }
    // The window's destructor deletes the second group.
    EXPECT_EQ(deleted, 2);
}

// Window services of a window system other than the native bridge's.
struct FakeServices : LWindowServices {
    LHandleBase lastKind;
    int created = 0, forgotten = 0;
    plat::Ref<plat::Window> CreateNativeWindow(LWindow*, const LHandleBase& kindObject) override {
        ++created;
        lastKind = kindObject;
        // An empty kind handle yields no native window.
        return kindObject.Data() ? plat::Window::Create({10, 10, 100, 100}, 0) : nullptr;
    }
    void ForgetNativeWindow(LWindow*) override { ++forgotten; }
    CLRect ContentRect(const LWindow*) const override { return {}; }
    CLRect FrameRect(const LWindow*) const override { return {}; }
    void SetContentRect(LWindow*, const CLRect&) override {}
    CLRect FrameForContent(const LWindow*, const CLRect& content) const override { return content; }
    CLRect ScreensUnion() const override { return {}; }
    LWindow* NextVisibleWindow(LWindow*) override { return nullptr; }
};

TEST(LWindowTest, NativeWindowsComeFromTheInstalledServices) {
    testsupport::HeadlessScreens screens;
    {
        CMacWindowMgr mgr;
        EXPECT_EQ(LWindowServices::Get(), &mgr);
    }
    EXPECT_EQ(LWindowServices::Get(), nullptr);

    FakeServices services;
    LWindowServices::Install(&services);
    LHandler frame;
    // Kept in a variable so that the handle seen by the services and the one held by the window
    // can both be compared with it.
    CMacWindowKindH kind = Kind(6);
    {
        LWindow w(&frame, LWindow::kDocument, kind);
        EXPECT_EQ(services.created, 1);
        EXPECT_TRUE(services.lastKind.IsSame(kind));
        EXPECT_TRUE(w.KindObject().IsSame(kind));
        ASSERT_NE(w.NativeWindow(), nullptr);
        EXPECT_EQ(LWindow::NextWindow(nullptr), &w);
    }
    EXPECT_EQ(services.forgotten, 1);
    EXPECT_EQ(LWindow::NextWindow(nullptr), nullptr);
    // The services are a local object, so the global pointer is cleared before they go out of
    // scope.
    LWindowServices::Install(nullptr);
}

}  // namespace
