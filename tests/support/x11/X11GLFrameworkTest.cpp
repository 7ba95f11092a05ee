/*
 * Starts a kResources session with GL windows and shares one common GL context through
 * COpenGLContext_Cca, withdrawing it before the base class destroys the backend.
 */
#include "tests/support/x11/X11GLFrameworkTest.h"

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Platform/GL/GLDisplay.h"

void X11GLFrameworkTest::StartGLSession(LHandler* root) {
    // StartBackend copies this flag into the backend's options, so it must be set before
    // StartSession.
    glWindows = true;
    StartSession(root, kResources);
    if (IsSkipped() || HasFatalFailure()) return;
    if (!plat::GLDisplay::WindowSurfaces()) GTEST_SKIP() << "no EGL window surfaces on this server";
    common = COpenGLCommonCtx::Use();
    ASSERT_TRUE(common->valid());
    COpenGLContext_Cca::SetShared(common);
}

void X11GLFrameworkTest::TearDown() {
    if (common) COpenGLContext_Cca::SetShared(nullptr);
    common = nullptr;
    X11FrameworkTest::TearDown();
}
