/*
 * Runs one composition through the platform's renderer into an offscreen framebuffer target, then
 * hands its picture or outputs to another composition or draws them in the caller's GL context.
 * Two flags drive this: a changed input raises fNeedRender, a successful RenderAtTime raises
 * fNeedPass, and an unforced PassImage or TakeNeedPass lowers the latter. The usual order for a
 * frame is therefore set inputs, render, then pass or draw. A target is shared, private to one
 * renderer, or borrowed by the drawing renderer in the target's own slot, which draws output
 * images that cannot be copied into the target's texture.
 */
#include "Orbilume/CSources/QCx/MQcRenderer_.h"

#include <epoxy/gl.h>
#include <sys/stat.h>

#include <mutex>

#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Lib3/LSources/String/UWord.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/Composer/GLTextureImage.h"
#include "Platform/Composer/Image.h"
#include "Platform/Composer/NodeClass.h"
#include "Platform/Composer/PlugInLoader.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/GL/GLBindingScope.h"
#include "Platform/GL/GLContext.h"

namespace {

// Binds a target's framebuffer with its viewport, and puts back the binding and viewport it found.
class TargetBinding {
public:
    explicit TargetBinding(const COpenGLFBOTarget& target) : fBinding(target.fbo()) {
        glGetIntegerv(GL_VIEWPORT, fViewport);
        glViewport(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()));
    }
    // The viewport goes back first; fBinding, a member, puts the framebuffer back after this body
    // has run.
    ~TargetBinding() { glViewport(fViewport[0], fViewport[1], fViewport[2], fViewport[3]); }
    TargetBinding(const TargetBinding&) = delete;
    TargetBinding& operator=(const TargetBinding&) = delete;

private:
    plat::GLFramebufferBindingScope fBinding;
    GLint fViewport[4] = {0, 0, 0, 0};
};

// Guards gInternalFolder, which is read and replaced through static methods.
std::mutex gFolderMutex;
std::string gInternalFolder;

// The view borrows the key's characters, so it must not outlive the LString.
std::string_view Key(const LString& key) {
    return std::string_view(key.CStr(), key.Length());
}

