/*
 * Checks how OpenGL contexts are locked, made current, shared, pooled and placed in windows. A
 * scope object takes a context's lock and makes its GL context current for a block, then restores
 * what was current before. Offscreen contexts of the shared group pass through a pool when their
 * owners go, which is why many tests empty the pool first and then compare exact idle counts.
 * Window contexts get a surface only once they are placed; fake window hosts supply offscreen
 * surfaces and record what is asked of the window. GL calls in the tests need an open scope, and
 * objects made there are checked from later scopes.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Common/OpenGL/CObSampleDC.h"
#include "Common/OpenGL/COpenGLContextPool.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLPoolWarmer.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/COpenGLTexture.h"
#include "Common/OpenGL/COpenGLTexturePool.h"
#include "Common/Rgn/CRgn.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/LockOrder.h"
#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLPixelFormat.h"
#include "Platform/GL/GLSurface.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/gl/OpenGLFixture.h"

namespace {

class COpenGLContextTest : public OpenGLTest {};

// Places a surface that nothing overlaps.
void Place(COpenGLContext_Cca& context, const CLRect& rect) {
    // The visible region equals the rectangle, so the surface counts as unclipped. An empty
    // rectangle hides a window context.
    context.SetPlace(rect, CRgn(rect));
}

// The try comes from another thread because the owning thread could take a recursive lock again
// and learn nothing. The join makes the plain bool readable afterwards.
bool LockFreeElsewhere(COpenGLContext_Cca& context) {
    bool free = false;
    std::thread([&] {
        free = context.lock().try_lock();
        if (free) context.lock().unlock();
    }).join();
    return free;
}

// Global because the failure handler is a plain function pointer and can capture nothing.
std::vector<std::string> gOrderReports;
void RecordOrderReport(const std::string& report) {
    gOrderReports.push_back(report);
}

// The GL lock is one step of the checked lock order: after the frame lock, before the texture
// pools' lock and the parameter lock. A scope entered under the parameter lock is reported.
TEST_F(COpenGLContextTest, TheGLLockKeepsItsPlaceInTheLockOrder) {
#ifdef NDEBUG
    GTEST_SKIP() << "the order is checked in debug builds";
#endif
    COpenGLContext_Cca context(nullptr, nullptr);
    ASSERT_TRUE(context.valid());
    plat::OrderedRecursiveMutex frame{plat::LockRank::kFrame, "frame"};
    plat::OrderedMutex param{plat::LockRank::kParam, "param"};
    gOrderReports.clear();
    plat::lockorder::SetFailureHandler(&RecordOrderReport);
    {
        // Taken in the permitted order: frame, GL, texture pools, parameter. Leaving the block
        // releases them in reverse.
        std::lock_guard<plat::OrderedRecursiveMutex> f(frame);
        COpenGLScope_Cca scope(context);
        std::lock_guard<plat::OrderedRecursiveMutex> pool(COpenGLTexturePool::Lock());
        std::lock_guard<plat::OrderedMutex> p(param);
    }
    // The streamed element 0 is read only when the check fails, and then there is one.
    EXPECT_TRUE(gOrderReports.empty()) << gOrderReports[0];
    {
        // The wrong order on purpose. The handler only records, so the scope still opens and the
        // test goes on to read the report.
        std::lock_guard<plat::OrderedMutex> p(param);
        COpenGLScope_Cca scope(context);
    }
    // Reset before the assertion below, which would otherwise leave the test with the recorder
    // still installed.
    plat::lockorder::SetFailureHandler(nullptr);
    ASSERT_EQ(gOrderReports.size(), 1u);
    // rfind with position 0 matches only at the start, so this compares the prefix and ignores
    // what follows it in the report.
    EXPECT_EQ(gOrderReports[0].rfind("lock order inversion: taking the GL lock while holding param", 0), 0u)
        << gOrderReports[0];
}

TEST_F(COpenGLContextTest, ScopeLocksSwitchesAndRestores) {
    COpenGLContext_Cca a(nullptr, nullptr);
    COpenGLContext_Cca b(nullptr, nullptr);
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    // Makes sure nothing is current at the start, so the same check at the end proves that the
    // outer scope restored it.
    EXPECT_EQ(plat::GLContext::Current(), nullptr);
    {
        COpenGLScope_Cca outer(a);
        EXPECT_TRUE(outer.locked());
        EXPECT_EQ(plat::GLContext::Current(), a.glcontext());
        EXPECT_FALSE(LockFreeElsewhere(a));
        {
            COpenGLScope_Cca same(a);  // already current: no lock, no switch
            EXPECT_FALSE(same.locked());
            EXPECT_EQ(plat::GLContext::Current(), a.glcontext());
        }
        // The inner scope took no lock, so its end must not release the one the outer scope holds.
        EXPECT_FALSE(LockFreeElsewhere(a)) << "leaving a lock-free scope unlocked";
        {
            // Both contexts borrow the shared context's lock, so this takes a lock that the thread
            // already holds. It works only because the lock is recursive.
            COpenGLScope_Cca other(b);
            EXPECT_TRUE(other.locked());
            EXPECT_EQ(plat::GLContext::Current(), b.glcontext());
        }
        EXPECT_EQ(plat::GLContext::Current(), a.glcontext());
    }
    EXPECT_EQ(plat::GLContext::Current(), nullptr);
    EXPECT_TRUE(LockFreeElsewhere(a));
}

TEST_F(COpenGLContextTest, ContextBusyOnAnotherThreadLeavesNoneCurrent) {
    COpenGLContext_Cca busy(nullptr, nullptr);
    COpenGLContext_Cca mine(nullptr, nullptr);
    // Hand-over between the threads: 1 means the holder has the context current, 2 lets it go.
    std::atomic<int> step{0};
    std::thread holder([&] {
        // No lock is taken here, so the scopes on the main thread do not block; it is the switch
        // itself that is refused.
        EXPECT_TRUE(busy.glcontext()->MakeCurrent());  // outside any scope, as a careless user would
        step = 1;
        while (step != 2) std::this_thread::yield();
        EXPECT_TRUE(plat::GLContext::ClearCurrent());
    });
    while (step != 1) std::this_thread::yield();
    EXPECT_FALSE(busy.glcontext()->MakeCurrent()) << "EGL lets a context be current on one thread only";
    {
        COpenGLScope_Cca outer(mine);
        {
            COpenGLScope_Cca inner(busy);
            // The switch failed, and the outer context must not stay current in its place: GL
            // calls meant for one context would otherwise land in the other.
            EXPECT_EQ(plat::GLContext::Current(), nullptr);
        }
        EXPECT_EQ(plat::GLContext::Current(), mine.glcontext());
    }
    // Has to come before the join, because the holder spins until it sees 2.
    step = 2;
    holder.join();
}

TEST_F(COpenGLContextTest, SharedContextsShareOneLockAndTheirObjects) {
    // On the heap so that it can go before b, which uses the same lock and the same objects.
    auto* a = new COpenGLContext_Cca(nullptr, nullptr);
    COpenGLContext_Cca b(nullptr, nullptr);
    EXPECT_TRUE(a->lockBorrowed());
    EXPECT_EQ(&a->lock(), &Common().lock());
    EXPECT_EQ(&b.lock(), &a->lock());

    plat::Ref<COpenGLTexture> texture = COpenGLTexture::New(*a, GL_TEXTURE_2D, nullptr);
    ASSERT_NE(texture, nullptr);
    {
        COpenGLScope_Cca scope(*a);
        EXPECT_TRUE(glIsTexture(texture->name()));
    }
    delete a;  // a borrowed lock survives its borrower
    {
        COpenGLScope_Cca scope(b);
        EXPECT_TRUE(glIsTexture(texture->name()));
    }
    // Copied while the texture object lives, to ask GL about the name after the last reference is
    // dropped.
    const unsigned name = texture->name();
    texture = nullptr;
    COpenGLScope_Cca scope(b);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(COpenGLContextTest, WithoutSharedContextTheLockIsOwn) {
    // With no shared context there is no lock to borrow, so contexts made from here on bring their
    // own.
    COpenGLContext_Cca::SetShared(nullptr);
    COpenGLContext_Cca own(nullptr, nullptr);
    EXPECT_FALSE(own.lockBorrowed());
    EXPECT_NE(&own.lock(), &Common().lock());

    // Wraps a GL context that already exists: both objects then use the same one, but the wrapper
    // does not report a borrowed lock.
    COpenGLContext_Cca wrapped(own.glcontext(), 0);
    EXPECT_TRUE(wrapped.valid());
    EXPECT_FALSE(wrapped.lockBorrowed());
    EXPECT_EQ(wrapped.glcontext(), own.glcontext());
}

// Scopes on different contexts of the share group exclude each other across threads.
TEST_F(COpenGLContextTest, ScopesOnSharedContextsAreSerialised) {
    constexpr int kThreads = 3;
    std::vector<COpenGLContext_Cca*> contexts;
    for (int i = 0; i < kThreads; ++i) contexts.push_back(new COpenGLContext_Cca(nullptr, nullptr));
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, as the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n) {
                COpenGLScope_Cca scope(*contexts[i]);
                // fetch_add returns the count before the addition, so anything but 0 means another
                // thread was inside its scope at the same time. The counters are atomic and stay
                // correct even if the lock fails.
                if (inside.fetch_add(1) != 0) ++overlaps;
                glClear(GL_COLOR_BUFFER_BIT);
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    for (auto* c : contexts) delete c;
}

// An offscreen context of the shared group that goes is handed to the next one made, with the
// state its owner changed back at the GL defaults and the vertex array it left deleted.
TEST_F(COpenGLContextTest, AReusedContextComesBackWithTheDefaults) {
    // Empties the pool, so that the idle counts below start from 0 whatever earlier tests left
    // there.
    COpenGLContextPool::KeepOnly(nullptr);
    void* native = nullptr;
    GLuint framebuffer = 0, vertexArray = 0;
    {
        COpenGLContext_Cca first(nullptr, nullptr);
        ASSERT_TRUE(first.valid());
        // The native handle is kept for comparison, since it identifies the GL context even if the
        // wrapper around it is a new object.
        native = first.glcontext()->NativeContext();
        plat::Ref<COpenGLTexture> texture = COpenGLTexture::New(first, GL_TEXTURE_2D, nullptr);
        ASSERT_NE(texture, nullptr);
        // Declared after the texture and the context, so it ends first; then the texture goes, and
        // last the context is handed to the pool.
        COpenGLScope_Cca scope(first);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenVertexArrays(1, &vertexArray);
        // Left bound on purpose: the hand-over has to delete the array as well as reset the
        // binding.
        glBindVertexArray(vertexArray);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(1, 0, 0, 1);
        glViewport(3, 4, 50, 60);
        glEnable(GL_SCISSOR_TEST);
        glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Texture enable, binding and texture matrix belong to the active unit, so the changes
        // that follow land on unit 3 and not on unit 0.
        glActiveTexture(GL_TEXTURE3);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture->name());
        glMatrixMode(GL_TEXTURE);
        glTranslatef(1, 2, 3);
        glMatrixMode(GL_PROJECTION);
        glOrtho(0, 10, 0, 10, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glScalef(2, 2, 2);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 7);
        glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
        glEnableClientState(GL_VERTEX_ARRAY);
        // A call that failed would have left its state at the default, and the checks after reuse
        // would then prove nothing.
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 1u);

    COpenGLContext_Cca next(nullptr, nullptr);
    ASSERT_TRUE(next.valid());
    // The same native context came back, so the values read below really are reset ones and not
    // those of a fresh context.
    EXPECT_EQ(next.glcontext()->NativeContext(), native);
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u);
    EXPECT_TRUE(next.lockBorrowed());
    COpenGLScope_Cca scope(next);
    EXPECT_FALSE(glIsVertexArray(vertexArray));
    // Expected values are GL's initial ones except for the two stack depths. Those start at 0 in
    // GL but are 1 here, because a pooled context keeps its saved defaults pushed. An owner must
    // pop exactly what it pushes.
    const struct {
        GLenum pname;
        GLint value;
    } integers[] = {
        {GL_FRAMEBUFFER_BINDING, 0},       {GL_VERTEX_ARRAY_BINDING, 0},     {GL_BLEND_SRC_RGB, GL_ONE},
        {GL_BLEND_DST_RGB, GL_ZERO},       {GL_ACTIVE_TEXTURE, GL_TEXTURE0}, {GL_UNPACK_ALIGNMENT, 4},
        {GL_PACK_ROW_LENGTH, 0},           {GL_MATRIX_MODE, GL_MODELVIEW},   {GL_ATTRIB_STACK_DEPTH, 1},
        {GL_CLIENT_ATTRIB_STACK_DEPTH, 1},
    };
    for (const auto& c : integers) {
        // Starts at a value no entry expects, so a query that writes nothing cannot pass for a
        // default of 0.
        GLint value = -1;
        glGetIntegerv(c.pname, &value);
        EXPECT_EQ(value, c.value) << "state 0x" << std::hex << c.pname;
    }
    for (GLenum capability : {GL_BLEND, GL_SCISSOR_TEST, GL_VERTEX_ARRAY})
        EXPECT_FALSE(glIsEnabled(capability)) << "capability 0x" << std::hex << capability;
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    // Both arrays start away from the expected values, 0 for the clear colour and 1 for the
    // current colour.
    GLfloat clear[4] = {-1, -1, -1, -1}, color[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_CURRENT_COLOR, color);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(clear[i], 0.0f);
        EXPECT_EQ(color[i], 1.0f);
    }
    GLint viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Only the origin is compared, which the first owner moved to 3, 4; the size is not checked.
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    for (GLenum matrix : {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX}) {
        GLfloat m[16] = {};
        glGetFloatv(matrix, m);
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this expects the
        // identity.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << "matrix 0x" << std::hex << matrix;
    }
    // The first owner changed unit 3, so that unit must be selected again; unit 0 would look reset
    // in any case.
    glActiveTexture(GL_TEXTURE3);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLfloat t[16] = {};
    glGetFloatv(GL_TEXTURE_MATRIX, t);
    // Matrices are stored by column, so element 12 is the x translation. It would be 1 if
    // glTranslatef(1, 2, 3) had survived.
    EXPECT_EQ(t[12], 0.0f);
    glActiveTexture(GL_TEXTURE0);
    glDeleteFramebuffers(1, &framebuffer);  // the same context: its framebuffer is still there
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Contexts of other kinds, ones whose owner left the attribute stack unbalanced and ones of a group
// no longer shared are never handed on; a context that served its owners' limit goes too.
TEST_F(COpenGLContextTest, ContextsThatCannotBeHandedOnAreDestroyed) {
    COpenGLContextPool::KeepOnly(nullptr);
    {
        // The first field asks for a 24-bit depth buffer, which the pool's default format does not
        // have.
        const SOpenGLOp depth{24, 0, 0};
        COpenGLContext_Cca withDepth(nullptr, &depth);
        ASSERT_TRUE(withDepth.valid());
    }
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u) << "a context of another format";
    {
        COpenGLContext_Cca unbalanced(nullptr, nullptr);
        COpenGLScope_Cca scope(unbalanced);
        // Never popped. The scope closes first, then the context goes with a deeper stack than it
        // was handed out with.
        glPushAttrib(GL_ENABLE_BIT);
    }
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u) << "a context left with an attribute pushed";
    { COpenGLContext_Cca kept(nullptr, nullptr); }
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 1u);
    COpenGLContext_Cca::SetShared(nullptr);
    // Made while nothing is shared, so it starts a group of its own. Once it becomes the shared
    // one, the kept context of the old group is of no use.
    auto* unshared = new COpenGLContext_Cca(nullptr, nullptr);
    COpenGLContext_Cca::SetShared(unshared);
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u) << "contexts of a group no longer shared";
    // The common context is put back before the delete, so the shared pointer never refers to a
    // deleted context and the one going is already outside the group.
    COpenGLContext_Cca::SetShared(&Common());
    delete unshared;
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u) << "a context outside the shared group";

    COpenGLContext_Cca worn(nullptr, nullptr);
    // Emptied again, so the count below shows only what Give did.
    COpenGLContextPool::KeepOnly(nullptr);
    COpenGLContextPool::Give(plat::Ref<plat::GLContext>(worn.glcontext()), COpenGLContextPool::kMaxUses);
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u) << "a context at its limit of owners";
}

// Contexts made ahead on the warmer's thread join the one already kept (none is taken back), and
// wait in the pool, with the defaults saved, for the next owners.
TEST_F(COpenGLContextTest, AWarmersContextsWaitInThePoolForTheNextOwners) {
    COpenGLContextPool::KeepOnly(nullptr);
    { COpenGLContext_Cca kept(nullptr, nullptr); }
    {
        COpenGLPoolWarmer warmer(3);
        // The warmer works on its own thread; counting before it is done would give a result that
        // depends on timing.
        warmer.Wait();
    }
    // The one kept before plus the three made ahead.
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 4u);
    std::vector<std::unique_ptr<COpenGLContext_Cca>> owners;
    for (int i = 0; i < 4; ++i) {
        // All four owners stay alive together. If each went at the end of its round, it would
        // return its context to the pool and the next round could take the same one again.
        owners.push_back(std::make_unique<COpenGLContext_Cca>(nullptr, nullptr));
        ASSERT_TRUE(owners.back()->valid());
        EXPECT_TRUE(owners.back()->lockBorrowed());
        COpenGLScope_Cca scope(*owners.back());
        GLint depth = -1;
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
        // One level is the saved defaults. A depth of 0 would mean that the context was handed out
        // without them.
        EXPECT_EQ(depth, 1);
    }
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u);
}

// Window contexts of the default format start from kept ones (the start-up warmer's), swap in step
// and draw into their own surfaces; they are not kept when they go. Other formats make their own.
TEST_F(COpenGLContextTest, WindowContextsOfTheDefaultFormatTakeKeptOnes) {
    COpenGLContextPool::KeepOnly(nullptr);
    {
        COpenGLPoolWarmer warmer(2);
        warmer.Wait();
    }
    ASSERT_EQ(COpenGLContextPool::IdleCount(), 2u);
    plat::OffscreenGLWindowHost window;
    // Differs from the next request only in its depth bits, and that is enough to keep it from the
    // pool.
    const SOpenGLOp deep{24, 0, 1};
    {
        COpenGLContext_Cca other(&window, &deep);
        ASSERT_TRUE(other.valid());
        EXPECT_EQ(COpenGLContextPool::IdleCount(), 2u) << "a window context with a depth buffer";
    }
    // The last field is the swap interval. It can be set on a kept context, so asking for it does
    // not rule out reuse.
    const SOpenGLOp synced{0, 0, 1};
    {
        COpenGLContext_Cca first(&window, &synced);
        COpenGLContext_Cca second(&window, nullptr);
        ASSERT_TRUE(first.valid() && second.valid());
        // Each of the two window contexts took one of the two kept ones.
        EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u);
        EXPECT_TRUE(first.lockBorrowed());
        EXPECT_EQ(first.glcontext()->SwapInterval(), 1);
        EXPECT_TRUE(first.pixelformat()->DoubleBuffer());
        Place(first, {0, 0, 30, 20});
        Place(second, {0, 0, 10, 10});
        // Clears the first surface red and the second blue. A surface shared by mistake would give
        // the wrong viewport width or colour.
        for (const auto& [context, red] : {std::pair{&first, 1.0f}, std::pair{&second, 0.0f}}) {
            COpenGLScope_Cca scope(*context);
            GLint viewport[4] = {};
            glGetIntegerv(GL_VIEWPORT, viewport);
            EXPECT_EQ(viewport[2], context == &first ? 30 : 10);
            glClearColor(red, 0, 1 - red, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            uint32_t pixel = 0;
            glReadPixels(5, 5, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
            // BGRA read as a reversed packed integer gives alpha, red, green, blue from the top
            // byte down, so opaque red is 0xFFFF0000.
            EXPECT_EQ(pixel, context == &first ? 0xFFFF0000u : 0xFF0000FFu);
        }
    }
    EXPECT_EQ(COpenGLContextPool::IdleCount(), 0u) << "window contexts are not kept";
}

// Views of one window drawing with a partner's GL context: each draws on its own surface with a
// viewport of its size; a scope inside another's gives the outer one its surface and viewport back;
// a view never placed draws on no other view's surface; the partner may go first.
TEST_F(COpenGLContextTest, WindowContextsSharingAPartnersContextDrawOnTheirOwnSurfaces) {
    plat::OffscreenGLWindowHost window;
    auto partner = std::make_unique<COpenGLContext_Cca>(&window, nullptr);
    ASSERT_TRUE(partner->valid());
    // Stays valid after the partner is reset below, because first and second draw with the same GL
    // context.
    plat::GLContext* gl = partner->glcontext();
    COpenGLContext_Cca first(&window, *partner);
    COpenGLContext_Cca second(&window, *partner);
    ASSERT_TRUE(first.valid() && second.valid());
    EXPECT_EQ(first.glcontext(), gl);
    EXPECT_EQ(second.glcontext(), gl);
    EXPECT_TRUE(second.lockBorrowed());
    Place(first, {0, 0, 30, 20});
    // Width 10 against 30 for the first view, so the viewport width alone tells whose surface is
    // in use.
    Place(second, {40, 0, 50, 10});
    auto viewportWidth = [] {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        return viewport[2];
    };
    auto pixel = [] {
        uint32_t value = 0;
        glReadPixels(5, 5, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &value);
        return value;
    };
    constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;
    {
        COpenGLScope_Cca outer(first);
        EXPECT_EQ(viewportWidth(), 30);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        {
            // The GL context is the same as in the outer scope, so comparing GL contexts is not
            // enough here: the scope still has to change the surface and the viewport.
            COpenGLScope_Cca inner(second);
            EXPECT_EQ(viewportWidth(), 10);
            glClearColor(0, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            EXPECT_EQ(pixel(), kBlue);
        }
        EXPECT_EQ(viewportWidth(), 30) << "the outer view's viewport again";
        EXPECT_EQ(pixel(), kRed) << "the outer view's surface again";
    }
    {
        COpenGLScope_Cca scope(second);
        EXPECT_EQ(viewportWidth(), 10);
        EXPECT_EQ(pixel(), kBlue) << "each view keeps its own picture";
    }
    {
        COpenGLContext_Cca unplaced(&window, *partner);
        COpenGLScope_Cca scope(unplaced);
        // The second view's surface was in use last. It must be taken off, or this view would draw
        // over that picture.
        EXPECT_EQ(gl->Surface(), nullptr) << "a view never placed draws on no surface";
    }
    partner.reset();
    {
        COpenGLScope_Cca scope(first);
        EXPECT_EQ(plat::GLContext::Current(), gl);
        EXPECT_EQ(viewportWidth(), 30);
        // The red was cleared before the partner went, so both the surface and its content
        // outlived it.
        EXPECT_EQ(pixel(), kRed);
    }
}

// An offscreen context drawing with an offscreen partner's GL context sees the vertex arrays made
// there, which another GL context of the group cannot; the owner's GL context stays out of the pool
// while the partner draws with it, so no new owner takes it.
TEST_F(COpenGLContextTest, OffscreenContextsSharingAPartnersContextKeepItFromThePool) {
    COpenGLContextPool::KeepOnly(nullptr);
    auto owner = std::make_unique<COpenGLContext_Cca>(nullptr, nullptr);
    ASSERT_TRUE(owner->valid());
    COpenGLContext_Cca partner(nullptr, *owner);
    ASSERT_EQ(partner.glcontext(), owner->glcontext());
    EXPECT_EQ(&partner.lock(), &owner->lock());
    GLuint vertexArray = 0;
    {
        COpenGLScope_Cca scope(*owner);
        glGenVertexArrays(1, &vertexArray);
        // glGenVertexArrays only reserves a name. The first bind creates the object, and without
        // it glIsVertexArray would answer false everywhere.
        glBindVertexArray(vertexArray);
        glBindVertexArray(0);
    }
    {
        COpenGLScope_Cca scope(partner);
        EXPECT_TRUE(glIsVertexArray(vertexArray));
    }
    {
        COpenGLContext_Cca other(nullptr, nullptr);
        COpenGLScope_Cca scope(other);
        EXPECT_FALSE(glIsVertexArray(vertexArray)) << "vertex arrays are not shared between GL contexts";
    }
    // Taken after the other context has gone, as it may now be idle in the pool; the check below
    // compares with this count and not with 0.
    const size_t idle = COpenGLContextPool::IdleCount();
    const plat::GLContext* gl = owner->glcontext();
    owner.reset();
    EXPECT_EQ(COpenGLContextPool::IdleCount(), idle) << "handed on while a partner draws with it";
    {
        COpenGLContext_Cca next(nullptr, nullptr);
        // A new owner on the same GL context would reset state that the partner still relies on.
        EXPECT_NE(next.glcontext(), gl);
    }
    COpenGLScope_Cca scope(partner);
    // Handing the GL context to the pool would have deleted this array, so its survival shows that
    // the partner's context was left alone.
    EXPECT_TRUE(glIsVertexArray(vertexArray));
    glDeleteVertexArrays(1, &vertexArray);
}

// The common context, which lives to the process's end, lends its GL context to offscreen partners
// (a show's engine target and its layers' renderers): no context is made for them, what they make is
// seen there, and a partner going leaves the common context whole and out of the pool.
TEST_F(COpenGLContextTest, TheCommonContextLendsItsGLContextToOffscreenPartners) {
    COpenGLContextPool::KeepOnly(nullptr);
    const size_t idle = COpenGLContextPool::IdleCount();
    auto partner = std::make_unique<COpenGLContext_Cca>(nullptr, Common());
    ASSERT_EQ(partner->glcontext(), Common().glcontext());
    EXPECT_EQ(&partner->lock(), &Common().lock());
    // Borrows from a borrower and still ends at the common GL context.
    COpenGLContext_Cca further(nullptr, *partner);
    EXPECT_EQ(further.glcontext(), Common().glcontext());
    GLuint vertexArray = 0;
    {
        COpenGLScope_Cca scope(*partner);
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glBindVertexArray(0);
    }
    partner.reset();
    EXPECT_EQ(COpenGLContextPool::IdleCount(), idle) << "the common context was handed to the pool";
    COpenGLScope_Cca scope(Common());
    EXPECT_EQ(plat::GLContext::Current(), Common().glcontext());
    // Made through the partner and still there after it went: the partner's end did not clean the
    // common context.
    EXPECT_TRUE(glIsVertexArray(vertexArray));
    // The common context outlives this test, so the array has to be deleted by hand.
    glDeleteVertexArrays(1, &vertexArray);
}

TEST_F(COpenGLContextTest, EmptyOnlyForUnplacedWindowContexts) {
    COpenGLContext_Cca offscreen(nullptr, nullptr);
    EXPECT_FALSE(offscreen.empty());
    // An offscreen context has no place in a window, so it is not empty before or after this call.
    Place(offscreen, {0, 0, 10, 10});
    EXPECT_FALSE(offscreen.empty());

    plat::OffscreenGLWindowHost window;
    const SOpenGLOp op{24, 0, 1};
    COpenGLContext_Cca onscreen(&window, &op);
    ASSERT_TRUE(onscreen.valid());
    // Valid but empty: the GL context exists, while a surface to draw on comes with the first
    // placement.
    EXPECT_TRUE(onscreen.empty());
    EXPECT_EQ(onscreen.glcontext()->SwapInterval(), 1);
}

TEST_F(COpenGLContextTest, PlacingAWindowContextSizesItsSurfaceAndViewport) {
    plat::OffscreenGLWindowHost window;
    COpenGLContext_Cca context(&window, nullptr);
    ASSERT_TRUE(context.valid());
    Place(context, {});  // empty after empty: nothing
    EXPECT_EQ(context.glcontext()->Surface(), nullptr);

    // Left, top, right, bottom: a surface of 100 by 50 at 10, 20.
    Place(context, {10, 20, 110, 70});
    EXPECT_FALSE(context.empty());
    plat::GLSurface* surface = context.glcontext()->Surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width(), 100);
    EXPECT_EQ(surface->Height(), 50);
    EXPECT_EQ(surface->X(), 10);
    EXPECT_EQ(surface->Y(), 20);
    {
        COpenGLScope_Cca scope(context);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 100);
        EXPECT_EQ(viewport[3], 50);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        uint32_t pixel = 0;
        // The last column and row of a 100 by 50 surface; a smaller one would not hold this pixel.
        glReadPixels(99, 49, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
        EXPECT_EQ(pixel, 0xFF0000FFu);
        context.Swap();
    }
    Place(context, {0, 0, 40, 30});
    EXPECT_EQ(context.glcontext()->Surface()->Width(), 40);
    // Left equals right, so the rectangle has no width and counts as hidden.
    Place(context, {5, 5, 5, 30});
    EXPECT_TRUE(context.empty());
    EXPECT_EQ(context.glcontext()->Surface()->Width(), 40);  // kept while hidden
}

// A dense display: the window's surfaces have two pixels per point.
struct DenseHost : plat::GLWindowHost {
    plat::Ref<plat::GLSurface> CreateGLSurface(plat::GLPixelFormat* format, int32_t width,
                                               int32_t height) override {
        // The final argument is the scale: a pane 100 points wide gets 200 pixels.
        return plat::GLSurface::CreateOffscreen(format, width, height, 2);
    }
};

TEST_F(COpenGLContextTest, OnADenseDisplayTheViewportCoversTheSurfacesPixels) {
    DenseHost window;
    COpenGLContext_Cca context(&window, nullptr);
    ASSERT_TRUE(context.valid());
    // The second place changes both sides, from 100 by 50 to 30 by 40, so the viewport has to
    // follow a resize as well: 200 by 100 pixels, then 60 by 80.
    for (const CLRect& place : {CLRect{10, 20, 110, 70}, CLRect{0, 0, 30, 40}}) {
        Place(context, place);
        plat::GLSurface* surface = context.glcontext()->Surface();
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->Width(), place.Width());  // the pane's size in points
        EXPECT_EQ(surface->PixelWidth(), 2 * place.Width());
        COpenGLScope_Cca scope(context);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 2 * place.Width());
        EXPECT_EQ(viewport[3], 2 * place.Height());
        // The last pixel exists: the surface has them all.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        uint32_t pixel = 0;
        // For the first place this is pixel 199, 99, which a surface sized in points would not
        // have.
        glReadPixels(2 * place.Width() - 1, 2 * place.Height() - 1, 1, 1, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
        EXPECT_EQ(pixel, 0xFF00FF00u);
    }
}

// A window host that records what the context asks of the window.
struct RecordingHost : plat::GLWindowHost {
    plat::Ref<plat::GLSurface> CreateGLSurface(plat::GLPixelFormat* format, int32_t width,
                                               int32_t height) override {
        return plat::GLSurface::CreateOffscreen(format, width, height);
    }
    void SetGLWindowOpaque(bool value) override { opaque = value; }
    void GLSurfaceNeedsDisplay(plat::GLSurface*) override { ++redraws; }
    // Starts true, so a false seen later can only come from a call by the context.
    bool opaque = true;
    int redraws = 0;
};

TEST_F(COpenGLContextTest, OverlappedSurfaceGoesBelowTheWindowWithHoles) {
    RecordingHost window;
    COpenGLContext_Cca context(&window, nullptr);
    ASSERT_TRUE(context.valid());
    const CLRect pane{100, 50, 300, 150};
    Place(context, pane);
    plat::GLSurface* surface = context.glcontext()->Surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Order(), plat::GLSurfaceOrder::kAboveWindow);
    EXPECT_FALSE(context.clipped());
    EXPECT_EQ(window.redraws, 0);

    // Another pane covers the right half of the top rows: the rest shows through two holes.
    CRgn visible(CLRect{0, 0, 400, 300});
    // In the pane's own coordinates, whose origin is 100, 50, this takes away x 100 to 200 and y 0
    // to 50.
    visible -= CRgn(CLRect{200, 0, 400, 100});
    context.SetPlace(pane, visible);
    EXPECT_TRUE(context.clipped());
    EXPECT_EQ(surface->Order(), plat::GLSurfaceOrder::kBelowWindow);
    EXPECT_FALSE(window.opaque);
    // Each hole is x, y, width, height within the pane: the left half of the top 50 rows, then the
    // full width of the lower 50.
    const std::vector<plat::GLSurfaceRect> holes = {{0, 0, 100, 50}, {0, 50, 200, 50}};
    EXPECT_EQ(surface->Clips(), holes);
    EXPECT_EQ(window.redraws, 1);

    context.SetPlace(pane, visible);  // same holes: no redraw
    EXPECT_EQ(window.redraws, 1);

    // Gives back the upper 25 of the covered rows, so the holes differ and the window must be
    // drawn once more.
    visible |= CRgn(CLRect{200, 50, 300, 75});
    context.SetPlace(pane, visible);
    EXPECT_NE(surface->Clips(), holes);
    EXPECT_EQ(window.redraws, 2);

    Place(context, pane);  // the overlap goes away
    EXPECT_FALSE(context.clipped());
    EXPECT_EQ(surface->Order(), plat::GLSurfaceOrder::kAboveWindow);
    EXPECT_TRUE(surface->Clips().empty());
    // The surface object is the same throughout; only its order and its clips changed.
    EXPECT_EQ(context.glcontext()->Surface(), surface);
}

// A hidden view's surface leaves the window: below it with no hole, until the view shows again.
TEST_F(COpenGLContextTest, HiddenSurfaceShowsNothingUntilPlacedAgain) {
    RecordingHost window;
    COpenGLContext_Cca context(&window, nullptr);
    ASSERT_TRUE(context.valid());
    const CLRect pane{100, 50, 300, 150};
    Place(context, pane);
    plat::GLSurface* surface = context.glcontext()->Surface();
    ASSERT_NE(surface, nullptr);
    context.SetPlace(CLRect(), CRgn());
    EXPECT_EQ(surface->Order(), plat::GLSurfaceOrder::kBelowWindow);
    // Below the window and without a hole, nothing of the surface can show. Empty clips above the
    // window mean the opposite: it shows whole.
    EXPECT_TRUE(surface->Clips().empty());
    EXPECT_FALSE(window.opaque);
    EXPECT_EQ(window.redraws, 1);
    Place(context, pane);
    EXPECT_EQ(surface->Order(), plat::GLSurfaceOrder::kAboveWindow);
    EXPECT_TRUE(surface->Clips().empty());
    // Hiding and showing each cost one redraw.
    EXPECT_EQ(window.redraws, 2);
    EXPECT_EQ(context.glcontext()->Surface(), surface);
}

}  // namespace

namespace {

struct Holder : LHandler {
    CObSampleDC* held = nullptr;
    LMessage Handle(const LMessage& msg) override {
        // The sender is compared so that the end of some other sample context does not clear the
        // pointer.
        if (msg.Is(CObSampleDC_Destruct) && msg.sender == held) {
            held = nullptr;
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
};

TEST_F(COpenGLContextTest, SampleContextTellsItsHolderWhenItGoes) {
    Holder holder;
    plat::OffscreenGLWindowHost window;
    holder.held = new CObSampleDC(&holder, &window);
    EXPECT_TRUE(holder.held->context().valid());
    EXPECT_TRUE(holder.held->context().empty());  // a window context, not placed yet
    Place(holder.held->context(), {0, 0, 16, 16});
    EXPECT_FALSE(holder.held->context().empty());
    // The destructor sends CObSampleDC_Destruct to the holder, whose handler clears held while the
    // delete is running.
    delete holder.held;
    EXPECT_EQ(holder.held, nullptr);
}

TEST_F(COpenGLContextTest, AWindowHostsTheSurfaceOfItsSampleContext) {
    testsupport::HeadlessScreens screens;
    plat::Ref<plat::Window> window = plat::Window::Create({100, 100, 400, 300}, plat::kTitledWindowMask);
    plat::Ref<plat::View> content = plat::View::Create({0, 0, 400, 300});
    window->SetContentView(content.get());
    Holder holder;
    // The window itself is the host here, so the opacity and redraw requests reach a real window
    // and its content view.
    holder.held = new CObSampleDC(&holder, window.get());
    COpenGLContext_Cca& context = holder.held->context();
    ASSERT_TRUE(context.valid());
    Place(context, {0, 0, 400, 300});
    ASSERT_NE(context.glcontext()->Surface(), nullptr);
    EXPECT_EQ(context.glcontext()->Surface()->Width(), 400);
    EXPECT_TRUE(window->IsOpaque());

    // Shown and drawn: a content view is marked whole when it is set.
    window->OrderFront();
    window->Display();
    // The view has to be up to date at this point, or the check after SetPlace would find a mark
    // that was already there.
    EXPECT_FALSE(content->NeedsDisplay());
    CRgn visible(CLRect{0, 0, 400, 300});
    // Cuts a corner of 100 by 100 out of the visible part, which sends the surface below the
    // window.
    visible -= CRgn(CLRect{0, 0, 100, 100});
    context.SetPlace({0, 0, 400, 300}, visible);
    EXPECT_FALSE(window->IsOpaque());  // drawn under the window, which clears the holes
    EXPECT_TRUE(content->NeedsDisplay());
    // The sample context was given a plain pointer to the window, so it goes before the window is
    // closed and released.
    delete holder.held;
    window->Close();
    window = nullptr;
}

}  // namespace
