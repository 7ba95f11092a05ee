/*
 * Runs one composition of the mix as a unit: it finds and loads the composition, turns its input
 * ports into parameters, owns the renderer and produces an image or a value per frame. BuildParams
 * comes first, then Prepare, which makes the renderer, then LoadFromRecord, which needs that
 * renderer to match the parameters with the document. In each frame Evaluate works depth first:
 * media units and animators deliver into this unit's inputs before it renders itself. Parameter
 * values shared with other threads are guarded by the host's parameter lock, and structural
 * changes raise a serial common to all units.
 */
#include "Orbilume/CSources/Engine/CUnit.h"

#include <epoxy/gl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/String/UWord.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/MixFunctions.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CLayerBuilder.h"
#include "Orbilume/CSources/Engine/CMediaUnit.h"
#include "Orbilume/CSources/Engine/CUnitHost.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Engine/SFrameInfo.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/GL/GLBindingScope.h"

namespace {

using T = CDocModelTypes;

using ReservedInputKeys::kLayerBlend;
using ReservedInputKeys::kLayerMixFunc;
using ReservedInputKeys::kProgress;
using ReservedInputKeys::kUnitBypass;
// Input ports with this prefix do not become parameters; the scene and fader ports are fed by the
// engine itself.
constexpr char kPrivatePrefix[] = "obprivate_";
constexpr char kSceneKey[] = "obprivate_Scene";
constexpr char kFaderKey[] = "obprivate_Fader";
constexpr char kTapKey[] = "obprivate_Tap";
constexpr char kPrivateImageKey[] = "obprivate_Image";
// The two image inputs of a transition, which FaderWeight weighs against each other.
constexpr char kSourceImage[] = "_protocolInput_SourceImage";
constexpr char kDestinationImage[] = "_protocolInput_DestinationImage";

bool StartsWith(const LString& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // The length is tested first so that the comparison does not read past a shorter text.
    return text.Length() >= n && std::memcmp(text.CStr(), prefix, n) == 0;
}

// The place of an output kind in the preference row of the driven parameter's kind; smaller is
// better, kinds not in the row ("other") last.
uint32_t Preference(uint32_t wanted, uint32_t kind) {
    struct Row {
        uint8_t count;
        uint8_t kinds[4];
    };
    // For a wanted number (row 3) an index output gets place 1 and a boolean place 3, while a
    // colour is not in the row and gets 4.
    static const Row kRows[8] = {
        {1, {0}},           // other
        {4, {1, 2, 3, 4}},  // boolean: boolean, index, number, string
        {4, {2, 3, 4, 1}},  // index: index, number, string, boolean
        {4, {3, 2, 4, 1}},  // number: number, index, string, boolean
        {4, {4, 3, 2, 1}},  // string: string, number, index, boolean
        {1, {5}},           // colour
        {1, {6}},           // image
        {1, {7}},           // structure
    };
    // A wanted kind outside the table uses the "other" row.
    const Row& row = kRows[wanted < 8 ? wanted : 0];
    for (uint32_t i = 0; i < row.count; ++i)
        if (row.kinds[i] == kind) return i;
    // A kind outside the row is last but not excluded: a colour parameter still takes a number
    // output if there is nothing else.
    return row.count;
}

bool IsType(const CRecord* record, uint32_t type) {
    return record && record->IsOfType(T::kDomain, type);
}

}  // namespace

namespace {
// Starts at 1, so a reader that begins with 0 sees a change on its first comparison.
std::atomic<uint64_t> gStructureSerial{1};
}  // namespace

// Comparing two readings tells whether units were made, cleared or rebuilt in between, without
// walking the tree.
uint64_t CUnit::StructureSerial() {
    return gStructureSerial.load(std::memory_order_acquire);
}

void CUnit::NoteStructureChange() {
    gStructureSerial.fetch_add(1, std::memory_order_acq_rel);
}

CUnit::CUnit(CChainUnit* owner, uint32_t kind, uint32_t depth) : fOwner(owner), fKind(kind), fDepth(depth) {
    NoteStructureChange();
}

CUnit::~CUnit() {
    Clear();
    NoteStructureChange();
}

