/*
 * Plays a clip through one of five internal compositions, each with a renderer made once in the
 * constructor and reused. Loading classifies the clip's name, selects the matching slot, rebuilds
 * the parameters and then prunes those the medium cannot use. For each frame, evaluation first
 * feeds the composition its source picture (captured video, the mix or another unit's tap) and
 * then runs the common chain evaluation; file clips get their picture in Render instead. Leaving a
 * slot restores its original inputs, since the renderer will serve later clips.
 */
#include "Orbilume/CSources/Engine/CMediaUnit.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "Common/OpenGL/CGLTexTarget.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Engine/CMediaCache.h"
#include "Orbilume/CSources/Engine/CUnitHost.h"
#include "Orbilume/CSources/Engine/DriveMediaIn.h"
#include "Orbilume/CSources/Engine/SFrameInfo.h"
#include "Orbilume/CSources/Engine/UClipName.h"
#include "Orbilume/CSources/Media/CVCapSlots.h"
#include "Orbilume/CSources/QCx/CQcPortDesc.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Composer/GLTextureImage.h"
#include "Platform/Video/GLTextureCache.h"

namespace {

using T = CDocModelTypes;

constexpr char kImageIn[] = "obprivate_ImageIn";
constexpr char kTapOut[] = "obprivate_Tap";
constexpr char kMediaOut[] = "obprivate_Media";
constexpr char kDurationOut[] = "obprivate_Duration";

bool PrefOn(uint32_t field) {
    CAppPrefs* prefs = CAppPrefs::Get();
    return prefs && prefs->Root() && prefs->Root()->GetUInt(field) != 0;
}

}  // namespace

// Slot i gets the host's internal composition i, so the host's order must follow the Slot enum.
// Without a host the slots stay empty.
CMediaUnit::CMediaUnit(CUnitHost* host, uint32_t depth) : CChainUnit(nullptr, kMedia, depth), fHost(host) {
    for (uint32_t i = 0; i < kSlotCount; ++i)
        InitSlot(fSlots[i], host ? host->InternalComposition(i) : nullptr);
}

CMediaUnit::~CMediaUnit() {
    if (fHost) fHost->ForgetChain(this);
    // Gives back the read-back user that LoadClip added for this clip, so the host's count stays
    // balanced.
    if (fHost && fClip == ".mixbuffer") {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(fHost->FrameLock());
        fHost->AddReadBackUsers(-1);
    }
    fChain.clear();
    // The unit's renderer is one of the slots'; drop it before the slots go.
    Clear();
    for (SCompoSlot& slot : fSlots) slot.renderer = nullptr;
}

// Records each input's value as the fresh renderer reports it, before any clip changes it. Without
// a composition or shared target the slot keeps a null renderer, which the other methods check
// for.
void CMediaUnit::InitSlot(SCompoSlot& slot, MQcComposition_* composition) {
    COpenGLFBOTarget* shared = fHost ? fHost->SharedTarget() : nullptr;
    if (!composition || !shared) return;
    slot.renderer = MQcRenderer_::CreateShared(composition, shared);
    if (!slot.renderer) return;
    CStrArray keys;
    MQcComposition_::InputKeys(composition, keys);
    for (uint32_t i = 0; i < keys.Count(); ++i) {
        CQcPortDesc desc;
        if (!MQcComposition_::ReadPortDesc(composition, keys[i], desc)) continue;
        SSavedInput in;
        in.kind = desc.kind;
        in.key = keys[i];
        // Kinds 1 to 3 are read as numbers, 4 as text and 5 as a colour. Kinds 6 and 7 are saved
        // with their key alone, as RestoreSlot resets them to fixed values.
        if (desc.kind >= 1 && desc.kind <= 3) in.number = slot.renderer->GetInputFloat(keys[i]);
        if (desc.kind == 4) in.text = slot.renderer->GetInputString(keys[i]);
        if (desc.kind == 5) (void)slot.renderer->GetInputColor(keys[i], in.color);
        slot.saved.push_back(std::move(in));
    }
}

void CMediaUnit::RestoreSlot(SCompoSlot& slot) {
    if (!slot.renderer) return;
    static const float kZeros[16] = {};
    for (const SSavedInput& in : slot.saved) {
        switch (in.kind) {
            case 1:
            case 2:
            case 3:
                slot.renderer->SetNumber(in.key, in.number);
                break;
            case 4:
                slot.renderer->SetString(in.key, in.text);
                break;
            case 5:
                slot.renderer->SetColor(in.key, in.color[0], in.color[1], in.color[2], in.color[3]);
                break;
            // Images and structures have no saved value: they go back to no image and to sixteen
            // zeros.
            case 6:
                slot.renderer->SetImage(in.key, nullptr);
                break;
            case 7:
                slot.renderer->SetStructure(in.key, kZeros);
                break;
            default:
                break;
        }
    }
}