LString QcToLString(const std::string& text) {
    return LString(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

// Create calls this with the target's context in scope. The default images are saved here, before
// a caller can replace an input, so they are the composition's own.
MQcRenderer_::MQcRenderer_(MQcComposition_* composition, COpenGLFBOTarget* target, bool borrowTarget,
                           plat::Ref<plat::CompositionRenderer> renderer)
    : fTarget(target), fCompo(composition), fRenderer(std::move(renderer)), fBorrowedTarget(borrowTarget) {
    // A borrowed target is not retained: the drawing renderer lives in that target's slot, and a
    // reference back would keep both alive for good.
    if (!fBorrowedTarget) fTarget->Retain();
    fTimed = MQcComposition_::IsTimeDependent(composition);
    SaveDefaultImages();
}

MQcRenderer_::~MQcRenderer_() {
    {
        // The runtime's renderer releases GL objects in its context, without the GL lock.
        COpenGLScope_Cca scope(fTarget->context());
        // Both members are emptied by hand because their own destructors would run after this
        // body, when the scope has ended and the target may already be gone.
        fRenderer = nullptr;
        fDefaultImages = plat::Dictionary();
    }
    if (!fBorrowedTarget) fTarget->Release();
}

// Returns null when the composition, the target, a valid context, its pixel format or the
// runtime's renderer is lacking, so a constructed object has a non-null fRenderer and the other
// methods use it unchecked.
plat::Ref<MQcRenderer_> MQcRenderer_::Create(MQcComposition_* composition, COpenGLFBOTarget* target,
                                             bool borrowTarget) {
    if (!composition || !target || !target->context().valid()) return nullptr;
    COpenGLContext_Cca& context = target->context();
    if (!context.glcontext() || !context.pixelformat()) return nullptr;
    COpenGLScope_Cca scope(context);
    plat::Ref<plat::CompositionRenderer> renderer = plat::CompositionRenderer::Create(
        context.glcontext(), context.pixelformat(), plat::ColorSpace::kSRGB, composition->compo());
    if (!renderer) return nullptr;
    return plat::Adopt(new MQcRenderer_(composition, target, borrowTarget, std::move(renderer)));
}

plat::Ref<MQcRenderer_> MQcRenderer_::CreateShared(MQcComposition_* composition, COpenGLFBOTarget* target) {
    plat::Ref<MQcRenderer_> renderer = Create(composition, target, false);
    // Makes the drawing renderer ahead of the first DrawOutput. Its failure is ignored here, since
    // DrawOutput asks for it again.
    if (renderer) DrawingRenderer(target);
    return renderer;
}

// Returns a borrowed pointer that lives as long as the target's slot holds it. If the drawer
// composition does not load, the slot stays empty, null is returned and the next call tries again.
MQcRenderer_* MQcRenderer_::DrawingRenderer(COpenGLFBOTarget* target) {
    // Only MQcRenderer_ objects are put into drawing slots.
    if (auto* drawing = static_cast<MQcRenderer_*>(target->drawingSlot())) return drawing;
    plat::Ref<MQcComposition_> drawer =
        plat::Adopt(MQcComposition_::FromFile(InternalCompositionPath("drawer.qtz")));
    // The target owns its drawing renderer, which only borrows the target back.
    plat::Ref<MQcRenderer_> drawing = Create(drawer.get(), target, true);
    if (drawing) target->SetDrawingSlot(drawing.get());
    return drawing.get();
}

plat::Ref<MQcRenderer_> MQcRenderer_::CreatePrivate(MQcComposition_* composition, uint32_t width,
                                                    uint32_t height, bool depth,
                                                    const COpenGLContext_Cca* partner) {
    if (!composition) return nullptr;
    // 24 depth bits when depth is asked for, otherwise none.
    const SOpenGLOp op{static_cast<uint8_t>(depth ? 24 : 0), 0, 0};
    auto* target = partner ? new COpenGLFBOTarget(width, height, &op, *partner)
                           : new COpenGLFBOTarget(width, height, &op);
    plat::Ref<MQcRenderer_> renderer;
    // A size GL refuses leaves the target without a texture: no renderer then.
    if (target->texture() && target->width() == width && target->height() == height)
        renderer = Create(composition, target, false);
    // Drops the reference from new. On success the renderer's own reference keeps the target; on
    // failure this frees it.
    target->Release();
    // Only a private target may be resized by SetSize, as no other renderer draws into it.
    if (renderer) renderer->fPrivate = true;
    return renderer;
}

void MQcRenderer_::SetInternalFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    gInternalFolder = folder;
}

std::string MQcRenderer_::InternalCompositionPath(const char* name) {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(gFolderMutex);
        // The folder is copied under the lock, so the path is built without holding it.
        folder = gInternalFolder;
    }
    if (folder.empty()) folder = plat::BundleSharedSupportPath(plat::MainBundlePath()) + "/privatecompo";
    return folder + "/" + (name ? name : "");
}

// A folder counts as loaded when at least one plug-in in it loads; any other existing path is
// tried as a single module. A path that stat cannot read gives false.
bool MQcRenderer_::LoadPlugIn(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    plat::NodeClassRegistry& registry = plat::NodeClassRegistry::Shared();
    if (S_ISDIR(st.st_mode)) return plat::PlugInLoader::LoadFolder(path, registry) > 0;
    return plat::PlugInLoader::LoadModule(path, registry);
}

// Records the images that SetImage puts back when it is given null. Inputs without a value get no
// entry.
void MQcRenderer_::SaveDefaultImages() {
    std::vector<CQcImagePort> inputs;
    MQcComposition_::ImageInputs(fCompo.get(), inputs);
    for (const CQcImagePort& port : inputs) {
        const plat::Value& value = fRenderer->InputValue(Key(port.key));
        if (!value.IsNull()) fDefaultImages.Set(Key(port.key), value);
    }
}

// An unchanged size asks for nothing. A target that is not private keeps its size here, and only a
// new render is requested.
void MQcRenderer_::SetSize(uint32_t width, uint32_t height) {
    if (width == fTarget->width() && height == fTarget->height()) return;
    if (fPrivate) fTarget->SetSize(width, height);
    fNeedRender = true;
}

