#pragma once

#include "tests/support/x11/X11FrameworkTest.h"

class COpenGLContext_Cca;

// An X11FrameworkTest with the application's resources, GL window surfaces (llvmpipe) and the GL
// context every window's context shares. The EGL display stays on its first server for the
// process, so a program holds one such test. A derived SetUp calls StartGLSession and returns when
// it skipped (no EGL window surfaces) or failed; its TearDown deletes its windows and GL users
// first, then calls X11GLFrameworkTest::TearDown.
class X11GLFrameworkTest : public X11FrameworkTest {
protected:
    void StartGLSession(LHandler* root);
    void TearDown() override;

    COpenGLContext_Cca* common = nullptr;
};