// Puts the slot's inputs back before it is left, so values set for one clip do not show up in the
// next clip that uses the same renderer.
void CMediaUnit::Deselect() {
    fVideoSource = -1;
    if (fCurrent < kSlotCount) RestoreSlot(fSlots[fCurrent]);
    fCurrent = kSlotCount;
}

void CMediaUnit::SelectSlot(uint32_t slot, uint32_t width, uint32_t height) {
    Deselect();
    fCurrent = slot;
    MQcRenderer_* renderer = fSlots[slot].renderer.get();
    if (!renderer) {
        BuildParams(nullptr, fHost, 6);
        return;
    }
    BuildParams(MQcRenderer_::Composition(renderer), fHost, 6);
    fRenderer = plat::RetainRef(renderer);
    // Zeroed so that no size left from the previous clip can equal the new one when ResizeTo runs.
    fWidth = fHeight = 0;
    ResizeTo(width, height, true);
}

void CMediaUnit::ResizeTo(uint32_t width, uint32_t height, bool) {
    // The slot renderers stay on the shared target: only the chain gets renderers of its own.
    for (const auto& c : fChain) c->Prepare(width, height, fHost, false);
    CChainUnit::Resize(width, height);
    // The file composition learns what kind of medium it shows.
    if (fCurrent == kFileSlot && fRenderer)
        (void)DriveMediaIn(fHost ? fHost->MediaCache() : nullptr, fId, fRenderer.get(), false, true, width,
                           height);
}

void CMediaUnit::LoadClip(CUnitHost* host, const LString& clip, CRecord* record) {
    if (host) fHost = host;
    uint32_t w = 0, h = 0;
    if (fHost) fHost->OutputSize(w, h);
    // The signed comparison also catches sizes above the int32 range. If either side is unusable,
    // both become 32.
    if (static_cast<int32_t>(w) < 1 || static_cast<int32_t>(h) < 1) w = h = 32;
    // Must run while fClip still names the old clip. Reloading the mix clip takes one user away
    // here and adds one back below, leaving the count unchanged.
    if (fClip == ".mixbuffer" && fHost) fHost->AddReadBackUsers(-1);
    CMediaCache* cache = fHost ? fHost->MediaCache() : nullptr;
    if (cache) (void)cache->SetMedia(fId, LFsSpec());
    fClip = clip;
    const SClipKind kind = ClassifyClip(clip);
    // A link from an earlier video clip is kept for reuse but stops pointing at its capture slot.
    if (fVideoLink && kind.kind != SClipKind::kVideoInput) fVideoLink->SetSource(nullptr);
    switch (kind.kind) {
        case SClipKind::kColorFill:
            SelectSlot(kColorFillSlot, w, h);
            break;
        case SClipKind::kMixBuffer:
            if (fHost) fHost->AddReadBackUsers(1);
            SelectSlot(kMixBufferSlot, w, h);
            break;
        case SClipKind::kVideoInput:
            SelectSlot(kVideoInputSlot, w, h);
            // Without capture slots the composition shows its default image; out-of-range slots bind nothing.
            fVideoSource = kind.videoSlot >= 0 && kind.videoSlot < kVideoSlots ? kind.videoSlot : -1;
            if (!fVideoLink) fVideoLink = std::make_unique<CVCapLink>();
            fVideoLink->SetSource(CVCapSlots::Get() && fVideoSource >= 0
                                      ? CVCapSlots::Get()->GetSlot(uint32_t(fVideoSource))
                                      : nullptr);
            break;
        case SClipKind::kLocalTap:
            SelectSlot(kLocalTapSlot, w, h);
            break;
        case SClipKind::kFile: {
            CDocModelHolder* document = fHost ? fHost->Document() : nullptr;
            const LFsSpec path =
                document ? document->ResolveStoredPath(clip) : CMacFileU::LFsSpecFromPath(clip);
            // The record's id is used because the tree, read from the record further down, has not
            // been loaded yet.
            const uint32_t id = record ? record->GetUInt(T::kUnitId) : fId;
            // A file that is not there shows nothing: the show's open names it.
            struct stat st {};
            const LString file = CMacFileU::PathFromLFsSpec(path);
            if (cache && fHost && (file.IsEmpty() || stat(file.CStr(), &st) != 0))
                fHost->NoteMissingFile(clip);
            // A zero result ends the load here: no slot is selected, the record's tree is not read
            // and no change is signalled.
            if (cache && cache->SetMedia(id, path) == 0) return;
            SelectSlot(kFileSlot, w, h);
            // Rendered once at time 0 so that the composition's outputs hold values when
            // ApplyMediaKind reads them.
            if (fRenderer) (void)fRenderer->RenderAtTime(0);
            ApplyMediaKind();
            break;
        }
    }
    if (!record) return;
    LoadTreeFromRecord(nullptr, record, fHost);
    if (cache) cache->AddEntry(fId);
    SetChanged(true);
    if (fHost) fHost->Signal();
    // Writes the opposite of the current byte, so the value differs on each load and observers get
    // a change note.
    CRecord* held = record;
    (void)CRecordRef(&held).SetByte(nullptr, T::kUnitRun1, record->Slot(T::kUnitRun1).u8 ? 0 : 1);
}

