// A skinned tube (20,000 triangles, 64 joints, 4 influences a vertex) drawn by the COLLADA document
// into a 1280 x 720 framebuffer object with its joints moved every frame, beside a bare loop that
// skins the same vertices with the same matrices and draws them with client arrays (software GL).
// Compare the two times: the document should stay within 1.3 x of the bare loop.
// Then the same tube with its joints turned by the file's own animation (one rotation channel a
// joint, keys at 60 a second), shown through the model view at 1280 x 720: render into its
// offscreen target and copy out the picture, plain and multisampled, by turns with the document's own
// render of the same picture (multisampled and resolved alike in the second case) ("ratio": the median over
// the pairs of view / render, by wall time; "ratio_cpu" the same by processor time). The plain view should
// stay within 1.3 x of the render and above 60 frames a second.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Common/OpenGL/COffscreenFBO.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Engine/CMediaModel.h"
#include "Orbilume/CSources/Engine/CModelView.h"
#include "Orbilume/CSources/Models/CColladaDoc.h"
#include "Orbilume/CSources/Models/CColladaNode.h"
#include "Orbilume/CSources/Models/UMat4.h"
#include "Platform/Video/GLTextureCache.h"

namespace {

// 101 rings of 100 vertices are 10,100 vertices; the 100 bands between them hold 100 × 2 triangles
// each, 20,000 in all. The joints stand 8 / 64 = 0.125 apart.
constexpr int kRings = 101, kSegments = 100, kJoints = 64, kWidth = 1280, kHeight = 720;
constexpr float kLength = 8, kRadius = 0.5f;

// joint[k] goes with weight[k]. Near the ends of the tube the same joint can appear more than
// once.
struct Influences {
    int joint[4];
    float weight[4];
};

// The four joints nearest to the height, weighted by closeness.
Influences InfluencesAt(float z) {
    // The height in joint steps, with joint j centred at j + 0.5. For z = 4 this is 31.5, so j0 is
    // 30 and joints 30 to 33 are taken; their weights come out as 0.1875, 0.3125, 0.3125 and
    // 0.1875.
    float at = z / kLength * kJoints - 0.5f;
    int j0 = static_cast<int>(std::floor(at)) - 1;
    Influences inf{};
    float total = 0;
    for (int k = 0; k < 4; ++k) {
        // Keeps the index within the skeleton: at z = 0 the candidates -2, -1, 0, 1 become 0, 0,
        // 0, 1. The weight still uses the unclamped index, so repeated joints keep separate,
        // decreasing shares.
        int j = std::min(std::max(j0 + k, 0), kJoints - 1);
        inf.joint[k] = j;
        inf.weight[k] = 1.0f / (1.0f + std::fabs(at - static_cast<float>(j0 + k)));
        total += inf.weight[k];
    }
    // Makes the weights add up to 1, so blending doesn't scale the vertex. The total can't be
    // zero, since every term is positive.
    for (float& w : inf.weight) w /= total;
    return inf;
}

// Positions and normals hold three floats a vertex in the same order, so one index from triangles
// serves both.
struct Tube {
    std::vector<float> positions, normals;  // per ring vertex
    std::vector<int> triangles;             // vertex indices
};

Tube MakeTube() {
    Tube t;
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            float a = 2 * static_cast<float>(M_PI) * s / kSegments;
            t.positions.insert(t.positions.end(),
                               {kRadius * std::cos(a), kRadius * std::sin(a), kLength * r / (kRings - 1)});
            t.normals.insert(t.normals.end(), {std::cos(a), std::sin(a), 0});
        }
    for (int r = 0; r + 1 < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            // a and b are neighbours on one ring, c and d the vertices above them. The modulo
            // closes the ring without a doubled seam: for r = 0 and s = 99 they are 99, 0, 199 and
            // 100. Seen from outside, both triangles run counterclockwise, which the bare loop
            // needs because it culls back faces.
            int a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments;
            int c = a + kSegments, d = b + kSegments;
            t.triangles.insert(t.triangles.end(), {a, b, d, a, d, c});
        }
    return t;
}

// Writes six significant digits a number, so the document holds slightly rounded values. The space
// after each number is the separator that the XML lists need.
std::string Numbers(const std::vector<float>& v) {
    std::string s;
    char buf[32];
    for (float f : v) {
        snprintf(buf, sizeof buf, "%g ", static_cast<double>(f));
        s += buf;
    }
    return s;
}

