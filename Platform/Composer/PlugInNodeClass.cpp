/*
 * Runs patch classes from plug-in modules as nodes of the composition engine. A PlugInNodeClass
 * turns the plug-in's port list into a node description and creates instances that each wrap one
 * plug-in patch. During an execution the instance serves the patch as both its context and its
 * ports: inputs are found by key and converted, images are offered through a HostImageSource, and
 * outputs are converted to the type of their port. An output image comes from a provider, as a
 * texture, a rendering or a buffer.
 */
#include "Platform/Composer/PlugInNodeClass.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/Composer/BufferImage.h"
#include "Platform/Composer/CompositionGraph.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/GLDrawing.h"
#include "Platform/Composer/GLTextureImage.h"
#include "Platform/Composer/ImageConversion.h"
#include "Platform/Composer/ImageTexturePool.h"
#include "Platform/Composer/NodeInstance.h"
#include "Platform/Composer/PlugInInterface.h"
#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLShareGroup.h"

namespace plat {

namespace {

// Plug-ins hold engine contexts as opaque handles. The cast changes neither the address nor the
// ownership, and FromHandle gives back the same pointer.
PlugInGLContext* Handle(GLContext* context) {
    return reinterpret_cast<PlugInGLContext*>(context);
}

GLContext* FromHandle(PlugInGLContext* context) {
    return reinterpret_cast<GLContext*>(context);
}

// Plug-in port types are numbered as the engine's port types, so they convert by value.
constexpr bool SameNumber(PlugInPortType a, PortType b) {
    return static_cast<uint32_t>(a) == static_cast<uint32_t>(b);
}
// If either enumeration is renumbered, the build stops here instead of ports silently changing
// type.
static_assert(SameNumber(PlugInPortType::Boolean, PortType::Boolean));
static_assert(SameNumber(PlugInPortType::Index, PortType::Index));
static_assert(SameNumber(PlugInPortType::Number, PortType::Number));
static_assert(SameNumber(PlugInPortType::String, PortType::String));
static_assert(SameNumber(PlugInPortType::Color, PortType::Color));
static_assert(SameNumber(PlugInPortType::Image, PortType::Image));
static_assert(SameNumber(PlugInPortType::Structure, PortType::Structure));

// The number comes from a module, so it is checked before the cast: 0 or 8 gives Other, which
// Describe refuses.
PortType ToPortType(PlugInPortType type) {
    uint32_t t = static_cast<uint32_t>(type);
    return t >= 1 && t <= 7 ? static_cast<PortType>(t) : PortType::Other;
}

// depth: the structures already around a value; a structure past kMaxPlugInValueDepth is none.
PlugInValue ToPlugInValueAt(const Value& value, size_t depth);
Value FromPlugInValueAt(const PlugInValue& value, size_t depth);

// Calls ToPlugInValueAt for the elements, which calls back here for nested structures. Callers
// pass only arrays and dictionaries, since any other kind would be read as a dictionary. depth
// already counts the structure being built, so it goes to the elements unchanged.
PlugInStructure ToPlugInStructureAt(const Value& value, size_t depth) {
    PlugInStructure s;
    if (value.Kind() == ValueKind::Array) {
        for (const Value& v : value.ArrayValue()) s.Append(ToPlugInValueAt(v, depth));
    } else {
        for (const auto& [k, v] : value.DictionaryValue()) s.Set(k, ToPlugInValueAt(v, depth));
    }
    return s;
}

// Mirror of ToPlugInStructureAt. Keys are read only when the structure is not an array.
Value FromPlugInStructureAt(const PlugInStructure& s, size_t depth) {
    if (s.IsArray()) {
        ValueArray a;
        for (size_t i = 0; i < s.Count(); ++i) a.push_back(FromPlugInValueAt(s.ValueAt(i), depth));
        return Value(std::move(a));
    }
    Dictionary d;
    for (size_t i = 0; i < s.Count(); ++i) d.Set(s.KeyAt(i), FromPlugInValueAt(s.ValueAt(i), depth));
    return Value(std::move(d));
}

PlugInValue ToPlugInValueAt(const Value& value, size_t depth) {
    switch (value.Kind()) {
        case ValueKind::Boolean:
            return PlugInValue::Boolean(value.BoolValue());
        case ValueKind::Number:
            return PlugInValue::Number(value.NumberValue());
        case ValueKind::String:
            return PlugInValue::String(value.StringValue());
        case ValueKind::Color: {
            Color c = value.ColorValue();
            return PlugInValue::Color({c.red, c.green, c.blue, c.alpha});
        }
        case ValueKind::Array:
        case ValueKind::Dictionary:
            // Ends the recursion for deeply nested data. If the limit were 2, [[[5]]] would arrive
            // as [[none]]: the lists at depth 0 and 1 are converted, the one at depth 2 is not.
            if (depth >= kMaxPlugInValueDepth) return PlugInValue();
            return PlugInValue::Structure(ToPlugInStructureAt(value, depth + 1));
        case ValueKind::Pointer:
            return PlugInValue::Pointer(value.PointerValue());
        // Kinds without a case above reach the plug-in as none.
        default:
            return PlugInValue();
    }
}

Value FromPlugInValueAt(const PlugInValue& value, size_t depth) {
    switch (value.GetKind()) {
        case PlugInValue::Kind::Boolean:
            return Value(value.BoolValue());
        case PlugInValue::Kind::Number:
            return Value(value.NumberValue());
        case PlugInValue::Kind::String:
            return Value(value.StringValue());
        case PlugInValue::Kind::Color: {
            PlugInColor c = value.ColorValue();
            return Value(Color{c.red, c.green, c.blue, c.alpha});
        }
        case PlugInValue::Kind::Structure:
            if (depth >= kMaxPlugInValueDepth) return Value();
            return FromPlugInStructureAt(*value.StructureValue(), depth + 1);
        case PlugInValue::Kind::Pointer:
            return Value::FromPointer(value.PointerValue());
        // There is no default case: a kind number outside the enumeration passes the switch and
        // ends as the same null value as None.
        case PlugInValue::Kind::None:
            break;
    }
    return Value();
}

// A structure of the runtime's or a plug-in's, as the outermost level.
PlugInStructure ToPlugInStructure(const Value& value) {
    return ToPlugInStructureAt(value, 1);
}

Value FromPlugInStructure(const PlugInStructure& s) {
    return FromPlugInStructureAt(s, 1);
}

// An input image as a plug-in sees it during one execution.
class HostImageSource final : public PlugInImageSource {
public:
    // Neither pointer is owned: the image and the context must outlive the source.
    // PlugInNodeInstance drops the source when its input changes.
    HostImageSource(const Image* image, GLContext* context) : fImage(image), fContext(context) {}
    ~HostImageSource() { Reset(); }

