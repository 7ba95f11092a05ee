#include <epoxy/gl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CLayerBuilder.h"
#include "Orbilume/CSources/Engine/CMediaUnit.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Engine/SFrameInfo.h"
#include "Orbilume/CSources/Engine/UClipName.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Foundation/Check.h"
#include "Platform/GL/GLBindingScope.h"

namespace {

using T = CDocModelTypes;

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
// keeps are never built: what they name is looked for here, to be reported with the rest. An image
// input's unit is never built from its own composition either: a composition it names is looked
// for whatever its parent.
void CMixEngine::NoteMissingUnder(const CRecord* unit, uint32_t depth, bool parentMissing) {
    if (!unit || depth >= CUnit::kMaxDepth) return;
    const LString& spec = unit->GetString(T::kUnitSpec);
    if (parentMissing && !spec.IsEmpty()) (void)CUnit::LoadComposition(this, spec);
    const bool missing =
        !spec.IsEmpty() && std::find(fMissing.begin(), fMissing.end(), spec) != fMissing.end();
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitFilters); ++i)
        NoteMissingUnder(unit->GetElement(T::kUnitFilters, i), depth + 1, false);
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
        const CRecord* input = unit->GetElement(T::kUnitInputs, i);
        const CRecord* image = input ? input->GetSubRecord(T::kInptImage) : nullptr;
        const LString source = image ? image->GetString(T::kUnitSpec) : LString();
        if (!source.IsEmpty() && std::find(fMissing.begin(), fMissing.end(), source) == fMissing.end())
            (void)CUnit::LoadComposition(this, source);
        if (!input || !missing) continue;
        NoteMissingUnder(input->GetSubRecord(T::kInptAnim), depth + 1, true);
        const LString& clip = input->GetString(T::kInptValue);
        if (!input->GetSubRecord(T::kInptImage) || clip.IsEmpty() ||
            ClassifyClip(clip).kind != SClipKind::kFile)
            continue;
        const LString file =
            fDocument ? CMacFileU::PathFromLFsSpec(fDocument->ResolveStoredPath(clip)) : clip;
        struct stat st {};
        if (file.IsEmpty() || stat(file.CStr(), &st) != 0) NoteMissingFile(clip);
    }
}

void CMixEngine::AttachRenderThread() {
    PLAT_DCHECK_MAIN_THREAD();
    ++fRenderThreads;
}

void CMixEngine::AddRenderStopper(void* owner, RenderStopFunction stop) {
    PLAT_DCHECK_MAIN_THREAD();
    fRenderStoppers.emplace_back(owner, stop);
}

void CMixEngine::RemoveRenderStopper(void* owner) {
    PLAT_DCHECK_MAIN_THREAD();
    std::erase_if(fRenderStoppers, [owner](const auto& s) { return s.first == owner; });
}

void CMixEngine::AskRenderThreadsToStop() {
    PLAT_DCHECK_MAIN_THREAD();
    fStopAsked.store(true);
    for (const auto& [owner, stop] : fRenderStoppers) stop(owner);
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
    {
        std::lock_guard<plat::OrderedMutex> list(fListLock);
        fNextOrder = std::move(order);
        fOrderChanged = true;
        for (auto& layer : retired) fRetired.push_back(std::move(layer));
        fFirstNext.insert(fFirstNext.end(), first.begin(), first.end());
    }
    fRest.Wake();  // a resting render thread takes the list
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

void CMixEngine::CreateLayer(LHandler* editor, uint32_t index) {
    NoteChange();
    CRecord* unitRecord = LayerUnitRecord(index);
    if (!unitRecord) return;
    const size_t at = std::min<size_t>(index, fLayers.size());
    if (fReading && !editor) {
        // Made by the load that follows the read: an empty place keeps the records' order till then.
        fLayers.insert(fLayers.begin() + static_cast<std::ptrdiff_t>(at),
                       std::make_unique<CLayer>(nullptr, this));
        Publish();
        return;
    }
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
    {
        std::lock_guard<plat::OrderedMutex> list(fListLock);
        fChainsNext.push_back({owner, std::move(chain), layer});
    }
    fRest.Wake();
}

// Main thread: a unit out of every chain is deleted by the next frame (its renderer's teardown
// costs the main thread nothing), or at once when no thread renders.
void CMixEngine::RetireUnit(std::unique_ptr<CUnit> unit) {
    if (!unit || fRenderThreads == 0) return;
    std::lock_guard<plat::OrderedMutex> list(fListLock);
    fRetiredUnits.push_back(std::move(unit));
}
