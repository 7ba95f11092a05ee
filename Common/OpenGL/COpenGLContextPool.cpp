#include "Common/OpenGL/COpenGLContextPool.h"

#include <epoxy/gl.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/GL/GLContext.h"

namespace {

struct SIdle {
    plat::Ref<plat::GLContext> context;
    int uses;
};

// Vertex array names below this are looked for in a context going back; owners make a handful,
// and names are handed out from the lowest free one.
constexpr GLuint kNamesSwept = 256;

std::mutex gMutex;

// Never destroyed: kept contexts may outlive every static of the program.
std::deque<SIdle>& Idle() {
    static auto* idle = new std::deque<SIdle>;
    return *idle;
}

bool StackDepthIs(GLenum which, GLint wanted) {
    GLint depth = 0;
    glGetIntegerv(which, &depth);
    return depth == wanted;
}

}  // namespace

void COpenGLContextPool::SaveDefaults() {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
}

bool COpenGLContextPool::ResetToDefaults(plat::GLContext* context) {
    if (!context || !context->IsCurrent()) return false;
    // The defaults are the one level below the owner's; matrices pushed and not popped are lost.
    if (!StackDepthIs(GL_ATTRIB_STACK_DEPTH, 1) || !StackDepthIs(GL_CLIENT_ATTRIB_STACK_DEPTH, 1) ||
        !StackDepthIs(GL_MODELVIEW_STACK_DEPTH, 1) || !StackDepthIs(GL_PROJECTION_STACK_DEPTH, 1))
        return false;

    // Outside the attribute stacks: bindings and matrices.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    for (GLenum target :
         {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER,
          GL_UNIFORM_BUFFER, GL_TEXTURE_BUFFER, GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER})
        glBindBuffer(target, 0);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &units);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        if (!StackDepthIs(GL_TEXTURE_STACK_DEPTH, 1)) return false;
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Vertex arrays belong to this context alone, so any left were its owner's. Framebuffers are
    // in the group's namespace on Mesa (their owners delete them): only this context's own cache.
    context->ForgetFramebuffers();
    for (GLuint name = 1; name < kNamesSwept; ++name)
        if (glIsVertexArray(name)) glDeleteVertexArrays(1, &name);

    glPopClientAttrib();
    glPopAttrib();
    SaveDefaults();
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

plat::Ref<plat::GLContext> COpenGLContextPool::Take(plat::GLShareGroup* group, int* uses) {
    std::lock_guard<std::mutex> lock(gMutex);
    std::deque<SIdle>& idle = Idle();
    for (auto it = idle.begin(); it != idle.end(); ++it) {
        if (it->context->ShareGroup() != group) continue;
        plat::Ref<plat::GLContext> context = std::move(it->context);
        if (uses) *uses = it->uses + 1;
        idle.erase(it);
        return context;
    }
    return nullptr;
}

void COpenGLContextPool::Give(plat::Ref<plat::GLContext> context, int uses) {
    if (!context || uses >= kMaxUses) return;
    plat::Ref<plat::GLContext> dropped;
    std::lock_guard<std::mutex> lock(gMutex);
    std::deque<SIdle>& idle = Idle();
    if (idle.size() >= kMaxIdle) {
        dropped = std::move(idle.front().context);  // destroyed after the lock is released
        idle.pop_front();
    }
    idle.push_back({std::move(context), uses});
}

void COpenGLContextPool::KeepOnly(plat::GLShareGroup* group) {
    std::vector<plat::Ref<plat::GLContext>> dropped;
    std::lock_guard<std::mutex> lock(gMutex);
    std::deque<SIdle>& idle = Idle();
    for (auto it = idle.begin(); it != idle.end();) {
        if (group && it->context->ShareGroup() == group) {
            ++it;
            continue;
        }
        dropped.push_back(std::move(it->context));
        it = idle.erase(it);
    }
}

size_t COpenGLContextPool::IdleCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return Idle().size();
}