    PlugInRect Bounds() const override { return {0, 0, double(fImage->Width()), double(fImage->Height())}; }

    // The texture is looked up on the first lock only, and later locks return the same view. The
    // lock is a flag and not a count, so a single UnlockTexture ends it however often it was
    // locked.
    bool LockTexture(PlugInTextureInfo& out) override {
        if (!fLocked) {
            // A context that is already current is kept. The render context is passed in only when
            // there is none, as the lookup may need GL.
            gldraw::ContextSwitch current(GLContext::Current() ? nullptr : fContext);
            if (!current.Ok() || !TextureForImage(*fImage, 0, false, fTexture)) return false;
            fLocked = true;
        }
        out = {fTexture.name, fTexture.target, fTexture.width, fTexture.height, fTexture.flipped};
        return true;
    }
    void UnlockTexture() override { fLocked = false; }

    // Binds the texture and pushes a texture matrix on the given unit, so that the plug-in can use
    // its own coordinates whatever the texture's target and orientation. Needs a locked texture.
    // Each successful call needs one UnbindTexture with the same context and unit; after a failed
    // call nothing was pushed, so there is nothing to undo.
    bool BindTexture(PlugInGLContext* context, uint32_t unit, bool normalized) override {
        if (!fLocked) return false;
        gldraw::ContextSwitch current(FromHandle(context));
        if (!current.Ok()) return false;
        bool rect = fTexture.target == GL_TEXTURE_RECTANGLE;
        float w = static_cast<float>(fTexture.width), h = static_cast<float>(fTexture.height);
        // From the caller's coordinates to the texture's: rectangle textures count in texels.
        float sx = (rect ? w : 1.0f) / (normalized ? 1.0f : w);
        float sy = (rect ? h : 1.0f) / (normalized ? 1.0f : h);
        float top = rect ? h : 1.0f;
        GLint active = 0, mode = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        // The texture matrix stack belongs to the active unit, so the unit has to be selected
        // before the push.
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(fTexture.target, fTexture.name);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        if (fTexture.flipped) {
            // The scale applies to the coordinate first, then the shift, giving top - sy * y. On a
            // flipped rectangle texture 480 high, a normalized y of 0.25 becomes 480 - 120 = 360.
            glTranslatef(0, top, 0);
            glScalef(sx, -sy, 1);
        } else {
            glScalef(sx, sy, 1);
        }
        // The plug-in gets back the matrix mode and active unit it had, so its later matrix calls
        // don't land on the texture stack.
        glMatrixMode(static_cast<GLenum>(mode));
        glActiveTexture(static_cast<GLenum>(active));
        return true;
    }

