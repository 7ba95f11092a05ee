#include "Orbilume/CSources/Engine/CMixEngine.h"

#include <epoxy/gl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "Common/Mac/CRunLoopSignal.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/MixFunctions.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CLayerBuilder.h"
#include "Orbilume/CSources/Engine/CMediaCache.h"
#include "Orbilume/CSources/Engine/CMediaUnit.h"
#include "Orbilume/CSources/Engine/CPatchGraphTypes.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Engine/DriveMediaIn.h"
#include "Orbilume/CSources/Engine/FrameNeed.h"
#include "Orbilume/CSources/Engine/SFrameInfo.h"
#include "Orbilume/CSources/Engine/UClipName.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Foundation/Check.h"
#include "Platform/GL/GLBindingScope.h"

namespace {

using T = CDocModelTypes;

using ReservedInputKeys::kLayerBlend;
using ReservedInputKeys::kUnitBypass;
constexpr const char* kInternalNames[5] = {"imageproxy.qtz", "colorfill.qtz", "mixbuffer.qtz",
                                           "videoinput.qtz", "localtap.qtz"};

uint32_t EventClock() {
    return static_cast<uint32_t>(GetEventTimeMs());
}

bool IsType(const CRecord* record, uint32_t type) {
    return record && record->IsOfType(T::kDomain, type);
}

void ToggleByte(CRecord* record, uint32_t field) {
    if (!record) return;
    CRecord* held = record;
    (void)CRecordRef(&held).SetByte(nullptr, field, record->Slot(field).u8 ? 0 : 1);
}

static_assert(MixFunctions::gl::kOne == GL_ONE &&
              MixFunctions::gl::kOneMinusSrcAlpha == GL_ONE_MINUS_SRC_ALPHA &&
              MixFunctions::gl::kFuncAdd == GL_FUNC_ADD && MixFunctions::gl::kMax == GL_MAX &&
              MixFunctions::gl::kFuncReverseSubtract == GL_FUNC_REVERSE_SUBTRACT);

// Sets the blending of a layer drawn with a mix function. The first layer drawn has nothing to
// blend with: false when the function leaves it out.
bool SetBlendMode(uint32_t mode, bool first) {
    const MixFunctions::MixFunction& f = MixFunctions::At(mode);
    if (first) {
        glDisable(GL_BLEND);
        return f.first != MixFunctions::FirstLayer::kSkip;
    }
    glBlendFunc(f.sourceFactor, f.destinationFactor);
    glBlendEquation(f.equation);
    glEnable(GL_BLEND);
    return true;
}

// The stored composition paths a layer's build loads: the unit's, its filters' and the filters of
// its inputs' image units, each once.
void CollectSpecs(const CRecord* unit, bool own, uint32_t depth, std::vector<LString>& out) {
    if (!unit || depth >= CUnit::kMaxDepth) return;
    auto add = [&](const LString& spec) {
        if (!spec.IsEmpty() && std::find(out.begin(), out.end(), spec) == out.end()) out.push_back(spec);
    };
    if (own) add(unit->GetString(T::kUnitSpec));
    const uint32_t filters = unit->ArrayCount(T::kUnitFilters);
    for (uint32_t i = 0; i < filters; ++i)
        CollectSpecs(unit->GetElement(T::kUnitFilters, i), true, depth + 1, out);
    const uint32_t inputs = unit->ArrayCount(T::kUnitInputs);
    for (uint32_t i = 0; i < inputs; ++i) {
        const CRecord* input = unit->GetElement(T::kUnitInputs, i);
        CollectSpecs(input ? input->GetSubRecord(T::kInptImage) : nullptr, false, depth + 1, out);
    }
}

// The shape of a unit's tree as the builder makes it: the specs of the unit, of its filters and of
// its inputs' image units (with their keys) in order, duplicates kept. A built unit fits its record
// while the shapes agree.
void AppendShape(const CRecord* unit, uint32_t depth, std::string& out) {
    if (!unit || depth >= CUnit::kMaxDepth) return;
    const LString& spec = unit->GetString(T::kUnitSpec);
    out.append(spec.CStr(), spec.Length());
    out += '[';
    const uint32_t filters = unit->ArrayCount(T::kUnitFilters);
    for (uint32_t i = 0; i < filters; ++i) {
        AppendShape(unit->GetElement(T::kUnitFilters, i), depth + 1, out);
        out += ',';
    }
    out += "]{";
    const uint32_t inputs = unit->ArrayCount(T::kUnitInputs);
    for (uint32_t i = 0; i < inputs; ++i) {
        const CRecord* input = unit->GetElement(T::kUnitInputs, i);
        const CRecord* image = input ? input->GetSubRecord(T::kInptImage) : nullptr;
        if (!image) continue;
        const LString& key = input->GetString(T::kInptKey);
        out.append(key.CStr(), key.Length());
        out += '=';
        AppendShape(image, depth + 1, out);
        out += ';';
    }
    out += '}';
}

std::string Shape(const CRecord* unit) {
    std::string out;
    AppendShape(unit, 0, out);
    return out;
}

}  // namespace

CMixEngine::CMixEngine(CDocModelHolder* document, CAppPrefs* prefs)
    : fDocument(document),
      fPrefs(prefs),
      fCache(std::make_unique<CMediaCache>(document, prefs)),
      fSignal(std::make_unique<CRunLoopSignal>(this, &CMixEngine::SignalPerformed)),
      fClock(&EventClock) {
    PLAT_DCHECK_MAIN_THREAD();
    // Documents may hold patch-graph records.
    CPatchGraphTypes::Register();
    const SOpenGLOp op{24, 0, 0};
    fShared = new COpenGLFBOTarget(16, 16, &op);
    if (fShared->context().valid()) {
        COpenGLScope_Cca scope(fShared->context());
        GLint max = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        if (max > 0) fMaxTexture = static_cast<uint32_t>(max);
    }
    for (uint32_t i = 0; i < 5; ++i)
        fInternal[i] =
            plat::Adopt(MQcComposition_::FromFile(MQcRenderer_::InternalCompositionPath(kInternalNames[i])));
    if (CRecord* pref = PrefRecord()) {
        if (CRecord* oaun = pref->GetSubRecord(CAppPrefs::kPrefOutAdjUnit)) {
            const uint32_t n = oaun->ArrayCount(T::kUnitInputs);
            for (uint32_t i = 0; i < n; ++i) {
                const CRecord* input = oaun->GetElement(T::kUnitInputs, i);
                ApplyOutputKey(input->GetString(T::kInptKey), input->GetString(T::kInptValue));
            }
        }
    }
    if (fDocument)
        fDocumentObserver = LCallbackConnection(fDocument->Observers(), this, &CMixEngine::RecordObserver);
    if (fPrefs) fPrefsObserver = LCallbackConnection(fPrefs->Observers(), this, &CMixEngine::RecordObserver);
}

