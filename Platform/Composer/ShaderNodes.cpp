/*
 * Draws shaders over a full-frame quad, either straight into the current viewport or into a new
 * image from the renderer's pool, and mixes two images the same way. Each node compiles its
 * program in Start, uses it in Execute and deletes it in Stop, all of which need the GL context to
 * be current. For image output, RenderIntoNewImage wraps a pool texture in a framebuffer, runs the
 * node's draw callback and hands back the image. Image inputs reach the shader through BindImage,
 * one texture unit each, and the sampler uniforms must be set to the same units.
 */
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/BuiltinNodeInstances.h"
#include "Platform/Composer/CompositionGraph.h"
#include "Platform/Composer/GLDrawing.h"
#include "Platform/Composer/GLTextureImage.h"
#include "Platform/Composer/ImageConversion.h"
#include "Platform/Composer/ImageTexturePool.h"
#include "Platform/Composer/NodeInstance.h"

namespace plat {

namespace {

// Clip space runs from -1 to 1 on both axes, so the quad fills the viewport whatever its size,
// provided the vertex stage passes positions through.
constexpr float kShaderFullQuad[4] = {-1, -1, 1, 1};
constexpr float kShaderUnitCoordinates[4] = {0, 0, 1, 1};

// Any of these states left on could spoil a full-frame result: blending would mix in what the
// target already holds, depth test, scissor and culling could drop pixels, and a line polygon mode
// would draw only outlines.
void PrepareFullFrameDraw() {
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Binds an image (or nothing) to a texture unit as the given target, upright.
void BindImage(const Value& value, uint32_t unit, uint32_t target, ImageTexturePool* pool) {
    // glBindTexture acts on the active unit, so the unit is selected first. It stays selected
    // afterwards, and callers switch back to unit 0.
    glActiveTexture(GL_TEXTURE0 + unit);
    TextureView view;
    const Image* image = value.ImageValue();
    if (image && TextureForImage(*image, target, true, view, pool)) {
        glBindTexture(target, view.name);
    } else {
        // Unbinding keeps a texture left on this unit by an earlier draw from showing up in place
        // of the missing image.
        glBindTexture(target, 0);
    }
}

// An image of the renderer's pool drawn through a framebuffer around it: the output of image
// shaders and crossfades.
Ref<GLTextureImage> RenderIntoNewImage(RenderEnvironment& env, uint32_t width, uint32_t height,
                                       const std::function<void()>& draw) {
    Ref<GLTextureImage> image = env.texturePool->CreateImage(GL_TEXTURE_2D, width, height);
    if (!image) return nullptr;
    // The framebuffer object lasts until the function returns, so it is there for the whole of
    // draw; the texture goes on living in the returned image.
    gldraw::TextureFramebuffer framebuffer(image->Texture());
    if (!framebuffer.Complete()) return nullptr;
    draw();
    return image;
}

// glsl (a consumer drawing the full viewport) and imageShader (the same into an output image).
class ShaderNode final : public NodeInstance {
public:
    // Copies what it needs from the graph node, so the node is not consulted again after
    // construction.
    ShaderNode(const GraphNode& node, bool intoImage) : fIntoImage(intoImage) {
        fFragment = node.state[kShaderStateFragment].StringValue();
        fVertex = node.state[kShaderStateVertex].StringValue();
        // In the image form inputs 0 and 1 are the output's width and height, so uniforms begin at
        // input 2. port keeps the index in the full input list, which is what Input expects.
        size_t first = intoImage ? 2 : 0;
        for (size_t i = first; i < node.description.inputs.size(); ++i)
            fUniforms.push_back({i, node.description.inputs[i].key, node.description.inputs[i].type});
    }

    bool Start(RenderEnvironment&) override {
        std::string log;
        fProgram =
            gldraw::CompileProgram(fVertex.empty() ? nullptr : fVertex.c_str(), fFragment.c_str(), &log);
        if (!fProgram) return false;
        // Units are counted over image inputs only: for inputs image, number, image they are 0 and
        // 1. Locations and sampler kinds belong to the linked program, so they are looked up at
        // each Start.
        uint32_t unit = 0;
        for (Uniform& u : fUniforms) {
            u.location = glGetUniformLocation(fProgram, u.key.c_str());
            if (u.type == PortType::Structure) u.count = ArraySize(u.key);
            if (u.type == PortType::Image) {
                u.unit = unit++;
                u.target = SamplerTarget(u.key);
            }
        }
        // Both are optional: a shader that does not use one gives location -1, and Draw then
        // leaves it out.
        fTime = glGetUniformLocation(fProgram, "time");
        fResolution = glGetUniformLocation(fProgram, "resolution");
        return true;
    }

    void Stop(RenderEnvironment&) override {
        // glDeleteProgram ignores 0, so Stop also works after a Start that failed to compile.
        glDeleteProgram(fProgram);
        fProgram = 0;
    }

    bool Execute(NodeExecution& execution) override {
        RenderEnvironment& env = execution.Environment();
        gldraw::StateScope scope(true);
        if (!fIntoImage) {
            Draw(execution, env.viewport.width, env.viewport.height);
            return true;
        }
        uint32_t width = execution.Input(0).ToIndex();
        uint32_t height = execution.Input(1).ToIndex();
        // A zero means "choose for me", separately for each side: width 0 and height 200 with a
        // 640 by 480 image input give 640 by 200.
        if (!width || !height) OutputSize(execution, width, height);
        Ref<GLTextureImage> image = RenderIntoNewImage(env, width, height, [&] {
            Draw(execution, static_cast<int32_t>(width), static_cast<int32_t>(height));
        });
        // Also set when rendering failed, then from a null image pointer, before false is
        // returned.
        execution.SetOutput(0, Value(image.get()));
        return image != nullptr;
    }

private:
    // Also the size of the stack buffer in Draw, so ArraySize must not return more than this.
    static constexpr GLint kMaxArray = 64;

    struct Uniform {
        size_t port;
        std::string key;
        PortType type;
        GLint location = -1;
        GLint count = 0;  // elements of a float array uniform
        uint32_t unit = 0;
        uint32_t target = GL_TEXTURE_2D;
    };

    // The size and type of the active uniform of that name (an array's name or its "[0]").
    bool ActiveUniform(const std::string& key, GLint& size, GLenum& type) const {
        // size and type are overwritten for each uniform looked at, so they describe the wanted
        // one only when the result is true; both callers test that first.
        GLint count = 0;
        glGetProgramiv(fProgram, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[256];
            glGetActiveUniform(fProgram, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
            // GL usually reports an array "levels" as "levels[0]", while the input key has the
            // plain name, so both spellings are compared.
            if (key == name || key + "[0]" == name) return true;
        }
        return false;
    }

    uint32_t SamplerTarget(const std::string& key) const {
        GLint size = 0;
        GLenum type = 0;
        // A sampler2DRect reads only from the rectangle target, so the image has to be bound
        // there. A key that is not an active uniform falls back to the 2D target.
        return ActiveUniform(key, size, type) && type == GL_SAMPLER_2D_RECT ? GL_TEXTURE_RECTANGLE
                                                                            : GL_TEXTURE_2D;
    }

    // The element count of a float array uniform (at most kMaxArray); 0 for anything else.
    GLint ArraySize(const std::string& key) const {
        GLint size = 0;
        GLenum type = 0;
        // A float[100] gives 64 and a single float gives 1. For 0, Draw skips the upload.
        return ActiveUniform(key, size, type) && type == GL_FLOAT ? std::min(size, kMaxArray) : 0;
    }

    // Numbers of an array, or of a dictionary in its order; missing and non-finite entries 0.
    static void StructureNumbers(const Value& v, float* out, GLint count) {
        // Entries past the end of a shorter structure, or all of them for a value that is neither
        // array nor dictionary, keep this zero.
        std::fill(out, out + count, 0.0f);
        if (v.Kind() == ValueKind::Array) {
            const ValueArray& a = v.ArrayValue();
            for (GLint i = 0; i < count && static_cast<size_t>(i) < a.size(); ++i)
                out[i] = static_cast<float>(a[static_cast<size_t>(i)].ToNumber());
        } else if (v.Kind() == ValueKind::Dictionary) {
            const Dictionary& d = v.DictionaryValue();
            for (GLint i = 0; i < count && static_cast<size_t>(i) < d.Count(); ++i)
                out[i] = static_cast<float>(d.ValueAt(static_cast<size_t>(i)).ToNumber());
        }
        // Checked after the narrowing, so the test sees the very floats the shader would get.
        for (GLint i = 0; i < count; ++i) {
            if (!std::isfinite(out[i])) out[i] = 0;
        }
    }

    // The size of the first image input, else the viewport's.
    void OutputSize(const NodeExecution& execution, uint32_t& width, uint32_t& height) const {
        // Image ports that hold nothing are passed over, so the first port that actually has an
        // image decides.
        for (const Uniform& u : fUniforms) {
            const Image* image = execution.Input(u.port).ImageValue();
            if (u.type == PortType::Image && image) {
                width = width ? width : image->Width();
                height = height ? height : image->Height();
                return;
            }
        }
        const Viewport& v = execution.Environment().viewport;
        // At least 1, so an empty viewport still gives an image that can be created.
        width = width ? width : static_cast<uint32_t>(std::max(v.width, 1));
        height = height ? height : static_cast<uint32_t>(std::max(v.height, 1));
    }

    void Draw(const NodeExecution& execution, int32_t width, int32_t height) {
        PrepareFullFrameDraw();
        glUseProgram(fProgram);
        for (const Uniform& u : fUniforms) {
            const Value& v = execution.Input(u.port);
            // Images come before the location check, so their units are bound even if the shader
            // dropped the sampler; GL ignores a glUniform1i to location -1.
            if (u.type == PortType::Image) {
                BindImage(v, u.unit, u.target, execution.Environment().texturePool);
                glUniform1i(u.location, static_cast<GLint>(u.unit));
                continue;
            }
            // -1 means the program has no such active uniform, so converting the value would be
            // wasted work.
            if (u.location < 0) continue;
            switch (u.type) {
                case PortType::Boolean:
                    glUniform1i(u.location, v.ToBool() ? 1 : 0);
                    break;
                case PortType::Index:
                    // Integer uniforms are signed. An index of 4294967295 is held at 2147483647
                    // instead of turning into -1.
                    glUniform1i(u.location, static_cast<GLint>(std::min<uint32_t>(v.ToIndex(), INT32_MAX)));
                    break;
                case PortType::Number:
                    glUniform1f(u.location, static_cast<float>(v.ToNumber()));
                    break;
                case PortType::Color: {
                    Color c = v.ColorValue();
                    glUniform4f(u.location, c.red, c.green, c.blue, c.alpha);
                    break;
                }
                case PortType::Structure: {
                    // The uniform is missing or is not a float array, so there is nothing to fill.
                    if (u.count <= 0) break;
                    float values[kMaxArray];
                    StructureNumbers(v, values, u.count);
                    glUniform1fv(u.location, u.count, values);
                    break;
                }
                default:
                    break;
            }
        }
        // BindImage leaves the last image's unit active; later code that binds a texture without
        // choosing a unit expects unit 0.
        glActiveTexture(GL_TEXTURE0);
        if (fTime >= 0) glUniform1f(fTime, static_cast<float>(execution.Time()));
        // This is the size being drawn: the output image's in the image form, the viewport's
        // otherwise.
        if (fResolution >= 0) glUniform2f(fResolution, static_cast<float>(width), static_cast<float>(height));
        gldraw::DrawQuad(kShaderFullQuad, kShaderUnitCoordinates);
    }

    bool fIntoImage;
    std::string fFragment;
    std::string fVertex;
    std::vector<Uniform> fUniforms;
    GLuint fProgram = 0;
    GLint fTime = -1;
    GLint fResolution = -1;
};

// A missing image is multiplied by 0 and so counts as transparent black. With only a source and
// progress 0.25 the result is 0.75 times the source, alpha included, so the image fades out.
constexpr char kCrossfadeShader[] = R"(
uniform sampler2D source;
uniform sampler2D destination;
uniform float hasSource;
uniform float hasDestination;
uniform float progress;
void main() {
    vec2 t = gl_TexCoord[0].st;
    vec4 a = texture2D(source, t) * hasSource;
    vec4 b = texture2D(destination, t) * hasDestination;
    gl_FragColor = mix(a, b, clamp(progress, 0.0, 1.0));
}
)";

// Mixes source towards destination by progress, at the source's size (the destination's without one).
class CrossfadeNode final : public NodeInstance {
public:
    bool Start(RenderEnvironment&) override {
        fProgram = gldraw::CompileProgram(nullptr, kCrossfadeShader, nullptr);
        return fProgram != 0;
    }
    void Stop(RenderEnvironment&) override {
        glDeleteProgram(fProgram);
        fProgram = 0;
    }
    bool Execute(NodeExecution& execution) override {
        const Value& source = execution.Input(0);
        const Value& destination = execution.Input(1);
        const Image* sized = source.ImageValue() ? source.ImageValue() : destination.ImageValue();
        // With neither image there is no size to render at; the output becomes null and the node
        // still succeeds.
        if (!sized) {
            execution.SetOutput(0, Value());
            return true;
        }
        gldraw::StateScope scope(true);
        Ref<GLTextureImage> image =
            RenderIntoNewImage(execution.Environment(), sized->Width(), sized->Height(), [&] {
                PrepareFullFrameDraw();
                glUseProgram(fProgram);
                // Units 0 and 1 here must agree with the sampler values set below.
                BindImage(source, 0, GL_TEXTURE_2D, execution.Environment().texturePool);
                BindImage(destination, 1, GL_TEXTURE_2D, execution.Environment().texturePool);
                glActiveTexture(GL_TEXTURE0);
                glUniform1i(glGetUniformLocation(fProgram, "source"), 0);
                glUniform1i(glGetUniformLocation(fProgram, "destination"), 1);
                glUniform1f(glGetUniformLocation(fProgram, "hasSource"), source.ImageValue() ? 1.0f : 0.0f);
                glUniform1f(glGetUniformLocation(fProgram, "hasDestination"),
                            destination.ImageValue() ? 1.0f : 0.0f);
                glUniform1f(glGetUniformLocation(fProgram, "progress"),
                            static_cast<float>(execution.Input(2).ToNumber()));
                gldraw::DrawQuad(kShaderFullQuad, kShaderUnitCoordinates);
            });
        execution.SetOutput(0, Value(image.get()));
        return image != nullptr;
    }

private:
    GLuint fProgram = 0;
};

}  // namespace

// With intoImage the node takes width and height from its first two inputs and fills output 0;
// without it every input is a uniform and no output is set.
std::unique_ptr<NodeInstance> MakeShaderNode(const GraphNode& node, bool intoImage) {
    return std::make_unique<ShaderNode>(node, intoImage);
}

// The graph node is not needed: the shader is fixed and everything else arrives through the
// inputs.
std::unique_ptr<NodeInstance> MakeCrossfadeNode(const GraphNode&) {
    return std::make_unique<CrossfadeNode>();
}

}  // namespace plat