    // Pops the matrix BindTexture pushed. It doesn't ask for a lock: fTexture keeps its target
    // after UnlockTexture, so unlocking before unbinding still clears the right binding.
    void UnbindTexture(PlugInGLContext* context, uint32_t unit) override {
        gldraw::ContextSwitch current(FromHandle(context));
        if (!current.Ok()) return;
        GLint active = 0, mode = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glActiveTexture(GL_TEXTURE0 + unit);
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glBindTexture(fTexture.target, 0);
        glMatrixMode(static_cast<GLenum>(mode));
        glActiveTexture(static_cast<GLenum>(active));
    }

    // Gives out the image's pixels in main memory, or false if there is no buffer for it. The lock
    // isn't recorded, which leaves UnlockBuffer nothing to do.
    bool LockBuffer(PlugInBufferInfo& out) override {
        gldraw::ContextSwitch current(GLContext::Current() ? nullptr : fContext);
        const BufferImage* buffer = current.Ok() ? BufferForImage(*fImage) : nullptr;
        if (!buffer) return false;
        out = {buffer->Data(), buffer->BytesPerRow(), buffer->Width(), buffer->Height()};
        return true;
    }
    void UnlockBuffer() override {}

    void Reset() { fLocked = false; }
    const Image* GetImage() const { return fImage; }

private:
    const Image* fImage;
    GLContext* fContext;
    TextureView fTexture;
    bool fLocked = false;
};

// Carries the provider through the untyped info pointer of a GLTextureImage and owns it until
// ReleaseProviderTexture runs.
struct ProviderTexture {
    PlugInImageProvider* provider;
};

// Handed to GLTextureImage::Create as the release callback. The provider has to take its texture
// back before it is deleted, so the order of these steps matters.
void ReleaseProviderTexture(void* info, const GLTextureImage& image) {
    auto* p = static_cast<ProviderTexture*>(info);
    p->provider->ReleaseTexture(image.Name());
    delete p->provider;
    delete p;
}

uint8_t ToByte(float f) {
    // Written as a negation so that NaN gives 0 too. In between, values round to the nearest step:
    // 0.5 gives 127.5 and so 128.
    if (!(f > 0)) return 0;
    if (f >= 1) return 255;
    return static_cast<uint8_t>(std::lround(f * 255.0f));
}

// Asks the provider for its pixels: a texture, else rendering into one of ours, else a buffer.
Ref<Image> ImageFromProvider(RenderEnvironment& env, std::unique_ptr<PlugInImageProvider> provider) {
    PlugInRect bounds = provider->Bounds();
    // Also negated for NaN, which fails each comparison and so returns null before the casts to
    // integers below.
    if (!(bounds.width >= 1 && bounds.height >= 1 && bounds.width < 65536 && bounds.height < 65536))
        return nullptr;
    // Partial pixels are kept: bounds of 100.2 by 50 give an image of 101 by 50. The provider is
    // still passed its own unrounded bounds.
    auto width = static_cast<uint32_t>(std::ceil(bounds.width));
    auto height = static_cast<uint32_t>(std::ceil(bounds.height));
    gldraw::ContextSwitch current(env.context);
    if (!current.Ok()) return nullptr;
    PlugInGLContext* context = Handle(env.context);

    uint32_t target = GL_TEXTURE_2D;
    bool flipped = false;
    // A name of 0 means that the provider has no texture to offer. target and flipped are preset,
    // so a provider that leaves them alone means an upright 2D texture.
    if (uint32_t name = provider->CopyTexture(context, bounds, target, flipped)) {
        // From here info owns the provider, because the texture must be returned to it when the
        // image goes away. Both ways out of this block return, so the emptied pointer is not used
        // again.
        auto* info = new ProviderTexture{provider.release()};
        Ref<GLTextureImage> image = GLTextureImage::Create(
            env.shareGroup, {name, target, width, height, flipped}, &ReleaseProviderTexture, info);
        // Without an image to carry the callback, the texture and the provider are let go here, in
        // the same order as in ReleaseProviderTexture.
        if (!image) {
            info->provider->ReleaseTexture(name);
            delete info->provider;
            delete info;
        }
        return image;
    }
    if (provider->CanRender(context)) {
        Ref<GLTextureImage> image = env.texturePool->CreateImage(GL_TEXTURE_2D, width, height);
        if (image) {
            gldraw::StateScope scope(true);
            gldraw::TextureFramebuffer framebuffer(image->Texture());
            // glClear obeys the scissor test. With it on, parts of the texture could keep old
            // pixels instead of becoming transparent.
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            // An incomplete framebuffer or a failed rendering is not final: the code goes on to
            // try a buffer.
            if (framebuffer.Complete() && provider->Render(context, bounds)) return image;
        }
    }
    std::vector<PlugInBufferFormat> formats = provider->BufferFormats();
    if (formats.empty()) return nullptr;
    PlugInBufferFormat format = formats.front();
    // BGRA8 wins wherever it is listed, as it can be written straight into the image. Otherwise
    // the provider's first format is used: RGBAf, BGRA8 picks BGRA8, while RGBAf, ARGB8 picks
    // RGBAf. A format with no branch below leaves ok false and gives null.
    for (PlugInBufferFormat f : formats)
        if (f == PlugInBufferFormat::BGRA8) format = f;
    Ref<BufferImage> image = BufferImage::Create(width, height);
    if (!image) return nullptr;
    uint8_t* out = image->MutableData();
    size_t pixels = size_t{width} * height;
    bool ok = false;
    if (format == PlugInBufferFormat::BGRA8) {
        ok = provider->RenderToBuffer(out, image->BytesPerRow(), format, bounds);
    } else if (format == PlugInBufferFormat::ARGB8) {
        // The provider writes tightly packed rows here, and the loop then reverses the four bytes
        // of each pixel: 255, 10, 20, 30 (ARGB) becomes 30, 20, 10, 255 (BGRA).
        std::vector<uint8_t> argb(pixels * 4);
        ok = provider->RenderToBuffer(argb.data(), size_t{width} * 4, format, bounds);
        for (size_t i = 0; ok && i < pixels; ++i) {
            const uint8_t* s = &argb[i * 4];
            uint8_t* d = out + i * 4;
            d[0] = s[3], d[1] = s[2], d[2] = s[1], d[3] = s[0];
        }
    } else if (format == PlugInBufferFormat::RGBAf) {
        // Four floats of 4 bytes make 16 bytes a pixel. Red and blue change places on the way: 1,
        // 0.5, 0, 1 (RGBA) becomes 0, 128, 255, 255 (BGRA).
        std::vector<float> rgba(pixels * 4);
        ok = provider->RenderToBuffer(rgba.data(), size_t{width} * 16, format, bounds);
        for (size_t i = 0; ok && i < pixels; ++i) {
            const float* s = &rgba[i * 4];
            uint8_t* d = out + i * 4;
            d[0] = ToByte(s[2]), d[1] = ToByte(s[1]), d[2] = ToByte(s[0]), d[3] = ToByte(s[3]);
        }
    }
    if (!ok) return nullptr;
    return image;
}

struct PortInfo {
    std::string key;
    PortType type;
};

// Returns the index of the first port with this key, or -1. The index is also the port's number in
// NodeExecution. key must point to a string.
long FindPort(const std::vector<PortInfo>& ports, const char* key) {
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].key == key) return static_cast<long>(i);
    return -1;
}

