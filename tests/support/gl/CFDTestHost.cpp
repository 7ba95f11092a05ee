/*
 * Lets CFD code run in tests against real GL contexts, with float textures as input and whole
 * textures read back as output. GLHost passes plat::GLContext pointers through the opaque plug-in
 * handle type by casting. TestImage uploads its pixels once, then Bind and Unbind set up and undo
 * the texture state around each use, so they must be called in pairs.
 */
#include "tests/support/gl/CFDTestHost.h"

#include <epoxy/gl.h>

namespace cfdtest {

plat::PlugInGLContext* GLHost::CreateSharingContext() {
    // release() gives up the smart pointer's ownership, so the caller must hand the context back
    // to DestroyContext.
    return Handle(plat::GLContext::Create(fContext->PixelFormat(), fContext).release());
}

void GLHost::DestroyContext(plat::PlugInGLContext* context) {
    plat::Release(From(context));
}

bool GLHost::MakeCurrent(plat::PlugInGLContext* context) {
    return context ? From(context)->MakeCurrent() : plat::GLContext::ClearCurrent();
}

TestImage::TestImage(uint32_t width, uint32_t height, const std::vector<float>& rgba, uint32_t target)
    : fWidth(width), fHeight(height), fTarget(target) {
    glGenTextures(1, &fName);
    glBindTexture(fTarget, fName);
    glTexImage2D(fTarget, 0, GL_RGBA32F, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_FLOAT, rgba.data());
    // Only level 0 is uploaded, and the default minifying filter of a 2D texture needs mipmaps;
    // nearest also returns texel values unblended.
    glTexParameteri(fTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(fTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(fTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(fTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(fTarget, 0);
    // Sends the upload to GL now, since another context of the share group may use the texture
    // next.
    glFlush();
}

TestImage::~TestImage() {
    if (fName) glDeleteTextures(1, &fName);
}

bool TestImage::Bind(plat::PlugInGLContext*) {
    ++binds;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(fTarget, fName);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    // Rectangle textures are addressed in texels, so 0..1 is scaled by the size: on a 64 by 32
    // image, (0.5, 0.5) becomes (32, 16).
    if (fTarget == GL_TEXTURE_RECTANGLE) glScalef(float(fWidth), float(fHeight), 1);
    glMatrixMode(GLenum(mode));
    fBound = true;
    return true;
}

void TestImage::Unbind(plat::PlugInGLContext*) {
    GLint mode = 0;
    // The caller's matrix mode is saved because popping the matrix pushed by Bind needs GL_TEXTURE
    // mode.
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GLenum(mode));
    glBindTexture(fTarget, 0);
    fBound = false;
}

Field ReadField(uint32_t texture) {
    Field f;
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    f.width = uint32_t(w);
    f.height = uint32_t(h);
    f.data.resize(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (!f.data.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, f.data.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return f;
}

uint32_t ErrorIn(GLHost& host, plat::PlugInGLContext* context) {
    plat::PlugInGLContext* previous = host.CurrentContext();
    if (!host.MakeCurrent(context)) return GL_INVALID_OPERATION;
    GLenum error = glGetError();
    // GL can hold several error flags; the first is returned and the rest are cleared so that they
    // don't show up in a later check.
    while (glGetError() != GL_NO_ERROR) {
    }
    (void)host.MakeCurrent(previous);
    return error;
}

}  // namespace cfdtest