// False means either that no render was needed or that it failed. A failed render leaves
// fNeedRender set, so the next call tries again.
bool MQcRenderer_::RenderAtTime(double time) {
    if (!fNeedRender) return false;
    COpenGLScope_Cca scope(fTarget->context());
    // The context may be the one the caller draws the mix with: its framebuffer and viewport stay.
    const TargetBinding bound(*fTarget);
    const bool rendered = fRenderer->RenderAtTime(time);
    // Compositions may leave these set.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (rendered) {
        // A time-dependent composition stays due for every frame; a still one rests until an
        // input, the size or MarkNeedPass asks again.
        fNeedRender = fTimed;
        fNeedPass = true;
    }
    // Another context reads the image only once the render has completed.
    glFlush();
    float pixel[4];
    // The pixel's value is not used. Reading it back into client memory makes the call wait until
    // GL has finished drawing to the target, which glFlush alone does not do. It must come while
    // the target's framebuffer is still bound.
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
    return rendered;
}

void MQcRenderer_::SetInput(const LString& key, const plat::Value& value) {
    // A key the composition lacks, or a value that does not fit, changes nothing.
    (void)fRenderer->SetInputValue(Key(key), value);
    // Raised even when the value was refused or equals the old one, so repeating SetString or
    // SetColor every frame costs a render every frame; SetNumber filters repeats itself.
    fNeedRender = true;
}

void MQcRenderer_::SetNumber(const LString& key, float value) {
    // The same number again (a fader or counter handed down every frame) asks for no render.
    const plat::Value& current = fRenderer->InputValue(Key(key));
    // Compared as float because the input holds a double: a stored 0.1 narrows to 0.1f and
    // matches. NaN never equals itself, so it is set again each time.
    if (current.Kind() == plat::ValueKind::Number && static_cast<float>(current.NumberValue()) == value)
        return;
    SetInput(key, plat::Value(value));
}

void MQcRenderer_::SetString(const LString& key, const LString& text) {
    SetInput(key, plat::Value(std::string(text.CStr(), text.Length())));
}

void MQcRenderer_::SetColor(const LString& key, float red, float green, float blue, float alpha) {
    SetInput(key, plat::Value(plat::Color{red, green, blue, alpha}));
}

void MQcRenderer_::SetStructure(const LString& key, const float values[16]) {
    SetStructure(key, values, 16);
}

void MQcRenderer_::SetStructure(const LString& key, const float* values, uint32_t count) {
    plat::ValueArray array;
    array.reserve(count);
    for (uint32_t i = 0; i < count; ++i) array.emplace_back(values[i]);
    SetInput(key, plat::Value(std::move(array)));
}

void MQcRenderer_::SetImage(const LString& key, const plat::Image* image) {
    if (image) {
        SetInput(key, plat::Value(image));
        return;
    }
    // Null means back to the composition's own image, not an empty input.
    SetInput(key, fDefaultImages.Get(Key(key)));
}

uint32_t MQcRenderer_::GetInputUInt(const LString& key) const {
    return fRenderer->InputValue(Key(key)).ToIndex();
}

float MQcRenderer_::GetInputFloat(const LString& key) const {
    return static_cast<float>(fRenderer->InputValue(Key(key)).ToNumber());
}

LString MQcRenderer_::GetInputString(const LString& key) const {
    const plat::Value& value = fRenderer->InputValue(Key(key));
    if (value.Kind() == plat::ValueKind::String) return QcToLString(value.StringValue());
    return value.IsNull() ? LString() : QcToLString(value.ToText());
}

// On false, rgba is left as it was.
bool MQcRenderer_::GetInputColor(const LString& key, float rgba[4]) const {
    plat::Color color;
    if (!fRenderer->InputValue(Key(key)).ToColor(color)) return false;
    rgba[0] = color.red;
    rgba[1] = color.green;
    rgba[2] = color.blue;
    rgba[3] = color.alpha;
    return true;
}

const plat::Value& MQcRenderer_::Output(const LString& key) const {
    return fRenderer->OutputValue(Key(key));
}

