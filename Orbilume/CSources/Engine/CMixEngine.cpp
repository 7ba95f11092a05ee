/*
 * Owns the layers of a mix and keeps them in step with the document and preferences. Record
 * changes arrive through one observer on the main thread and become parameter updates, clip
 * reloads, or layer and chain edits, which are then published for rendering. In the other
 * direction, Signal wakes the main-thread service, which installs finished layers and writes
 * engine values back into records. The frame lock guards what a frame uses, the list lock guards
 * orders waiting to be taken over, and the parameter lock guards values. Lookups made within a
 * frame use that frame's own layer list instead of the main one.
 */
#include "Orbilume/CSources/Engine/CMixEngine.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "Common/Mac/CRunLoopSignal.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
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
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

using ReservedInputKeys::kLayerBlend;
using ReservedInputKeys::kUnitBypass;
// Indexed by CMediaUnit::Slot, so both orders must match: entry 3 is videoinput.qtz, as
// kVideoInputSlot is 3.
constexpr const char* kInternalNames[5] = {"imageproxy.qtz", "colorfill.qtz", "mixbuffer.qtz",
                                           "videoinput.qtz", "localtap.qtz"};

uint32_t EventClock() {
    return static_cast<uint32_t>(GetEventTimeMs());
}

bool IsType(const CRecord* record, uint32_t type) {
    return record && record->IsOfType(T::kDomain, type);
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
    // The target, the layers' renderers and the mix buffer draw with the common GL context: no
    // context of their own to make as a show comes up.
    const SOpenGLOp op{24, 0, 0};
    const COpenGLContext_Cca* common = COpenGLContext_Cca::Shared();
    // Without a common context the target makes its own.
    fShared = common ? new COpenGLFBOTarget(16, 16, &op, *common) : new COpenGLFBOTarget(16, 16, &op);
    if (fShared->context().valid()) {
        // The GL query needs a current context, which the scope provides. If the query yields
        // nothing positive, fMaxTexture keeps its initial value.
        COpenGLScope_Cca scope(fShared->context());
        GLint max = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        if (max > 0) fMaxTexture = static_cast<uint32_t>(max);
        fMix.SetPartner(&fShared->context());
    }
    for (uint32_t i = 0; i < 5; ++i)
        fInternal[i] =
            plat::Adopt(MQcComposition_::FromFile(MQcRenderer_::InternalCompositionPath(kInternalNames[i])));
    if (CRecord* pref = PrefRecord()) {
        // The saved output adjustment is loaded by hand, since the observer reports changes only
        // and is not connected yet.
        if (CRecord* oaun = pref->GetSubRecord(CAppPrefs::kPrefOutAdjUnit)) {
            const uint32_t n = oaun->ArrayCount(T::kUnitInputs);
            for (uint32_t i = 0; i < n; ++i) {
                const CRecord* input = oaun->GetElement(T::kUnitInputs, i);
                ApplyOutputKey(input->GetString(T::kInptKey), input->GetString(T::kInptValue));
            }
        }
    }
    // Connected last, so no record change can reach an engine that is still being set up.
    if (fDocument)
        fDocumentObserver = LCallbackConnection(fDocument->Observers(), this, &CMixEngine::RecordObserver);
    if (fPrefs) fPrefsObserver = LCallbackConnection(fPrefs->Observers(), this, &CMixEngine::RecordObserver);
}

