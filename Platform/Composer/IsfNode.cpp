/*
 * Turns an ISF fragment shader held in a node's state into a composition node. DescribeIsfNode
 * parses the state and derives ports, execution mode and time mode; IsfNodeInstance parses the
 * same state again and numbers the same ports, so the two must agree on their order. Start
 * compiles the program, finds its uniforms and loads imported images, Execute picks the output and
 * runs the passes, and Stop releases the GL objects. Passes share the buffers in fBuffers, each a
 * pair of textures, so a shader can read a target while drawing into it.
 */
#include "Platform/Composer/IsfNode.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "Platform/Composer/BufferImage.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionGraph.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/CompositionMessages.h"
#include "Platform/Composer/GLDrawing.h"
#include "Platform/Composer/GLTextureImage.h"
#include "Platform/Composer/ImageConversion.h"
#include "Platform/Composer/ImageTexturePool.h"
#include "Platform/Composer/IsfExpression.h"
#include "Platform/Composer/IsfHeader.h"
#include "Platform/Composer/IsfShaderSource.h"
#include "Platform/Composer/NodeClass.h"
#include "Platform/Composer/NodeInstance.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/ImageSource.h"

namespace plat {

namespace {

// Left, bottom, right and top in clip space, so that one quad covers the whole viewport. It is
// drawn together with kUnitCoordinates, which spans the texture from 0 to 1 over the same quad.
constexpr float kFullQuad[4] = {-1, -1, 1, 1};
// Pass targets larger than this many pixels are scaled down, keeping their proportions.
constexpr double kMaxTargetPixels = 4096.0 * 2048.0;
constexpr float kUnitCoordinates[4] = {0, 0, 1, 1};

// Puts a finished target on the output unchanged. CopyToOutput looks the sampler up by the name
// "source", so the two must be renamed together.
constexpr char kCopyShader[] =
    "uniform sampler2D source;\nvoid main() { gl_FragColor = texture2D(source, gl_TexCoord[0].st); }\n";

// Uniforms whose value changes between frames even when no input does. DescribeIsfNode searches
// the fragment body and the vertex source for them, and one hit is enough to make the node depend
// on time.
const char* const kTimeNames[] = {"TIME", "TIMEDELTA", "FRAMEINDEX", "DATE"};

// Used both for describing the node and for making the instance, so both accept the same states
// and see the same header. The fragment source must be a string; the vertex source may be absent,
// and any other kind than null or string is an error.
bool ParseState(const Dictionary& state, IsfHeader& header, std::string& error) {
    const Value& fragment = state[kIsfStateFragment];
    const Value& vertex = state[kIsfStateVertex];
    if (fragment.Kind() != ValueKind::String) {
        error = "ISF node without fragment source";
        return false;
    }
    if (!vertex.IsNull() && vertex.Kind() != ValueKind::String) {
        error = "ISF vertex source is not a string";
        return false;
    }
    return IsfHeader::Parse(fragment.StringValue(), header, error);
}

// Limits are set only when the header gave them. IsfInput keeps zeros for missing ones, and
// passing those on would pin the port to the range 0 to 0.
PortSpec NumberPort(const std::string& key, const std::string& name, double value, bool hasMin, double lo,
                    bool hasMax, double hi) {
    PortSpec p = MakePortSpec(key, PortType::Number, name);
    p.attributes.Set(kPortAttributeDefault, Value(value));
    if (hasMin) p.attributes.Set(kPortAttributeMinimum, Value(lo));
    if (hasMax) p.attributes.Set(kPortAttributeMaximum, Value(hi));
    return p;
}

// The index of a long input's default among its values.
uint32_t DefaultIndex(const IsfInput& in) {
    // With values {10, 20, 40} and a default of 20 this gives 1. A missing default, or one that is
    // not among the values, gives 0, the first menu item. When a value occurs twice, its first
    // position wins.
    for (size_t i = 0; i < in.values.size(); ++i)
        if (in.hasDefault && in.values[i] == static_cast<int32_t>(in.defaultValue[0]))
            return static_cast<uint32_t>(i);
    return 0;
}

// Appends the ports in header order. The order and the number of ports per input are a contract
// with MapInputs, which counts them again to find each input's port: two for point2D, one for the
// other types, none for a transition's "progress".
void AddPorts(const IsfHeader& header, NodeDescription& out) {
    for (const IsfInput& in : header.inputs) {
        // The instance feeds "progress" from the node's time in SetTimeUniforms, so it gets no
        // port. MapInputs has to skip it under the same condition, or every later input would read
        // its neighbour's port.
        if (header.kind == IsfKind::Transition && in.name == "progress") continue;
        const double* d = in.defaultValue;
        switch (in.type) {
            case IsfInputType::Event:
            case IsfInputType::Bool: {
                PortSpec p = MakePortSpec(in.name, PortType::Boolean, in.label);
                // An event starts out false whatever its default says; only a bool takes the
                // header's value.
                p.attributes.Set(kPortAttributeDefault, Value(in.type == IsfInputType::Bool && d[0] != 0));
                out.inputs.push_back(std::move(p));
                break;
            }
            case IsfInputType::Long:
                if (!in.values.empty()) {
                    // The port carries a position in the menu, not the value itself: three values
                    // give the range 0 to 2. SetInputUniforms and RenderPasses translate the
                    // position back into the value. The branch is entered only for a non-empty
                    // list, which keeps size() - 1 from wrapping around.
                    PortSpec p = MakePortSpec(in.name, PortType::Index, in.label);
                    p.attributes.Set(kPortAttributeDefault, Value(DefaultIndex(in)));
                    p.attributes.Set(kPortAttributeMinimum, Value(0));
                    p.attributes.Set(kPortAttributeMaximum, Value(static_cast<double>(in.values.size() - 1)));
                    ValueArray items;
                    for (const std::string& l : in.labels) items.emplace_back(l);
                    p.attributes.Set(kPortAttributeMenuItems, Value(std::move(items)));
                    out.inputs.push_back(std::move(p));
                } else {
                    out.inputs.push_back(NumberPort(in.name, in.label, d[0], in.hasMinimum, in.minimum[0],
                                                    in.hasMaximum, in.maximum[0]));
                }
                break;
            case IsfInputType::Float:
                out.inputs.push_back(NumberPort(in.name, in.label, d[0], in.hasMinimum, in.minimum[0],
                                                in.hasMaximum, in.maximum[0]));
                break;
            case IsfInputType::Point2D:
                // One vec2 uniform fed by two number ports. The y port has to follow the x port
                // directly, since SetInputUniforms reads it at u.port + 1.
                out.inputs.push_back(NumberPort(in.name + ".x", in.label + " X", d[0], in.hasMinimum,
                                                in.minimum[0], in.hasMaximum, in.maximum[0]));
                out.inputs.push_back(NumberPort(in.name + ".y", in.label + " Y", d[1], in.hasMinimum,
                                                in.minimum[1], in.hasMaximum, in.maximum[1]));
                break;
            case IsfInputType::Color: {
                PortSpec p = MakePortSpec(in.name, PortType::Color, in.label);
                // Missing numbers are zero in the header, which would make a color without a
                // default fully transparent; its alpha is set to 1 instead, giving opaque black.
                Color c{static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
                        static_cast<float>(in.hasDefault ? d[3] : 1.0)};
                p.attributes.Set(kPortAttributeDefault, Value(c));
                out.inputs.push_back(std::move(p));
                break;
            }
            case IsfInputType::Image:
                out.inputs.push_back(MakePortSpec(in.name, PortType::Image, in.label));
                break;
            case IsfInputType::Audio:
            case IsfInputType::AudioFFT:
                out.inputs.push_back(MakePortSpec(in.name, PortType::Structure, in.label));
                break;
        }
    }
}

// Binds an image (or nothing) to a texture unit, upright; its size, 0 x 0 without one.
void BindImage(const Image* image, uint32_t unit, ImageTexturePool* pool, float size[2]) {
    // The unit is made active first because glBindTexture acts on the active unit. Without an
    // image, or when no texture can be had from it, texture 0 is bound so that the sampler does
    // not see what an earlier draw left on the unit.
    glActiveTexture(GL_TEXTURE0 + unit);
    TextureView view;
    if (image && TextureForImage(*image, GL_TEXTURE_2D, true, view, pool)) {
        glBindTexture(GL_TEXTURE_2D, view.name);
        size[0] = static_cast<float>(image->Width());
        size[1] = static_cast<float>(image->Height());
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        size[0] = size[1] = 0;
    }
}

// "shaders/a.fs" gives "shaders" and a bare "a.fs" gives ".". A file in the root, "/a.fs", gives
// an empty string, which still works because LoadImported adds the slash itself.
std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// An imported image as an upright BGRA buffer; null when the path leaves the folder or the file
// does not decode.
Ref<BufferImage> LoadImported(const std::string& folder, const std::string& path, std::string& error) {
    // The test is on the text alone: empty paths, absolute paths and any path with two dots in a
    // row are refused, so a file named "a..b.png" is refused as well.
    if (path.empty() || path[0] == '/' || path.find("..") != std::string::npos) {
        error = "imported image path \"" + path + "\" is not inside the shader's folder";
        return nullptr;
    }
    Ref<ImageSource> source = ImageSource::CreateWithFile(folder + "/" + path);
    Ref<BitmapImage> bitmap = source ? source->CreateImage() : nullptr;
    // The copy below moves four bytes per pixel, so a bitmap in another format is turned down
    // rather than misread.
    if (!bitmap || bitmap->Format() != PixelFormat::kARGB32 || bitmap->Width() <= 0 ||
        bitmap->Height() <= 0) {
        error = "imported image \"" + path + "\" cannot be read";
        return nullptr;
    }
    auto w = static_cast<uint32_t>(bitmap->Width());
    auto h = static_cast<uint32_t>(bitmap->Height());
    Ref<BufferImage> image = BufferImage::Create(w, h);
    if (!image) return nullptr;
    // Copied row by row because the two images may pad their rows differently; only the 4 * w
    // bytes of pixels are taken from each.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(image->MutableData() + image->BytesPerRow() * y,
                    bitmap->Bytes() + bitmap->BytesPerRow() * y, size_t{4} * w);
    return image;
}

// The running node. The constructor touches no GL and only parses and maps ports; GL objects are
// made in Start or on first use while executing, and Stop deletes them. fUniforms is built once in
// the constructor and outlives Stop, whereas fBuffers and fImported are filled by Start and
// emptied by Stop.
class IsfNodeInstance final : public NodeInstance {
public:
    explicit IsfNodeInstance(const GraphNode& node) {
        fFile = node.state[kIsfStateFile].StringValue();
        fVertexBody = node.state[kIsfStateVertex].StringValue();
        std::string error;
        fValid = ParseState(node.state, fHeader, error);
        // Has to come after ParseState, since the entries point into fHeader.inputs. The header
        // must not be changed or moved from then on.
        MapInputs();
    }