float MQcRenderer_::GetOutputFloat(const LString& key) const {
    return static_cast<float>(Output(key).ToNumber());
}

uint32_t MQcRenderer_::GetOutputUInt(const LString& key) const {
    return Output(key).ToIndex();
}

LString MQcRenderer_::GetOutputString(const LString& key) const {
    const plat::Value& value = Output(key);
    if (value.Kind() == plat::ValueKind::Number) {
        // Fractions are cut toward zero, so 2.9 gives "2" and -2.9 gives "-2"; 3e9 gives
        // "2147483647" and NaN gives "0". The limits come before the cast because converting an
        // out-of-range double to int32_t is undefined. NaN is tested first, as it fails both range
        // comparisons.
        const double n = value.NumberValue();
        // The integer text of the number, kept in range.
        const double clamped = n != n              ? 0
                               : n < -2147483648.0 ? -2147483648.0
                               : n > 2147483647.0  ? 2147483647.0
                                                   : n;
        return UWord::Decimal(static_cast<long>(static_cast<int32_t>(clamped)));
    }
    if (value.Kind() == plat::ValueKind::String) return QcToLString(value.StringValue());
    return value.IsNull() ? LString() : QcToLString(value.ToText());
}

bool MQcRenderer_::GetOutputColor(const LString& key, float rgba[4]) const {
    plat::Value value;
    plat::Color color;
    if (!fRenderer->OutputValueOfType(Key(key), plat::OutputType::Color, value) || !value.ToColor(color))
        return false;
    rgba[0] = color.red;
    rgba[1] = color.green;
    rgba[2] = color.blue;
    rgba[3] = color.alpha;
    return true;
}

// Appends to out without clearing it. True means the output could be read as an array, even an
// empty one.
bool MQcRenderer_::GetOutputStrings(const LString& key, CStrArray& out) const {
    plat::Value value;
    if (!fRenderer->OutputValueOfType(Key(key), plat::OutputType::Array, value)) return false;
    for (const std::string& text : value.ToTextArray()) out.Append(QcToLString(text));
    return true;
}

// Without force, an image is passed once per render: the first call clears fNeedPass, and a second
// destination gets false until it is raised again. An empty source key passes the whole rendered
// picture instead of one output.
bool MQcRenderer_::PassImage(MQcRenderer_* destination, const LString& destinationKey, MQcRenderer_* source,
                             const LString& sourceKey, bool force) {
    if (!destination || !source) return false;
    if (!force && !source->fNeedPass) return false;
    if (!sourceKey.IsEmpty()) {
        plat::Value image;
        if (!source->fRenderer->OutputValueOfType(Key(sourceKey), plat::OutputType::Image, image))
            image = plat::Value();
        // When ImageValue gives null, SetImage puts the destination's default image back.
        destination->SetImage(destinationKey, image.ImageValue());
    } else {
        COpenGLFBOTarget* target = source->fTarget;
        COpenGLScope_Cca scope(target->context());
        // The snapshot is taken with the source's own framebuffer and viewport bound, in its
        // context.
        const TargetBinding bound(*target);
        plat::Ref<plat::Image> snapshot = source->fRenderer->CreateSnapshotImage();
        destination->SetImage(destinationKey, snapshot.get());
    }
    // A forced pass leaves the flag alone, so drawing an output does not use up the update another
    // composition waits for.
    if (!force) source->fNeedPass = false;
    return true;
}

