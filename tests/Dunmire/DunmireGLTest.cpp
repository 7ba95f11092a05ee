/*
 * Renders the Dunmire plug-in patch into a host's framebuffer and checks the pixels and the GL
 * state it leaves behind. The fixture keeps two sharing contexts: the host's, which stays current
 * during a test, and one that belongs to the renderer. A test clears the host target, takes a
 * snapshot of the host state, renders, and then compares the snapshot and samples pixels. The
 * patch finds the host through a context pointer in the renderer's user info, and one test leaves
 * that pointer out.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Platform/Composer/BufferImage.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/Composer/ImageConversion.h"
#include "Platform/GL/GLContext.h"
#include "tests/support/fixtures/PlugInFolder.h"
#include "tests/support/gl/GLFixture.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/RendererTestSupport.h"

namespace composertest {
namespace {

using plat::Value;

// Opaque red as 0xAARRGGBB.
constexpr uint32_t kRed = 0xFFFF0000u;

// The host state the patch may touch, read in the current context.
struct HostState {
    GLint matrixMode = 0, activeTexture = 0, clientActiveTexture = 0, arrayBuffer = 0;
    GLboolean vertexArray = 0, texCoordArray = 0, colorArray = 0, texture2D = 0;
    void* vertexPointer = nullptr;
    void* texCoordPointer = nullptr;
    std::array<GLfloat, 16> modelview{}, projection{}, texture{};

    // Queries whichever context is current, so the host's must be current on both sides of a
    // comparison. The texture enable and texture matrix belong to the active texture unit, and the
    // coordinate array to the client active one.
    static HostState Read() {
        HostState s;
        glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &s.clientActiveTexture);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        s.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
        s.texCoordArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        s.colorArray = glIsEnabled(GL_COLOR_ARRAY);
        s.texture2D = glIsEnabled(GL_TEXTURE_2D);
        glGetPointerv(GL_VERTEX_ARRAY_POINTER, &s.vertexPointer);
        glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &s.texCoordPointer);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview.data());
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection.data());
        glGetFloatv(GL_TEXTURE_MATRIX, s.texture.data());
        return s;
    }
    // Matrices are compared exactly, since state that is put back must match to the bit. A new
    // field takes part here by itself but also has to be filled in Read.
    bool operator==(const HostState&) const = default;
};

// Holds a host target, a renderer with its own context, and a red input image, built anew for each
// test.
class DunmireTest : public testsupport::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // The host: a 100 x 50 target in the test's context.
        fHostFramebuffer = MakeBoundFramebuffer(100, 50, &fHostTexture);
        // The renderer in a context of its own, sharing with the host's.
        fRendererContext = plat::GLContext::Create(Context()->PixelFormat(), Context());
        ASSERT_NE(fRendererContext, nullptr);
        // A framebuffer binding belongs to the current context, so the renderer's context has to
        // be current while its 8 x 8 target is made and bound. The host's is made current again
        // for the rest of the set-up and the test body.
        ASSERT_TRUE(fRendererContext->MakeCurrent());
        fRendererFramebuffer = MakeBoundFramebuffer(8, 8, &fRendererTexture);
        ASSERT_TRUE(Context()->MakeCurrent());

        Dictionary state;
        state.Set(plat::kPlugInStatePatch, Value("Dunmire"));
        GraphBuilder g;
        // Publishes the patch's inputImage under the name "Image", which is the key the tests set.
        g.Node("d", plat::kNodeClassPlugIn, state).PublishInput("Image", "d", "inputImage");
        fComposition = g.Build(testsupport::PlugInFolderRegistry());
        ASSERT_TRUE(fComposition);
        fRenderer = plat::CompositionRenderer::Create(fRendererContext.get(), Context()->PixelFormat(),
                                                      plat::ColorSpace::kSRGB, fComposition.get());
        ASSERT_TRUE(fRenderer);

        // A red 8 x 8 image.
        fImage = plat::BufferImage::Create(8, 8);
        ASSERT_TRUE(fImage);
        // Writes 64 pixels of 4 bytes in the order blue, green, red, alpha, as one run with 32
        // bytes to a row.
        for (uint32_t i = 0; i < 64; ++i) std::memcpy(fImage->MutableData() + 4 * i, "\0\0\xFF\xFF", 4);
        ASSERT_TRUE(fRenderer->SetInputValue("Image", Value(fImage.get())));
    }
    void TearDown() override {
        // The renderer goes first, while its composition and its context still exist.
        fRenderer.reset();
        fComposition.reset();
        fImage.reset();
        // Null when SetUp stopped before the context was created. The renderer's GL names are
        // deleted with its own context current, and the host's is current again before that
        // context is released.
        if (fRendererContext) {
            (void)fRendererContext->MakeCurrent();
            glDeleteFramebuffersEXT(1, &fRendererFramebuffer);
            glDeleteTextures(1, &fRendererTexture);
            (void)Context()->MakeCurrent();
            fRendererContext.reset();
        }
        glDeleteFramebuffersEXT(1, &fHostFramebuffer);
        glDeleteTextures(1, &fHostTexture);
        GLTest::TearDown();
    }

    // Leaves the host framebuffer bound and opaque black, so a pixel the patch doesn't draw reads
    // as 0xFF000000.
    void ClearHost() {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fHostFramebuffer);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // A failed ASSERT leaves just this helper, and the calling test goes on. The renderer has a
    // context of its own, so the host's must be found current again afterwards.
    void Render() {
        ASSERT_TRUE(fRenderer->SetInputValue("Image", Value(fImage.get())));
        ASSERT_TRUE(fRenderer->RenderAtTime(0));
        ASSERT_TRUE(Context()->IsCurrent());
        glFinish();
    }

    using Dictionary = plat::Dictionary;
    GLuint fHostFramebuffer = 0, fHostTexture = 0, fRendererFramebuffer = 0, fRendererTexture = 0;
    plat::Ref<plat::GLContext> fRendererContext;
    Ref<plat::Composition> fComposition;
    Ref<plat::CompositionRenderer> fRenderer;
    Ref<plat::BufferImage> fImage;
};

TEST_F(DunmireTest, ConsumerOfTimeModeNone) {
    EXPECT_TRUE(fComposition->HasConsumers());
    EXPECT_FALSE(fComposition->IsTimeDependent());
    EXPECT_EQ(fComposition->PortAttributes("Image")->Get("type").StringValue(), "image");
}

TEST_F(DunmireTest, SquareImageFillsTheMiddleWithBarsAndLeavesTheHostStateAlone) {
    fRenderer->UserInfo().Set(plat::kUserInfoHostContext, Value::FromPointer(Context()));
    // The image's texture in the host's share group, with parameters the patch must put back.
    plat::TextureView view;
    ASSERT_TRUE(plat::TextureForImage(*fImage, 0, false, view));
    glBindTexture(view.target, view.name);
    glTexParameteri(view.target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(view.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(view.target, 0);

    // A draw that picked up these zero vertices would collapse to a point, so the red pixels below
    // show that the patch used its own.
    static const GLfloat kHostVertices[] = {0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        bool hostArrays;
    };
    for (const Case& c : {Case{"no host arrays", false}, Case{"host arrays elsewhere", true}}) {
        SCOPED_TRACE(c.name);
        ClearHost();
        // In the second case the mode differs from GL's default, so resetting it to GL_MODELVIEW
        // instead of restoring it would fail the comparison.
        glMatrixMode(c.hostArrays ? GL_PROJECTION : GL_MODELVIEW);
        if (c.hostArrays) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, kHostVertices);
            glColorPointer(4, GL_FLOAT, 0, kHostVertices);
        }
        HostState before = HostState::Read();
        Render();
        EXPECT_TRUE(HostState::Read() == before);
        // The client state is switched off after the comparison so that it can't leak into what
        // follows.
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glMatrixMode(GL_MODELVIEW);

        // A square image in a 100 x 50 target is 50 wide and starts at x = 25, so 24 is still bar,
        // 26 to 74 are image, and 80 is bar again.
        for (int x : {2, 20, 24, 80, 97}) EXPECT_TRUE(PixelNear(ReadPixel(x, 25), 0xFF000000u)) << x;
        for (int x : {26, 30, 50, 70, 74}) EXPECT_TRUE(PixelNear(ReadPixel(x, 25), kRed)) << x;
        // The image takes the full height, so there are no bars at the top or bottom.
        EXPECT_TRUE(PixelNear(ReadPixel(50, 1), kRed));
        EXPECT_TRUE(PixelNear(ReadPixel(50, 48), kRed));
    }
    GLint wrap = 0, filter = 0;
    glBindTexture(view.target, view.name);
    glGetTexParameteriv(view.target, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(view.target, GL_TEXTURE_MIN_FILTER, &filter);
    glBindTexture(view.target, 0);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The renderer is new for this test and its user info has no host context, so the clear colour
// must survive.
TEST_F(DunmireTest, WithoutTheHostContextNothingIsDrawn) {
    ClearHost();
    HostState before = HostState::Read();
    Render();
    EXPECT_TRUE(HostState::Read() == before);
    for (int x : {2, 50, 97}) EXPECT_TRUE(PixelNear(ReadPixel(x, 25), 0xFF000000u)) << x;
}

}  // namespace
}  // namespace composertest
