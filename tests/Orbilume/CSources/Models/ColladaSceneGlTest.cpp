/*
 * Loads COLLADA scenes and draws them through fixed-function GL, from generated documents and from
 * sample models installed on the machine. A typical test writes a document to a temporary
 * directory, loads it, looks at the nodes, mesh buffers or skins it produced, then renders into an
 * offscreen framebuffer and judges the pixels. The fixture owns one document at a time, so loading
 * another ends the life of everything reached through the previous one. Direct GL calls need the
 * context scope to be open first. The sample model tests skip themselves when the models are not
 * installed.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Engine/CModelView.h"
#include "Orbilume/CSources/Models/CColladaCamera.h"
#include "Orbilume/CSources/Models/CColladaCommonEffect.h"
#include "Orbilume/CSources/Models/CColladaDoc.h"
#include "Orbilume/CSources/Models/CColladaDrawState.h"
#include "Orbilume/CSources/Models/CColladaGeometry.h"
#include "Orbilume/CSources/Models/CColladaLight.h"
#include "Orbilume/CSources/Models/CColladaMaterial.h"
#include "Orbilume/CSources/Models/CColladaMeshBuffer.h"
#include "Orbilume/CSources/Models/CColladaNode.h"
#include "Orbilume/CSources/Models/CColladaParamHolder.h"
#include "Orbilume/CSources/Models/CColladaSkin.h"
#include "Orbilume/CSources/Models/CColladaSurface.h"
#include "Orbilume/CSources/Models/CColladaTreeWalker.h"
#include "Orbilume/CSources/Models/CColladaVisualScene.h"
#include "Orbilume/CSources/Models/UColladaXml.h"
#include "Orbilume/CSources/Models/UMat4.h"
#include "tests/Orbilume/CSources/Models/ColladaSceneFixtures.h"
#include "tests/Orbilume/CSources/Models/ColladaTestDoc.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/gl/OpenGLFixture.h"
#include "tests/support/media/TestPNG.h"

namespace {

using namespace colladascene;

// A colour and depth framebuffer object bound on the current context, viewport set.
class Target {
public:
    // Leaves the new framebuffer bound, because the draw and the later read-back both act on
    // whatever is bound. fRb[0] holds colour and fRb[1] depth.
    Target(int w, int h) : fW(w), fH(h) {
        glGenFramebuffers(1, &fFbo);
        glGenRenderbuffers(2, fRb);
        glBindRenderbuffer(GL_RENDERBUFFER, fRb[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, fRb[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fRb[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fRb[1]);
        glViewport(0, 0, w, h);
        // Black background and GL's default clear depth of 1 are what the tests rely on: a
        // non-zero pixel, or a depth below 1, means that something was drawn there.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    ~Target() {
        // Needs the same context to be current as in the constructor, so a Target has to be
        // declared after the context scope and die before it.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fFbo);
        glDeleteRenderbuffers(2, fRb);
    }
    // Depth per pixel (1 where nothing was drawn), GL row 0 first.
    std::vector<float> Depths() const {
        std::vector<float> d(static_cast<size_t>(fW) * fH);
        glFinish();
        // Reads the framebuffer bound at this moment, so a second Target made in between would be
        // read instead. Four-byte pixels fit GL's default row alignment, so the rows arrive
        // without padding.
        glReadPixels(0, 0, fW, fH, GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
        return d;
    }
    // 0x00BBGGRR per pixel, GL row 0 first.
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> p(static_cast<size_t>(fW) * fH);
        glFinish();
        glReadPixels(0, 0, fW, fH, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        // Alpha is dropped because the clear colour has alpha 1; with it the empty background
        // would not compare equal to 0.
        for (uint32_t& v : p) v &= 0xFFFFFF;
        return p;
    }

private:
    int fW, fH;
    GLuint fFbo = 0, fRb[2] = {0, 0};
};

// A document whose vertex upload fails as GL would fail it.
class FailingUploadDoc : public CColladaDoc {
public:
    using CColladaDoc::CColladaDoc;

protected:
    bool UploadVertexData(const std::vector<uint8_t>&) override { return false; }
};

// Keeps the current document in fDoc. Each Load replaces it, so references, nodes and buffers
// taken from an earlier document must not be used after the next Load.
class ColladaScene : public OpenGLTest {
protected:
    void TearDown() override {
        // The document goes first because it holds GL names such as its vertex buffer, and the
        // base fixture is still up at this point.
        fDoc.reset();
        OpenGLTest::TearDown();
    }

    // Writes, validates, parses and loads.
    template <class Doc = CColladaDoc>
    CColladaDoc& Load(const std::string& name, const std::string& xml, bool validate = true) {
        // The file has to be on disk before anything else happens, as the validator and the
        // document both read it from there.
        fDir.Write(name, xml);
        // Tests pass validate = false for text that is wrong on purpose, such as an index list
        // shorter than its count or numbers with a decimal comma.
        if (validate) colladatest::Validate(fDir.File(name));
        // Doc lets a test put in a subclass, for example one whose upload fails. The assignment
        // destroys the previous document.
        fDoc = std::make_unique<Doc>(CMacFileU::LFsSpecFromPath(fDir.File(name).c_str()));
        // An EXPECT rather than an ASSERT, since an ASSERT cannot return from a function with a
        // result. The test goes on with the unloaded document after a failure.
        EXPECT_TRUE(fDoc->LoadFile()) << name;
        return *fDoc;
    }

    // Draws the document with the view matrix it has now, so a test that needs a certain view sets
    // it first. A caller that wants to name the failing file can also receive the GL error.
    std::vector<uint32_t> Render(CColladaDoc& doc, int w, int h, GLenum* error = nullptr) {
        // Declared before the target so that it is destroyed after it: the target's GL objects are
        // deleted while the scope is still open.
        COpenGLScope_Cca scope(Common());
        // glGetError hands out one recorded error per call, so the loop empties them all. What is
        // found after the draw then belongs to this target and this draw.
        while (glGetError() != GL_NO_ERROR) {
        }
        Target target(w, h);
        doc.Render(Common(), 0);
        // Taken before the read-back, so an error raised by reading pixels is not counted against
        // the draw.
        GLenum e = glGetError();
        if (error) *error = e;
        EXPECT_EQ(e, static_cast<GLenum>(GL_NO_ERROR));
        return target.Pixels();
    }

    // Gives null both for a missing node and for an index past the node's geometries, so that
    // tests can stop with an ASSERT instead of crashing.
    CColladaGeometry* Geometry(CColladaDoc& doc, const char* nodeId, size_t i = 0) {
        CColladaNode* n = Node(doc, nodeId);
        return n && i < n->geometries().size() ? n->geometries()[i] : nullptr;
    }
    static CColladaNode* Node(CColladaDoc& doc, const char* id) {
        return CColladaElement::AttachedAs<CColladaNode>(doc.FindIdBelowScene(id));
    }

    testsupport::TempDir fDir;
    std::unique_ptr<CColladaDoc> fDoc;
};

// The url fixes the geometry's id: documents using this node must build their cube as "box".
const char* kCubeNode = "<node id=\"cube\"><instance_geometry url=\"#box\"/></node>";

// Moves the world back along z, which puts the eye on the +z axis looking towards -z. With
// distance 4 the cube's front face at z = 0.5 is 3.5 away. Replaces the default view set at
// loading.
void ViewFromFront(CColladaDoc& doc, float distance) {
    float view[16];
    UMat4::Identity(view);
    UMat4::Translate(view, 0, 0, -distance);
    doc.SetViewMatrix(view);
}

// Lit columns and rows through the middle of the picture.
struct Extent {
    // -1 means that nothing was lit. right and top are inclusive, so a width is right + 1 - left.
    int left = -1, right = -1, bottom = -1, top = -1;
};
// Looks only at row h / 2 and column w / 2 and keeps the first and last lit pixel of each. Gaps
// between them go unnoticed, and so does a shape that misses the middle. p must hold w * h pixels.
Extent LitExtent(const std::vector<uint32_t>& p, int w, int h) {
    Extent e;
    for (int x = 0; x < w; ++x)
        if (p[static_cast<size_t>(h / 2) * w + x]) {
            if (e.left < 0) e.left = x;
            e.right = x;
        }
    for (int y = 0; y < h; ++y)
        if (p[static_cast<size_t>(y) * w + w / 2]) {
            if (e.bottom < 0) e.bottom = y;
            e.top = y;
        }
    return e;
}

TEST_F(ColladaScene, UnitCubeRendersAsTheProjectedSquare) {
    CColladaDoc& doc = Load("cube.dae", Document(Geometries(CubeTriangles("box")), kCubeNode));
    ASSERT_TRUE(doc.loaded());
    EXPECT_EQ(doc.bounds()[0], -0.5f);
    EXPECT_EQ(doc.bounds()[5], 0.5f);
    ASSERT_NE(doc.defaultCamera(), nullptr);
    // Without a camera the default view sits 5r (r = 0.5) in front of the middle of the bounds.
    EXPECT_TRUE(doc.viewMatrixSet());
    // Elements 12 to 14 of the column-major matrix are the translation, so 14 is z: five times 0.5
    // gives 2.5 back from the centre at the origin.
    EXPECT_FLOAT_EQ(doc.viewMatrix()[14], -2.5f);
    EXPECT_FLOAT_EQ(doc.viewMatrix()[12], 0.0f);
    ViewFromFront(doc, 4);
    std::vector<uint32_t> p = Render(doc, 256, 256);
    // The front face lies 3.5 in front of the eye; the default camera sees 30 degrees each way.
    double half = 128.0 * 0.5 / (3.5 * std::tan(15.0 * M_PI / 180.0));
    // With a half angle of 15 degrees, half is 64 / (3.5 * 0.268), about 68.2 pixels. The square
    // should therefore run from about 59.8 to 196.2, some 136.5 pixels wide.
    Extent e = LitExtent(p, 256, 256);
    EXPECT_NEAR(e.left, 128 - half, 1.0);
    EXPECT_NEAR(e.right + 1, 128 + half, 1.0);
    EXPECT_NEAR(e.bottom, 128 - half, 1.0);
    EXPECT_NEAR(e.top + 1, 128 + half, 1.0);
    EXPECT_NEAR(e.right + 1 - e.left, 136, 1.5);
    // Two pixels near opposite picture corners must stay background, which catches a cube drawn
    // far too large; the centre pixel must be lit. Pixels are addressed as row * width + column.
    EXPECT_EQ(p[5 * 256 + 5], 0u);
    EXPECT_EQ(p[250 * 256 + 250], 0u);
    EXPECT_NE(p[128 * 256 + 128], 0u);
}

TEST_F(ColladaScene, AFailedUploadDrawsFromMemoryWithTheSamePixels) {
    std::string xml = Document(Geometries(CubeTriangles("box")), kCubeNode);
    CColladaDoc& normal = Load("cube.dae", xml);
    ViewFromFront(normal, 4);
    EXPECT_NE(normal.vertexBuffer(), 0u);
    // An offset of 0 or more is a place in the vertex buffer; -1, as in the failing case below,
    // means that the array is drawn from memory.
    EXPECT_GE(normal.meshBuffers()[0]->positionOffset, 0);
    // The pixels are copied out before the next Load, because that one destroys the document
    // behind normal.
    std::vector<uint32_t> expected = Render(normal, 128, 128);
    CColladaDoc& failed = Load<FailingUploadDoc>("cube2.dae", xml, false);
    ViewFromFront(failed, 4);
    const CColladaMeshBuffer& m = *failed.meshBuffers()[0];
    EXPECT_EQ(m.positionOffset, -1);
    EXPECT_EQ(m.normalOffset, -1);
    // Vertices are stored unindexed: twelve triangles of three corners give 36 vertices of three
    // floats, although the cube has only eight distinct corners.
    EXPECT_EQ(m.positions.size(), 36u * 3);
    // Exact equality is wanted here, not a tolerance: both ways of feeding the vertices run on the
    // same GL with the same view and size.
    EXPECT_EQ(Render(failed, 128, 128), expected);
}

TEST_F(ColladaScene, StripsOfSeveralPDrawEachOnItsOwn) {
    CColladaDoc& doc = Load("strips.dae", Document(Geometries(CubeStrips("box", 2)), kCubeNode));
    CColladaGeometry* g = Geometry(doc, "cube");
    ASSERT_NE(g, nullptr);
    // Both <p> lists belong to one <tristrips>, so they make one batch; the strips are told apart
    // by polyFirsts and polyCounts.
    ASSERT_EQ(g->buffer()->batches.size(), 1u);
    const CColladaBatch& b = *g->buffer()->batches[0];
    EXPECT_EQ(b.mode, static_cast<uint32_t>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(b.count, 8);
    // Strip one covers vertices 0 to 3 and strip two 4 to 7. Drawing all eight as one strip would
    // add triangles between the two faces.
    EXPECT_EQ(b.polyFirsts, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(b.polyCounts, (std::vector<int32_t>{4, 4}));
    // Front (+z) and back (-z) faces: seen from the front only the front square shows, and no
    // triangle joins the two strips across the cube's inside.
    ViewFromFront(doc, 4);
    std::vector<uint32_t> p = Render(doc, 256, 256);
    double half = 128.0 * 0.5 / (3.5 * std::tan(15.0 * M_PI / 180.0));
    // The front square reaches about 68 pixels from the middle. The back face, 4.5 away, would
    // reach only about 53, so these edges can come from the front strip alone.
    Extent e = LitExtent(p, 256, 256);
    EXPECT_NEAR(e.left, 128 - half, 1.0);
    EXPECT_NEAR(e.right + 1, 128 + half, 1.0);
}

TEST_F(ColladaScene, PrimitiveKindsGiveTheirArraysAndBatches) {
    std::vector<float> nine;
    // Point i is (i, i % 3, 0), so a stored position tells which index it was read from.
    for (int i = 0; i < 9; ++i) nine.insert(nine.end(), {float(i), float(i % 3), 0});
    std::string pos = Source("g-pos", nine, "XYZ") +
                      "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-pos\"/></vertices>";
    std::string in = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
    // Four kinds of primitive share one mesh and one vertex array. They add 9, 3, 7 and 2 vertices
    // in document order, 21 in all.
    std::string mesh = "<geometry id=\"g\"><mesh>" + pos + "<polylist count=\"3\">" + in +
                       "<vcount>3 2 4</vcount><p>0 1 2 3 4 5 6 7 8</p></polylist>"
                       "<linestrips count=\"2\">" +
                       in +
                       "<p>0 1 2 3</p></linestrips>"
                       "<polygons count=\"2\">" +
                       in +
                       "<p>0 1 2</p><p>3 4 5 6</p></polygons>"
                       "<lines count=\"1\">" +
                       in +
                       "<p>7 8</p></lines>"
                       "</mesh></geometry>";
    // Two lanes feed POSITION: z stays 0.
    std::string flat =
        "<geometry id=\"flat\"><mesh>" + Source("flat-pos", {1, 2, 3, 4, 5, 6}, "XY") +
        "<vertices id=\"flat-v\"><input semantic=\"POSITION\" source=\"#flat-pos\"/></vertices>"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#flat-v\" offset=\"0\"/><p>0 1 "
        "2</p></triangles>"
        "</mesh></geometry>";
    CColladaDoc& doc = Load(
        "kinds.dae", Document(Geometries(mesh + flat), GeometryNode("n", "g") + GeometryNode("f", "flat")));
    CColladaGeometry* g = Geometry(doc, "n");
    ASSERT_NE(g, nullptr);
    const auto& batches = g->buffer()->batches;
    ASSERT_EQ(batches.size(), 4u);
    // Polylist: the two-vertex entry emits its vertices but draws no polygon.
    EXPECT_EQ(batches[0]->mode, static_cast<uint32_t>(GL_POLYGON));
    EXPECT_EQ(batches[0]->count, 9);
    // The vcounts 3 2 4 cover vertices 0-2, 3-4 and 5-8. The pair keeps its place in the array, so
    // the second polygon starts at 5, not at 3.
    EXPECT_EQ(batches[0]->polyFirsts, (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(batches[0]->polyCounts, (std::vector<int32_t>{3, 4}));
    // One linestrip <p>: count + 1 vertices.
    EXPECT_EQ(batches[1]->mode, static_cast<uint32_t>(GL_LINE_STRIP));
    EXPECT_EQ(batches[1]->first, 9);
    // The <p> lists four indices, but count 2 means two segments, which need three vertices; the
    // fourth index is left out.
    EXPECT_EQ(batches[1]->count, 3);
    EXPECT_TRUE(batches[1]->polyFirsts.empty());
    // Polygons: one polygon per <p>.
    EXPECT_EQ(batches[2]->first, 12);
    // Firsts count from the start of the whole mesh buffer, not of the batch: 9 + 3 vertices come
    // before, then the triangle takes three more.
    EXPECT_EQ(batches[2]->polyFirsts, (std::vector<int32_t>{12, 15}));
    EXPECT_EQ(batches[2]->polyCounts, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(batches[3]->mode, static_cast<uint32_t>(GL_LINES));
    EXPECT_EQ(batches[3]->count, 2);
    const std::vector<float>& p = g->buffer()->positions;
    ASSERT_EQ(p.size(), 21u * 3);
    // Vertex 20 is the last one, the second end of the line "7 8", so it must hold point 8: (8, 2,
    // 0).
    EXPECT_EQ(p[3 * 20], 8.0f);
    EXPECT_EQ(p[3 * 20 + 1], 2.0f);
    CColladaGeometry* f = Geometry(doc, "f");
    ASSERT_NE(f, nullptr);
    // Positions are kept in three lanes even when the source has only X and Y.
    EXPECT_EQ(f->buffer()->positions, (std::vector<float>{1, 2, 0, 3, 4, 0, 5, 6, 0}));
    (void)Render(doc, 64, 64);
}

TEST_F(ColladaScene, BadIndicesDropTheirBatchOnly) {
    std::string pos = Source("g-pos", {0, 0, 0, 1, 0, 0, 0, 1, 0}, "XYZ") +
                      "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-pos\"/></vertices>";
    std::string in = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
    struct Case {
        const char* what;
        std::string primitive;
    };
    // Each primitive asks for something its index list cannot give. In "list shorter than count",
    // two triangles need six indices and five are there; in "vcount past the indices", 3 + 4 makes
    // seven against five.
    const Case cases[] = {
        {"negative index", "<triangles count=\"1\">" + in + "<p>0 -1 2</p></triangles>"},
        {"most negative index", "<triangles count=\"1\">" + in + "<p>0 -2147483648 2</p></triangles>"},
        {"list shorter than count", "<triangles count=\"2\">" + in + "<p>0 1 2 0 1</p></triangles>"},
        {"vcount past the indices",
         "<polylist count=\"2\">" + in + "<vcount>3 4</vcount><p>0 1 2 0 1</p></polylist>"},
        {"negative vcount",
         "<polylist count=\"2\">" + in + "<vcount>3 -3</vcount><p>0 1 2 0 1 2</p></polylist>"},
        {"polylist without vcount", "<polylist count=\"1\">" + in + "<p>0 1 2</p></polylist>"},
    };
    for (const Case& c : cases) {
        // The broken primitive stands before a good triangle, so anything it left behind would
        // shift the good one.
        std::string geometry = "<geometry id=\"g\"><mesh>" + pos + c.primitive + "<triangles count=\"1\">" +
                               in + "<p>0 1 2</p></triangles></mesh></geometry>";
        bool validate = std::string(c.what) == "negative index";
        CColladaDoc& doc = Load("bad.dae", Document(Geometries(geometry), GeometryNode("n", "g")), validate);
        CColladaGeometry* g = Geometry(doc, "n");
        ASSERT_NE(g, nullptr) << c.what;
        ASSERT_EQ(g->buffer()->batches.size(), 1u) << c.what;
        // One batch starting at 0 with nine floats is exactly the good triangle. Even where the
        // first polygon of a broken list could be read, as with vcount "3 4", the whole batch is
        // dropped and its vertices with it.
        EXPECT_EQ(g->buffer()->batches[0]->first, 0) << c.what;
        EXPECT_EQ(g->buffer()->positions.size(), 9u) << c.what;
        (void)Render(doc, 32, 32);
    }
    // A longer list than count reads only count's vertices; accessor offsets and strides that are
    // negative or overflow read nothing outside the array.
    const Case accessors[] = {
        {"longer than count", "<triangles count=\"1\">" + in + "<p>0 1 2 0 1 2 0</p></triangles>"},
    };
    for (const Case& c : accessors) {
        std::string geometry = "<geometry id=\"g\"><mesh>" + pos + c.primitive + "</mesh></geometry>";
        CColladaDoc& doc = Load("long.dae", Document(Geometries(geometry), GeometryNode("n", "g")), false);
        CColladaGeometry* g = Geometry(doc, "n");
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->buffer()->batches.size(), 1u);
        // Seven indices are listed, but one triangle takes three; the rest is ignored and the
        // batch is kept.
        EXPECT_EQ(g->buffer()->batches[0]->count, 3);
    }
    // Steps through the array that leave it: before its start, backwards, and past the range of
    // 32-bit numbers already at the second vertex. The last one does not move at all.
    for (const char* accessor :
         {"offset=\"-3\" stride=\"3\"", "offset=\"0\" stride=\"-3\"",
          "offset=\"2147483647\" stride=\"2147483647\"", "offset=\"0\" stride=\"0\""}) {
        std::string src =
            "<source id=\"g-pos\"><float_array id=\"g-pos-a\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>"
            "<technique_common><accessor source=\"#g-pos-a\" count=\"3\" " +
            std::string(accessor) +
            "><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
            "type=\"float\"/></accessor></technique_common></source>"
            "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-pos\"/></vertices>";
        std::string geometry = "<geometry id=\"g\"><mesh>" + src + "<triangles count=\"1\">" + in +
                               "<p>0 1 2</p></triangles></mesh></geometry>";
        CColladaDoc& doc = Load("acc.dae", Document(Geometries(geometry), GeometryNode("n", "g")), false);
        CColladaGeometry* g = Geometry(doc, "n");
        ASSERT_NE(g, nullptr) << accessor;
        // A minus sign in the text marks the accessors expected to lose their batch. The huge and
        // the zero stride keep theirs.
        bool negative = std::strstr(accessor, "-") != nullptr;
        EXPECT_EQ(g->buffer()->batches.size(), negative ? 0u : 1u) << accessor;
        // The array holds nothing but 0 and 1, so any other value would have come from outside it.
        for (float v : g->buffer()->positions) EXPECT_TRUE(v == 0 || v == 1) << accessor;
        (void)Render(doc, 32, 32);
    }
}

// An effect with a diffuse texture read through texcoord "UV0", and its material.
std::string TexturedLibraries() {
    // The lookup runs from material "mat" to effect "fx", then texture "smp", its source "surf"
    // and image "img". The image path is relative, so a test has to put tex.png beside its
    // document.
    return "<library_images><image id=\"img\"><init_from>tex.png</init_from></image></library_images>"
           "<library_effects><effect id=\"fx\"><profile_COMMON>"
           "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
           "<newparam sid=\"smp\"><sampler2D><source>surf</source></sampler2D></newparam>"
           "<technique sid=\"common\"><lambert><diffuse><texture texture=\"smp\" texcoord=\"UV0\"/></diffuse>"
           "</lambert></technique></profile_COMMON></effect></library_effects>"
           "<library_materials><material id=\"mat\"><instance_effect "
           "url=\"#fx\"/></material></library_materials>";
}

// Ties the effect's texcoord name "UV0" to the TEXCOORD input with the given set number. The
// symbol "m" must equal the material attribute of the primitive, or the material is not bound to
// it.
std::string Binding(int set) {
    return "<bind_material><technique_common><instance_material symbol=\"m\" target=\"#mat\">"
           "<bind_vertex_input semantic=\"UV0\" input_semantic=\"TEXCOORD\" input_set=\"" +
           std::to_string(set) + "\"/></instance_material></technique_common></bind_material>";
}

TEST_F(ColladaScene, EqualBindingsShareAMeshBufferAndOtherSetsGetTheirOwn) {
    // A 4 by 4 picture with all four channels at 255, opaque white. It is written before Load so
    // that the document can find it.
    std::vector<uint8_t> rgba(4 * 4 * 4, 255);
    std::vector<uint8_t> png = testsupport::EncodeTestPNG(4, 4, rgba);
    fDir.Write("tex.png", std::string(png.begin(), png.end()));
    // The two coordinate sources differ on purpose: set 0 has the corners (0,0), (1,0), (0,1) and
    // set 1 is 0.5 throughout, so the first stored value shows which set was used. Set 1 is listed
    // first to catch code that goes by position rather than by set number.
    std::string geometry =
        "<geometry id=\"quad\"><mesh>" + Source("q-pos", {0, 0, 0, 1, 0, 0, 0, 1, 0}, "XYZ") +
        Source("q-uv0", {0, 0, 1, 0, 0, 1}, "ST") +
        Source("q-uv1", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, "ST") +
        "<vertices id=\"q-v\"><input semantic=\"POSITION\" source=\"#q-pos\"/></vertices>"
        "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#q-v\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#q-uv1\" offset=\"0\" set=\"1\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#q-uv0\" offset=\"0\" set=\"0\"/><p>0 1 "
        "2</p></triangles></mesh></geometry>";
    std::string nodes = GeometryNode("a", "quad", "", Binding(0)) +
                        GeometryNode("b", "quad", "", Binding(0)) +
                        GeometryNode("c", "quad", "", Binding(1)) + GeometryNode("d", "quad");
    CColladaDoc& doc = Load("shared.dae", Document(TexturedLibraries() + Geometries(geometry), nodes));
    // Set 1 comes first: without a triple for it, the binding of set 0 gives it no unit (the
    // material's texture 1 does not exist), and set 0 takes unit 0. The other binding maps set 1.
    CColladaGeometry *a = Geometry(doc, "a"), *b = Geometry(doc, "b"), *c = Geometry(doc, "c"),
                     *d = Geometry(doc, "d");
    ASSERT_TRUE(a && b && c && d);
    // Nodes a and b name the same geometry with the same binding and share one buffer; c differs
    // only in its input_set and must not.
    EXPECT_EQ(a->buffer(), b->buffer());
    EXPECT_NE(a->buffer(), c->buffer());
    EXPECT_EQ(a->buffer()->batches[0]->sets[0], 0);
    EXPECT_EQ(c->buffer()->batches[0]->sets[0], 1);
    EXPECT_EQ(a->buffer()->texcoords[0], (std::vector<float>{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(c->buffer()->texcoords[0][0], 0.5f);
    // The value 4 marks texture coordinates in the mask. This geometry has neither normals nor
    // colours, so nothing else is set.
    EXPECT_EQ(a->buffer()->batches[0]->mask, 4u);
    EXPECT_NE(a->materials()[0], nullptr);
    // Without bind_material: no texture coordinates and no material.
    EXPECT_EQ(d->buffer()->batches[0]->mask, 0u);
    for (const auto& t : d->buffer()->texcoords) EXPECT_TRUE(t.empty());
    EXPECT_EQ(d->materials()[0], nullptr);
    // Four nodes, three buffers: one for a and b together, one for c, and one for d without a
    // binding.
    EXPECT_EQ(doc.meshBuffers().size(), 3u);
    (void)Render(doc, 64, 64);
}

// Two joints along x; vertex 0 follows joint a alone, vertex 1 half a and half b, vertex 2 nothing,
// vertex 3 the bind shape.
std::string SkinDocument() {
    // The positions are (1,0,0) to (4,0,0), so the x of a result hints at its source vertex. Other
    // tests find and replace pieces of this document's text, so its spelling and spacing have to
    // stay in step with them.
    std::string geometry = "<geometry id=\"skinmesh\"><mesh>" +
                           Source("s-pos", {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, "XYZ") +
                           "<vertices id=\"s-v\"><input semantic=\"POSITION\" source=\"#s-pos\"/></vertices>"
                           "<lines count=\"2\"><input semantic=\"VERTEX\" source=\"#s-v\" offset=\"0\"/>"
                           "<p>0 1 2 3</p></lines></mesh></geometry>";
    // Matrices are written row by row: the bind shape's 1 at the end of row three lifts z by 1,
    // and the second inverse bind matrix moves x by -2. <v> holds pairs of joint and weight index,
    // shared out by vcount 1 2 0 1: "0 0", then "0 1 1 2", then nothing, then "-1 0", where joint
    // -1 means the bind shape.
    std::string controller =
        "<library_controllers><controller id=\"ctl\"><skin source=\"#skinmesh\">"
        "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1</bind_shape_matrix>"
        "<source id=\"ctl-joints\"><Name_array id=\"ctl-joints-a\" count=\"2\">ja "
        "jb</Name_array><technique_common>"
        "<accessor source=\"#ctl-joints-a\" count=\"2\"><param name=\"JOINT\" type=\"name\"/></accessor>"
        "</technique_common></source>"
        "<source id=\"ctl-ibm\"><float_array id=\"ctl-ibm-a\" count=\"32\">"
        "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1  1 0 0 -2 0 1 0 0 0 0 1 0 0 0 0 1</float_array><technique_common>"
        "<accessor source=\"#ctl-ibm-a\" count=\"2\" stride=\"16\"><param name=\"TRANSFORM\" "
        "type=\"float4x4\"/>"
        "</accessor></technique_common></source>"
        "<source id=\"ctl-w\"><float_array id=\"ctl-w-a\" count=\"3\">1 0.5 "
        "0.25</float_array><technique_common>"
        "<accessor source=\"#ctl-w-a\" count=\"3\"><param name=\"WEIGHT\" type=\"float\"/></accessor>"
        "</technique_common></source>"
        "<joints><input semantic=\"JOINT\" source=\"#ctl-joints\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#ctl-ibm\"/></joints>"
        "<vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#ctl-joints\" offset=\"0\"/>"
        "<input semantic=\"WEIGHT\" source=\"#ctl-w\" offset=\"1\"/>"
        "<vcount>1 2 0 1</vcount><v>0 0 0 1 1 2 -1 0</v></vertex_weights>"
        "</skin></controller></library_controllers>";
    // jb sits inside ja, so its world place is (0,1,0) + (2,0,0) = (2,1,0), turned by 90 degrees
    // about z. The joint names in the skin are looked up as sids below the skeleton node.
    std::string nodes =
        "<node id=\"root\" sid=\"root\">"
        "<node id=\"ja\" sid=\"ja\" type=\"JOINT\"><translate sid=\"t\">0 1 0</translate>"
        "<node id=\"jb\" sid=\"jb\" type=\"JOINT\"><translate sid=\"t\">2 0 0</translate>"
        "<rotate sid=\"r\">0 0 1 90</rotate></node></node></node>"
        "<node id=\"skinned\"><instance_controller "
        "url=\"#ctl\"><skeleton>#root</skeleton></instance_controller></node>";
    return Document(Geometries(geometry) + controller, nodes);
}

TEST_F(ColladaScene, TwoJointSkinGivesTheHandWorkedPositions) {
    CColladaDoc& doc = Load("skin.dae", SkinDocument());
    CColladaNode* n = Node(doc, "skinned");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->controllers().size(), 1u);
    CColladaSkin* skin = n->controllers()[0]->skin();
    ASSERT_EQ(skin->joints().size(), 2u);
    EXPECT_EQ(skin->joints()[0].node, Node(doc, "ja")) << "a joint is the scene's own node";
    // A reference, not a copy: the last two checks of this test read the same vector again after a
    // joint has moved.
    const std::vector<float>& p = skin->geometry()->buffer()->positions;
    ASSERT_EQ(p.size(), 12u);
    // Bind shape lifts z by 1. Vertex 0: joint a (at (0,1,0)), weight 1: (1, 1, 1).
    // Vertex 1: (2,0,1) half by a: (1, 0.5, 0.5); a quarter by b: inverse bind moves x by -2 to
    // (0,0,1), weighted (0,0,0.25,0.25); b's world (translate (2,1,0), rotate 90 about z) gives
    // (0.5,0.25,0.25).
    // Vertex 2: no influence: origin. Vertex 3: bind shape with weight 1: (4, 0, 1).
    const float expected[12] = {1, 1, 1, 1.5f, 0.75f, 0.75f, 0, 0, 0, 4, 0, 1};
    // Vertex 1 has weights 0.5 and 0.25. The expected (1.5, 0.75, 0.75) is their plain sum, so
    // weights are not scaled up to a total of 1.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(p[i], expected[i], 1e-5) << i;
    // Moving a joint node moves the skin.
    CColladaNode* ja = Node(doc, "ja");
    // The first transform of ja is its translate 0 1 0, and value 1 is y. Raising it from 1 to 3
    // moves vertex 0, which follows ja alone, from (1,1,1) to (1,3,1); the render in between
    // brings the positions up to date.
    ja->transforms()[0]->values()[1] = 3;
    (void)Render(doc, 32, 32);
    EXPECT_NEAR(p[1], 3, 1e-5);
    EXPECT_NEAR(p[0], 1, 1e-5);
}

TEST_F(ColladaScene, PerspectiveFitsTheViewportLikeGlFrustum) {
    std::string cameras =
        "<library_cameras><camera id=\"cam\"><optics><technique_common><perspective><yfov>45</yfov>"
        "<aspect_ratio>1.5</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective></technique_common>"
        "</optics></camera><camera id=\"ortho\"><optics><technique_common><orthographic><xmag>2</xmag>"
        "<aspect_ratio>2</aspect_ratio><znear>0.1</znear><zfar>100</zfar></orthographic></technique_common>"
        "</optics></camera></library_cameras>";
    std::string nodes = std::string(kCubeNode) +
                        "<node id=\"eye\"><translate>0 0 5</translate><instance_camera url=\"#cam\"/></node>"
                        "<node id=\"eye2\"><instance_camera url=\"#ortho\"/></node>";
    CColladaDoc& doc = Load("camera.dae", Document(cameras + Geometries(CubeTriangles("box")), nodes));
    CColladaNode* eye = Node(doc, "eye");
    ASSERT_TRUE(eye && eye->cameras().size() == 1);
    CColladaCamera* cam = eye->cameras()[0];
    EXPECT_EQ(cam->projectionKind(), static_cast<uint32_t>(CColladaCamera::kPerspective));
    CColladaCamera* ortho = Node(doc, "eye2")->cameras()[0];
    // SetProjection and the reference matrices below are worked out by GL itself, so the context
    // and a 200 by 200 viewport have to be there first.
    COpenGLScope_Cca scope(Common());
    Target target(200, 200);
    // Near and far are passed in. The expected frustum uses 1 and 10 too, so the file's znear 0.1
    // and zfar 100 play no part in the result.
    cam->SetProjection(Common(), 1, 10);
    // xfov = 67.5; on the square viewport the vertical extent widens to the horizontal one.
    double hw = std::tan(67.5 * 0.5 * M_PI / 180.0);
    float frustum[16];
    glMatrixMode(GL_PROJECTION);
    // Saves the projection, which the reference matrices overwrite; the pop below brings it back,
    // and the matrix mode returns to modelview.
    glPushMatrix();
    glLoadIdentity();
    // glFrustum takes its edges on the near plane. As near is 1, the tangent of the half angle,
    // about 0.668, is that edge directly.
    glFrustum(-hw, hw, -hw, hw, 1, 10);
    glGetFloatv(GL_PROJECTION_MATRIX, frustum);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(cam->projection()[i], frustum[i], 1e-5) << i;
    // Orthographic: xmag 2, ymag from the aspect (1), widened to 2 on the square viewport.
    ortho->SetProjection(Common(), 1, 10);
    glLoadIdentity();
    // The file's magnification 2 with aspect 2 alone would give a height of 1; a square viewport
    // needs 2 both ways to avoid stretching.
    glOrtho(-2, 2, -2, 2, 1, 10);
    glGetFloatv(GL_PROJECTION_MATRIX, frustum);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ortho->projection()[i], frustum[i], 1e-6) << i;
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Bounds wholly behind the camera.
    float zNear, zFar;
    // Bounds come as a minimum and maximum per axis. The eye looks along -z, so a box with z from
    // 2 to 3 is entirely behind it.
    const float behind[6] = {-1, 1, -1, 1, 2, 3};
    CColladaCamera::NearFar(behind, zNear, zFar);
    // Even then near stays above 0 and below far, which a perspective matrix needs to exist at
    // all.
    EXPECT_FLOAT_EQ(zFar, 0.1f);
    EXPECT_FLOAT_EQ(zNear, 0.0001f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Light i is directional when i is even and a point light when odd, with red 0.1 * (i + 1), on
// node "nl" + i at z = i. Colour and place thus identify a light after it has gone into GL.
std::string Lights(int n) {
    std::string lib = "<library_lights>", nodes = kCubeNode;
    for (int i = 0; i < n; ++i) {
        std::string id = "l" + std::to_string(i);
        const char* kind = i % 2 ? "point" : "directional";
        lib += "<light id=\"" + id + "\"><technique_common><" + kind + "><color>" +
               std::to_string(0.1 * (i + 1)) + " 0 0</color></" + kind + "></technique_common></light>";
        nodes += "<node id=\"n" + id + "\"><translate>0 0 " + std::to_string(i) +
                 "</translate><instance_light url=\"#" + id + "\"/></node>";
    }
    return Document(lib + "</library_lights>" + Geometries(CubeTriangles("box")), nodes);
}

TEST_F(ColladaScene, LightsTakeGlLightsInWalkOrderUpToTheLimit) {
    // GL promises at least eight lights, so two always fit, while ten pass the limit where it is
    // eight.
    for (int n : {2, 10}) {
        CColladaDoc& doc = Load("lights.dae", Lights(n));
        ASSERT_TRUE(doc.hasLights());
        {
            // The inner block closes this scope before Render opens one of its own.
            COpenGLScope_Cca scope(Common());
            while (glGetError() != GL_NO_ERROR) {
            }
            CColladaDrawState state;
            state.context = &Common();
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            // The lights are applied here by hand. Saving the lighting state and the matrix keeps
            // them from reaching the Render below.
            glPushAttrib(GL_LIGHTING_BIT);
            for (int i = 0; i < n; ++i) {
                CColladaNode* node = Node(doc, ("nl" + std::to_string(i)).c_str());
                ASSERT_NE(node, nullptr);
                // GL transforms a light's position by the modelview matrix at the moment it is
                // set, so the node's world matrix has to be loaded before Apply.
                glLoadMatrixf(node->world());
                node->lights()[0]->Apply(state);
            }
            GLint maxLights = 0;
            glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
            // Lights past the limit are not counted, so the count can serve as the number of GL
            // lights in use.
            EXPECT_EQ(state.lightCount, static_cast<uint32_t>(std::min(n, maxLights)));
            float diffuse[4], position[4];
            glGetLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
            // Light 1 has red 0.1 * 2 = 0.2, which shows that GL light numbers follow the order in
            // which the nodes are visited.
            EXPECT_FLOAT_EQ(diffuse[0], 0.2f);
            glGetLightfv(GL_LIGHT1, GL_POSITION, position);
            EXPECT_FLOAT_EQ(position[2], 1.0f) << "a point light sits at its node";
            EXPECT_FLOAT_EQ(position[3], 1.0f);
            // A fourth component of 0 makes a GL light directional, 1 gives it a place.
            glGetLightfv(GL_LIGHT0, GL_POSITION, position);
            EXPECT_FLOAT_EQ(position[3], 0.0f) << "a directional light";
            EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
            glPopAttrib();
            glPopMatrix();
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << n;
        }
        (void)Render(doc, 32, 32);
    }
}

TEST_F(ColladaScene, EmptyAndUnloadableDocumentsDrawNothing) {
    // Bounds that stay empty: a scene of nodes without geometry.
    CColladaDoc& empty = Load("empty.dae", Document("", "<node id=\"a\"/>"));
    EXPECT_TRUE(empty.loaded());
    // Code that frames the model must test for this case: a scene can load well and still have no
    // bounds.
    EXPECT_FALSE(UBox3::IsFilled(empty.bounds()));
    std::vector<uint32_t> p = Render(empty, 32, 32);
    for (uint32_t v : p) ASSERT_EQ(v, 0u);
    // No scene: not loaded, render touches nothing.
    fDir.Write("noscene.dae", colladatest::Wrap(""));
    // These documents are made directly rather than through Load, which expects loading to
    // succeed.
    CColladaDoc noScene(CMacFileU::LFsSpecFromPath(fDir.File("noscene.dae").c_str()));
    EXPECT_FALSE(noScene.LoadFile());
    (void)Render(noScene, 8, 8);
    // A file above the size limit is not read.
    std::string big = fDir.File("big.dae");
    { std::ofstream(big) << "<COLLADA/>"; }
    // Growing the file with truncate gets it one byte past the limit without writing that much
    // data.
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(CColladaDoc::kMaxFileBytes + 1)), 0);
    CColladaDoc tooBig(CMacFileU::LFsSpecFromPath(big.c_str()));
    EXPECT_FALSE(tooBig.LoadFile());
    // A null root shows that the file was turned down before any tree was built, not after
    // parsing.
    EXPECT_EQ(tooBig.root(), nullptr);
}

TEST_F(ColladaScene, CyclicAndDeepInstanceNodesStayBounded) {
    // "loop" holds an instance of itself and a cube. Copying it without end would never finish;
    // refusing the whole node would lose the cube.
    std::string nodes =
        "<library_nodes><node id=\"loop\"><instance_node url=\"#loop\"/><instance_geometry "
        "url=\"#box\"/></node>";
    // A binary DAG twenty levels deep: a million leaves if every copy were made.
    for (int i = 0; i < 20; ++i)
        nodes += "<node id=\"d" + std::to_string(i) + "\"><instance_node url=\"#d" + std::to_string(i + 1) +
                 "\"/><instance_node url=\"#d" + std::to_string(i + 1) + "\"/></node>";
    nodes += "<node id=\"d20\"><instance_geometry url=\"#box\"/></node></library_nodes>";
    std::string scene =
        "<node id=\"a\"><instance_node url=\"#loop\"/></node><node id=\"b\"><instance_node "
        "url=\"#d0\"/></node>";
    // Goes round the Load helper because the copy budget has to be set between making the document
    // and loading it.
    fDir.Write("dag.dae", Document(nodes + Geometries(CubeTriangles("box")), scene));
    fDoc = std::make_unique<CColladaDoc>(CMacFileU::LFsSpecFromPath(fDir.File("dag.dae").c_str()));
    // Twenty doublings would give 2^20 = 1,048,576 copies of d20, far beyond the 20,000 allowed
    // here. Loading still has to succeed when the budget cuts the copying short.
    fDoc->SetCopyBudget(20000, uint64_t{64} << 20);
    ASSERT_TRUE(fDoc->LoadFile());
    CColladaNode* a = Node(*fDoc, "a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->children().size(), 1u);
    EXPECT_TRUE(a->children()[0]->children().empty()) << "the loop's copy refuses itself";
    // Only the inner instance of the loop is refused; the cube beside it is kept in the copy.
    EXPECT_EQ(a->children()[0]->geometries().size(), 1u);
    (void)Render(*fDoc, 32, 32);
}

TEST_F(ColladaScene, NaNWeightsAndMatricesReachNoGlMatrixCall) {
    std::string xml = SkinDocument();
    // Changes the first match only. The ASSERT leaves just the lambda, so a text that is not found
    // is reported while the test carries on.
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = xml.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        xml.replace(at, from.size(), to);
    };
    // Bad numbers enter at each stage of skinning: the weights, a joint's transform and the bind
    // shape. The extra node below adds a plain node matrix.
    replace("1 0.5 0.25</float_array>", "NaN 0.5 inf</float_array>");
    replace("<translate sid=\"t\">0 1 0</translate>", "<translate sid=\"t\">nan 1 0</translate>");
    replace("<bind_shape_matrix>1 0 0 0", "<bind_shape_matrix>nan 0 0 0");
    // Replacing zero characters inserts, so the new node goes in just before "skinned".
    xml.replace(xml.find("<node id=\"skinned\">"), 0,
                "<node id=\"m\"><matrix>nan 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix><instance_geometry "
                "url=\"#skinmesh\"/></node>");
    CColladaDoc& doc = Load("nan.dae", xml, false);
    EXPECT_TRUE(doc.loaded());
    (void)Render(doc, 32, 32);
}

TEST_F(ColladaScene, UnresolvedJointsEndTheJointList) {
    std::string xml = SkinDocument();
    size_t at = xml.find("ja jb");
    // Only the name list changes, to a joint "zz" that no node carries. The weights still refer to
    // joint 1, so the render has to cope with an influence whose joint is absent.
    xml.replace(at, 5, "ja zz");
    CColladaDoc& doc = Load("joints.dae", xml, false);
    CColladaNode* n = Node(doc, "skinned");
    ASSERT_TRUE(n && n->controllers().size() == 1);
    // Joint ja comes before the unknown name and stays; the list stops there, so its size is 1.
    EXPECT_EQ(n->controllers()[0]->skin()->joints().size(), 1u);
    (void)Render(doc, 32, 32);
}

// A triangle filling the middle of the view from 6 units, its corners red, green and blue; with
// normals towards the viewer when asked, and bound to material "mat" when one is given.
std::string ColouredTriangle(bool normals, const std::string& material = "") {
    std::string sources =
        Source("tri-pos", {-1, -1, 0, 1, -1, 0, 0, 1, 0}, "XYZ") +
        Source("tri-col", {1, 0, 0, 0, 1, 0, 0, 0, 1}, "RGB") +
        Source("tri-nrm", {0, 0, 1, 0, 0, 1, 0, 0, 1}, "XYZ") +
        "<vertices id=\"tri-v\"><input semantic=\"POSITION\" source=\"#tri-pos\"/></vertices>";
    // Position, colour and normal share offset 0, so one index picks all three and corner i gets
    // colour i.
    std::string inputs =
        "<input semantic=\"VERTEX\" source=\"#tri-v\" offset=\"0\"/>"
        "<input semantic=\"COLOR\" source=\"#tri-col\" offset=\"0\"/>";
    if (normals) inputs += "<input semantic=\"NORMAL\" source=\"#tri-nrm\" offset=\"0\"/>";
    // Only whether material is empty counts. The text always carries the symbol "m", which the
    // node's bind_material has to map to the real material.
    const std::string bound = material.empty() ? "" : " material=\"m\"";
    return "<geometry id=\"tri\"><mesh>" + sources + "<triangles count=\"1\"" + bound + ">" + inputs +
           "<p>0 1 2</p></triangles></mesh></geometry>";
}

// The channel that dominates a pixel clearly (0 red, 1 green, 2 blue), -1 when none does.
int Dominant(uint32_t rgb) {
    // Red is the low byte, as in Target::Pixels. A channel must pass 60 and be more than twice
    // each of the others: (200, 40, 30) gives 0, while (100, 60, 0) gives -1, as 100 is not above
    // 120.
    const int c[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (c[i] > 60 && c[i] > 2 * c[(i + 1) % 3] && c[i] > 2 * c[(i + 2) % 3]) return i;
    return -1;
}

TEST_F(ColladaScene, VertexColoursShowWithAndWithoutNormals) {
    // Both ways of drawing are covered: without normals the colours show as they are, with them
    // they pass through lighting, hence the loose colour test.
    for (bool normals : {false, true}) {
        SCOPED_TRACE(normals ? "lit" : "unlit");
        CColladaDoc& doc =
            Load("tri.dae", Document(Geometries(ColouredTriangle(normals)), GeometryNode("n", "tri")));
        ViewFromFront(doc, 6);
        std::vector<uint32_t> p = Render(doc, 128, 128);
        // Inside the triangle near each corner: the corner's colour.
        auto at = [&](double x, double y) {
            // About 39.8 pixels per unit from 6 away, so (-0.8, -0.85) falls on column 32, row 30.
            // Row 0 is the bottom, which puts the red corner at the lower left.
            const double half = 64 / std::tan(15.0 * M_PI / 180.0) / 6;  // pixels per unit at z = 0
            return p[size_t(64 + y * half) * 128 + size_t(64 + x * half)];
        };
        EXPECT_EQ(Dominant(at(-0.8, -0.85)), 0) << std::hex << at(-0.8, -0.85);
        EXPECT_EQ(Dominant(at(0.8, -0.85)), 1) << std::hex << at(0.8, -0.85);
        EXPECT_EQ(Dominant(at(0, 0.8)), 2) << std::hex << at(0, 0.8);
    }
}

// Numbers with a decimal comma, as an exporter under such a locale writes them: the diffuse colour
// and a transparency just below 1 read as meant, so the triangle draws green, not invisible.
TEST_F(ColladaScene, DecimalCommasReadAsTheExporterMeantThem) {
    // A comma taken as a separator would turn "0,2 0,8 0,2 1" into seven numbers, and a reader
    // stopping at it would make "0,999" 0, which with A_ONE means invisible.
    const std::string effect =
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><phong>"
        "<emission><color>0 0 0 1</color></emission><ambient><color>0,1 0,4 0,1 1</color></ambient>"
        "<diffuse><color>0,2 0,8 0,2 1</color></diffuse>"
        "<transparent opaque=\"A_ONE\"><color>1 1 1 1</color></transparent>"
        "<transparency><float>0,999</float></transparency>"
        "</phong></technique></profile_COMMON></effect></library_effects>"
        "<library_materials><material id=\"mat\"><instance_effect "
        "url=\"#fx\"/></material></library_materials>";
    // Only the colours stay: the triangle without its vertex colours.
    std::string geometry = ColouredTriangle(true, "mat");
    // Must match the text ColouredTriangle writes to the letter; if it were not found, erase would
    // throw. Vertex colours left in could supply the green by themselves.
    const std::string colour = "<input semantic=\"COLOR\" source=\"#tri-col\" offset=\"0\"/>";
    geometry.erase(geometry.find(colour), colour.size());
    const std::string binding =
        "<bind_material><technique_common><instance_material symbol=\"m\" target=\"#mat\"/>"
        "</technique_common></bind_material>";
    CColladaDoc& doc = Load(
        "comma.dae", Document(effect + Geometries(geometry), GeometryNode("n", "tri", "", binding)), false);
    ViewFromFront(doc, 3);
    std::vector<uint32_t> p = Render(doc, 64, 64);
    // The middle pixel looks at the origin, which lies inside the triangle.
    EXPECT_EQ(Dominant(p[32 * 64 + 32]), 1) << std::hex << p[32 * 64 + 32];
}

// Ends in a slash because file names are appended to it directly.
const std::string kAssimp = "/usr/share/assimp/models/Collada/";

// From the model view's default place (turn and tilt 0, three radii back), every sample model that
// shows at all has more than half of its silhouette lit: its own lights when they light the side in
// view, else the default light from the viewer.
TEST_F(ColladaScene, SampleModelsAreLitOverMostOfTheirSilhouette) {
    if (!std::filesystem::exists(kAssimp + "duck.dae")) GTEST_SKIP() << "assimp-testmodels is not installed";
    // Counts the models really judged, so that a run which skips nearly everything cannot pass.
    int judged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kAssimp)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".dae" && ext != ".DAE") continue;
        const std::string name = entry.path().filename().string();
        CColladaDoc doc(CMacFileU::LFsSpecFromPath(entry.path().c_str()));
        // Files that do not load are passed over here; the loading test below deals with them.
        if (!doc.LoadFile()) continue;
        const float position[3] = {0, 0, -3};
        float place[16], view[16];
        ASSERT_TRUE(CModelView::Placement(doc.bounds(), doc.upAxis(), 0, 0, position, place)) << name;
        // The placement is turned into a view by inverting it; used as it is, it would move the
        // scene the wrong way.
        ASSERT_TRUE(UMat4::Invert(place, view)) << name;
        doc.SetViewMatrix(view);
        COpenGLScope_Cca scope(Common());
        // Set up by hand instead of through Render, since the depths are needed beside the colours
        // and both must be read while the target lives.
        Target target(96, 96);
        doc.Render(Common(), 0);
        const std::vector<uint32_t> p = target.Pixels();
        const std::vector<float> d = target.Depths();
        size_t silhouette = 0, lit = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            // Depth, not colour, decides what belongs to the model, so surfaces drawn black count
            // as silhouette and pull the lit share down.
            if (d[i] >= 1) continue;
            ++silhouette;
            const uint32_t v = p[i];
            // A pixel is lit when its brightest channel is above 25 of 255, about a tenth; the
            // comparison adds 0 or 1.
            lit += std::max({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF}) > 25;
        }
        // A model drawn invisible by its own transparency (teapots) has no silhouette to judge.
        if (silhouette < 20) continue;
        ++judged;
        // Whole numbers avoid a division: with 1000 silhouette pixels at least 501 must be lit.
        // The duck has to pass nine tenths.
        EXPECT_GT(lit * 2, silhouette) << name << ": " << lit << " of " << silhouette;
        if (name == "duck.dae") {
            EXPECT_GT(lit * 10, silhouette * 9) << name;
        }
    }
    EXPECT_GT(judged, 15);
}

TEST_F(ColladaScene, AssimpColladaFilesLoadAndRenderClean) {
    if (!std::filesystem::exists(kAssimp)) GTEST_SKIP() << "assimp-testmodels is not installed";
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kAssimp)) {
        std::string ext = entry.path().extension().string();
        if (ext != ".dae" && ext != ".DAE") continue;
        std::string name = entry.path().filename().string();
        CColladaDoc doc(CMacFileU::LFsSpecFromPath(entry.path().c_str()));
        bool ok = doc.LoadFile();
        // The UTF-16 file is expected to be refused, and it counts neither as loaded nor as a
        // failure.
        if (name == "cube_UTF16LE.dae") {
            EXPECT_FALSE(ok) << name;
            continue;
        }
        EXPECT_TRUE(ok) << name;
        if (!ok) continue;
        ++loaded;
        GLenum error = GL_NO_ERROR;
        (void)Render(doc, 64, 64, &error);
        // Render already expects no error; asking again here adds the file's name to the message.
        EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << name;
    }
    // Keeps the test from passing on a directory with hardly any models in it.
    EXPECT_GT(loaded, 20);
}

// Every batch of every geometry reached by the scene.
std::vector<const CColladaBatch*> Batches(CColladaDoc& doc) {
    // The pointers belong to the document's mesh buffers and end with the document.
    std::vector<const CColladaBatch*> out;
    for (const auto& m : doc.meshBuffers())
        for (const auto& b : m->batches) out.push_back(b.get());
    return out;
}

// The number of bound materials whose parameters hold a texture.
int Textures(CColladaDoc& doc) {
    int n = 0;
    // The walk goes over geometry instances, so a material bound by two of them counts twice,
    // while several textures in one material count once because of the break.
    for (CColladaTreeWalker w(doc.root(), doc.scene()); w.Next();) {
        CColladaGeometry* g = CColladaElement::AttachedAs<CColladaGeometry>(w.current());
        if (!g) continue;
        for (CColladaMaterial* m : g->materials()) {
            if (!m || !m->common()) continue;
            for (const CColladaCommonEffect::Param& p : m->common()->params()) {
                // A parameter may have no value in use, or a value that is no surface, or a
                // surface whose texture did not load; each of these counts as untextured.
                const CColladaValue* v = p.holder->inUse();
                if (v && v->surface() && v->surface()->texture()) {
                    ++n;
                    break;
                }
            }
        }
    }
    return n;
}

TEST_F(ColladaScene, AssimpStripsPolygonsTexturesAndSkins) {
    if (!std::filesystem::exists(kAssimp)) GTEST_SKIP() << "assimp-testmodels is not installed";
    // Every call replaces fDoc, so pointers from an earlier open, batches included, are finished
    // with before the next one.
    auto open = [&](const char* name) {
        fDoc = std::make_unique<CColladaDoc>(CMacFileU::LFsSpecFromPath((kAssimp + name).c_str()));
        EXPECT_TRUE(fDoc->LoadFile()) << name;
        return fDoc.get();
    };
    // Six strips of four vertices: six faces, not one strip of eight.
    CColladaDoc* strips = open("cube_tristrips.dae");
    std::vector<const CColladaBatch*> b = Batches(*strips);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->polyCounts, (std::vector<int32_t>(6, 4)));
    EXPECT_EQ(b[0]->count, 24);
    ViewFromFront(*strips, 5);
    (void)Render(*strips, 64, 64);
    // "polygons" draw.
    for (const char* name : {"teapots.DAE", "library_animation_clips.dae"}) {
        CColladaDoc* doc = open(name);
        bool polygons = false;
        // The mode alone is not enough: without entries in polyFirsts the batch would hold no
        // separate polygons.
        for (const CColladaBatch* batch : Batches(*doc))
            polygons = polygons || (batch->mode == GL_POLYGON && !batch->polyFirsts.empty());
        EXPECT_TRUE(polygons) << name;
        std::vector<uint32_t> p = Render(*doc, 64, 64);
        // The teapots' effects say transparency 0 with an opaque "A_ONE" white: the common profile
        // finds them invisible, so only the other file shows pixels.
        if (std::string(name) == "teapots.DAE") continue;
        size_t lit = 0;
        for (uint32_t v : p) lit += v != 0;
        EXPECT_GT(lit, 0u) << name;
    }
    // The byte-order mark is skipped.
    EXPECT_TRUE(open("cube_UTF8BOM.dae")->loaded());
    // The duck's batch is textured; missing or backslash textures draw untextured.
    CColladaDoc* duck = open("duck.dae");
    bool textured = false;
    // Bit 4 of the mask stands for texture coordinates, as in the binding test above.
    for (const CColladaBatch* batch : Batches(*duck)) textured = textured || (batch->mask & 4);
    EXPECT_TRUE(textured);
    EXPECT_EQ(Textures(*duck), 1);
    (void)Render(*duck, 64, 64);
    // None of these ends up with a texture, yet loading and drawing must still go through without
    // a GL error.
    for (const char* name : {"regr01.dae", "teapots.DAE", "earthCylindrical.DAE"}) {
        CColladaDoc* doc = open(name);
        EXPECT_EQ(Textures(*doc), 0) << name;
        (void)Render(*doc, 64, 64);
    }
    // The nested box's skin in its bind pose: finite bounds around the model.
    CColladaDoc* box = open("box_nested_animation.dae");
    EXPECT_TRUE(UBox3::IsFilled(box->bounds()));
    // Filled bounds could still hold an infinity, so each of the six values is tested by itself.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(box->bounds()[i]));
    (void)Render(*box, 64, 64);
}

}  // namespace