// In degrees, between -20 and 20, with each joint 0.1 radian ahead of the one before. The document
// benchmark, the bare loop and the animation keys all take their angles from here, so they pose
// the tube alike.
float Angle(int64_t frame, int j) {
    return 20.0f * std::sin(0.05f * static_cast<float>(frame) + 0.1f * static_cast<float>(j));
}

// One rotation channel a joint: two seconds of the same swing as Angle, keys at 60 a second.
std::string TubeAnimations() {
    // Both ends are included: keys 0 to 120 at 1/60 second steps cover 0 to 2 seconds.
    constexpr int kKeys = 121;
    std::vector<float> times;
    for (int k = 0; k < kKeys; ++k) times.push_back(static_cast<float>(k) / 60);
    std::string out = "<library_animations>";
    for (int j = 0; j < kJoints; ++j) {
        std::string id = "a" + std::to_string(j);
        std::vector<float> angles;
        for (int k = 0; k < kKeys; ++k) angles.push_back(Angle(k, j));
        // Joint 5 gets animation "a5" with times "a5-t", angles "a5-o" and sampler "a5-s". Its
        // channel aims at "j5/r.ANGLE", which is the node id, the sid of its rotate element and
        // the angle member; these must match the names that TubeDocument writes.
        out +=
            "<animation id=\"" + id + "\"><source id=\"" + id + "-t\"><float_array id=\"" + id +
            "-ta\" count=\"" + std::to_string(kKeys) + "\">" + Numbers(times) +
            "</float_array><technique_common><accessor source=\"#" + id + "-ta\" count=\"" +
            std::to_string(kKeys) +
            "\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source><source id=\"" +
            id + "-o\"><float_array id=\"" + id + "-oa\" count=\"" + std::to_string(kKeys) + "\">" +
            Numbers(angles) + "</float_array><technique_common><accessor source=\"#" + id + "-oa\" count=\"" +
            std::to_string(kKeys) +
            "\"><param name=\"ANGLE\" type=\"float\"/></accessor></technique_common></source><sampler id=\"" +
            id + "-s\"><input semantic=\"INPUT\" source=\"#" + id +
            "-t\"/><input semantic=\"OUTPUT\" source=\"#" + id + "-o\"/></sampler><channel source=\"#" + id +
            "-s\" target=\"j" + std::to_string(j) + "/r.ANGLE\"/></animation>";
    }
    return out + "</library_animations>";
}