CMixEngine::~CMixEngine() {
    // Outputs stop their render threads before the engine goes.
    PLAT_DCHECK(fRendering.load() == 0);
    // The builder goes first, so it cannot hand over new layers while the lists below are emptied.
    if (fBuilder) fBuilder->Stop();
    fBuilder.reset();
    EndOutputs();
    fDocumentObserver.Disconnect();
    fPrefsObserver.Disconnect();
    {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
        // These are plain pointers into the layers, so they are dropped before the layers are
        // deleted.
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
    // Compositions, cache and shared target outlive the layers, whose units use them until their
    // destructors have run.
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

// The remainder keeps the value usable as a shift count: shifting a 32-bit number by 32 or more is
// undefined. A stored 33 gives 1.
uint32_t CMixEngine::Resolution() const {
    const CRecord* pref = PrefRecord();
    return pref ? pref->GetUInt(CAppPrefs::kPrefResolution) % 32 : 0;
}

// Flips a run-time byte with a broadcast (a change note its observers see).
void CMixEngine::ToggleByte(CRecord* record, uint32_t field) {
    if (!record) return;
    CRecord* held = record;
    (void)CRecordRef(&held).SetByte(nullptr, field, record->Slot(field).u8 ? 0 : 1);
}

namespace {
// The innermost signal batch of the calling thread.
thread_local CMixEngine::SignalBatch* tSignalBatch = nullptr;
}  // namespace

// Batches nest per thread: each remembers the one around it and becomes the innermost.
CMixEngine::SignalBatch::SignalBatch(CMixEngine* engine) : fEngine(engine), fOuter(tSignalBatch) {
    tSignalBatch = this;
}

CMixEngine::SignalBatch::~SignalBatch() {
    // The outer batch is restored before signalling, so a pending signal passes to an enclosing
    // batch of the same engine. With two nested batches, one signal goes out, when the outer one
    // ends.
    tSignalBatch = fOuter;
    if (fPending && fEngine) fEngine->Signal();
}

// Looks through all open batches of this thread, not just the innermost, because batches of
// different engines may be interleaved. With no match it counts the signal, schedules the
// main-thread service and wakes a resting render thread.
void CMixEngine::Signal() {
    for (SignalBatch* batch = tSignalBatch; batch; batch = batch->fOuter) {
        if (batch->fEngine == this) {
            batch->fPending = true;
            return;
        }
    }
    fSignals.fetch_add(1, std::memory_order_relaxed);
    if (fSignal) fSignal->Signal();
    fRest.Wake();
}

void CMixEngine::SignalPerformed(void* engine) {
    static_cast<CMixEngine*>(engine)->ServiceSignal();
}

// Each resolution step halves both sides: 1920x1080 at step 1 gives 960x540. The floor of 1
// matters for large steps, as 1080 shifted by 11 would be 0.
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
    // Limited to the largest texture the GL context reported, as the render targets are textures
    // of this size.
    width = std::min(width, fMaxTexture);
    height = std::min(height, fMaxTexture);
    {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
        if (width == fWidth && height == fHeight) return;
        fWidth = width;
        fHeight = height;
        ResizeAll();
    }
    // Sent after the frame lock is released, so observers of the broadcast do not run under it. An
    // unchanged size has already returned and sends no note.
    ToggleOutputSizeNote();
}

void CMixEngine::ToggleOutputSizeNote() {
    ToggleByte(PrefRecord(), CAppPrefs::kPrefRunTime53);
}

void CMixEngine::ResizeAll() {
    NoteChange();
    // SetOutputSize already holds this lock when it calls here; the mutex is recursive, while the
    // preference change arrives without it.
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    uint32_t w = 1, h = 1;
    RenderSize(w, h);
    for (const auto& layer : fLayers) layer->Resize(w, h);
    if (fShared) fShared->SetSize(w, h);
}

// Within a frame the search covers the layers that frame is drawing, even if the main list has
// changed since. Elsewhere it covers the main list. LayerCount and LayerAt make the same choice,
// so an index from one fits the other.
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

// Removes pending chain orders that name this owner, so none is applied to a deleted unit. It
// takes the list lock itself, so do not delete a media unit while holding that lock.
void CMixEngine::ForgetChain(CChainUnit* chain) {
    std::lock_guard<plat::OrderedMutex> list(fListLock);
    fChainsNext.erase(std::remove_if(fChainsNext.begin(), fChainsNext.end(),
                                     [&](const SChainNext& next) { return next.owner == chain; }),
                      fChainsNext.end());
}

// Kept in two lists: fMissing is emptied when its names are taken for reporting, while fUnloadable
// stays until the composition is found and answers CompositionMissing. A path is entered once in
// each.
void CMixEngine::NoteMissingComposition(const LString& storedPath) {
    PLAT_DCHECK_MAIN_THREAD();
    if (std::find(fMissing.begin(), fMissing.end(), storedPath) == fMissing.end())
        fMissing.push_back(storedPath);
    if (std::find(fUnloadable.begin(), fUnloadable.end(), storedPath) == fUnloadable.end())
        fUnloadable.push_back(storedPath);
}

void CMixEngine::NoteFoundComposition(const LString& storedPath) {
    // The layer builder loads what was not handed to it (an animator's composition) on its own
    // thread; what it finds is found again on the main thread's next load.
    if (!plat::IsMainThread()) return;
    fUnloadable.erase(std::remove(fUnloadable.begin(), fUnloadable.end(), storedPath), fUnloadable.end());
}

bool CMixEngine::CompositionMissing(const LString& storedPath) const {
    PLAT_DCHECK_MAIN_THREAD();
    return std::find(fUnloadable.begin(), fUnloadable.end(), storedPath) != fUnloadable.end();
}

std::vector<LString> CMixEngine::TakeMissingCompositions() {
    PLAT_DCHECK_MAIN_THREAD();
    std::vector<LString> out;
    // Swapping empties the member, so a name comes out once unless it is noted again later.
    out.swap(fMissing);
    return out;
}

void CMixEngine::NoteMissingFile(const LString& storedPath) {
    PLAT_DCHECK_MAIN_THREAD();
    if (std::find(fMissingFiles.begin(), fMissingFiles.end(), storedPath) == fMissingFiles.end())
        fMissingFiles.push_back(storedPath);
}

std::vector<LString> CMixEngine::TakeMissingFiles() {
    PLAT_DCHECK_MAIN_THREAD();
    std::vector<LString> out;
    out.swap(fMissingFiles);
    return out;
}

// When there is no hub, out is left untouched and the result is false, so the caller must not read
// it.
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
    // A release with no users left is ignored, since the unsigned count would wrap. Callers change
    // the count by one at a time.
    if (delta < 0 && fReadBackUsers == 0) return;
    fReadBackUsers = static_cast<uint32_t>(static_cast<int32_t>(fReadBackUsers) + delta);
}