CMixEngine::~CMixEngine() {
    // Outputs stop their render threads before the engine goes.
    PLAT_DCHECK(fRendering.load() == 0);
    if (fBuilder) fBuilder->Stop();
    fBuilder.reset();
    {
        LCallbackList::Iterator it(fPostRender);
        LCallbackList::Entry e;
        while (it.Next(e)) e.As<PostRenderFunction>()(e.context, this, nullptr);
    }
    fDocumentObserver.Disconnect();
    fPrefsObserver.Disconnect();
    {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
        fFrameLayers.clear();
        std::vector<std::unique_ptr<CLayer>> retired;
        std::vector<std::unique_ptr<CUnit>> retiredUnits;
        {
            std::lock_guard<plat::OrderedMutex> list(fListLock);
            fNextOrder.clear();
            fChainsNext.clear();
            retired.swap(fRetired);
            retiredUnits.swap(fRetiredUnits);
        }
        // Deleted outside the list lock: a media unit going forgets its chain under it.
        retiredUnits.clear();
        retired.clear();
        fLayers.clear();
        fRetiring.clear();
    }
    for (auto& c : fInternal) c = nullptr;
    fCaptures.clear();
    fFreeCaptures.clear();
    fSignal.reset();
    fMix.Release();
    fCache.reset();
    if (fShared) fShared->Release();
    fShared = nullptr;
}

CRecord* CMixEngine::MixRecord() const {
    return fDocument ? fDocument->Mix().Get() : nullptr;
}

CRecord* CMixEngine::PrefRecord() const {
    return fPrefs ? fPrefs->Root() : nullptr;
}

uint32_t CMixEngine::Resolution() const {
    const CRecord* pref = PrefRecord();
    return pref ? pref->GetUInt(CAppPrefs::kPrefResolution) % 32 : 0;
}

void CMixEngine::LoadLayers() {
    NoteChange();
    PLAT_DCHECK_MAIN_THREAD();
    // A document read while the engine follows it has made layers already, from records read only
    // in part: the layers are made anew, once per record, here and now.
    for (auto& layer : fLayers) fRetiring.push_back(std::move(layer));
    fLayers.clear();
    if (const CRecord* mix = MixRecord()) {
        fLoadingAll = true;
        const uint32_t n = mix->ArrayCount(T::kMixsLayers);
        for (uint32_t i = 0; i < n; ++i) CreateLayer(nullptr, i);
        fLoadingAll = false;
        for (uint32_t i = 0; i < n; ++i) NoteMissingUnder(LayerUnitRecord(i), 0, false);
    }
    Publish();
}

// A unit whose composition is missing has no inputs, so the animators and image sources its record
// keeps are never built: what they name is looked for here, to be reported with the rest.
void CMixEngine::NoteMissingUnder(const CRecord* unit, uint32_t depth, bool parentMissing) {
    if (!unit || depth >= CUnit::kMaxDepth) return;
    const LString& spec = unit->GetString(T::kUnitSpec);
    if (parentMissing && !spec.IsEmpty()) (void)CUnit::LoadComposition(this, spec);
    const bool missing =
        !spec.IsEmpty() && std::find(fMissing.begin(), fMissing.end(), spec) != fMissing.end();
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitFilters); ++i)
        NoteMissingUnder(unit->GetElement(T::kUnitFilters, i), depth + 1, false);
    for (uint32_t i = 0; missing && i < unit->ArrayCount(T::kUnitInputs); ++i) {
        const CRecord* input = unit->GetElement(T::kUnitInputs, i);
        if (!input) continue;
        NoteMissingUnder(input->GetSubRecord(T::kInptAnim), depth + 1, true);
        const LString& clip = input->GetString(T::kInptValue);
        if (!input->GetSubRecord(T::kInptImage) || clip.IsEmpty() ||
            ClassifyClip(clip).kind != SClipKind::kFile)
            continue;
        const LString file =
            fDocument ? CMacFileU::PathFromLFsSpec(fDocument->ResolveStoredPath(clip)) : clip;
        struct stat st {};
        if (file.IsEmpty() || stat(file.CStr(), &st) != 0) NoteMissingComposition(clip);
    }
}

void CMixEngine::AttachRenderThread() {
    PLAT_DCHECK_MAIN_THREAD();
    ++fRenderThreads;
}

void CMixEngine::DetachRenderThread() {
    PLAT_DCHECK_MAIN_THREAD();
    if (fRenderThreads == 0 || --fRenderThreads > 0) return;
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
    AdoptFrameLayers();
}

bool CMixEngine::BuildsPending() const {
    return fBuilder && fBuilder->Busy();
}

bool CMixEngine::UnitBuilding(uint32_t id) const {
    return id != 0 && fBuilding.count(id) != 0;
}

// Main thread: a job handed back (installed, dropped, or queued again) no longer counts.
void CMixEngine::EndBuild(const SLayerJob& job) {
    const uint32_t id = job.unitCopy ? job.unitCopy->GetUInt(T::kUnitId) : 0;
    auto it = fBuilding.find(id);
    if (it != fBuilding.end() && --it->second == 0) fBuilding.erase(it);
}

CRecord* CMixEngine::LayerUnitRecord(size_t index) const {
    CRecord* mix = MixRecord();
    if (!mix || index >= mix->ArrayCount(T::kMixsLayers)) return nullptr;
    CRecord* layr = mix->GetElement(T::kMixsLayers, static_cast<uint32_t>(index));
    return layr ? layr->GetSubRecord(T::kLayrUnit) : nullptr;
}

// Main thread: the main list as it is now becomes the list the next frame renders, with the layers
// it no longer holds (deleted there) and the invisible layers to evaluate once.
void CMixEngine::Publish() {
    NoteChange();
    std::vector<CLayer*> order;
    order.reserve(fLayers.size());
    for (const auto& layer : fLayers) order.push_back(layer.get());
    std::vector<std::unique_ptr<CLayer>> retired;
    retired.swap(fRetiring);
    std::vector<CLayer*> first;
    first.swap(fFirstPending);
    if (fRenderThreads == 0) {
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        fFrameLayers = std::move(order);
        retired.clear();
        for (CLayer* layer : first) FirstEvaluate(layer);
        return;
    }
    std::lock_guard<plat::OrderedMutex> list(fListLock);
    fNextOrder = std::move(order);
    fOrderChanged = true;
    for (auto& layer : retired) fRetired.push_back(std::move(layer));
    fFirstNext.insert(fFirstNext.end(), first.begin(), first.end());
}

// Frame lock held: takes the last published list; layers it dropped are deleted here, where no
// frame can still draw them.
void CMixEngine::AdoptFrameLayers() {
    std::vector<std::unique_ptr<CLayer>> retired;
    std::vector<std::unique_ptr<CUnit>> retiredUnits;
    std::vector<SChainNext> chains;
    std::vector<CLayer*> first;
    {
        std::lock_guard<plat::OrderedMutex> list(fListLock);
        retiredUnits.swap(fRetiredUnits);
        chains.swap(fChainsNext);
        if (fOrderChanged) {
            fFrameLayers.swap(fNextOrder);
            fNextOrder.clear();
            fOrderChanged = false;
            retired.swap(fRetired);
            first.swap(fFirstNext);
        }
    }
    // In the order published; a chain's owner is deleted (retired, or forgotten first) only after
    // this. The layer's tap unit is found again as the chain is evaluated.
    for (SChainNext& next : chains) {
        next.owner->SetFrameChain(std::move(next.chain));
        if (next.layer) next.layer->tapUnit() = nullptr;
    }
    retiredUnits.clear();
    retired.clear();
    for (CLayer* layer : first) FirstEvaluate(layer);
}

namespace {
// The innermost signal batch of the calling thread.
thread_local CMixEngine::SignalBatch* tSignalBatch = nullptr;
}  // namespace

CMixEngine::SignalBatch::SignalBatch(CMixEngine* engine) : fEngine(engine), fOuter(tSignalBatch) {
    tSignalBatch = this;
}

CMixEngine::SignalBatch::~SignalBatch() {
    tSignalBatch = fOuter;
    if (fPending && fEngine) fEngine->Signal();
}