bool CUnit::Render(double time) {
    // Without a renderer nothing is drawn and the result is false.
    return fRenderer && fRenderer->RenderAtTime(time);
}

// Depth first, first match wins: this unit, then for each parameter its media unit and its
// animator with all they contain. Null if the id is not found.
CUnit* CUnit::FindById(uint32_t id) {
    if (fId == id) return this;
    for (const auto& p : fParams) {
        if (CMediaUnit* media = p->mediaUnit())
            if (CUnit* hit = media->FindById(id)) return hit;
        if (CUnit* animator = p->animator())
            if (CUnit* hit = animator->FindById(id)) return hit;
    }
    return nullptr;
}

plat::Ref<MQcComposition_> CUnit::LoadComposition(CUnitHost* host, const LString& storedPath) {
    if (storedPath.IsEmpty()) return nullptr;
    // A layer building on the builder thread has its compositions loaded ahead.
    bool found = false;
    plat::Ref<MQcComposition_> preloaded = CLayerBuilder::Preloaded(storedPath, found);
    // The flag, not the pointer, tells whether there is an answer: a null that was found is
    // returned and the file is not tried again here.
    if (found) return preloaded;
    if (const CCompoRepository* repository = host ? host->Repository() : nullptr)
        if (MQcComposition_* c = repository->Load(storedPath)) {
            host->NoteFoundComposition(storedPath);
            // Adopt takes over the reference Load returned, without adding another.
            return plat::Adopt(c);
        }
    // Without a document to resolve it, the stored path is used as it stands.
    std::string path(storedPath.CStr(), storedPath.Length());
    if (CDocModelHolder* document = host ? host->Document() : nullptr) {
        const LString resolved = CMacFileU::PathFromLFsSpec(document->ResolveStoredPath(storedPath));
        path.assign(resolved.CStr(), resolved.Length());
    }
    struct stat st {};
    plat::Ref<MQcComposition_> loaded;
    // Folders are refused here; a path that does not exist goes on to FromFile.
    if (!path.empty() && !(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        loaded = plat::Adopt(MQcComposition_::FromFile(path));
    // The host hears of success and of failure alike, so a composition reported missing can later
    // be reported found.
    if (host) loaded ? host->NoteFoundComposition(storedPath) : host->NoteMissingComposition(storedPath);
    return loaded;
}

// Drops everything that came from the composition. The id, kind, owner and depth stay, so the same
// unit can be built again.
void CUnit::Clear() {
    // The renderer goes before the parameters and the composition it was made from.
    fRenderer = nullptr;
    fParams.clear();
    NoteStructureChange();
    fImageInputKey = LString();
    fOutputKey = LString();
    fCompo = nullptr;
    fWidth = fHeight = 0;
    fConsumer = fTimed = fTransition = fScenePort = fFaderPort = fBypassed = fTapPort = fReloadRequest =
        false;
    SetChanged(false);
}

// Sets the unit up from a composition, which may be null. The wanted kind matters for animators
// only, where it is the kind of the parameter they drive.
void CUnit::BuildParams(MQcComposition_* composition, CUnitHost* host, uint32_t wantedKind) {
    Clear();
    // Engine parameters are added before those of the composition, which keeps their places
    // independent of its ports.
    if (fKind == kChain || fKind == kAnimator)
        fParams.push_back(CUnitParam::Engine(kUnitBypass, CUnitParam::kBoolean, 0, 0, 1, "", 0));
    if (fKind == kLayer) {
        // CLayer reads them by place: kMixFuncIndex, kBlendIndex.
        fParams.push_back(CUnitParam::Engine(kLayerMixFunc, CUnitParam::kIndex, 0, 0, 0, "0", 0));
        fParams.back()->SetChoices(MixFunctions::kNames.data(), MixFunctions::kCount);
        fParams.push_back(CUnitParam::Engine(kLayerBlend, CUnitParam::kNumber, 1, 0, 1, "1", 3));
    }
    // A unit without a composition keeps its engine parameters and is named "?", unless it is a
    // media unit.
    if (!composition) {
        fName = fKind == kMedia ? LString() : LString("?");
        return;
    }
    fCompo = plat::RetainRef(composition);
    fConsumer = MQcComposition_::HasConsumers(composition);
    fTimed = MQcComposition_::IsTimeDependent(composition);
    if (!fConsumer && fKind != kAnimator) {
        std::vector<CQcImagePort> outputs;
        MQcComposition_::ImageOutputs(composition, outputs);
        for (const CQcImagePort& port : outputs) {
            // The tap port is noted but skipped, so it cannot become the output by being first in
            // the list.
            if (port.key == kTapKey) {
                fTapPort = true;
                continue;
            }
            // One of these two keys settles the search. Otherwise the first port that is no tap
            // stays: ports A and B give A, but A followed by the protocol's output gives the
            // latter.
            if (port.key == plat::kProtocolOutputImage || port.key == kPrivateImageKey) {
                fOutputKey = port.key;
                break;
            }
            if (fOutputKey.IsEmpty()) fOutputKey = port.key;
        }
        if (MQcComposition_::IsStub(composition)) fOutputKey = LString();
    } else if (!fConsumer) {
        CStrArray keys;
        MQcComposition_::OutputKeys(composition, keys);
        uint32_t best = UINT32_MAX;
        for (uint32_t i = 0; i < keys.Count(); ++i) {
            CQcPortDesc desc;
            if (!MQcComposition_::ReadPortDesc(composition, keys[i], desc)) continue;
            // From 9 on there is no preference, and the first port that can be described is taken.
            if (wantedKind >= 9) {
                fOutputKey = keys[i];
                break;
            }
            const uint32_t place = Preference(wantedKind, desc.kind);
            // The strict comparison keeps the earlier port when two are equally suitable.
            if (place < best) {
                best = place;
                fOutputKey = keys[i];
            }
        }
    }
    std::vector<uint32_t> protocols;
    MQcComposition_::Protocols(composition, protocols);
    fTransition =
        std::find(protocols.begin(), protocols.end(), MQcComposition_::kGraphicTransition) != protocols.end();
    // A transition first gets the inputs of an internal composition as hidden parameters, then its
    // own visible ones.
    if (fTransition) {
        plat::Ref<MQcComposition_> inputs =
            plat::Adopt(MQcComposition_::FromFile(MQcRenderer_::InternalCompositionPath("transition.qtz")));
        if (inputs) AddInputParams(inputs.get(), host, true);
    }
    AddInputParams(composition, host, false);
    fName = fKind == kMedia ? LString() : MQcComposition_::DisplayName(composition);
}

void CUnit::AddInputParams(MQcComposition_* composition, CUnitHost* host, bool hidden) {
    // A chain unit reserves one image input for the picture it is handed: the protocol's input if
    // there is one, otherwise the first image input.
    if (fKind == kChain) {
        std::vector<CQcImagePort> inputs;
        MQcComposition_::ImageInputs(composition, inputs);
        for (const CQcImagePort& port : inputs)
            if (port.key == plat::kProtocolInputImage) fImageInputKey = port.key;
        if (fImageInputKey.IsEmpty() && !inputs.empty()) fImageInputKey = inputs.front().key;
    }
    CStrArray keys;
    MQcComposition_::InputKeys(composition, keys);
    for (uint32_t i = 0; i < keys.Count(); ++i) {
        const LString& key = keys[i];
        // The reserved input is fed with an image and must not show up as a parameter as well.
        if (fKind == kChain && key == fImageInputKey) continue;
        if (StartsWith(key, kPrivatePrefix)) {
            if (key == kSceneKey) fScenePort = true;
            if (key == kFaderKey) fFaderPort = true;
            continue;
        }
        std::unique_ptr<CUnitParam> param = CUnitParam::FromPort(composition, key, hidden, host);
        // Ports for which no parameter can be made are left out.
        if (!param) continue;
        // The depth has to be passed down because LoadFromRecord uses it to end the nesting.
        if (CMediaUnit* media = param->mediaUnit()) media->SetDepth(fDepth + 1);
        fParams.push_back(std::move(param));
    }
    NoteStructureChange();
}

// Makes sure there is a renderer for this size. An existing one is replaced only if the size
// differs and the unit is a consumer or force is set; other units keep theirs and just note the
// new size.
void CUnit::Prepare(uint32_t width, uint32_t height, CUnitHost* host, bool force) {
    const bool sizeDiffers = width != fWidth || height != fHeight;
    if (!fRenderer || ((fConsumer || force) && sizeDiffers)) {
        const bool hadRenderer = fRenderer != nullptr;
        // The old renderer is released before its successor is made, so the two do not exist side
        // by side.
        fRenderer = nullptr;
        if (fCompo) {
            const CCompoRepository* repository = host ? host->Repository() : nullptr;
            COpenGLFBOTarget* shared = host ? host->SharedTarget() : nullptr;
            const bool clear =
                MQcComposition_::IsClear(fCompo.get()) || (repository && repository->IsClear(fCompo.get()));
            const bool plane =
                MQcComposition_::IsPlane(fCompo.get()) || (repository && repository->IsPlane(fCompo.get()));
            // Plain image providers draw through the shared target. Consumers, transitions and
            // forced units get a renderer of their own size, except compositions that are both
            // time dependent and clear, which share in any case.
            if ((!fConsumer && !fTransition && !force) || (fTimed && clear))
                fRenderer = MQcRenderer_::CreateShared(fCompo.get(), shared);
            else
                // Units render one after another on the render thread: one GL context serves them all.
                fRenderer = MQcRenderer_::CreatePrivate(fCompo.get(), width, height, !plane,
                                                        shared ? &shared->context() : nullptr);
        }
        // A new renderer starts from the composition's defaults: push the values again.
        if (hadRenderer && fRenderer) {
            std::unique_lock<plat::OrderedMutex> lock;
            if (host) lock = std::unique_lock<plat::OrderedMutex>(host->ParamLock());
            // Hidden parameters and those without a value are left at the composition's defaults.
            for (const auto& p : fParams)
                if (!p->fHidden && !p->LockedValue().IsEmpty()) p->fDirty = 1;
        }
    }
    fWidth = width;
    fHeight = height;
    for (const auto& p : fParams) {
        if (CMediaUnit* media = p->mediaUnit()) media->Resize(width, height);
        if (CUnit* animator = p->animator()) animator->Prepare(width, height, host, false);
    }
}

void CUnit::Resize(uint32_t width, uint32_t height) {
    // Unlike Prepare this keeps the renderer, so the values pushed to it do not have to be sent
    // again.
    if (fRenderer && (width != fWidth || height != fHeight)) fRenderer->SetSize(width, height);
    fWidth = width;
    fHeight = height;
    for (const auto& p : fParams) {
        if (CMediaUnit* media = p->mediaUnit()) media->Resize(width, height);
        if (CUnit* animator = p->animator()) animator->Resize(width, height);
    }
}

void CUnit::LoadFromRecord(LHandler* editor, CRecord* record, CUnitHost* host) {
    if (!record) return;
    // Taken even without a renderer, so that the unit can be found by its id; the inputs are
    // matched only when there is one.
    fId = record->GetUInt(T::kUnitId);
    NoteStructureChange();
    if (fRenderer) {
        for (const auto& p : fParams) {
            CUnitParam& param = *p;
            CRecord* input = UDocModel::FindUnitInput(record, param.key);
            // This decides the direction: an input found in the record sets the parameter, a
            // missing one is created from the parameter's value.
            const bool existed = input != nullptr;
            if (existed && param.mediaUnit() && !input->GetSubRecord(T::kInptImage)) {
                // A stored input without its image unit (a file layer made before the engine saw
                // it) gets one, or its clip would never play.
                CDocModelHolder* document = host ? host->Document() : nullptr;
                const LString value = input->GetString(T::kInptValue);
                // The repair happens inside this scope so that loading alone does not mark the
                // document as changed.
                CRecordHolder::UnmodifiedScope unmodified(document);
                if (document)
                    (void)UDocUnits::SetUnitInput(document->Mix(), editor, record, param.key, value, true);
                input = UDocModel::FindUnitInput(record, param.key);
            }
            if (!existed) {
                // The parameter's own value fills the record in; the show stays as clean as it was.
                const LString value = param.ValueText(fRenderer.get());
                CDocModelHolder* document = host ? host->Document() : nullptr;
                CRecordHolder::UnmodifiedScope unmodified(document);
                // If the record cannot be filled in, the parameter keeps its own value and the
                // rest of the loop body, which needs an input, is skipped.
                if (!document || !UDocUnits::SetUnitInput(document->Mix(), editor, record, param.key, value,
                                                          param.mediaUnit() != nullptr))
                    continue;
                input = UDocModel::FindUnitInput(record, param.key);
                if (!input) continue;
                param.Assign(host, value);
            }
            if (!param.monitorKey.IsEmpty()) {
                // The text is read from the renderer before the lock is taken, which then covers
                // only the assignment.
                const LString monitor = param.MonitorText(fRenderer.get());
                std::unique_lock<plat::OrderedMutex> lock;
                if (host) lock = std::unique_lock<plat::OrderedMutex>(host->ParamLock());
                param.fMonitorValue = monitor;
            }
            input->Slot(T::kInptDirect).u8 = param.monitorKey.IsEmpty() ? 0 : 1;
            CRecord* image = input->GetSubRecord(T::kInptImage);
            // Nested units are loaded only while their depth stays below the limit, which bounds
            // the recursion for any record.
            if (param.mediaUnit() && image && fDepth + 1 < kMaxDepth) {
                param.mediaUnit()->LoadTreeFromRecord(editor, image, host);
                if (host) host->AddMediaCacheEntry(image->GetUInt(T::kUnitId));
            }
            // A freshly filled input already agrees with the parameter, and a monitored one takes
            // its value from the renderer, so neither is set from the record.
            if (existed && param.monitorKey.IsEmpty())
                param.SetValue(host, input->GetString(T::kInptValue), record, false,
                               CUnitParam::Origin::kDocument);
            param.SetAnimator(editor, input->GetSubRecord(T::kInptAnim), host, fDepth);
        }
    }
    if (fFaderPort && fRenderer) fRenderer->SetNumber(kFaderKey, EffectiveFader(record, host));
    // Comes after the loop because the bypass state is read from a parameter the loop has just
    // set.
    UpdateBypass();
}

void CUnit::UpdateBypass() {
    const CUnitParam* bypass = Param(kUnitBypass);
    // The fraction is cut off first: 0.5 counts as off, 1 and -1 as on. A unit without the
    // parameter is not bypassed.
    fBypassed = bypass && std::trunc(bypass->Number()) != 0;
}

int32_t CUnit::ParamIndex(const LString& key) const {
    for (size_t i = 0; i < fParams.size(); ++i)
        if (fParams[i]->key == key) return static_cast<int32_t>(i);
    return -1;
}

CUnitParam* CUnit::Param(const LString& key) const {
    const int32_t i = ParamIndex(key);
    return i < 0 ? nullptr : fParams[static_cast<size_t>(i)].get();
}

void CUnit::RemoveParamGroup(const char* groupId) {
    CStrArray keys;
    MQcComposition_::StringListAttribute(fCompo.get(), groupId, keys);
    // Goes backwards so that erasing an element does not shift those still to be checked.
    for (size_t i = fParams.size(); i-- > 0;) {
        for (uint32_t k = 0; k < keys.Count(); ++k) {
            if (fParams[i]->key == keys[k]) {
                fParams.erase(fParams.begin() + static_cast<std::ptrdiff_t>(i));
                NoteStructureChange();
                break;
            }
        }
    }
}

float CUnit::Progress() const {
    if (!fTransition) return 0;
    const CUnitParam* progress = Param(kProgress);
    return progress ? progress->Number() : 0;
}

// At progress 0.25 the source image weighs 0.75 and the destination 0.25; inputs other than these
// two keep the full weight.
float CUnit::FaderWeight(const LString& key, float progress) {
    if (key == kSourceImage) return 1 - progress;
    if (key == kDestinationImage) return progress;
    return 1;
}

// Follows the records upwards from a unit to its layer and multiplies the weights of the
// transitions on the way by the layer's blend. In the destination input of a transition at 0.25,
// under a layer at 0.8, the result is 0.2. If no layer is reached the fader is 0; from, if given,
// receives the layer or null.
float CUnit::EffectiveFader(const CRecord* record, CUnitHost* host, CUnit** from) {
    if (from) *from = nullptr;
    float factor = 1;
    const CRecord* r = record;
    // Each step goes up at least one record, so the walk ends at the root.
    while (r) {
        // Records in between, such as containers, have no influence and are skipped.
        const CRecord* a = r->Parent();
        while (a && !IsType(a, T::kINPT) && !IsType(a, T::kLAYR) && !IsType(a, T::kUNIT)) a = a->Parent();
        if (!a) return 0;
        if (IsType(a, T::kLAYR)) {
            const CRecord* unit = a->GetSubRecord(T::kLayrUnit);
            CUnit* layer = unit && host ? host->FindUnit(unit->GetUInt(T::kUnitId)) : nullptr;
            // The record may name a layer the engine does not have, which then counts as dark.
            if (!layer || layer->kind() != kLayer) return 0;
            if (from) *from = layer;
            return factor * static_cast<CLayer*>(layer)->Blend();
        }
        if (IsType(a, T::kINPT)) {
            const CRecord* owner = a->Parent();
            CUnit* unit = owner && host ? host->FindUnit(owner->GetUInt(T::kUnitId)) : nullptr;
            // Only inputs of a transition are weighted; other units pass the factor on unchanged.
            if (unit && unit->IsTransition() && unit->Param(kProgress))
                factor *= FaderWeight(a->GetString(T::kInptKey), unit->Progress());
            r = owner;
            continue;
        }
        r = a;  // a UNIT: the parent's fader
    }
    return 0;
}

void CUnit::EvaluateMedia(SFrameInfo& info, CUnitParam* param, float progress, CUnit*& result,
                          bool& rendered) {
    CMediaUnit* media = param->mediaUnit();
    const float saved = info.fader;
    // The frame info is shared by the whole walk, so the fader is scaled for this branch only and
    // restored right after it.
    info.fader *= fTransition ? FaderWeight(param->key, progress) : 1;
    CUnit* m = nullptr;
    const bool r = media->EvaluateMedia(info, m);
    info.fader = saved;
    // Taken before the test for an image, since a chain that gives none has to reset the input.
    const bool chainChanged = media->TakeFrameChainChanged();
    if (!m) {
        // A chain handed to frames that gives no image: the input goes back to its default image.
        if (chainChanged && fRenderer) fRenderer->SetImage(param->key, nullptr);
        return;
    }
    // A bypassed unit, or one without an image of its own, passes the media image through as its
    // result; with several media inputs the last one that delivers wins.
    if (fBypassed || !HasImage()) {
        result = m;
        rendered = r;
    }
    FeedImage(m, this, param->key);
}

bool CUnit::Evaluate(SFrameInfo& info, CUnit*& out) {
    // Read once, before the animators run: a progress an animator sets in this frame affects the
    // weights and the render time from the next frame on.
    const float progress = Progress();
    CUnit* result = nullptr;
    bool rendered = false;
    bool anyMonitor = false;
    CUnitHost* host = info.engine;
    for (const auto& p : fParams) {
        CUnitParam* param = p.get();
        if (!param->monitorKey.IsEmpty()) anyMonitor = true;
        if (param->mediaUnit()) EvaluateMedia(info, param, progress, result, rendered);
        CUnit* animator = param->animator();
        if (animator && !animator->IsBypassed()) {
            CUnit* a = nullptr;
            (void)animator->Evaluate(info, a);
            if (a) {
                if (param->fHidden) {
                    // Of the hidden parameters only the progress can be animated; its value is
                    // held within 0..1, and anything not finite becomes 0.
                    if (param->key == kProgress && animator->renderer()) {
                        float v = animator->renderer()->GetOutputFloat(animator->outputKey());
                        v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0;
                        // Main-thread readers take the parameter lock alone.
                        param->Assign(host, UWord::FloatSuppress(v, 3));
                    }
                } else {
                    // The output goes straight to the renderer; reading the text back then brings
                    // the parameter's stored value into line with it.
                    ApplyAnimatorOutput(animator, this, param);
                    param->SetValue(host, param->ValueText(fRenderer.get()), nullptr, true);
                }
            }
        }
        // Pushed before the render below, so a value changed since the last frame is already
        // visible in this one.
        param->PushIfDirty(host, fRenderer.get());
        if (param->audioWaveform && fRenderer && host) {
            float wave[CUnitHost::kWaveFrames];
            if (host->AudioWaveform(wave)) fRenderer->SetStructure(param->key, wave, CUnitHost::kWaveFrames);
        }
    }
    if (fRenderer && fFaderPort) fRenderer->SetNumber(kFaderKey, info.fader);
    if (fRenderer && fScenePort) fRenderer->SetNumber(kSceneKey, static_cast<float>(info.sceneCounter));
    if (fRenderer) {
        // Three cases follow. A unit with an image of its own renders and becomes the result; one
        // without, or one passing a media image through, is still rendered so that its composition
        // runs; a unit with a tap port is not rendered in that case but left in the tap slot.
        if (!result && !fBypassed && HasImage()) {
            double t = info.time;
            // A transition uses its progress as the render time, so progress 0.5 shows the
            // composition at 0.5 s.
            if (fTransition && Param(kProgress)) t = progress;
            rendered = Render(t);
            if (info.capturePending && host) {
                std::lock_guard<plat::OrderedMutex> lock(host->ParamLock());
                SMonitorRequest* head = host->CaptureHead();
                // Only the first request in the queue is looked at, and only the unit it names
                // serves it.
                if (head && head->unitId == fId && head->context) {
                    // The context is copied out before the request is recycled and its fields can
                    // no longer be relied on.
                    COpenGLContext_Cca* context = head->context;
                    host->RecycleCaptureHead();
                    CaptureInto(this, *context);
                    info.capturePending = 0;
                }
            }
            result = this;
        } else if (!fTapPort) {
            (void)Render(info.time);
        } else if (info.tapSlot) {
            *info.tapSlot = this;
        }
    }
    // Monitored values are read after rendering, so they belong to this frame.
    if (anyMonitor) {
        for (const auto& p : fParams) {
            if (p->monitorKey.IsEmpty()) continue;
            const LString text = p->MonitorText(fRenderer.get());
            std::unique_lock<plat::OrderedMutex> lock;
            if (host) lock = std::unique_lock<plat::OrderedMutex>(host->ParamLock());
            // Only a changed text is marked for writing back and signalled; a steady value causes
            // no work on each frame.
            if (!(text == p->fMonitorValue)) {
                p->fMonitorValue = text;
                p->fWriteBack = 1;
                if (host) host->Signal();
            }
        }
    }
    out = result;
    return rendered;
}

void CUnit::FeedImage(CUnit* source, CUnit* unit, const LString& key) {
    // Both ends need a renderer; a missing one means there is nothing to pass, which is no error.
    if (!unit || !unit->fRenderer || key.IsEmpty() || !source || !source->fRenderer) return;
    if (!MQcRenderer_::PassImage(unit->fRenderer.get(), key, source->fRenderer.get(), source->fOutputKey,
                                 false))
        return;
    // A unit that does not draw an image of its own is marked by hand, so that the image it was
    // just given counts as new output.
    if (unit->fBypassed || !unit->HasImage()) unit->fRenderer->MarkNeedPass();
}

void CUnit::ApplyAnimatorOutput(CUnit* animator, CUnit* unit, CUnitParam* param) {
    if (!unit || !unit->fRenderer || !param || param->key.IsEmpty() || !animator || !animator->fRenderer)
        return;
    MQcRenderer_& a = *animator->fRenderer;
    // Nothing is copied unless the animator has new output. The missing ends are ruled out first,
    // so the mark is not used up for a value that has no receiver.
    if (!a.TakeNeedPass()) return;
    MQcRenderer_& u = *unit->fRenderer;
    const LString& out = animator->fOutputKey;
    switch (param->kind) {
        case CUnitParam::kBoolean:
            u.SetNumber(param->key, a.GetOutputUInt(out) ? 1.0f : 0.0f);
            break;
        case CUnitParam::kIndex: {
            // The upper limit is at least 0: with a maximum of 3 an output of 7 becomes 3, with a
            // maximum of -1 it becomes 0.
            const float max = param->max > 0 ? param->max : 0;
            u.SetNumber(param->key, std::min(static_cast<float>(a.GetOutputUInt(out)), max));
            break;
        }
        case CUnitParam::kNumber: {
            float v = a.GetOutputFloat(out);
            // NaN would pass through clamp unchanged, so it is replaced by the minimum beforehand.
            if (!std::isfinite(v)) v = param->min;
            u.SetNumber(param->key,
                        std::clamp(v, std::min(param->min, param->max), std::max(param->min, param->max)));
            break;
        }
        case CUnitParam::kString:
            u.SetString(param->key, a.GetOutputString(out));
            break;
        case CUnitParam::kColor: {
            float rgba[4] = {0, 0, 0, 1};
            // If the output gives no colour the input keeps the one it has.
            if (a.GetOutputColor(out, rgba)) u.SetColor(param->key, rgba[0], rgba[1], rgba[2], rgba[3]);
            break;
        }
        default:
            break;
    }
}

// Visits the units below with the same fader weights as Evaluate, but passes no images on and
// returns no result.
void CUnit::Idle(SFrameInfo& info) {
    const float progress = Progress();
    for (const auto& p : fParams) {
        if (CMediaUnit* media = p->mediaUnit()) {
            const float saved = info.fader;
            info.fader *= fTransition ? FaderWeight(p->key, progress) : 1;
            media->Idle(info);
            media->MarkIdle();
            info.fader = saved;
        }
        if (CUnit* animator = p->animator()) animator->Idle(info);
    }
    // A unit with a fader port is still rendered while idle, so its composition learns the current
    // fader; a bypassed one is not.
    if (fFaderPort && !fBypassed && fRenderer) {
        fRenderer->SetNumber(kFaderKey, info.fader);
        (void)Render(info.time);
    }
}

// Draws the unit's output into another context, on a transparent black background, and swaps that
// context's buffers at the end.
void CUnit::CaptureInto(CUnit* unit, COpenGLContext_Cca& context) {
    if (!unit || !unit->fRenderer) return;
    COpenGLScope_Cca scope(context);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    float x = 1, y = 1;
    // Without an output key the target is fitted into the viewport with its proportions kept. A
    // 1920 by 1080 target in a 400 by 400 viewport is scaled by 0.208, which gives x = 1 and y =
    // 225 / 400 = 0.5625. With an output key the quad fills the viewport.
    if (unit->fOutputKey.IsEmpty()) {
        GLint viewport[4] = {0, 0, 1, 1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // Sizes are at least 1, which keeps the divisions below away from 0.
        const float vw = static_cast<float>(std::max(viewport[2], 1)),
                    vh = static_cast<float>(std::max(viewport[3], 1));
        const float w = static_cast<float>(std::max(unit->fRenderer->TargetWidth(), 1u));
        const float h = static_cast<float>(std::max(unit->fRenderer->TargetHeight(), 1u));
        const float scale = std::min(vw / w, vh / h);
        x = w * scale / vw;
        y = h * scale / vh;
    }
    const float quad[8] = {-x, -y, -x, y, x, -y, x, y};
    {
        const plat::GLAttribScope attribs(0, GL_CLIENT_VERTEX_ARRAY_BIT);
        // With a buffer bound, glVertexPointer would take the address of the quad as an offset
        // into that buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        // GL reads the quad from this function's stack when it draws, so the drawing has to happen
        // while the array is alive; the enclosing scope restores the client array state
        // afterwards.
        glEnableClientState(GL_VERTEX_ARRAY);
        MQcRenderer_::DrawOutput(unit->fRenderer.get(), context, unit->fOutputKey, 1.0f);
    }
    context.Swap();
}