class PlugInNodeInstance final : public NodeInstance, private PlugInContext, private PlugInPorts {
public:
    PlugInNodeInstance(const PlugInPatchClass& patchClass, const GraphNode& node)
        : fPatch(patchClass.CreatePatch()) {
        // The order of the description fixes the port numbers used with NodeExecution, so the
        // ports must be kept in that order. The two caches below run parallel to fInputs.
        for (const PortSpec& p : node.description.inputs) fInputs.push_back({p.key, p.type});
        for (const PortSpec& p : node.description.outputs) fOutputs.push_back({p.key, p.type});
        fStructures.resize(fInputs.size());
        fSources.resize(fInputs.size());
    }

    // Keeps the environment for all later calls, so it must outlive the instance's use. Start
    // returns false if the class made no patch. Enable, Disable, Stop and Execute use the patch
    // unchecked and rely on a successful Start.
    bool Start(RenderEnvironment& env) override {
        fEnvironment = &env;
        return fPatch && fPatch->Start(*this);
    }
    void Enable(RenderEnvironment&) override { fPatch->Enable(*this); }
    void Disable(RenderEnvironment&) override { fPatch->Disable(*this); }
    void Stop(RenderEnvironment&) override { fPatch->Stop(*this); }

    bool Execute(NodeExecution& execution) override {
        // Set only while the patch executes. At other times inputs read as null or absent and
        // outputs are dropped.
        fExecution = &execution;
        for (size_t i = 0; i < fInputs.size(); ++i) {
            if (!execution.InputChanged(i)) continue;
            // StructureInput returns its cached copy without comparing it to the input, so a
            // changed input must lose the copy here, before the patch runs.
            fStructures[i].reset();
            fSources[i].reset();
        }
        PlugInStructure arguments = ToPlugInStructure(Value(*execution.Environment().arguments));
        bool ok = fPatch->Execute(*this, execution.Time(), *this, arguments);
        // Texture locks end with the execution, even if the plug-in did not unlock. The sources
        // themselves stay for the next execution if their input is unchanged.
        for (auto& source : fSources)
            if (source) source->Reset();
        fExecution = nullptr;
        return ok;
    }

private:
    // PlugInContext
    PlugInGLContext* GLContext() const override { return Handle(fEnvironment->context); }
    PlugInGLPixelFormat* PixelFormat() const override {
        return reinterpret_cast<PlugInGLPixelFormat*>(fEnvironment->pixelFormat);
    }
    PlugInGLContext* CreateSharingContext() override {
        // The plug-in owns the reference until DestroyContext.
        return Handle(plat::GLContext::Create(fEnvironment->pixelFormat, fEnvironment->context).release());
    }
    void DestroyContext(PlugInGLContext* context) override { plat::Release(FromHandle(context)); }
    bool MakeCurrent(PlugInGLContext* context) override {
        // A null handle asks for no current context at all.
        return context ? FromHandle(context)->MakeCurrent() : plat::GLContext::ClearCurrent();
    }
    PlugInGLContext* CurrentContext() const override { return Handle(plat::GLContext::Current()); }
    PlugInValue UserInfo(const char* key) const override {
        return ToPlugInValue(fEnvironment->userInfo->Get(key));
    }
    void SetUserInfo(const char* key, const PlugInValue& value) override {
        fEnvironment->userInfo->Set(key, FromPlugInValue(value));
    }