// Works from the bits of the media output: bit 0 keeps the image group, bit 1 the audio group, and
// bit 2 chooses 3D over movie. Flags 1 with duration 0 drop the audio, movie and 3D groups and
// leave the image group. Call it after a render, since it reads the renderer's outputs.
void CMediaUnit::ApplyMediaKind() {
    if (!fRenderer) return;
    const uint32_t flags = fRenderer->GetOutputUInt(kMediaOut);
    if (!(flags & 1)) RemoveParamGroup("lumetra.imageparams");
    if (!(flags & 2)) {
        RemoveParamGroup("lumetra.audioparams");
        // Checked only when bit 1 is clear: a medium without it that lasts under 0.1 s has no use
        // for time controls, so the fader port goes as well.
        if (fRenderer->GetOutputFloat(kDurationOut) < 0.1f) {
            RemoveParamGroup("lumetra.movieparams");
            fFaderPort = false;
            fRenderer->ClearTimed();
        }
    }
    RemoveParamGroup((flags & 4) ? "lumetra.movieparams" : "lumetra.3dparams");
    if (!PrefOn(CAppPrefs::kPrefMovieTimeMon)) RemoveParamGroup("lumetra.mvmonparams");
    if (!PrefOn(CAppPrefs::kPrefMovieTimeRem)) RemoveParamGroup("lumetra.rmmonparams");
}

bool CMediaUnit::Render(double time) {
    if (!fRenderer) return false;
    // The file's current picture is handed over before the draw below, so the frame shows it.
    // Other slots get their sources in EvaluateMedia.
    if (fCurrent == kFileSlot) {
        CMediaCache* cache = fHost ? fHost->MediaCache() : nullptr;
        (void)DriveMediaIn(cache, fId, fRenderer.get(), fIdle, false, fWidth, fHeight);
    }
    return fRenderer->RenderAtTime(time);
}

bool CMediaUnit::EvaluateMedia(SFrameInfo& info, CUnit*& out) {
    if (fRenderer && fCurrent == kVideoInputSlot && fVideoLink) (void)fVideoLink->Update(fRenderer.get());
    if (fRenderer && fClip == ".mixbuffer") {
        SMixFeed* feed = info.mixFeed;
        CGLTexTarget* mix = feed ? feed->target : nullptr;
        if (mix && mix->texture()) {
            // The first unit to read the mix in a frame makes the copy and sets the flag; later
            // readers of the same feed reuse that pixel buffer.
            if (!feed->copied) {
                // A mix nobody has cleared yet would otherwise pass old pixels into the copy.
                if (!feed->cleared) mix->Clear();
                mix->CopyToPixelBuffer();
                feed->copied = 1;
            }
            plat::Ref<plat::GLTexture> texture = mix->CopyPixelBufferTexture();
            plat::Ref<plat::GLTextureImage> image;
            if (texture && fRenderer->Target()) {
                // The image is created with the renderer's own GL context current, as that is
                // where it will be drawn.
                COpenGLScope_Cca scope(fRenderer->Target()->context());
                image = plat::GLTextureImage::CreateFromTexture(texture.get(), mix->width(), mix->height());
            }
            // If the texture or target was not available, image is null and the input is emptied.
            fRenderer->SetImage(kImageIn, image.get());
        } else {
            fRenderer->SetImage(kImageIn, nullptr);
        }
    } else if (fRenderer && fClip == ".localtap") {
        CUnit* tap = info.tapSlot ? *info.tapSlot : nullptr;
        // The tapped unit is rendered at this frame's time first, so the image passed on belongs
        // to the same frame.
        if (tap && tap->renderer()) {
            (void)tap->renderer()->RenderAtTime(info.time);
            (void)MQcRenderer_::PassImage(fRenderer.get(), kImageIn, tap->renderer(), kTapOut, true);
        } else {
            fRenderer->SetImage(kImageIn, nullptr);
        }
    }
    const bool r = Evaluate(info, out);
    if (r) {
        SetChanged(true);
        if (fHost) fHost->Signal();
    }
    // Cleared after the evaluation, so a Render made before this point still sees the idle mark;
    // MarkIdle has to set it again.
    fIdle = false;
    return r;
}