void CMixEngine::Signal() {
    for (SignalBatch* batch = tSignalBatch; batch; batch = batch->fOuter) {
        if (batch->fEngine == this) {
            batch->fPending = true;
            return;
        }
    }
    fSignals.fetch_add(1, std::memory_order_relaxed);
    if (fSignal) fSignal->Signal();
}

void CMixEngine::SignalPerformed(void* engine) {
    static_cast<CMixEngine*>(engine)->ServiceSignal();
}

void CMixEngine::RenderSize(uint32_t& width, uint32_t& height) const {
    const uint32_t r = Resolution();
    width = std::max<uint32_t>(fWidth >> r, 1);
    height = std::max<uint32_t>(fHeight >> r, 1);
}

void CMixEngine::FullOutputSize(uint32_t& width, uint32_t& height) const {
    width = fWidth;
    height = fHeight;
}

void CMixEngine::SetOutputSize(uint32_t width, uint32_t height) {
    width = std::min(width, fMaxTexture);
    height = std::min(height, fMaxTexture);
    {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
        if (width == fWidth && height == fHeight) return;
        fWidth = width;
        fHeight = height;
        ResizeAll();
    }
    ToggleOutputSizeNote();
}

void CMixEngine::ToggleOutputSizeNote() {
    ToggleByte(PrefRecord(), CAppPrefs::kPrefRunTime53);
}

void CMixEngine::ResizeAll() {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    uint32_t w = 1, h = 1;
    RenderSize(w, h);
    for (const auto& layer : fLayers) layer->Resize(w, h);
    if (fShared) fShared->SetSize(w, h);
}

CUnit* CMixEngine::FindUnit(uint32_t id) {
    if (CChainUnit::InFrame()) {
        for (CLayer* layer : fFrameLayers)
            if (CUnit* hit = layer->FindById(id)) return hit;
        return nullptr;
    }
    for (const auto& layer : fLayers)
        if (CUnit* hit = layer->FindById(id)) return hit;
    return nullptr;
}

uint32_t CMixEngine::LayerCount() const {
    return static_cast<uint32_t>(CChainUnit::InFrame() ? fFrameLayers.size() : fLayers.size());
}

CLayer* CMixEngine::LayerAt(uint32_t i) const {
    if (CChainUnit::InFrame()) return i < fFrameLayers.size() ? fFrameLayers[i] : nullptr;
    return i < fLayers.size() ? fLayers[i].get() : nullptr;
}

MQcComposition_* CMixEngine::InternalComposition(uint32_t slot) {
    return slot < 5 ? fInternal[slot].get() : nullptr;
}

void CMixEngine::ForgetChain(CChainUnit* chain) {
    std::lock_guard<plat::OrderedMutex> list(fListLock);
    fChainsNext.erase(std::remove_if(fChainsNext.begin(), fChainsNext.end(),
                                     [&](const SChainNext& next) { return next.owner == chain; }),
                      fChainsNext.end());
}

void CMixEngine::NoteMissingComposition(const LString& storedPath) {
    PLAT_DCHECK_MAIN_THREAD();
    if (std::find(fMissing.begin(), fMissing.end(), storedPath) == fMissing.end())
        fMissing.push_back(storedPath);
}

std::vector<LString> CMixEngine::TakeMissingCompositions() {
    PLAT_DCHECK_MAIN_THREAD();
    std::vector<LString> out;
    out.swap(fMissing);
    return out;
}

bool CMixEngine::AudioWaveform(float out[kWaveFrames]) {
    static_assert(kWaveFrames == CCtlInHub::kWaveFrames);
    CCtlInHub* hub = CCtlInHub::Global();
    if (!hub) return false;
    hub->Waveform(out);
    return true;
}

std::unique_ptr<CMediaUnit> CMixEngine::MakeMediaUnit() {
    return std::make_unique<CMediaUnit>(this);
}

void CMixEngine::AddMediaCacheEntry(uint32_t id) {
    if (fCache) fCache->AddEntry(id);
}

void CMixEngine::AddReadBackUsers(int32_t delta) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    if (delta < 0 && fReadBackUsers == 0) return;
    fReadBackUsers = static_cast<uint32_t>(static_cast<int32_t>(fReadBackUsers) + delta);
}

// --- the frame --------------------------------------------------------------------------------

bool CMixEngine::FrameWanted() {
    fLooks.clear();
    for (const CLayer* layer : fFrameLayers)
        if (layer->renderer()) fLooks.push_back({layer, layer->Blend(), layer->MixFunc()});
    const uint32_t changes = fChanges.load(std::memory_order_acquire);
    if (!fRenderedOnce || changes != fDrawnChanges || !fEveryFrame.empty() || fLooks != fDrawnLooks)
        return true;
    std::vector<uint32_t> files;
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        if (!fCaptures.empty()) return true;
        for (const CLayer* layer : fFrameLayers)
            if (layer->renderer() && layer->Blend() > 0 && UnitWantsFrame(*layer, files)) return true;
    }
    for (const uint32_t id : files)
        if (!MediaSettled(fCache.get(), id)) return true;
    return false;
}

bool CMixEngine::RenderFrame(COpenGLContext_Cca& window, const SFrameRequest& request) {
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
    // Callbacks and units look up what this frame walks, never the main thread's lists.
    CChainUnit::FrameScope inFrame;
    fRendering.fetch_add(1);
    AdoptFrameLayers();
    uint32_t w = 1, h = 1;
    RenderSize(w, h);
    {
        LCallbackList::Iterator it(fPreRender);
        LCallbackList::Entry e;
        while (it.Next(e)) e.As<PreRenderFunction>()(e.context, this);
    }
    // Read before the frame: a change during it draws the next one too.
    const uint32_t changes = fChanges.load(std::memory_order_acquire);
    if (!FrameWanted() && request.skipUnchanged) {
        // Readers of the kept mix (LED output) keep their rate.
        LCallbackList::Iterator it(fAfterFrame);
        LCallbackList::Entry e;
        while (it.Next(e)) e.As<AfterFrameFunction>()(e.context, this);
        fRendering.fetch_sub(1);
        return false;
    }
    fDrawnChanges = changes;
    fDrawnLooks.swap(fLooks);
    // The first frame goes up without serving captures (a preview's draw would hold it back);
    // they stay queued for the next.
    const bool serveCaptures = std::exchange(fRenderedOnce, true);
    bool mixCaptureWaiting = false;
    if (serveCaptures) {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        mixCaptureWaiting = !fCaptures.empty() && fCaptures.front().unitId == 0;
    }
    // A waiting mix capture reads the mix back too.
    const bool offscreen = fReadBackUsers > 0 || fAdjust.IsActive() || mixCaptureWaiting;
    fMix.Prepare(w, h, offscreen);
    const bool inBuffer = fMix.texture() != nullptr;
    COpenGLContext_Cca& draw = inBuffer ? fMix.context() : window;
    float g[4];
    fAdjust.Geometry(inBuffer, g);
    const float quad[8] = {g[2] - g[0], g[3] - g[1], g[2] - g[0], g[3] + g[1],
                           g[2] + g[0], g[3] - g[1], g[2] + g[0], g[3] + g[1]};
    const uint32_t now = fClock() + static_cast<uint32_t>(request.lagMs);
    bool drawn = false;
    uint8_t capturePending = serveCaptures ? 1 : 0;
    {
        COpenGLScope_Cca scope(draw);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const plat::GLAttribScope attribs(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT,
                                          GL_CLIENT_VERTEX_ARRAY_BIT);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        for (CLayer* layer : fFrameLayers)
            if (layer->renderer()) DrawLayer(*layer, draw, quad, now, drawn, capturePending);
        glDisable(GL_BLEND);
        {
            LCallbackList::Iterator it(fPostRender);
            LCallbackList::Entry e;
            while (it.Next(e)) e.As<PostRenderFunction>()(e.context, this, &draw);
        }
    }
    fMix.End();
    DrawMixInto(window, false);
    if (capturePending) (void)ServeHeadCapture();
    {
        LCallbackList::Iterator it(fAfterFrame);
        LCallbackList::Entry e;
        while (it.Next(e)) e.As<AfterFrameFunction>()(e.context, this);
    }
    fDrawnFrames.fetch_add(1, std::memory_order_relaxed);
    fRendering.fetch_sub(1);
    return true;
}