    // PlugInPorts
    const Value& In(const char* key) const {
        long i = FindPort(fInputs, key);
        return i < 0 || !fExecution ? Value::Null() : fExecution->Input(static_cast<size_t>(i));
    }
    bool BoolInput(const char* key) const override { return In(key).ToBool(); }
    uint32_t IndexInput(const char* key) const override { return In(key).ToIndex(); }
    double NumberInput(const char* key) const override { return In(key).ToNumber(); }
    const char* StringInput(const char* key) const override { return In(key).StringValue().c_str(); }
    bool ColorInput(const char* key, PlugInColor& out) const override {
        Color c;
        if (!In(key).ToColor(c)) return false;
        out = {c.red, c.green, c.blue, c.alpha};
        return true;
    }
    // Null for an unknown key, outside an execution, or if the input is no array or dictionary.
    // The structure is converted once and the pointer stays good until an execution finds the
    // input changed. The cache is mutable because this method is const.
    const PlugInStructure* StructureInput(const char* key) const override {
        long i = FindPort(fInputs, key);
        if (i < 0 || !fExecution) return nullptr;
        const Value& v = fExecution->Input(static_cast<size_t>(i));
        if (v.Kind() != ValueKind::Array && v.Kind() != ValueKind::Dictionary) return nullptr;
        auto& cached = fStructures[static_cast<size_t>(i)];
        if (!cached) cached = std::make_unique<PlugInStructure>(ToPlugInStructure(v));
        return cached.get();
    }
    PlugInImageSource* ImageInput(const char* key) override {
        long i = FindPort(fInputs, key);
        if (i < 0 || !fExecution) return nullptr;
        const Image* image = fExecution->Input(static_cast<size_t>(i)).ImageValue();
        if (!image) return nullptr;
        auto& source = fSources[static_cast<size_t>(i)];
        // A source is tied to one image, so a different image gets a new source. The same image
        // keeps its source and with it any texture lock taken earlier in the execution.
        if (!source || source->GetImage() != image)
            source = std::make_unique<HostImageSource>(image, fEnvironment->context);
        return source.get();
    }
    bool InputChanged(const char* key) const override {
        long i = FindPort(fInputs, key);
        return i >= 0 && fExecution && fExecution->InputChanged(static_cast<size_t>(i));
    }