// Writes the tube as a COLLADA 1.4.1 text: mesh, skin controller, optional animations and a scene
// that binds the skin to the joint chain. The two forms differ only in the animation library.
std::string TubeDocument(const Tube& t, bool animated = false) {
    size_t n = t.positions.size() / 3;
    std::string p, v, vcount, weights, joints, ibm;
    for (size_t i = 0; i < t.triangles.size(); ++i) p += std::to_string(t.triangles[i]) + " ";
    std::vector<float> w;
    for (size_t i = 0; i < n; ++i) {
        Influences inf = InfluencesAt(t.positions[3 * i + 2]);
        vcount += "4 ";
        for (int k = 0; k < 4; ++k) {
            // Writes pairs of joint index and weight index. The size is read before the push, so
            // it is the index of the weight about to be added: influence k of vertex i uses weight
            // 4i + k, and no weight is shared.
            v += std::to_string(inf.joint[k]) + " " + std::to_string(w.size()) + " ";
            w.push_back(inf.weight[k]);
        }
    }
    for (int j = 0; j < kJoints; ++j) {
        joints += "j" + std::to_string(j) + " ";
        float z = kLength * j / kJoints;
        // The inverse bind matrix moves a point down by the joint's rest height, j × 0.125.
        // COLLADA writes matrices by rows, so the shift along z is the twelfth number.
        ibm += "1 0 0 0 0 1 0 0 0 0 1 " + std::to_string(-z) + " 0 0 0 1 ";
    }
    std::string nodes;
    // Each node is opened inside the one before, so the offsets of 0.125 add up to the rest
    // heights used for the bind matrices. The id serves lookups and animation targets, the sid the
    // skin's joint names. Translate comes before rotate, and the benchmark below relies on that
    // order.
    for (int j = 0; j < kJoints; ++j)
        nodes += "<node id=\"j" + std::to_string(j) + "\" sid=\"j" + std::to_string(j) +
                 "\"><translate>0 0 " + std::to_string(j ? kLength / kJoints : 0.0f) +
                 "</translate><rotate sid=\"r\">1 0 0 0</rotate>";
    // Closes the whole chain at once, one end tag for each joint opened above.
    for (int j = 0; j < kJoints; ++j) nodes += "</node>";
    return "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\">"
           "<library_geometries><geometry id=\"tube\"><mesh>"
           "<source id=\"pos\"><float_array id=\"pos-a\" count=\"" +
           std::to_string(3 * n) + "\">" + Numbers(t.positions) +
           "</float_array><technique_common><accessor source=\"#pos-a\" count=\"" + std::to_string(n) +
           "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
           "name=\"Z\" "
           "type=\"float\"/></accessor></technique_common></source>"
           "<source id=\"nrm\"><float_array id=\"nrm-a\" count=\"" +
           std::to_string(3 * n) + "\">" + Numbers(t.normals) +
           "</float_array><technique_common><accessor source=\"#nrm-a\" count=\"" + std::to_string(n) +
           "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
           "name=\"Z\" "
           "type=\"float\"/></accessor></technique_common></source>"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/><input semantic=\"NORMAL\" "
           "source=\"#nrm\"/></vertices>"
           "<triangles count=\"" +
           std::to_string(t.triangles.size() / 3) +
           "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + p +
           "</p></triangles></mesh></geometry>"
           "</library_geometries><library_controllers><controller id=\"ctl\"><skin source=\"#tube\">"
           "<source id=\"jn\"><Name_array id=\"jn-a\" count=\"" +
           std::to_string(kJoints) + "\">" + joints +
           "</Name_array><technique_common><accessor source=\"#jn-a\" count=\"" + std::to_string(kJoints) +
           "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>"
           "<source id=\"ibm\"><float_array id=\"ibm-a\" count=\"" +
           std::to_string(16 * kJoints) + "\">" + ibm +
           "</float_array><technique_common><accessor source=\"#ibm-a\" count=\"" + std::to_string(kJoints) +
           "\" stride=\"16\"><param name=\"M\" type=\"float4x4\"/></accessor></technique_common></source>"
           "<source id=\"w\"><float_array id=\"w-a\" count=\"" +
           std::to_string(w.size()) + "\">" + Numbers(w) +
           "</float_array><technique_common><accessor source=\"#w-a\" count=\"" + std::to_string(w.size()) +
           "\"><param name=\"W\" type=\"float\"/></accessor></technique_common></source>"
           "<joints><input semantic=\"JOINT\" source=\"#jn\"/><input semantic=\"INV_BIND_MATRIX\" "
           "source=\"#ibm\"/></joints>"
           "<vertex_weights count=\"" +
           std::to_string(n) +
           "\"><input semantic=\"JOINT\" source=\"#jn\" offset=\"0\"/><input semantic=\"WEIGHT\" "
           "source=\"#w\" "
           "offset=\"1\"/><vcount>" +
           vcount + "</vcount><v>" + v +
           "</v></vertex_weights></skin></controller>"
           "</library_controllers>" +
           (animated ? TubeAnimations() : std::string()) +
           "<library_visual_scenes><visual_scene id=\"s\"><node id=\"root\">" + nodes +
           "</node><node id=\"skin\"><instance_controller "
           "url=\"#ctl\"><skeleton>#root</skeleton></instance_controller>"
           "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene "
           "url=\"#s\"/></scene></COLLADA>";
}