// One layer of the frame: evaluated and drawn over the layers before it, or idled while hidden.
void CMixEngine::DrawLayer(CLayer& layer, COpenGLContext_Cca& draw, const float quad[8], uint32_t now,
                           bool& drawn, uint8_t& capturePending) {
    const int32_t age = static_cast<int32_t>(now - layer.start());
    const double t = std::max(0, age) * 0.001;
    const float opacity = layer.Blend();
    bool hidden = !(opacity > 0);
    if (!hidden) {
        hidden = !SetBlendMode(layer.MixFunc(), !drawn);
    }
    if (!hidden) {
        SMixFeed feed{&fMix, 1, 0};
        SFrameInfo info;
        info.time = t;
        info.mixFeed = &feed;
        info.engine = this;
        info.tapSlot = &layer.tapUnit();
        info.fader = opacity;
        info.sceneCounter = layer.sceneCounter();
        info.capturePending = capturePending;
        CUnit* u = nullptr;
        const bool r = layer.Evaluate(info, u);
        capturePending = info.capturePending;
        layer.SetIdleDone(0);
        if (u) {
            // The units may have changed the current context's client state.
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glVertexPointer(2, GL_FLOAT, 0, quad);
            glEnableClientState(GL_VERTEX_ARRAY);
            MQcRenderer_::DrawOutput(u->renderer(), draw, u->outputKey(), opacity);
            layer.SetDrawnUnitId(u->id());
            drawn = true;
            if ((u->renderer() && u->renderer()->TakeNeedPass()) || r) {
                layer.SetChanged(true);
                Signal();
            }
        }
    } else if (!layer.idleDone()) {
        SFrameInfo info;
        info.time = t;
        info.engine = this;
        info.tapSlot = &layer.tapUnit();
        info.fader = opacity;
        info.sceneCounter = layer.sceneCounter();
        info.capturePending = 0;
        layer.Idle(info);
        layer.SetIdleDone(1);
    }
}

void CMixEngine::DrawMixInto(COpenGLContext_Cca& context, bool buildMipmaps) {
    COpenGLTexture* texture = fMix.texture();
    fMix.BindTexture(context);
    fAdjust.Draw(context, texture ? texture->name() : 0, buildMipmaps);
    fMix.UnbindTexture(context);
}

void CMixEngine::ClearAndPresent(COpenGLContext_Cca* context) {
    if (!context || !context->valid()) return;
    COpenGLScope_Cca scope(*context);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    context->Swap();
}

bool CMixEngine::ServeHeadCapture() {
    SCaptureReq head;
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        if (fCaptures.empty()) return false;
        head = fCaptures.front();
        fFreeCaptures.splice(fFreeCaptures.end(), fCaptures, fCaptures.begin());
        fServing = head.context;
    }
    // GL work outside the parameter lock: the main thread may hold a scope and want that lock.
    if (head.unitId == 0) {
        if (head.context && head.context->valid()) {
            DrawMixInto(*head.context, false);
            COpenGLScope_Cca scope(*head.context);
            head.context->Swap();
        }
    } else {
        if (head.blank) ClearAndPresent(head.context);
        QueueCapture(head.unitId, head.context, false, true);
    }
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        fServing = nullptr;
    }
    fServed.notify_all();
    return true;
}

SMonitorRequest* CMixEngine::CaptureHead() {
    return fCaptures.empty() ? nullptr : &fCaptures.front();
}

void CMixEngine::RecycleCaptureHead() {
    if (!fCaptures.empty()) fFreeCaptures.splice(fFreeCaptures.end(), fCaptures, fCaptures.begin());
}

size_t CMixEngine::QueuedCaptures() {
    std::lock_guard<plat::OrderedMutex> lock(fParamLock);
    return fCaptures.size();
}

void CMixEngine::RequestMixCapture(COpenGLContext_Cca* context) {
    RequestCapture(0, context, false);
}

void CMixEngine::RequestCapture(uint32_t id, COpenGLContext_Cca* context, bool blank) {
    QueueCapture(id, context, blank, false);
}

// The unit a capture of the id draws: a layer's last drawn unit, or the unit itself. The frame's
// list on the render thread, the main list elsewhere.
CUnit* CMixEngine::CaptureUnit(uint32_t id, bool frameList) {
    CLayer* owner = nullptr;
    CUnit* unit = nullptr;
    auto look = [&](CLayer* layer) {
        if (layer->id() == id) owner = layer;
    };
    if (frameList) {
        for (CLayer* layer : fFrameLayers) look(layer);
        for (size_t i = 0; !owner && !unit && i < fFrameLayers.size(); ++i)
            unit = fFrameLayers[i]->FindInFrame(id);
    } else {
        for (const auto& layer : fLayers) look(layer.get());
        if (!owner) unit = FindUnit(id);
    }
    if (owner) {
        const uint32_t drawnId = owner->drawnUnitId();
        unit = !drawnId ? nullptr : frameList ? owner->FindInFrame(drawnId) : owner->FindById(drawnId);
    }
    return unit;
}

void CMixEngine::QueueCapture(uint32_t id, COpenGLContext_Cca* context, bool blank, bool frameList) {
    NoteChange();
    if (!context) return;
    if (id != 0) {
        CUnit* unit = CaptureUnit(id, frameList);
        if (!unit || !unit->renderer()) {
            ClearAndPresent(context);
            return;
        }
        id = unit->id();
    }
    std::lock_guard<plat::OrderedMutex> lock(fParamLock);
    for (SCaptureReq& r : fCaptures) {
        if (r.unitId == id && r.context == context) {
            r.blank = static_cast<uint8_t>(r.blank | (blank ? 1 : 0));
            return;
        }
    }
    if (fFreeCaptures.empty()) fFreeCaptures.emplace_back();
    SCaptureReq& r = fFreeCaptures.front();
    r.unitId = id;
    r.context = context;
    r.blank = blank ? 1 : 0;
    fCaptures.splice(fCaptures.end(), fFreeCaptures, fFreeCaptures.begin());
}

void CMixEngine::CancelCaptures(COpenGLContext_Cca* context) {
    if (!context) return;
    std::unique_lock<plat::OrderedMutex> lock(fParamLock);
    auto drop = [&] {
        for (auto it = fCaptures.begin(); it != fCaptures.end();) {
            auto next = std::next(it);
            if (it->context == context) fFreeCaptures.splice(fFreeCaptures.end(), fCaptures, it);
            it = next;
        }
    };
    drop();
    // A capture in service may queue the context again before it ends.
    fServed.wait(lock, [&] { return fServing != context; });
    drop();
}

// --- callbacks ----------------------------------------------------------------------------------