    // The common way out for outputs. An unknown key is ignored, and a value that can't be
    // converted to the port's type leaves the output unset by this call.
    void Out(const char* key, const Value& value) {
        long i = FindPort(fOutputs, key);
        if (i < 0 || !fExecution) return;
        Value converted;
        if (ConvertForPort(value, fOutputs[static_cast<size_t>(i)].type, converted))
            fExecution->SetOutput(static_cast<size_t>(i), std::move(converted));
    }
    void SetBoolOutput(const char* key, bool value) override { Out(key, Value(value)); }
    void SetIndexOutput(const char* key, uint32_t value) override { Out(key, Value(value)); }
    void SetNumberOutput(const char* key, double value) override { Out(key, Value(value)); }
    // A std::string can't be made from a null pointer, so null is sent as an empty string.
    void SetStringOutput(const char* key, const char* value) override { Out(key, Value(value ? value : "")); }
    void SetColorOutput(const char* key, const PlugInColor* value) override {
        Out(key, value ? Value(Color{value->red, value->green, value->blue, value->alpha}) : Value());
    }
    void SetStructureOutput(const char* key, const PlugInStructure* value) override {
        Out(key, value ? FromPlugInStructure(*value) : Value());
    }
    void SetImageOutput(const char* key, std::unique_ptr<PlugInImageProvider> provider) override {
        // Checked before the provider is asked for anything, so no drawing or copying is done for
        // an output that would be dropped. The provider is then simply deleted.
        if (FindPort(fOutputs, key) < 0 || !fExecution) return;
        Ref<Image> image = provider ? ImageFromProvider(*fEnvironment, std::move(provider)) : nullptr;
        Out(key, Value(image.get()));
    }