    bool Start(RenderEnvironment&) override {
        if (!fValid) return false;
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        // Kept at 1 or more, as it is the upper bound for output sizes, pass sizes and audio
        // widths.
        fMaxSize = std::max(1, maxSize);
        IsfShaderSource source = IsfShaderSource::Build(fHeader, fVertexBody);
        std::string log;
        fProgram = gldraw::CompileProgram(source.vertex.c_str(), source.fragment.c_str(), &log);
        // The first build leaves the GLSL version to IsfShaderSource. Only when that fails and the
        // source carries no version of its own is it built again for the driver's version, and
        // only if that is above 120, since the same version would gain nothing.
        if (!fProgram && !source.versioned) {
            // Files without a version line written against newer GLSL (uvec2, bit operations).
            const int newest = IsfShaderSource::DriverVersion(
                reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
            if (newest > 120) {
                IsfShaderSource retry = IsfShaderSource::Build(fHeader, fVertexBody, newest);
                fProgram = gldraw::CompileProgram(retry.vertex.c_str(), retry.fragment.c_str(), nullptr);
            }
        }
        if (!fProgram) {
            // The log shown is that of the first compile; the retry is given no log to fill. Start
            // still returns true, so fProgram can be 0 while the node is running.
            ReportCompositionMessageOnce("ISF shader " + (fFile.empty() ? std::string("(unnamed)") : fFile) +
                                         " does not compile:\n" + log);
            return true;
        }
        glGenFramebuffers(1, &fFramebuffer);
        LocateInputs();
        // One buffer for each target name, however many passes draw into it. All buffers are added
        // before the next loop takes pointers to them, because growing the vector would invalidate
        // those pointers.
        for (const IsfPass& p : fHeader.passes) {
            if (p.target.empty() || FindBuffer(p.target)) continue;
            Buffer b;
            b.name = p.target;
            Locate(b.sampler, p.target);
            fBuffers.push_back(b);
        }
        for (const IsfPass& p : fHeader.passes) {
            if (p.target.empty()) continue;
            Buffer* b = FindBuffer(p.target);
            // A flag on one pass holds for the whole target: if two passes share a target and only
            // the second is marked persistent, the buffer is persistent. This is settled before
            // Prepare makes the textures, whose format depends on isFloat.
            b->persistent = b->persistent || p.persistent;
            b->isFloat = b->isFloat || p.floatTarget;
        }
        for (const IsfImported& i : fHeader.imported) {
            Imported im;
            Locate(im.sampler, i.name);
            std::string error;
            im.image = LoadImported(Folder(fFile), i.path, error);
            // A missing import does not stop the shader. The entry is kept with a null image, so
            // its sampler is still given a unit and reports a size of 0 x 0.
            if (!im.image) ReportCompositionMessageOnce("ISF shader " + fFile + ": " + error);
            fImported.push_back(std::move(im));
        }
        // A uniform the shader does not use has the location -1, and GL ignores values set at -1.
        // That is why most of the setters below do not check.
        fPassIndex = glGetUniformLocation(fProgram, "PASSINDEX");
        fRenderSize = glGetUniformLocation(fProgram, "RENDERSIZE");
        fTimeLocation = glGetUniformLocation(fProgram, "TIME");
        fTimeDelta = glGetUniformLocation(fProgram, "TIMEDELTA");
        fDate = glGetUniformLocation(fProgram, "DATE");
        fFrameLocation = glGetUniformLocation(fProgram, "FRAMEINDEX");
        fProgress = glGetUniformLocation(fProgram, "progress");
        return true;
    }

    // The handles are set back to 0 and the lists emptied, so a later Start begins afresh and a
    // second Stop deletes nothing twice. fUniforms stays, since only the constructor fills it;
    // just its audio textures go.
    void Stop(RenderEnvironment&) override {
        if (fProgram) glDeleteProgram(fProgram);
        if (fCopyProgram) glDeleteProgram(fCopyProgram);
        fProgram = fCopyProgram = 0;
        for (Buffer& b : fBuffers) DeleteTextures(b);
        for (Uniform& u : fUniforms) {
            if (u.audioTexture) glDeleteTextures(1, &u.audioTexture);
            u.audioTexture = 0;
        }
        if (fFramebuffer) glDeleteFramebuffers(1, &fFramebuffer);
        fFramebuffer = 0;
        fBuffers.clear();
        fImported.clear();
    }

    bool Execute(NodeExecution& execution) override {
        RenderEnvironment& env = execution.Environment();
        // A filter renders into an image of its own and hands it to output 0. Generators and
        // transitions draw straight into the framebuffer and viewport they are called with.
        const bool intoImage = fHeader.kind == IsfKind::Filter;
        uint32_t width = static_cast<uint32_t>(std::max(env.viewport.width, 1));
        uint32_t height = static_cast<uint32_t>(std::max(env.viewport.height, 1));
        if (intoImage) {
            // A filter's picture takes the size of its input image, so a 640 x 480 input gives a
            // 640 x 480 output whatever the viewport is. With no image connected the viewport's
            // size stands.
            if (const Image* in = InputImage(execution, "inputImage")) {
                width = in->Width();
                height = in->Height();
            }
        }
        width = std::min<uint32_t>(width, static_cast<uint32_t>(fMaxSize));
        height = std::min<uint32_t>(height, static_cast<uint32_t>(fMaxSize));
        gldraw::StateScope scope(true);
        GLint outputFramebuffer = 0;
        // Read before anything is rendered, because BindTarget replaces the binding and the final
        // pass has to find its way back to this framebuffer.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &outputFramebuffer);
        Ref<GLTextureImage> output;
        if (intoImage) {
            output = env.texturePool->CreateImage(GL_TEXTURE_2D, width, height);
            if (!output) {
                execution.SetOutput(0, Value());
                return false;
            }
        }
        if (!fProgram) {
            // Transparent black in place of a shader that does not compile.
            if (intoImage)
                BindTarget(output->Name(), width, height);
            else
                glViewport(env.viewport.x, env.viewport.y, env.viewport.width, env.viewport.height);
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            if (intoImage) execution.SetOutput(0, Value(output.get()));
            return false;
        }
        // The first execution has no earlier time to compare with, so TIMEDELTA is 0 there instead
        // of the distance from a stale fLastTime.
        double delta = execution.FirstExecution() ? 0 : execution.Time() - fLastTime;
        fLastTime = execution.Time();
        // An output texture of 0 tells RenderPasses that the picture goes to the framebuffer.
        RenderPasses(execution, width, height, delta, intoImage ? output->Name() : 0,
                     static_cast<GLuint>(outputFramebuffer));
        // Counted after the passes, so the first rendered frame sees FRAMEINDEX 0.
        ++fFrameIndex;
        if (intoImage) execution.SetOutput(0, Value(output.get()));
        return true;
    }

private:
    // Locations of the four uniforms that stand for one image in the generated shader: the
    // sampler, its size in pixels, the rectangle it occupies and whether it is upside down. Each
    // is -1 when the shader does not use it.
    struct Sampler {
        GLint location = -1;
        GLint size = -1;
        GLint rect = -1;
        GLint flip = -1;
    };
    // Ties one header input to its port and its uniform. sampler is located only for image and
    // audio inputs; audioTexture belongs to this entry, is made on the first upload and is deleted
    // by Stop.
    struct Uniform {
        const IsfInput* input = nullptr;
        size_t port = 0;  // the first of its ports
        GLint location = -1;
        Sampler sampler;
        GLuint audioTexture = 0;
        uint32_t audioSamples = 0;
    };
    // A render target with two textures. textures[front] is the last finished picture, the one
    // shaders sample; a pass draws into the other and then flips front. Both have the same size
    // and format, and width and height are 0 until Prepare has made them.
    struct Buffer {
        std::string name;
        Sampler sampler;
        GLuint textures[2] = {0, 0};
        uint32_t width = 0, height = 0;
        bool persistent = false;
        bool isFloat = false;
        int front = 0;
    };
    struct Imported {
        Sampler sampler;
        Ref<BufferImage> image;
    };

    // For an image named "tex" this asks for "tex", "_tex_imgSize", "_tex_imgRect" and
    // "_tex_flip". The names must match those the shader source declares.
    void Locate(Sampler& s, const std::string& name) const {
        s.location = glGetUniformLocation(fProgram, name.c_str());
        s.size = glGetUniformLocation(fProgram, ("_" + name + "_imgSize").c_str());
        s.rect = glGetUniformLocation(fProgram, ("_" + name + "_imgRect").c_str());
        s.flip = glGetUniformLocation(fProgram, ("_" + name + "_flip").c_str());
    }

    // A sampler at its unit with its image's size; every image is a whole upright texture.
    static void SetSampler(const Sampler& s, uint32_t unit, float width, float height) {
        // glUniform calls act on the program in use, so fProgram has to be current here.
        glUniform1i(s.location, static_cast<GLint>(unit));
        glUniform2f(s.size, width, height);
        glUniform4f(s.rect, 0, 0, 1, 1);
        glUniform1i(s.flip, 0);
    }

    // Each input's first port, in the order the description lists them.
    void MapInputs() {
        size_t port = 0;
        for (const IsfInput& in : fHeader.inputs) {
            if (fHeader.kind == IsfKind::Transition && in.name == "progress") continue;
            Uniform u;
            u.input = &in;
            u.port = port;
            // A point2D followed by a float thus gets ports 0 and 1, and the float gets port 2.
            port += in.type == IsfInputType::Point2D ? 2 : 1;
            fUniforms.push_back(u);
        }
    }

    void LocateInputs() {
        for (Uniform& u : fUniforms) {
            const IsfInput& in = *u.input;
            u.location = glGetUniformLocation(fProgram, in.name.c_str());
            if (in.type == IsfInputType::Image || in.type == IsfInputType::Audio ||
                in.type == IsfInputType::AudioFFT)
                Locate(u.sampler, in.name);
        }
    }

    // The pointer stays good while rendering, as fBuffers grows only in Start. Null when no pass
    // has a target of that name.
    Buffer* FindBuffer(const std::string& name) {
        for (Buffer& b : fBuffers)
            if (b.name == name) return &b;
        return nullptr;
    }

    const Image* InputImage(const NodeExecution& execution, const char* name) const {
        for (const Uniform& u : fUniforms)
            if (u.input->name == name) return execution.Input(u.port).ImageValue();
        return nullptr;
    }

    static void DeleteTextures(Buffer& b) {
        // GL skips texture name 0, so a buffer that was never prepared can be passed too. Zeroing
        // the size makes the next Prepare build new textures.
        glDeleteTextures(2, b.textures);
        b.textures[0] = b.textures[1] = 0;
        b.width = b.height = 0;
    }

    // All off-screen drawing goes through the one framebuffer object, whose color attachment is
    // swapped. It also sets the viewport, so whoever draws to the real output afterwards has to
    // restore both.
    void BindTarget(GLuint texture, uint32_t width, uint32_t height) {
        glBindFramebuffer(GL_FRAMEBUFFER, fFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    }

    GLuint NewTargetTexture(bool isFloat, uint32_t width, uint32_t height) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // No pixels are supplied, which leaves the contents undefined; the clear that follows
        // gives a persistent buffer a known first frame.
        glTexImage2D(GL_TEXTURE_2D, 0, isFloat ? GL_RGBA32F : GL_RGBA8, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, GL_RGBA, isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE,
                     nullptr);
        // Cleared to transparent black.
        BindTarget(t, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        return t;
    }

    // A buffer at the size, both textures new and clear after a resize.
    void Prepare(Buffer& b, uint32_t width, uint32_t height) {
        // Keeping the textures at an unchanged size is what lets a persistent buffer carry its
        // picture from frame to frame. A resize drops it and starts from transparent black.
        if (b.width == width && b.height == height && b.textures[0]) return;
        DeleteTextures(b);
        for (GLuint& t : b.textures) t = NewTargetTexture(b.isFloat, width, height);
        b.width = width;
        b.height = height;
        b.front = 0;
    }

    // A pass's size: its expressions over $WIDTH, $HEIGHT and the number inputs, within 1..GL maximum.
    uint32_t PassSize(const std::string& expression, const IsfExpression::Variables& vars,
                      uint32_t fallback) {
        if (expression.empty()) return fallback;
        double v = 0;
        std::string error;
        if (!IsfExpression::Evaluate(expression, vars, v, error)) {
            ReportCompositionMessageOnce("ISF shader " + fFile + ": size \"" + expression + "\": " + error);
            return fallback;
        }
        // Written as a negation so that NaN also ends up here and gives 1. Otherwise 720.5 becomes
        // 720, and an infinite result is cut to fMaxSize before the conversion to an integer,
        // where it would be undefined.
        if (!(v >= 1)) return 1;
        return static_cast<uint32_t>(std::min<double>(std::floor(v), fMaxSize));
    }

    // Sets every input once per frame; uniforms and texture bindings then hold for all passes.
    // unit advances by one for each image or audio input, and on return is the first unit still
    // free.
    void SetInputUniforms(const NodeExecution& execution, uint32_t& unit) {
        for (Uniform& u : fUniforms) {
            const Value& v = execution.Input(u.port);
            const IsfInput& in = *u.input;
            switch (in.type) {
                case IsfInputType::Event:
                    // An event is 1 only in the execution in which its port changed to true. A
                    // port held at true reads 0 from the next execution on.
                    glUniform1i(u.location, v.ToBool() && execution.InputChanged(u.port) ? 1 : 0);
                    break;
                case IsfInputType::Bool:
                    glUniform1i(u.location, v.ToBool() ? 1 : 0);
                    break;
                case IsfInputType::Long:
                    if (!in.values.empty()) {
                        // An index past the end picks the last value: with {10, 20, 40}, index 7
                        // sends 40.
                        size_t i = std::min<size_t>(v.ToIndex(), in.values.size() - 1);
                        glUniform1i(u.location, in.values[i]);
                    } else {
                        double n = v.ToNumber();
                        // Rounded to the nearest integer and held within two billion either way,
                        // which fits a GLint; converting a larger double would be undefined. NaN
                        // and infinity become 0.
                        glUniform1i(u.location, std::isfinite(n)
                                                    ? static_cast<GLint>(std::clamp(std::round(n), -2e9, 2e9))
                                                    : 0);
                    }
                    break;
                case IsfInputType::Float:
                    glUniform1f(u.location, static_cast<float>(v.ToNumber()));
                    break;
                case IsfInputType::Point2D:
                    glUniform2f(u.location, static_cast<float>(v.ToNumber()),
                                static_cast<float>(execution.Input(u.port + 1).ToNumber()));
                    break;
                case IsfInputType::Color: {
                    Color c = v.ColorValue();
                    glUniform4f(u.location, c.red, c.green, c.blue, c.alpha);
                    break;
                }
                case IsfInputType::Image: {
                    float size[2];
                    BindImage(v.ImageValue(), unit, execution.Environment().texturePool, size);
                    SetSampler(u.sampler, unit++, size[0], size[1]);
                    break;
                }
                case IsfInputType::Audio:
                case IsfInputType::AudioFFT: {
                    // Activated before the upload, which binds the texture it fills to the active
                    // unit. The bind after the upload is needed because UploadAudio returns early,
                    // without binding, when nothing changed.
                    glActiveTexture(GL_TEXTURE0 + unit);
                    uint32_t samples = UploadAudio(u, v, execution.InputChanged(u.port));
                    glBindTexture(GL_TEXTURE_2D, u.audioTexture);
                    SetSampler(u.sampler, unit++, static_cast<float>(samples), 1.0f);
                    break;
                }
            }
        }
    }

    // An audio input's levels as a one-row float image, MAX samples wide when the header asks
    // (resampled), else as many as arrive.
    uint32_t UploadAudio(Uniform& u, const Value& v, bool changed) {
        std::vector<float> levels;
        // Levels come from an array or from a structure's values in order, at most
        // kMaxAudioSamples of them, with non-finite ones as 0. Any other kind of value counts as
        // no levels.
        if (v.Kind() == ValueKind::Array) {
            for (const Value& e : v.ArrayValue()) {
                if (levels.size() >= IsfHeader::kMaxAudioSamples) break;
                double n = e.ToNumber();
                levels.push_back(std::isfinite(n) ? static_cast<float>(n) : 0.0f);
            }
        } else if (v.Kind() == ValueKind::Dictionary) {
            const Dictionary& d = v.DictionaryValue();
            for (size_t i = 0; i < d.Count() && levels.size() < IsfHeader::kMaxAudioSamples; ++i) {
                double n = d.ValueAt(i).ToNumber();
                levels.push_back(std::isfinite(n) ? static_cast<float>(n) : 0.0f);
            }
        }
        // At least one sample, since with no levels the shader still gets a texture, a single zero
        // texel, rather than one of width 0.
        uint32_t samples = u.input->maxSamples ? u.input->maxSamples
                                               : static_cast<uint32_t>(std::max<size_t>(levels.size(), 1));
        samples = std::min<uint32_t>(samples, static_cast<uint32_t>(fMaxSize));
        // The upload is skipped only if the port is unchanged and the width is the same; otherwise
        // the texture is filled anew.
        if (u.audioTexture && !changed && samples == u.audioSamples) return samples;
        u.audioSamples = samples;
        std::vector<float> texels(size_t{4} * samples, 0.0f);
        for (uint32_t i = 0; i < samples && !levels.empty(); ++i) {
            // Picks the nearest level at or below the position, without blending. Four levels
            // stretched to 8 samples: sample 5 gives 5 * 4 / 8 = 2.5, so level 2. Shrinking 512
            // levels to 256 takes every second one.
            size_t from = static_cast<size_t>(static_cast<double>(i) * levels.size() / samples);
            float l = levels[std::min(from, levels.size() - 1)];
            texels[4 * i] = texels[4 * i + 1] = texels[4 * i + 2] = l;
            texels[4 * i + 3] = 1.0f;
        }
        if (!u.audioTexture) {
            glGenTextures(1, &u.audioTexture);
            glBindTexture(GL_TEXTURE_2D, u.audioTexture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glBindTexture(GL_TEXTURE_2D, u.audioTexture);
        // Other uploads may have left different unpack settings; these describe the tightly packed
        // row in texels.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, static_cast<GLsizei>(samples), 1, 0, GL_RGBA, GL_FLOAT,
                     texels.data());
        return samples;
    }

    void SetTimeUniforms(double time, double delta) {
        glUniform1f(fTimeLocation, static_cast<float>(time));
        glUniform1f(fTimeDelta, static_cast<float>(delta));
        // The mask keeps the signed uniform from going negative: after 2147483647 it starts again
        // at 0.
        glUniform1i(fFrameLocation, static_cast<GLint>(fFrameIndex & 0x7FFFFFFF));
        // A transition runs from 0 to 1 over the first second of its time and then stays at 1.
        if (fHeader.kind == IsfKind::Transition)
            glUniform1f(fProgress, static_cast<float>(std::clamp(time, 0.0, 1.0)));
        // The clock is read only when the shader uses DATE. tm counts years from 1900 and months
        // from 0, hence the additions; the fourth component is seconds since local midnight, so
        // 13:30:05 is 48605.
        if (fDate >= 0) {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            glUniform4f(fDate, static_cast<float>(local.tm_year + 1900), static_cast<float>(local.tm_mon + 1),
                        static_cast<float>(local.tm_mday),
                        static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec));
        }
    }

    void RenderPasses(const NodeExecution& execution, uint32_t width, uint32_t height, double delta,
                      GLuint outputTexture, GLuint outputFramebuffer) {
        const RenderEnvironment& env = execution.Environment();
        // The quad must overwrite its target whole, alpha included, so nothing that could blend,
        // reject or clip it may stay on.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // Names for the size expressions. A long with a menu contributes the value picked, not its
        // position, the same as the shader sees.
        IsfExpression::Variables vars{{"WIDTH", width}, {"HEIGHT", height}};
        for (const Uniform& u : fUniforms) {
            const IsfInput& in = *u.input;
            if (in.type == IsfInputType::Float || in.type == IsfInputType::Long)
                vars[in.name] = in.values.empty()
                                    ? execution.Input(u.port).ToNumber()
                                    : in.values[std::min<size_t>(execution.Input(u.port).ToIndex(),
                                                                 in.values.size() - 1)];
            else if (in.type == IsfInputType::Bool || in.type == IsfInputType::Event)
                vars[in.name] = execution.Input(u.port).ToBool() ? 1 : 0;
        }
        // Buffers at their sizes before any input is bound (making a texture binds it).
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        for (const IsfPass& pass : fHeader.passes) {
            Buffer* target = pass.target.empty() ? nullptr : FindBuffer(pass.target);
            uint32_t w = width, h = height;
            if (target) {
                w = PassSize(pass.width, vars, width);
                h = PassSize(pass.height, vars, height);
                const double area = static_cast<double>(w) * h;
                if (area > kMaxTargetPixels) {
                    // Both sides shrink by the same factor. For 8192 x 4096 the area is four times
                    // the limit, so the scale is sqrt(1/4) = 0.5 and the target becomes 4096 x
                    // 2048.
                    const double scale = std::sqrt(kMaxTargetPixels / area);
                    w = std::max<uint32_t>(1, static_cast<uint32_t>(w * scale));
                    h = std::max<uint32_t>(1, static_cast<uint32_t>(h * scale));
                }
                Prepare(*target, w, h);
            }
            sizes.emplace_back(w, h);
        }
        // A buffer that is not persistent must not show the last frame to a pass that reads it
        // before it is drawn, so its front texture is cleared. The back one needs no clear, as the
        // quad covers it.
        for (Buffer& b : fBuffers) {
            if (b.persistent || !b.textures[0]) continue;
            BindTarget(b.textures[b.front], b.width, b.height);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glUseProgram(fProgram);
        uint32_t unit = 0;
        SetInputUniforms(execution, unit);
        SetTimeUniforms(execution.Time(), delta);
        for (Imported& im : fImported) {
            float size[2];
            BindImage(im.image.get(), unit, env.texturePool, size);
            SetSampler(im.sampler, unit++, size[0], size[1]);
        }
        // Inputs take the first units and imported images the next ones; buffers start here. Those
        // earlier bindings stay as they are, while buffers are bound again for each pass because
        // their front texture moves.
        const uint32_t bufferUnits = unit;
        const size_t passCount = fHeader.passes.size();
        for (size_t i = 0; i < passCount; ++i) {
            const IsfPass& pass = fHeader.passes[i];
            const bool last = i + 1 == passCount;
            Buffer* target = pass.target.empty() ? nullptr : FindBuffer(pass.target);
            const auto [w, h] = sizes[i];
            if (target) {
                Prepare(*target, w, h);
                // Drawing goes to the back texture while BindBuffers offers the front one, since
                // GL leaves sampling the texture being drawn undefined. With front 0 the pass
                // draws into texture 1 and reads its earlier picture from 0; after the flip, later
                // passes read 1.
                BindTarget(target->textures[1 - target->front], w, h);
            } else if (outputTexture) {
                BindTarget(outputTexture, width, height);
            } else if (last) {
                glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
                glViewport(env.viewport.x, env.viewport.y, env.viewport.width, env.viewport.height);
            } else {
                continue;  // a middle pass without a target has nowhere to go
            }
            glUseProgram(fProgram);
            // Bound after the target is settled, so every sampler sees the results of the passes
            // before this one.
            BindBuffers(bufferUnits);
            glUniform1i(fPassIndex, static_cast<GLint>(i));
            glUniform2f(fRenderSize, static_cast<float>(w), static_cast<float>(h));
            gldraw::DrawQuad(kFullQuad, kUnitCoordinates);
            if (target) target->front = 1 - target->front;
            if (last && target) CopyToOutput(*target, env, width, height, outputTexture, outputFramebuffer);
        }
        glActiveTexture(GL_TEXTURE0);
    }

    void BindBuffers(uint32_t unit) {
        for (Buffer& b : fBuffers) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, b.textures[b.front]);
            SetSampler(b.sampler, unit++, static_cast<float>(b.width), static_cast<float>(b.height));
        }
    }

    // The last pass drew into a target: that target is the picture.
    void CopyToOutput(const Buffer& b, const RenderEnvironment& env, uint32_t width, uint32_t height,
                      GLuint outputTexture, GLuint outputFramebuffer) {
        if (outputTexture) {
            BindTarget(outputTexture, width, height);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
            glViewport(env.viewport.x, env.viewport.y, env.viewport.width, env.viewport.height);
        }
        if (!fCopyProgram) fCopyProgram = gldraw::CompileProgram(nullptr, kCopyShader, nullptr);
        glUseProgram(fCopyProgram);
        // Takes unit 0 from the shader's inputs, which is harmless only because the copy follows
        // the last pass. The front texture is the one just drawn, as the caller has already
        // flipped it.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, b.textures[b.front]);
        glUniform1i(glGetUniformLocation(fCopyProgram, "source"), 0);
        gldraw::DrawQuad(kFullQuad, kUnitCoordinates);
    }

    std::string fFile;
    std::string fVertexBody;
    IsfHeader fHeader;
    bool fValid = false;
    GLint fMaxSize = 1;
    GLuint fProgram = 0;
    GLuint fFramebuffer = 0;
    GLuint fCopyProgram = 0;
    std::vector<Uniform> fUniforms;
    std::vector<Buffer> fBuffers;
    std::vector<Imported> fImported;
    GLint fPassIndex = -1, fRenderSize = -1, fTimeLocation = -1, fTimeDelta = -1, fDate = -1,
          fFrameLocation = -1;
    GLint fProgress = -1;
    uint32_t fFrameIndex = 0;
    double fLastTime = 0;
};

}  // namespace

// On failure error holds the reason and out is left untouched, because parsing comes before the
// first port is added.
bool DescribeIsfNode(const Dictionary& state, NodeDescription& out, std::string& error) {
    IsfHeader header;
    if (!ParseState(state, header, error)) return false;
    AddPorts(header, out);
    if (header.kind == IsfKind::Filter) {
        out.outputs.push_back(MakePortSpec(kIsfOutputImage, PortType::Image));
        out.executionMode = ExecutionMode::Processor;
    } else {
        out.executionMode = ExecutionMode::Consumer;
    }
    // Time is needed by transitions for their progress, by persistent passes because each frame
    // builds on the last, and by events because their uniform has to fall back to 0 although no
    // input changes. Other shaders need it only if they mention one of kTimeNames.
    bool timed = header.kind == IsfKind::Transition;
    for (const IsfPass& p : header.passes) timed = timed || p.persistent;
    for (const IsfInput& i : header.inputs) timed = timed || i.type == IsfInputType::Event;
    const std::string& vertex = state[kIsfStateVertex].StringValue();
    for (const char* name : kTimeNames)
        timed = timed || SourceUsesIdentifier(header.body, name) || SourceUsesIdentifier(vertex, name);
    out.timeMode = timed ? TimeMode::TimeBase : TimeMode::None;
    return true;
}

std::unique_ptr<NodeInstance> MakeIsfNode(const GraphNode& node) {
    return std::make_unique<IsfNodeInstance>(node);
}

}  // namespace plat