void CMixEngine::SetUnitParamByKey(uint32_t id, const LString& key, const LString& text) {
    NoteChange();
    CUnit* unit = id ? FindUnit(id) : nullptr;
    CRecord* record = id ? UDocModel::FindUnitById(MixRecord(), id) : nullptr;
    // Only when the unit is not running yet but builds are pending does the value go to the
    // document; the running case below sets the unit directly.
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

// Three kinds of input need more than storing a value: a layer's blend, bypass and images. Their
// new text is compared first, so an unchanged value causes no chain refresh or scene change.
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
        // Negative, zero and NaN all fail the test below and are stored as "0". A text of "-0.5"
        // is thus replaced and its origin changed so the document follows; a plain "0" keeps the
        // origin it came with.
        const float blend = CUnitParam::ReadFloat(value);
        if (!(blend > 0)) {
            // The document's text differs from the engine's now: it is written back.
            if (!(value == "0")) origin = CUnitParam::Origin::kEngine;
            value = LString("0");
        }
        // Counts a scene start when the layer goes from hidden to visible. The old blend must be
        // read here, before SetValue replaces it.
        if (blend > 0 && !(layer->Blend() > 0)) layer->BumpSceneCounter();
    }
    if (bypass) {
        // The flag and the chain refresh change what a frame draws, so both happen under the frame
        // lock. The refresh starts at this unit's place in its owner's chain, because the units
        // after it now receive a different image.
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        unit->SetBypassed(CUnitParam::ReadInt(value) != 0);
        if (unit->renderer()) unit->renderer()->MarkNeedPass();
        if (CChainUnit* owner = unit->owner()) owner->RefreshFrom(owner->ChainIndexOf(unit), this);
    }
    param->SetValue(this, value, record, false, origin);
}