// A colour and depth framebuffer object of the bench's size, bound while it lives.
// A colour and depth framebuffer object of the picture's size; with samples, multisampled, and a
// plain one the picture is resolved into (as the model view's offscreen target does).
struct Target {
    // rb[0] is the colour buffer and rb[1] the depth buffer.
    GLuint fbo = 0, rb[2] = {0, 0};
    // Both stay 0 without samples, and Resolve and the destructor take that as the sign that there
    // is nothing to resolve or delete.
    GLuint resolveFbo = 0, resolveRb = 0;
    // Needs a current context. It leaves its framebuffer bound and the viewport set, so a caller
    // can draw straight away.
    explicit Target(GLsizei samples = 0) {
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(2, rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
        // Zero samples means ordinary storage in OpenGL, so one call serves both cases. Colour and
        // depth must get the same sample count, or the framebuffer is incomplete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, kWidth, kHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, kWidth, kHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
        if (samples > 0) {
            glGenFramebuffers(1, &resolveFbo);
            glGenRenderbuffers(1, &resolveRb);
            glBindRenderbuffer(GL_RENDERBUFFER, resolveRb);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
            glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveRb);
            // Making the second framebuffer bound it; drawing has to go into the multisampled one.
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        }
        glViewport(0, 0, kWidth, kHeight);
    }
    // The multisampled picture into the plain one (nothing without samples).
    void Resolve() const {
        if (!resolveFbo) return;
        // Leaves the read and draw bindings on different framebuffers, so the caller must bind
        // again before drawing.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
        // A multisampled blit must not scale, hence the equal rectangles. Only colour is copied,
        // as the plain framebuffer has no depth buffer.
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // The context must still be current here, so the benchmarks declare their scope before the
    // target and it is left only after this has run.
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(2, rb);
        if (resolveFbo) {
            glDeleteFramebuffers(1, &resolveFbo);
            glDeleteRenderbuffers(1, &resolveRb);
        }
    }
};

// The variables are set before the context is asked for, because the GL driver reads them when it
// starts. Software rendering is forced; an EGL platform already chosen in the environment is kept.
COpenGLContext_Cca& Common() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    return *COpenGLCommonCtx::Use();
}