    std::unique_ptr<PlugInPatch> fPatch;
    std::vector<PortInfo> fInputs;
    std::vector<PortInfo> fOutputs;
    mutable std::vector<std::unique_ptr<PlugInStructure>> fStructures;
    std::vector<std::unique_ptr<HostImageSource>> fSources;
    RenderEnvironment* fEnvironment = nullptr;
    NodeExecution* fExecution = nullptr;
};

}  // namespace

PlugInValue ToPlugInValue(const Value& value) {
    return ToPlugInValueAt(value, 0);
}

Value FromPlugInValue(const PlugInValue& value) {
    return FromPlugInValueAt(value, 0);
}

// The base is initialised first and reads the name while patchClass still holds the object; the
// member then takes it over. patchClass must not be null, which the loader checks before it gets
// here.
PlugInNodeClass::PlugInNodeClass(std::unique_ptr<PlugInPatchClass> patchClass)
    : NodeClass(patchClass->Name()),
      fPatchClass(std::move(patchClass)),
      fAttributes(std::make_unique<Dictionary>()) {
    PlugInAttributes a = fPatchClass->Attributes();
    fAttributes->Set("name", Value(a.name));
    fAttributes->Set("description", Value(a.description));
    fAttributes->Set("maker", Value(a.maker));
}

PlugInNodeClass::~PlugInNodeClass() = default;

const Dictionary& PlugInNodeClass::Attributes() const {
    return *fAttributes;
}

// Adds one PortSpec for each plug-in port, in the plug-in's order. On a bad port it stops with an
// error, and the ports before it are already in out.
bool PlugInNodeClass::Describe(const Dictionary&, const NodeClassRegistry&, NodeDescription& out,
                               std::string& error) const {
    for (const PlugInPortDescription& p : fPatchClass->Ports()) {
        PortType type = ToPortType(p.type);
        if (type == PortType::Other || p.key.empty()) {
            error = "plug-in port \"" + p.key + "\" has no known type";
            return false;
        }
        PortSpec spec = MakePortSpec(p.key, type, p.attributes.name);
        const PlugInPortAttributes& a = p.attributes;
        // A colour input without a default starts absent.
        if (!a.defaultValue.IsNone() || (type == PortType::Color && !p.output))
            spec.attributes.Set(kPortAttributeDefault, FromPlugInValue(a.defaultValue));
        if (a.hasMinimum) spec.attributes.Set(kPortAttributeMinimum, Value(a.minimum));
        if (a.hasMaximum) spec.attributes.Set(kPortAttributeMaximum, Value(a.maximum));
        if (!a.menuItems.empty()) {
            ValueArray items;
            for (const std::string& item : a.menuItems) items.emplace_back(item);
            spec.attributes.Set(kPortAttributeMenuItems, Value(std::move(items)));
        }
        (p.output ? out.outputs : out.inputs).push_back(std::move(spec));
    }
    uint32_t mode = static_cast<uint32_t>(fPatchClass->ExecutionMode());
    // Numbers from the module are checked before the casts: an execution mode of 0 or 4 becomes
    // Processor, and a time mode of 3 becomes None.
    out.executionMode = mode >= 1 && mode <= 3 ? static_cast<ExecutionMode>(mode) : ExecutionMode::Processor;
    uint32_t time = static_cast<uint32_t>(fPatchClass->TimeMode());
    out.timeMode = time <= 2 ? static_cast<TimeMode>(time) : TimeMode::None;
    out.instanceClass = this;
    return true;
}

// The instance uses the patch class only in its constructor, to create its patch, and takes its
// ports from the node's description.
std::unique_ptr<NodeInstance> PlugInNodeClass::CreateInstance(const GraphNode& node) const {
    return std::make_unique<PlugInNodeInstance>(*fPatchClass, node);
}

}  // namespace plat