void CMixEngine::AddPreRenderCallback(void* context, PreRenderFunction* function) {
    (void)AddPreRender(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::RemovePreRenderCallback(void* context, PreRenderFunction* function) {
    (void)RemovePreRender(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::AddPostRenderCallback(void* context, PostRenderFunction* function) {
    (void)AddPostRender(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::RemovePostRenderCallback(void* context, PostRenderFunction* function) {
    (void)RemovePostRender(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::AddAfterFrameCallback(void* context, AfterFrameFunction* function) {
    (void)AddAfterFrame(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::RemoveAfterFrameCallback(void* context, AfterFrameFunction* function) {
    (void)RemoveAfterFrame(LCallbackList::Entry::Of(context, function));
}

LCallbackConnection CMixEngine::ConnectPreRender(void* context, PreRenderFunction* function) {
    const auto entry = LCallbackList::Entry::Of(context, function);
    if (!AddPreRender(entry)) return {};
    return LCallbackConnection::Adopt<&CMixEngine::RemovePreRender>(*this, entry);
}

LCallbackConnection CMixEngine::ConnectPostRender(void* context, PostRenderFunction* function,
                                                  bool everyFrame) {
    const auto entry = LCallbackList::Entry::Of(context, function);
    if (!AddPostRender(entry)) return {};
    if (everyFrame) {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
        fEveryFrame.push_back(entry);
    }
    return LCallbackConnection::Adopt<&CMixEngine::RemovePostRender>(*this, entry);
}

LCallbackConnection CMixEngine::ConnectAfterFrame(void* context, AfterFrameFunction* function) {
    const auto entry = LCallbackList::Entry::Of(context, function);
    if (!AddAfterFrame(entry)) return {};
    return LCallbackConnection::Adopt<&CMixEngine::RemoveAfterFrame>(*this, entry);
}

bool CMixEngine::AddPreRender(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    return fPreRender.Add(entry);
}

bool CMixEngine::RemovePreRender(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    return fPreRender.Remove(entry);
}

bool CMixEngine::AddPostRender(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    return fPostRender.Add(entry);
}

bool CMixEngine::RemovePostRender(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    std::erase(fEveryFrame, entry);
    return fPostRender.Remove(entry);
}

// The first after-frame callback turns the read-back on, the last one off.
bool CMixEngine::AddAfterFrame(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    if (fAfterFrame.Count() == 0) ++fReadBackUsers;
    const bool added = fAfterFrame.Add(entry);
    if (!added && fAfterFrame.Count() == 0) --fReadBackUsers;
    return added;
}

bool CMixEngine::RemoveAfterFrame(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    if (fAfterFrame.Count() == 0) return false;
    const bool removed = fAfterFrame.Remove(entry);
    if (fAfterFrame.Count() == 0 && fReadBackUsers > 0) --fReadBackUsers;
    return removed;
}

// --- values ---------------------------------------------------------------------------------------

void CMixEngine::SetUnitParamByKey(uint32_t id, const LString& key, const LString& text) {
    NoteChange();
    CUnit* unit = id ? FindUnit(id) : nullptr;
    CRecord* record = id ? UDocModel::FindUnitById(MixRecord(), id) : nullptr;
    if (!unit && record && fDocument && BuildsPending()) {
        // A unit still building takes its values from its record when it is swapped in.
        (void)UDocUnits::SetUnitInput(fDocument->Mix(), nullptr, record, key, text, false);
        return;
    }
    if (!unit || !unit->renderer()) return;
    const int32_t index = unit->ParamIndex(key);
    if (index < 0) return;
    SetUnitParam(unit, static_cast<uint32_t>(index), text, record);
}

void CMixEngine::SetUnitParam(CUnit* unit, uint32_t index, const LString& text, CRecord* record,
                              CUnitParam::Origin origin) {
    NoteChange();
    if (!unit || index >= unit->ParamCount()) return;
    CUnitParam* param = unit->ParamAt(index);
    // A plain value goes straight to SetValue, which compares under the same lock it writes in.
    if (IsPlainParam(unit, index)) {
        param->SetValue(this, text, record, false, origin);
        return;
    }
    const bool blend = unit->kind() == CUnit::kLayer && index == CLayer::kBlendIndex;
    const bool bypass = param->key == kUnitBypass;
    LString value = text;
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        if (value == param->LockedValue()) return;
    }
    if (blend) {
        CLayer* layer = static_cast<CLayer*>(unit);
        const float blend = CUnitParam::ReadFloat(value);
        if (!(blend > 0)) {
            // The document's text differs from the engine's now: it is written back.
            if (!(value == "0")) origin = CUnitParam::Origin::kEngine;
            value = LString("0");
        }
        if (blend > 0 && !(layer->Blend() > 0)) layer->BumpSceneCounter();
    }
    if (bypass) {
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        unit->SetBypassed(CUnitParam::ReadInt(value) != 0);
        if (unit->renderer()) unit->renderer()->MarkNeedPass();
        if (CChainUnit* owner = unit->owner()) owner->RefreshFrom(owner->ChainIndexOf(unit), this);
    }
    param->SetValue(this, value, record, false, origin);
}

bool CMixEngine::IsPlainParam(CUnit* unit, uint32_t index) {
    if (!unit || index >= unit->ParamCount()) return false;
    const CUnitParam* param = unit->ParamAt(index);
    const bool blend = unit->kind() == CUnit::kLayer && index == CLayer::kBlendIndex;
    return !blend && !(param->key == kUnitBypass) && param->kind != CUnitParam::kImage;
}

void CMixEngine::SetStructureParam(CUnit* unit, CUnitParam* param, const float values[16]) {
    NoteChange();
    if (unit && param && unit->renderer()) unit->renderer()->SetStructure(param->key, values);
}

bool CMixEngine::GetOutputStrings(CUnit* unit, const LString& key, CStrArray& list) {
    return unit && unit->renderer() && unit->renderer()->GetOutputStrings(key, list);
}

void CMixEngine::BumpSceneCounters() {
    NoteChange();
    const CRecord* mix = MixRecord();
    const size_t records = mix ? mix->ArrayCount(T::kMixsLayers) : 0;
    const size_t n = std::min(fLayers.size(), records);
    for (size_t i = 0; i < n; ++i) fLayers[i]->BumpSceneCounter();
}

// --- the document -------------------------------------------------------------------------------

void CMixEngine::RecordObserver(void* context, const SRecordEvent* event) {
    static_cast<CMixEngine*>(context)->NoteChange();
    if (context && event) static_cast<CMixEngine*>(context)->OnRecordChange(*event);
}

void CMixEngine::CreateLayer(LHandler* editor, uint32_t index) {
    NoteChange();
    CRecord* unitRecord = LayerUnitRecord(index);
    if (!unitRecord) return;
    const size_t at = std::min<size_t>(index, fLayers.size());
    if (fRenderThreads == 0 || editor || fLoadingAll) {
        BuildLayerNow(editor, unitRecord, at);
        if (!fLoadingAll) Publish();
        return;
    }
    // The record's index holds an empty layer until the builder's layer is swapped in.
    auto placeholder = std::make_unique<CLayer>(nullptr, this);
    QueueBuild(unitRecord, placeholder.get(), nullptr);
    fLayers.insert(fLayers.begin() + static_cast<std::ptrdiff_t>(at), std::move(placeholder));
    Publish();
}

void CMixEngine::BuildLayerNow(LHandler* editor, CRecord* unitRecord, size_t at) {
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
    uint32_t w = 1, h = 1;
    RenderSize(w, h);
    plat::Ref<MQcComposition_> composition =
        CUnit::LoadComposition(this, unitRecord->GetString(T::kUnitSpec));
    auto layer = std::make_unique<CLayer>(composition.get(), this);
    composition = nullptr;
    layer->BuildChain(unitRecord, this);
    layer->PrepareTree(w, h, this, false);
    CLayer* made = layer.get();
    fLayers.insert(fLayers.begin() + static_cast<std::ptrdiff_t>(at), std::move(layer));
    FinishLayer(editor, made, unitRecord);
}

// Main thread: the copy of the record and every composition it names go to the builder. A filter
// goes into owner's chain in the placeholder's place.
void CMixEngine::QueueBuild(CRecord* unitRecord, const CUnit* placeholder, CChainUnit* owner) {
    auto job = std::make_unique<SLayerJob>();
    job->placeholder = placeholder;
    job->owner = owner;
    job->ownerId = owner ? owner->id() : 0;
    job->depth = owner ? owner->depth() + 1 : 0;
    job->unitCopy = CRecord::Clone(unitRecord, nullptr);
    std::vector<LString> specs;
    CollectSpecs(unitRecord, true, 0, specs);
    for (const LString& spec : specs)
        job->compositions.emplace_back(spec, CUnit::LoadComposition(this, spec));
    RenderSize(job->width, job->height);
    if (const uint32_t id = unitRecord->GetUInt(T::kUnitId)) ++fBuilding[id];
    if (!fBuilder) {
        fBuilder = std::make_unique<CLayerBuilder>([this](SLayerJob& j) { return BuildUnit(j); },
                                                   [this] { Signal(); });
    }
    fBuilder->Queue(std::move(job));
}

// Builder thread: the layer's or filter's units and renderers, from the record's copy. GL work
// waits for the GL lock between frames; nothing here reads the document.
std::unique_ptr<CUnit> CMixEngine::BuildUnit(SLayerJob& job) {
    const LString spec = job.unitCopy ? job.unitCopy->GetString(T::kUnitSpec) : LString();
    plat::Ref<MQcComposition_> composition = CUnit::LoadComposition(this, spec);
    if (job.owner) {
        auto unit = std::make_unique<CUnit>(job.owner, CUnit::kChain, job.depth);
        unit->BuildParams(composition.get(), this, 6);
        unit->SetSpec(spec);
        CChainUnit::BuildParamChains(unit.get(), job.unitCopy, this);
        unit->Prepare(job.width, job.height, this, false);
        return unit;
    }
    auto layer = std::make_unique<CLayer>(composition.get(), this);
    composition = nullptr;
    layer->BuildChain(job.unitCopy, this);
    layer->PrepareTree(job.width, job.height, this, false);
    return layer;
}

// Main thread: each built layer or filter takes its placeholder's place, unless the placeholder
// went (an undone add) or its record changed shape meanwhile (built again). Values come from the
// records as they are now: edits made while the unit built are kept.
void CMixEngine::InstallBuiltLayers() {
    if (!fBuilder) return;
    std::vector<std::unique_ptr<SLayerJob>> done = fBuilder->Take();
    if (done.empty()) return;
    bool layers = false;
    for (auto& job : done) {
        if (job->owner) {
            InstallBuiltFilter(*job);
            continue;
        }
        layers = true;
        auto it = std::find_if(fLayers.begin(), fLayers.end(),
                               [&](const std::unique_ptr<CLayer>& l) { return l.get() == job->placeholder; });
        CRecord* unitRecord =
            it == fLayers.end() ? nullptr : LayerUnitRecord(static_cast<size_t>(it - fLayers.begin()));
        if (!unitRecord || Shape(job->unitCopy) != Shape(unitRecord)) {
            // Gone (never drawn: deleted here), or built again.
            if (unitRecord) QueueBuild(unitRecord, job->placeholder, nullptr);
            EndBuild(*job);
            continue;
        }
        uint32_t w = 1, h = 1;
        RenderSize(w, h);
        if (w != job->width || h != job->height) job->built->Resize(w, h);
        fRetiring.push_back(std::move(*it));
        it->reset(static_cast<CLayer*>(job->built.release()));
        // The inputs the layer adds to its record are part of its arrival, not view changes.
        FinishLayer(nullptr, it->get(), unitRecord);
        EndBuild(*job);
        // Views of the layer's inputs ask the engine again.
        ToggleByte(unitRecord, T::kUnitRun1);
    }
    if (layers) Publish();
}

// Main thread: a built filter goes into its owner's chain in its placeholder's place (published, or
// under the frame lock) and takes its values from its record.
void CMixEngine::InstallBuiltFilter(SLayerJob& job) {
    CUnit* found = job.ownerId ? FindUnit(job.ownerId) : nullptr;
    const uint32_t index = found == job.owner ? job.owner->ChainIndexOf(job.placeholder) : 0;
    CRecord* ownerRecord = found == job.owner ? UDocModel::FindUnitById(MixRecord(), job.ownerId) : nullptr;
    CRecord* filter =
        ownerRecord && index < job.owner->ChainCount() && index < ownerRecord->ArrayCount(T::kUnitFilters)
            ? ownerRecord->GetElement(T::kUnitFilters, index)
            : nullptr;
    if (!filter || Shape(job.unitCopy) != Shape(filter)) {
        // The owner or the filter went, or it is built again.
        if (filter) QueueBuild(filter, job.placeholder, job.owner);
        EndBuild(job);
        return;
    }
    uint32_t w = 1, h = 1;
    RenderSize(w, h);
    if (w != job.width || h != job.height) job.built->Resize(w, h);
    // No frame sees the built unit yet: its values load without the frame lock, and the inputs it
    // adds to its record reach no view while it still counts as building.
    CUnit* made = job.built.get();
    made->LoadFromRecord(nullptr, filter, this);
    std::unique_ptr<CUnit> placeholder;
    if (PublishesChain(job.owner)) {
        placeholder =
            job.owner->ReplaceChainUnit(job.owner->ChainIndexOf(job.placeholder), std::move(job.built));
        PublishChain(job.owner);
    } else {
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        const uint32_t now = job.owner->ChainIndexOf(job.placeholder);
        placeholder = job.owner->ReplaceChainUnit(now, std::move(job.built));
        job.owner->RefreshFrom(now, this);
        PublishChain(job.owner);
    }
    RetireUnit(std::move(placeholder));
    EndBuild(job);
    // Views of the filter ask the engine again, once.
    ToggleByte(filter, T::kUnitRun1);
}

// Main thread: values from the record; an invisible layer is evaluated once by the next frame.
void CMixEngine::FinishLayer(LHandler* editor, CLayer* layer, CRecord* unitRecord) {
    layer->LoadTreeFromRecord(editor, unitRecord, this);
    if (layer->Blend() == 0) fFirstPending.push_back(layer);
}

void CMixEngine::RetireLayer(size_t index) {
    if (index >= fLayers.size()) return;
    fRetiring.push_back(std::move(fLayers[index]));
    fLayers.erase(fLayers.begin() + static_cast<std::ptrdiff_t>(index));
    // Look-ups kept by structure serial let it go now, not when a frame deletes it.
    CUnit::NoteStructureChange();
}

// Frame lock held: an invisible layer is evaluated once so that its outputs and monitors are known.
void CMixEngine::FirstEvaluate(CLayer* made) {
    if (std::find(fFrameLayers.begin(), fFrameLayers.end(), made) == fFrameLayers.end()) return;
    if (made->Blend() != 0) return;
    SMixFeed feed{&fMix, 0, 0};
    SFrameInfo info;
    info.mixFeed = &feed;
    info.engine = this;
    info.tapSlot = &made->tapUnit();
    info.fader = 0;
    info.sceneCounter = made->sceneCounter();
    CUnit* u = nullptr;
    (void)made->Evaluate(info, u);
    if (!u || !fShared || !fShared->context().valid()) return;
    static const float kQuad[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
    COpenGLScope_Cca scope(fShared->context());
    {
        const plat::GLAttribScope attribs(0, GL_CLIENT_VERTEX_ARRAY_BIT);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(2, GL_FLOAT, 0, kQuad);
        glEnableClientState(GL_VERTEX_ARRAY);
        MQcRenderer_::DrawOutput(u->renderer(), fShared->context(), u->outputKey(), 1.0f);
    }
    made->SetDrawnUnitId(u->id());
    if (u->renderer()) (void)u->renderer()->TakeNeedPass();
}

void CMixEngine::InsertChainUnit(LHandler* editor, CRecord* ownerRecord, CChainUnit* owner, uint32_t index) {
    NoteChange();
    if (!owner || !ownerRecord) return;
    CRecord* filter = index < ownerRecord->ArrayCount(T::kUnitFilters)
                          ? ownerRecord->GetElement(T::kUnitFilters, index)
                          : nullptr;
    if (!filter) return;
    if (fRenderThreads > 0 && !editor) {
        // An empty unit passes the image on until the builder's filter takes its place.
        if (owner->depth() + 1 >= CUnit::kMaxDepth) return;
        auto placeholder = std::make_unique<CUnit>(owner, CUnit::kChain, owner->depth() + 1);
        const CUnit* stand = placeholder.get();
        if (PublishesChain(owner)) {
            owner->AdoptChainUnit(index, std::move(placeholder));
            PublishChain(owner);
        } else {
            std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
            owner->AdoptChainUnit(index, std::move(placeholder));
        }
        QueueBuild(filter, stand, owner);
        return;
    }
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
    CUnit* made = owner->CreateChainUnit(index, filter->GetString(T::kUnitSpec), ownerRecord, this);
    if (made) {
        uint32_t w = 1, h = 1;
        RenderSize(w, h);
        made->Prepare(w, h, this, false);
        made->LoadFromRecord(editor, filter, this);
    }
    owner->RefreshFrom(index, this);
    PublishChain(owner);
}

void CMixEngine::RemoveChainUnit(CChainUnit* owner, uint32_t index) {
    NoteChange();
    if (!owner || index >= owner->ChainCount()) return;
    std::unique_ptr<CUnit> gone;
    if (PublishesChain(owner)) {
        // The frame that takes the chain without it drops it as its layer's tap unit too.
        gone = owner->RemoveChainUnit(index, this);
    } else {
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        CUnit* unit = owner->ChainAt(index);
        for (const auto& layer : fLayers)
            if (layer->tapUnit() == unit) layer->tapUnit() = nullptr;
        gone = owner->RemoveChainUnit(index, this);
    }
    PublishChain(owner);
    RetireUnit(std::move(gone));
}

// Main thread: whether owner's chain (a layer's or a media unit's) is edited without the frame lock,
// frames taking it at their start (while a thread renders); from the first such edit on, it is
// published.
bool CMixEngine::PublishesChain(CChainUnit* owner) {
    if (fRenderThreads == 0) return false;
    owner->Publish();
    return true;
}

namespace {
// Whether unit is root or lies below it (parameters' media units and animators, chains); main
// thread.
bool Holds(CUnit* root, const CUnit* unit, uint32_t depth) {
    if (!root || depth > CUnit::kMaxDepth) return false;
    if (root == unit) return true;
    for (uint32_t i = 0; i < root->ParamCount(); ++i) {
        CUnitParam* param = root->ParamAt(i);
        if (Holds(param->mediaUnit(), unit, depth + 1) || Holds(param->animator(), unit, depth + 1))
            return true;
    }
    if (root->kind() == CUnit::kLayer || root->kind() == CUnit::kMedia) {
        auto* chain = static_cast<CChainUnit*>(root);
        for (uint32_t i = 0; i < chain->ChainCount(); ++i)
            if (Holds(chain->ChainAt(i), unit, depth + 1)) return true;
    }
    return false;
}
}  // namespace

// Main thread, after an edit of a published chain: frames walk it from the next frame's start (at
// once when no thread renders), and the layer it is in forgets its tap unit, which may have gone.
// Unpublished chains reach frames with the edit itself.
void CMixEngine::PublishChain(CChainUnit* owner) {
    if (!owner->Published()) return;
    std::vector<CUnit*> chain = owner->ChainSnapshot();
    CLayer* layer = nullptr;
    if (owner->kind() == CUnit::kLayer) {
        layer = static_cast<CLayer*>(owner);
    } else {
        for (const auto& l : fLayers) {
            if (Holds(l.get(), owner, 0)) {
                layer = l.get();
                break;
            }
        }
    }
    if (fRenderThreads == 0) {
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        owner->SetFrameChain(std::move(chain));
        if (layer) layer->tapUnit() = nullptr;
        return;
    }
    std::lock_guard<plat::OrderedMutex> list(fListLock);
    fChainsNext.push_back({owner, std::move(chain), layer});
}

// Main thread: a unit out of every chain is deleted by the next frame (its renderer's teardown
// costs the main thread nothing), or at once when no thread renders.
void CMixEngine::RetireUnit(std::unique_ptr<CUnit> unit) {
    if (!unit || fRenderThreads == 0) return;
    std::lock_guard<plat::OrderedMutex> list(fListLock);
    fRetiredUnits.push_back(std::move(unit));
}

void CMixEngine::ApplyOutputKey(const LString& key, const LString& text) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
    fAdjust.SetKey(key, text);
}

void CMixEngine::ApplyInputValue(CRecord* input) {
    NoteChange();
    CRecord* unit = input ? input->Parent() : nullptr;
    if (!IsType(unit, T::kUNIT)) return;
    const CRecord* pref = PrefRecord();
    if (pref && unit == pref->GetSubRecord(CAppPrefs::kPrefOutAdjUnit)) {
        ApplyOutputKey(input->GetString(T::kInptKey), input->GetString(T::kInptValue));
        return;
    }
    if (fWritingBack) return;
    const uint32_t id = unit->GetUInt(T::kUnitId);
    CUnit* running = id ? FindUnit(id) : nullptr;
    if (!running || !running->renderer()) return;
    const int32_t index = running->ParamIndex(input->GetString(T::kInptKey));
    if (index < 0) return;
    SetUnitParam(running, static_cast<uint32_t>(index), input->GetString(T::kInptValue), unit,
                 CUnitParam::Origin::kDocument);
}

void CMixEngine::ReassignMediaUnit(CRecord* input) {
    NoteChange();
    CRecord* unitRecord = input ? input->Parent() : nullptr;
    if (!IsType(unitRecord, T::kUNIT)) return;
    CUnit* unit = FindUnit(unitRecord->GetUInt(T::kUnitId));
    CUnitParam* param = unit ? unit->Param(input->GetString(T::kInptKey)) : nullptr;
    CMediaUnit* media = param ? param->mediaUnit() : nullptr;
    if (!media) return;
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
    fCache->RemoveEntry(media->id());
    const CRecord* image = input->GetSubRecord(T::kInptImage);
    media->SetId(image ? image->GetUInt(T::kUnitId) : 0);
    fCache->AddEntry(media->id());
}

void CMixEngine::OnUnitChange(const SRecordEvent& event, CRecord* record) {
    CUnit* unit = FindUnit(record->GetUInt(T::kUnitId));
    if (event.field == T::kUnitRun2 && event.kind == SRecordEvent::kValueChanged) {
        if (!unit || unit->kind() != CUnit::kMedia) return;
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        auto* media = static_cast<CMediaUnit*>(unit);
        media->LoadClip(this, LString(media->Clip()), record);
        return;
    }
    if (event.field != T::kUnitFilters || !unit) return;
    if (unit->kind() != CUnit::kLayer && unit->kind() != CUnit::kMedia) return;
    auto* owner = static_cast<CChainUnit*>(unit);
    if (event.index1 < 0) return;
    const auto i1 = static_cast<uint32_t>(event.index1);
    switch (event.kind) {
        case SRecordEvent::kInserted:
            InsertChainUnit(nullptr, record, owner, i1);
            break;
        case SRecordEvent::kRemoved:
            RemoveChainUnit(owner, i1);
            break;
        case SRecordEvent::kMoved: {
            if (event.index2 < 0) return;
            const auto i2 = static_cast<uint32_t>(event.index2);
            if (PublishesChain(owner)) {
                if (owner->MoveChainUnit(i1, i2)) PublishChain(owner);
                return;
            }
            std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
            if (!owner->MoveChainUnit(i1, i2)) return;
            owner->RefreshFrom(std::min(i1, i2), this);
            PublishChain(owner);
            break;
        }
        default:
            break;
    }
}

// The inputs the engine fills into new units are part of the edit that made the unit, not undo
// steps of their own: they are made without an editor, and the insert's undo entry, written after
// this broadcast, holds them. Recorded, a redo would add them a second time.
void CMixEngine::OnRecordChange(const SRecordEvent& event) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* record = event.record.Get();
    if (!record) return;
    if (IsType(record, T::kINPT) && event.kind == SRecordEvent::kValueChanged) {
        if (event.field == T::kInptValue) {
            ApplyInputValue(record);
        } else if (event.field == T::kInptImage) {
            ReassignMediaUnit(record);
        } else if (event.field == T::kInptAnim) {
            CRecord* unitRecord = record->Parent();
            CUnit* unit = IsType(unitRecord, T::kUNIT) ? FindUnit(unitRecord->GetUInt(T::kUnitId)) : nullptr;
            CUnitParam* param = unit ? unit->Param(record->GetString(T::kInptKey)) : nullptr;
            if (!param) return;
            std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
            param->SetAnimator(nullptr, record->GetSubRecord(T::kInptAnim), this, unit->depth());
        }
        return;
    }
    if (IsType(record, T::kMIXS) && record == MixRecord() && event.field == T::kMixsLayers) {
        if (event.index1 < 0) return;
        const auto i1 = static_cast<size_t>(event.index1);
        if (event.kind == SRecordEvent::kInserted) {
            CreateLayer(nullptr, static_cast<uint32_t>(i1));
        } else if (event.kind == SRecordEvent::kRemoved) {
            if (i1 >= fLayers.size()) return;
            RetireLayer(i1);
            Publish();
        } else if (event.kind == SRecordEvent::kMoved && event.index2 >= 0) {
            const auto i2 = static_cast<size_t>(event.index2);
            if (i1 >= fLayers.size() || i2 >= fLayers.size()) return;
            auto layer = std::move(fLayers[i1]);
            fLayers.erase(fLayers.begin() + static_cast<std::ptrdiff_t>(i1));
            fLayers.insert(fLayers.begin() + static_cast<std::ptrdiff_t>(i2), std::move(layer));
            Publish();
        }
        return;
    }
    if (IsType(record, T::kUNIT)) {
        OnUnitChange(event, record);
        return;
    }
    if (record == PrefRecord() && event.kind == SRecordEvent::kValueChanged) {
        if (event.field == CAppPrefs::kPrefResolution) {
            ResizeAll();
            ToggleOutputSizeNote();
        } else if (event.field == CAppPrefs::kPrefMovieTimeMon ||
                   event.field == CAppPrefs::kPrefMovieTimeRem) {
            ReloadFileClips();
        }
    }
}

void CMixEngine::ReloadFileClips() {
    CRecord* mix = MixRecord();
    std::vector<CMediaUnit*> media;
    for (const auto& layer : fLayers) CollectMedia(layer.get(), media);
    for (CMediaUnit* m : media) {
        if (m->CurrentSlot() != CMediaUnit::kFileSlot) continue;
        CRecord* record = UDocModel::FindUnitById(mix, m->id());
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        m->LoadClip(this, LString(m->Clip()), record);
    }
}

void CMixEngine::CollectMedia(CUnit* unit, std::vector<CMediaUnit*>& out) {
    if (!unit) return;
    for (uint32_t i = 0; i < unit->ParamCount(); ++i) {
        CUnitParam* p = unit->ParamAt(i);
        if (CMediaUnit* m = p->mediaUnit()) {
            out.push_back(m);
            CollectMedia(m, out);
        }
        CollectMedia(p->animator(), out);
    }
    if (unit->kind() == CUnit::kLayer || unit->kind() == CUnit::kMedia) {
        auto* chain = static_cast<CChainUnit*>(unit);
        for (uint32_t i = 0; i < chain->ChainCount(); ++i) CollectMedia(chain->ChainAt(i), out);
    }
}

// --- the main-thread service ------------------------------------------------------------------------

void CMixEngine::ServiceUnit(CUnit* unit) {
    if (!unit) return;
    CRecord* record = UDocModel::FindUnitById(MixRecord(), unit->id());
    if (record) {
        if (unit->TakeChanged()) ToggleByte(record, T::kUnitRun0);
        for (uint32_t i = 0; i < unit->ParamCount(); ++i) {
            CUnitParam* param = unit->ParamAt(i);
            CMediaUnit* media = param->mediaUnit();
            if (media && media->ReloadRequest()) param->SetValue(this, param->Value(this), record, false);
            CRecord* input = UDocModel::FindUnitInput(record, param->key);
            if (!input) continue;
            LString text;
            {
                std::lock_guard<plat::OrderedMutex> lock(fParamLock);
                if (!param->fWriteBack) continue;
                param->fWriteBack = 0;
                text = param->monitorKey.IsEmpty() ? param->LockedValue() : param->fMonitorValue;
            }
            CRecord* held = input;
            // The engine already holds its own value; a monitored input takes its output's value
            // through the document.
            fWritingBack = param->monitorKey.IsEmpty();
            (void)CRecordRef(&held).SetString(nullptr, T::kInptValue, text);
            fWritingBack = false;
        }
    }
    for (uint32_t i = 0; i < unit->ParamCount(); ++i) {
        CUnitParam* p = unit->ParamAt(i);
        ServiceUnit(p->mediaUnit());
        ServiceUnit(p->animator());
    }
    if (unit->kind() == CUnit::kLayer || unit->kind() == CUnit::kMedia) {
        auto* chain = static_cast<CChainUnit*>(unit);
        for (uint32_t i = 0; i < chain->ChainCount(); ++i) ServiceUnit(chain->ChainAt(i));
    }
}

void CMixEngine::ServiceSignal() {
    PLAT_DCHECK_MAIN_THREAD();
    const bool modified = fDocument && fDocument->IsModified();
    InstallBuiltLayers();
    for (size_t i = 0; i < fLayers.size(); ++i) ServiceUnit(fLayers[i].get());
    if (fDocument && !modified) fDocument->SetModified(false);
}