void BM_ColladaSkinnedTube(benchmark::State& state) {
    COpenGLContext_Cca& common = Common();
    Tube tube = MakeTube();
    char path[] = "/tmp/orbilume-tube-XXXXXX.dae";
    // The 4 is the length of ".dae", which stays in place while the six X's are replaced. The name
    // is written back into path, so it has to be a writable array.
    int fd = mkstemps(path, 4);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::string xml = TubeDocument(tube);
    // A short write counts as a failure, so a truncated document is never loaded.
    bool written = write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size());
    close(fd);
    CColladaDoc doc(CMacFileU::LFsSpecFromPath(path));
    bool loaded = written && doc.LoadFile();
    // Removed before the result is looked at, so the file goes away on failure as well.
    unlink(path);
    if (!loaded) {
        state.SkipWithError("the tube did not load");
        return;
    }
    std::vector<CColladaTransform*> rotations;
    CXmlElement* e = doc.FindIdBelowScene("j0");
    // Follows the first child from joint 0 down the chain, which puts the rotations in joint
    // order. transforms()[1] is the rotate element, since the document writes translate first.
    for (CColladaNode* n = CColladaElement::AttachedAs<CColladaNode>(e); n;
         n = n->children().empty() ? nullptr : n->children()[0])
        rotations.push_back(n->transforms()[1]);
    // Entered before the target is made and left after it is destroyed, because both steps need
    // the context.
    COpenGLScope_Cca scope(common);
    Target target;
    int64_t frame = 0;
    for (auto _ : state) {
        // A rotate element holds an axis and an angle, so index 3 is the angle in degrees. This
        // document has no animations, and these writes alone move the joints.
        for (size_t j = 0; j < rotations.size(); ++j)
            rotations[j]->values()[3] = Angle(frame, static_cast<int>(j));
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        doc.Render(common, static_cast<double>(frame) / 60);
        // Waits for the drawing to end, so that the iteration includes it and not merely the
        // issuing of commands.
        glFinish();
        ++frame;
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Goes by wall time, since processor time of the calling thread would miss what the rasteriser's
// own threads do.
BENCHMARK(BM_ColladaSkinnedTube)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same skinning and drawing written out by hand.
void BM_BareSkinnedTube(benchmark::State& state) {
    COpenGLContext_Cca& common = Common();
    Tube tube = MakeTube();
    size_t n = tube.positions.size() / 3;
    std::vector<Influences> influences(n);
    for (size_t i = 0; i < n; ++i) influences[i] = InfluencesAt(tube.positions[3 * i + 2]);
    // Per source vertex and influence: weight x inverse bind x position.
    std::vector<float> vectors(n * 16);
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            float w = influences[i].weight[k];
            // The joint's rest height, the same figure as in the document's inverse bind matrices.
            // At z = 4, joint 30 rests at 3.75 and has weight 0.1875, so v[2] is 0.1875 × 0.25 =
            // 0.046875. With the weight in v[3] the joint's translation is weighted too, and a
            // frame need only transform and add.
            float z = kLength * influences[i].joint[k] / kJoints;
            float* v = &vectors[16 * i + 4 * k];
            v[0] = w * tube.positions[3 * i];
            v[1] = w * tube.positions[3 * i + 1];
            v[2] = w * (tube.positions[3 * i + 2] - z);
            v[3] = w;
        }
    // One entry for each triangle corner, 60,000 in all, because glDrawArrays takes no indices. A
    // vertex shared by several triangles is skinned once for each corner.
    size_t emitted = tube.triangles.size();
    std::vector<float> positions(3 * emitted), normals(3 * emitted);
    // Spread out to the corners once, before the timed loop; only the positions are computed again
    // in each frame.
    for (size_t k = 0; k < emitted; ++k)
        for (int c = 0; c < 3; ++c) normals[3 * k + c] = tube.normals[3 * tube.triangles[k] + c];
    std::vector<float> world(16 * kJoints);
    COpenGLScope_Cca scope(common);
    Target target;
    // The context is shared with the other benchmarks, so both matrices are pushed here and popped
    // after the loop.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // At 20 units from the eye this view is 12 wide and 6.8 high, and the tube, 8 long, lies
    // between the near and far planes.
    glFrustum(-0.3, 0.3, -0.17, 0.17, 1, 40);
    glTranslatef(0, 0, -20);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    int64_t frame = 0;
    for (auto _ : state) {
        float m[16];
        // m is reset once a frame and then carried from joint to joint, so each joint's matrix
        // contains those of all its parents, like the nested nodes of the document.
        UMat4::Identity(m);
        for (int j = 0; j < kJoints; ++j) {
            UMat4::Translate(m, 0, 0, j ? kLength / kJoints : 0.0f);
            UMat4::Rotate(m, Angle(frame, j), 1, 0, 0);
            std::copy(m, m + 16, &world[16 * j]);
        }
        for (size_t k = 0; k < emitted; ++k) {
            size_t i = static_cast<size_t>(tube.triangles[k]);
            // Adds up the four weighted influences. The fourth component is left out, since the
            // weights sum to 1.
            float sum[3] = {0, 0, 0};
            for (int q = 0; q < 4; ++q) {
                auto r = UMat4::Transform4(&vectors[16 * i + 4 * q], &world[16 * influences[i].joint[q]]);
                for (int c = 0; c < 3; ++c) sum[c] += r[c];
            }
            std::copy(sum, sum + 3, &positions[3 * k]);
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Client arrays are read from this memory at the draw call, so the positions must be
        // complete by then. The vectors are never resized in the loop, and the pointers stay good.
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glNormalPointer(GL_FLOAT, 0, normals.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(emitted));
        glFinish();
        ++frame;
    }
    // Switches the arrays off and pops both matrix stacks, ending in modelview mode.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSkinnedTube)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processor time of the whole process: the software rasteriser draws on threads of its own.
double ProcessSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes a copy because nth_element reorders it. The list must not be empty, which the callers
// check; with an even count the upper of the two middle values is returned, 3 for 1, 2, 3, 4.
double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The animated tube through the model view: draw, resolve and copy out each frame.
void ModelViewTube(benchmark::State& state, bool multisample) {
    COpenGLContext_Cca& common = Common();
    COpenGLContext_Cca::SetShared(&common);
    Tube tube = MakeTube();
    char path[] = "/tmp/orbilume-tube-XXXXXX.dae";
    int fd = mkstemps(path, 4);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::string xml = TubeDocument(tube, true);
    bool written = write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size());
    close(fd);
    LFsSpec spec = CMacFileU::LFsSpecFromPath(path);
    auto doc = std::make_unique<CColladaDoc>(spec);
    bool loaded = written && doc->LoadFile();
    unlink(path);
    // A document without a duration is turned away too: the loop below needs a picture that
    // changes with time.
    if (!loaded || doc->longestDuration() <= 0) {
        state.SkipWithError("the animated tube did not load");
        return;
    }
    // Kept because ownership moves to the model on the next line, while the loop still renders the
    // document directly.
    CColladaDoc* document = doc.get();
    plat::Ref<CMediaModel> model = CMediaModel::Create(spec, std::move(doc));
    {
        // The block ends the target first, then the scope, then the view, all before the model
        // that the view shows is released.
        CModelView view;
        // The same size as Target, so both sides of the ratio fill the same number of pixels.
        view.SetSize(kWidth, kHeight);
        view.SetMultisample(multisample);
        view.SetModel(model.get());
        view.SetPlaying(true);
        view.SetPosition(0, 0, -5);
        bool warm = false;
        (void)view.Render(warm);  // makes the target and its contexts
        // The peer, by turns with the view in the same run: the document's own render of the same
        // picture (the view's camera stays set) into a framebuffer object of the common context,
        // multisampled and resolved as the view's when the view is.
        COpenGLScope_Cca scope(common);
        Target target(multisample ? COffscreenFBO::kSamples : 0);
        // The constructor left the target bound; the view is to start with no framebuffer of the
        // benchmark's in place.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Each pair's own ratio, so that a burst of load on the machine falls on one pair rather
        // than on one side; the median of the pairs is reported, by wall time and by the process's
        // processor time (the rasteriser's threads included).
        std::vector<double> wallRatios, cpuRatios;
        double renderTotal = 0;
        int64_t frame = 0;
        for (auto _ : state) {
            // Three pairs of readings split an iteration: the view's share runs from start to
            // middle, the document's from middle to end. Each share has a wall time and a
            // processor time.
            const double cpuStart = ProcessSeconds();
            auto start = std::chrono::steady_clock::now();
            bool changed = false;
            plat::Ref<plat::GLTexture> picture = view.Render(changed);
            // A frame without a new picture would be timed as almost free and spoil the ratio, so
            // the run stops with an error instead.
            if (!picture || !changed) {
                state.SkipWithError("the view drew nothing");
                break;
            }
            // Let go before the middle reading, so that releasing the picture counts as part of
            // the view's cost.
            picture = nullptr;
            auto middle = std::chrono::steady_clock::now();
            const double cpuMiddle = ProcessSeconds();
            {
                // Framebuffer objects are not shared between contexts, so the target can be bound
                // only while the common context is current.
                COpenGLScope_Cca again(common);
                glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
                glViewport(0, 0, kWidth, kHeight);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                // Moves on by 1/60 second a frame, the spacing of the animation keys: frame 60
                // shows the pose of key 60, one second in.
                document->Render(common, static_cast<double>(frame++) / 60);
                target.Resolve();
                // Waits for the rasteriser before the end is read; otherwise part of the
                // document's work would fall into the next iteration's view time.
                glFinish();
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
            }
            auto end = std::chrono::steady_clock::now();
            const double cpuEnd = ProcessSeconds();
            const double v = std::chrono::duration<double>(middle - start).count();
            const double r = std::chrono::duration<double>(end - middle).count();
            renderTotal += r;
            // A pair whose divisor is zero is left out, so the two lists can differ in length. A
            // view of 6 ms beside a render of 5 ms adds 1.2.
            if (r > 0) wallRatios.push_back(v / r);
            if (cpuEnd > cpuMiddle) cpuRatios.push_back((cpuMiddle - cpuStart) / (cpuEnd - cpuMiddle));
            // Only the view's time is handed to the library, so the iteration time and "fps" leave
            // out the document's own render.
            state.SetIterationTime(v);
        }
        // The lists are empty if the very first frame failed, and Median can't take an empty list.
        if (!wallRatios.empty()) {
            state.counters["render_ms"] = 1e3 * renderTotal / static_cast<double>(state.iterations());
            state.counters["ratio"] = Median(wallRatios);
        }
        if (!cpuRatios.empty()) state.counters["ratio_cpu"] = Median(cpuRatios);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ModelViewTube(benchmark::State& state) {
    ModelViewTube(state, false);
}
// Manual time makes the library use the value given to SetIterationTime; otherwise it would count
// both renders of each pair.
BENCHMARK(BM_ModelViewTube)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ModelViewTubeMultisampled(benchmark::State& state) {
    ModelViewTube(state, true);
}
BENCHMARK(BM_ModelViewTubeMultisampled)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