// Draws into whatever the caller has bound. On the textured path the caller must also have set a
// vertex array of four corners, in the order of the coordinates below.
void MQcRenderer_::DrawOutput(MQcRenderer_* renderer, COpenGLContext_Cca& destination,
                              const LString& outputKey, float alpha) {
    if (!renderer) return;
    (void)destination;
    COpenGLFBOTarget* target = renderer->fTarget;
    // An output image stored as the target is copied into it and drawn as a target is: on a software
    // driver a draw of another texture kind builds shaders of its own.
    if (!outputKey.IsEmpty() && !renderer->CopyOutputIntoTarget(outputKey)) {
        // A private target gets its drawing renderer on first use.
        MQcRenderer_* drawer = DrawingRenderer(target);
        if (!drawer || !PassImage(drawer, LString("Image"), renderer, outputKey, true)) return;
        // The same factor on all four channels suits premultiplied colour: 0.5 halves colour and
        // opacity together.
        glColor4f(alpha, alpha, alpha, alpha);
        // Read before the scope below, while the caller's context is still the current one.
        plat::GLContext* current = plat::GLContext::Current();
        drawer->fRenderer->UserInfo().Set(plat::kUserInfoHostContext, plat::Value::FromPointer(current));
        {
            // Calls the runtime's renderer directly: this class's RenderAtTime would bind the
            // target's framebuffer and could skip the draw when fNeedRender is false.
            COpenGLScope_Cca scope(target->context());
            (void)drawer->fRenderer->RenderAtTime(0);
        }
        // The entry is a bare pointer valid for this draw, so it must not stay behind.
        drawer->fRenderer->UserInfo().Remove(plat::kUserInfoHostContext);
        return;
    }
    COpenGLTexture* texture = target->texture();
    if (!texture) return;
    const GLint w = static_cast<GLint>(target->width()), h = static_cast<GLint>(target->height());
    // Rectangle textures are addressed in texels, not 0 to 1. A 1920 by 1080 target gives (0,0),
    // (0,1080), (1920,0), (1920,1080), the zigzag order of a triangle strip.
    const GLint coords[8] = {0, 0, 0, h, w, 0, w, h};
    plat::GLTextureBindingScope bound(GL_TEXTURE_RECTANGLE_ARB, texture->name());
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexCoordPointer(2, GL_INT, 0, coords);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4f(alpha, alpha, alpha, alpha);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFlush();
    // The array pointer refers to the local coords, so it must be off before this method returns.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
}

// On success the target's texture holds the output image in place of the rendered picture. False
// sends DrawOutput to the drawing renderer. It enters no scope of its own, so both texture names
// must be valid in the current context.
bool MQcRenderer_::CopyOutputIntoTarget(const LString& outputKey) {
    COpenGLTexture* texture = fTarget->texture();
    if (!texture || !epoxy_has_gl_extension("GL_ARB_copy_image")) return false;
    plat::Value value;
    if (!fRenderer->OutputValueOfType(Key(outputKey), plat::OutputType::Image, value)) return false;
    const plat::Image* image = value.ImageValue();
    if (!image || image->Kind() != plat::ImageKind::Texture) return false;
    // The Kind check above is what permits this cast.
    const auto* stored = static_cast<const plat::GLTextureImage*>(image);
    // The copy moves raw texels and can neither scale nor flip, so the size and orientation must
    // already match.
    if (stored->Target() != GL_TEXTURE_2D || stored->IsFlipped() || stored->Width() != fTarget->width() ||
        stored->Height() != fTarget->height())
        return false;
    // Only errors of the copy count (bounded: a lost context may answer an error on every call).
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glCopyImageSubData(stored->Name(), GL_TEXTURE_2D, 0, 0, 0, 0, texture->name(), GL_TEXTURE_RECTANGLE_ARB,
                       0, 0, 0, 0, static_cast<GLsizei>(stored->Width()),
                       static_cast<GLsizei>(stored->Height()), 1);
    // Formats that cannot be copied into each other raise a GL error, which ends here as false.
    return glGetError() == GL_NO_ERROR;
}

// A private target still holds its last picture, so passing it again is enough. Any other target
// may have been drawn over since, so it is rendered again first.
void MQcRenderer_::MarkNeedPass() {
    if (!fPrivate) fNeedRender = true;
    fNeedPass = true;
}

// Reads and clears the flag in one call, so an unforced PassImage after it returns false until the
// flag is raised again.
bool MQcRenderer_::TakeNeedPass() {
    const bool need = fNeedPass;
    fNeedPass = false;
    return need;
}

uint32_t MQcRenderer_::TargetWidth() const {
    return fTarget->width();
}

uint32_t MQcRenderer_::TargetHeight() const {
    return fTarget->height();
}

MQcComposition_* MQcRenderer_::Composition(const MQcRenderer_* renderer) {
    return renderer ? renderer->fCompo.get() : nullptr;
}