// True for inputs whose new value can go straight to SetValue. An index out of range is not plain.
bool CMixEngine::IsPlainParam(CUnit* unit, uint32_t index) {
    if (!unit || index >= unit->ParamCount()) return false;
    const CUnitParam* param = unit->ParamAt(index);
    const bool blend = unit->kind() == CUnit::kLayer && index == CLayer::kBlendIndex;
    return !blend && !(param->key == kUnitBypass) && param->kind != CUnitParam::kImage;
}

void CMixEngine::SetStructureParam(CUnit* unit, CUnitParam* param, const float values[16]) {
    NoteChange();
    if (unit && param && unit->renderer()) unit->renderer()->SetStructure(param->key, values);
    fRest.Wake();
}

bool CMixEngine::GetOutputStrings(CUnit* unit, const LString& key, CStrArray& list) {
    return unit && unit->renderer() && unit->renderer()->GetOutputStrings(key, list);
}

void CMixEngine::BumpSceneCounters() {
    NoteChange();
    const CRecord* mix = MixRecord();
    const size_t records = mix ? mix->ArrayCount(T::kMixsLayers) : 0;
    // The engine may hold fewer layers than the document has records, or the reverse, so the
    // smaller count is the limit.
    const size_t n = std::min(fLayers.size(), records);
    for (size_t i = 0; i < n; ++i) fLayers[i]->BumpSceneCounter();
}

void CMixEngine::RecordObserver(void* context, const SRecordEvent* event) {
    static_cast<CMixEngine*>(context)->NoteChange();
    if (context && event) static_cast<CMixEngine*>(context)->OnRecordChange(*event);
    // A resting render thread woken by the note may have looked before the change was made.
    static_cast<CMixEngine*>(context)->fRest.Wake();
}

void CMixEngine::ApplyOutputKey(const LString& key, const LString& text) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
    fAdjust.SetKey(key, text);
}

// Sends a changed input to one of two places: the output adjustment if its unit is the one in the
// preferences, otherwise the running unit with the same id. An id of 0, a unit without a renderer
// or an unknown key ends it quietly, as the record already holds the value.
void CMixEngine::ApplyInputValue(CRecord* input) {
    NoteChange();
    CRecord* unit = input ? input->Parent() : nullptr;
    if (!IsType(unit, T::kUNIT)) return;
    const CRecord* pref = PrefRecord();
    if (pref && unit == pref->GetSubRecord(CAppPrefs::kPrefOutAdjUnit)) {
        ApplyOutputKey(input->GetString(T::kInptKey), input->GetString(T::kInptValue));
        return;
    }
    // Set while ServiceUnit stores a value the engine already has; without this check the write
    // would come back as a new edit.
    if (fWritingBack) return;
    const uint32_t id = unit->GetUInt(T::kUnitId);
    CUnit* running = id ? FindUnit(id) : nullptr;
    if (!running || !running->renderer()) return;
    const int32_t index = running->ParamIndex(input->GetString(T::kInptKey));
    if (index < 0) return;
    // Marked as coming from the document, which already has this text.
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
    // The cache is keyed by id, so the old entry is removed before the id changes and a new one is
    // added after it. A removed image record gives id 0.
    fCache->RemoveEntry(media->id());
    const CRecord* image = input->GetSubRecord(T::kInptImage);
    media->SetId(image ? image->GetUInt(T::kUnitId) : 0);
    fCache->AddEntry(media->id());
}

void CMixEngine::OnUnitChange(const SRecordEvent& event, CRecord* record) {
    CUnit* unit = FindUnit(record->GetUInt(T::kUnitId));
    // A change of this byte asks for the clip to be loaded again with its current name.
    if (event.field == T::kUnitRun2 && event.kind == SRecordEvent::kValueChanged) {
        if (!unit || unit->kind() != CUnit::kMedia) return;
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        auto* media = static_cast<CMediaUnit*>(unit);
        // LoadClip assigns its argument to fClip, so it is given a copy, not a reference to that
        // same member.
        media->LoadClip(this, LString(media->Clip()), record);
        return;
    }
    if (event.field != T::kUnitFilters || !unit) return;
    if (unit->kind() != CUnit::kLayer && unit->kind() != CUnit::kMedia) return;
    // The cast is valid because only layers and media units, checked above, are chain units with
    // filters.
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
            // A published chain is rearranged without the frame lock, and rendering takes the new
            // order over from PublishChain. Otherwise the chain is changed in place, which needs
            // the lock.
            if (PublishesChain(owner)) {
                if (owner->MoveChainUnit(i1, i2)) PublishChain(owner);
                return;
            }
            std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
            if (!owner->MoveChainUnit(i1, i2)) return;
            // Units before the lower index keep their input, so the refresh starts there: moving
            // unit 4 to place 1 refreshes from 1.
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
    // Chooses the handler by record type and changed field; events that match none are ignored.
    // Layer indexes come from the document, so they are checked against fLayers, which can be
    // shorter.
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
            // Replacing the animator deletes or makes units a frame could be using, hence the
            // frame lock.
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
            // The target is the index after removal: moving 0 to 2 in A, B, C first leaves B, C
            // and then gives B, C, A.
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
            // The output size itself is unchanged, but its note is sent so observers learn of the
            // new render size.
            ToggleOutputSizeNote();
        } else if (event.field == CAppPrefs::kPrefMovieTimeMon ||
                   event.field == CAppPrefs::kPrefMovieTimeRem) {
            // ApplyMediaKind reads these two preferences as a clip loads, so playing files are
            // loaded again to gain or lose the parameters.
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
        // Taken for each clip separately, so a render thread can draw between two reloads.
        std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
        m->LoadClip(this, LString(m->Clip()), record);
    }
}

// Lists a media unit before the ones nested in it, going through parameters, their animators and,
// for the two kinds that have one, the filter chain.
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

// The main-thread service.

void CMixEngine::ServiceUnit(CUnit* unit) {
    if (!unit) return;
    CRecord* record = UDocModel::FindUnitById(MixRecord(), unit->id());
    if (record) {
        if (unit->TakeChanged()) ToggleByte(record, T::kUnitRun0);
        for (uint32_t i = 0; i < unit->ParamCount(); ++i) {
            CUnitParam* param = unit->ParamAt(i);
            CMediaUnit* media = param->mediaUnit();
            // Setting the image parameter to its present value again makes it act on the reload
            // request.
            if (media && media->ReloadRequest()) param->SetValue(this, param->Value(this), record, false);
            CRecord* input = UDocModel::FindUnitInput(record, param->key);
            if (!input) continue;
            LString text;
            {
                // The flag is cleared and the text copied under one lock, so a value set later
                // raises the flag again for the next pass. The record is written after the lock is
                // released, because its broadcast can lead back into SetUnitParam, which takes the
                // same lock.
                std::lock_guard<plat::OrderedMutex> lock(fParamLock);
                if (!param->fWriteBack) continue;
                param->fWriteBack = 0;
                // A monitored input writes back the value read from the output it follows, not its
                // own.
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
    // Remembered before any write, because run-time bytes and written-back values would otherwise
    // mark an untouched document as modified.
    const bool modified = fDocument && fDocument->IsModified();
    // Comes before the walk, so layers finished by the builder are serviced in this same pass.
    InstallBuiltLayers();
    for (size_t i = 0; i < fLayers.size(); ++i) ServiceUnit(fLayers[i].get());
    // Clears only the mark this pass may have set; a document that was already modified stays so.
    if (fDocument && !modified) fDocument->SetModified(false);
}
