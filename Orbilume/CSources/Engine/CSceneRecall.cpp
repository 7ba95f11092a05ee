/*
 * Moves the parameters of a running mix towards the values a scene stores. Start copies those
 * values into entries sorted by unit id and sets the progress to 0. From then on the pre-render
 * callback runs Step once per frame: it takes the new progress from the clock or an override, and
 * Advance walks the layers with ApplyToUnit. Start and the setters run on the main thread and Step
 * on the render thread, so they share their state under fMutex. AddSceneUnits works the other way
 * and writes the mix's input values into a scene record.
 */
#include "Orbilume/CSources/Engine/CSceneRecall.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Lib3/LSources/String/UString.h"
#include "Lib3/LSources/String/UWord.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Engine/CChainUnit.h"
#include "Orbilume/CSources/Engine/CCtlInEngineBinder.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CMediaUnit.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

using ReservedInputKeys::kLayerBlend;

bool IsType(const CRecord* record, uint32_t type) {
    return record && record->IsOfType(T::kDomain, type);
}

// Replaces NaN and infinities, which would otherwise slip through the comparisons with 0 and 1
// that the fade relies on.
float Finite(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

// The share of the remaining distance that a step from previous to progress covers.
double StepFactor(float previous, float progress) {
    // The factor applies to the current value, not to the value at the start. Fading 0 to 100, a
    // step from 0.25 to 0.5 gives 0.25 / 0.75 = 1/3, and 25 + 75 / 3 = 50, which is where a linear
    // fade should be.
    const double rest = 1.0 - static_cast<double>(previous);
    // With no distance left the factor is 1, so the value lands on the target and nothing is
    // divided by 0.
    return rest > 0 ? (static_cast<double>(progress) - previous) / rest : 1.0;
}

}  // namespace

int32_t SceneRecallEntry::Find(const LString& key) const {
    for (size_t i = 0; i < items.size(); ++i) {
        if (UString::IsEqual(items[i].key.CStr(), key.CStr())) return static_cast<int32_t>(i);
    }
    return -1;
}

CSceneRecall::CSceneRecall(CMixEngine* engine, CCtlInEngineBinder* binder)
    : fEngine(engine), fBinder(binder) {
    // The engine keeps a raw pointer to this object, which therefore must not move; without an
    // engine no step ever comes from a frame.
    if (fEngine) fPreRender = fEngine->ConnectPreRender(this, &CSceneRecall::PreRender);
}

CSceneRecall::~CSceneRecall() {
    // Disconnected before the entries and the mutex are destroyed, as the callback uses both.
    fPreRender.Disconnect();
}

uint32_t CSceneRecall::Now() const {
    // The milliseconds are cut to 32 bits and wrap after about 49.7 days; ProgressFromTime copes
    // with that.
    return fClock ? fClock() : static_cast<uint32_t>(GetEventTimeMs());
}

float CSceneRecall::Progress() {
    std::lock_guard<plat::OrderedMutex> lock(fMutex);
    return fProgress;
}

SceneRecallEntry* CSceneRecall::FindEntry(uint32_t unitId) {
    // The binary search needs fEntries in ascending order of unitId, which FindOrAddEntry keeps.
    // The entries live on the heap, so a returned pointer survives growth of the vector.
    auto it = std::lower_bound(fEntries.begin(), fEntries.end(), unitId,
                               [](const auto& e, uint32_t id) { return e->unitId < id; });
    return it != fEntries.end() && (*it)->unitId == unitId ? it->get() : nullptr;
}

SceneRecallEntry* CSceneRecall::FindOrAddEntry(uint32_t unitId) {
    auto it = std::lower_bound(fEntries.begin(), fEntries.end(), unitId,
                               [](const auto& e, uint32_t id) { return e->unitId < id; });
    if (it != fEntries.end() && (*it)->unitId == unitId) return it->get();
    auto entry = std::make_unique<SceneRecallEntry>();
    entry->unitId = unitId;
    // Inserting at the lower bound keeps the order and leaves one entry per unit id.
    return fEntries.insert(it, std::move(entry))->get();
}

void CSceneRecall::Start(const CRecord* scene, uint32_t mode, float positionOverride, float timeOverride) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsType(scene, T::kSCNE) || !fEngine) return;
    bool snap = false;
    // The nearest scene list above the scene decides whether numbers and colours jump; a scene
    // outside any list fades.
    for (const CRecord* r = scene->Parent(); r; r = r->Parent()) {
        if (IsType(r, T::kSCNS)) {
            snap = r->GetByte(T::kScnsSnap) != 0;
            break;
        }
    }
    // The frame lock first: a value set here may take it (bypass), and the render thread holds it
    // while it takes the recall's mutex.
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fEngine->FrameLock());
    std::lock_guard<plat::OrderedMutex> lock(fMutex);
    // Every entry waits for its unit; units made during the fade ask for theirs.
    for (auto& e : fEntries) {
        // Values of earlier scenes stay stored but inactive, so parameters this scene does not
        // mention are left alone.
        for (SceneRecallItem& item : e->items) item.active = false;
        e->pending = true;
    }
    for (uint32_t i = 0; i < scene->ArrayCount(T::kScneValues); ++i) {
        const CRecord* prmt = scene->GetElement(T::kScneValues, i);
        if (!prmt) continue;
        SceneRecallEntry* entry = FindOrAddEntry(prmt->GetUInt(T::kPrmtUnitId));
        // A new entry starts out as not pending, so the loop above did not cover it.
        entry->pending = true;
        const LString& key = prmt->GetString(T::kPrmtKey);
        const int32_t n = entry->Find(key);
        // A known key is overwritten in place; if the scene holds a key twice, the last value
        // wins.
        if (n >= 0) {
            entry->items[static_cast<size_t>(n)].value = prmt->GetString(T::kPrmtValue);
            entry->items[static_cast<size_t>(n)].active = true;
        } else {
            if (entry->items.size() == entry->items.capacity())
                entry->items.reserve(2 * entry->items.size() + 2);
            entry->items.push_back({key, prmt->GetString(T::kPrmtValue), true});
        }
    }
    // Reset before Advance, which ignores calls once the progress is 1. A fade still running is
    // simply replaced, and numbers go on from the values they have now.
    fProgress = 0;
    fLastTime = Now();
    fMode = mode;
    fSnap = snap;
    fDefaultFade = Finite(scene->GetFloat(T::kScneFade), 0);
    // Only the upper end is limited, because a negative value means the override is off.
    fPositionOverride = std::min(Finite(positionOverride, -1.0f), 1.0f);
    fTimeOverride = Finite(timeOverride, -1.0f);
    // At progress 0 the step factor is 0: switched kinds jump now, while numbers and colours stay
    // near their current values unless the list asks for a snap.
    Advance(0, kStart);
    fEngine->BumpSceneCounters();
}

void CSceneRecall::SetPositionOverride(float value) {
    {
        std::lock_guard<plat::OrderedMutex> lock(fMutex);
        // A negative value is let through and switches the override off, after which the clock
        // drives the fade.
        if (fPositionOverride >= 0 && std::isfinite(value)) fPositionOverride = std::min(value, 1.0f);
    }
    if (fEngine) fEngine->Resting().Wake();  // the next frame steps the fade to it
}

void CSceneRecall::SetTimeOverride(float value) {
    {
        std::lock_guard<plat::OrderedMutex> lock(fMutex);
        if (fTimeOverride >= 0 && std::isfinite(value)) fTimeOverride = value;
    }
    if (fEngine) fEngine->Resting().Wake();
}

void CSceneRecall::SetOverrides(const uint32_t* unitIds, const float* levels, uint32_t count) {
    {
        std::lock_guard<plat::OrderedMutex> lock(fMutex);
        for (uint32_t i = 0; i < count && unitIds && levels; ++i) {
            // Ids without an entry are ignored; Step gives a layer without an entry the level 0.
            if (SceneRecallEntry* entry = FindEntry(unitIds[i])) entry->overrideLevel = Finite(levels[i], 0);
        }
        fOverridesActive = count != 0;
    }
    if (fEngine) fEngine->Resting().Wake();
}

void CSceneRecall::ApplyPendingToUnit(const CRecord* unitRecord) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsType(unitRecord, T::kUNIT) || !fEngine) return;
    // Same order as in Start: the frame lock, then the recall's mutex. The frame lock also covers
    // the use of the unit found below.
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fEngine->FrameLock());
    CUnit* unit = fEngine->FindUnit(unitRecord->GetUInt(T::kUnitId));
    if (!unit) return;
    std::lock_guard<plat::OrderedMutex> lock(fMutex);
    ApplyToUnit(unit, kOnDemand);
}

void CSceneRecall::PreRender(void* context, CMixEngine*) {
    static_cast<CSceneRecall*>(context)->Step();
}

float CSceneRecall::ProgressFromTime(float fade, uint32_t now) {
    // The seconds left if the whole fade took the given time. With a fade of 4 s and progress 0.5
    // the span is 2 s; 100 ms later the progress is 0.5 + 0.5 * 0.1 / 2 = 0.525. A time override
    // changed on the way thus rescales only the rest.
    const double span = static_cast<double>(fade) * (1.0 - fProgress);
    // The signed difference survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const double t = static_cast<int32_t>(now - fLastTime) * 0.001;
    fLastTime = now;
    // Written as a negation so that a NaN span ends the fade as well, like a fade time of 0 or
    // less.
    if (!(span > 0) || t >= span) return 1.0f;
    return static_cast<float>(std::min(1.0, fProgress + (1.0 - fProgress) * t / span));
}

void CSceneRecall::Step() {
    std::lock_guard<plat::OrderedMutex> lock(fMutex);
    if (fProgress < 1.0f) {
        float p;
        // A position override beats the time override, which beats the scene's own fade time.
        if (fPositionOverride >= 0)
            p = fPositionOverride;
        else
            p = ProgressFromTime(fTimeOverride >= 0 ? fTimeOverride : fDefaultFade, Now());
        Advance(p, kStep);
        // The fade goes on by the clock, whether or not this step changed a value.
        if (fProgress < 1.0f && fEngine) fEngine->Resting().WantNextFrame();
    }
    // The level overrides are applied on each frame, also after the fade has ended.
    if (!fOverridesActive || !fEngine) return;
    for (uint32_t i = 0; i < fEngine->LayerCount(); ++i) {
        CLayer* layer = fEngine->LayerAt(i);
        // The blend is addressed by its index, so a layer without that parameter is passed over.
        if (layer->ParamCount() <= CLayer::kBlendIndex) continue;
        const SceneRecallEntry* entry = FindEntry(layer->id());
        fEngine->SetUnitParam(layer, CLayer::kBlendIndex,
                              UWord::FloatSuppress(entry ? entry->overrideLevel : 0.0f, 3), nullptr);
    }
}

void CSceneRecall::Advance(float p, uint32_t flag) {
    // Progress does not run backwards: with 0.6 reached, a position of 0.4 is ignored. An equal
    // value passes, which Start needs for its step at 0, and the negated tests reject NaN.
    if (!(fProgress < 1.0f) || !(p >= fProgress)) return;
    fPreviousProgress = fProgress;
    fProgress = std::min(p, 1.0f);
    for (uint32_t i = 0; i < fEngine->LayerCount(); ++i) ApplyToUnit(fEngine->LayerAt(i), flag);
}

// Applies the stored values to a unit and recursively to its media units, animators and chain. The
// caller holds the frame lock and fMutex.
void CSceneRecall::ApplyToUnit(CUnit* unit, uint32_t flag) {
    if (!unit) return;
    SceneRecallEntry* entry = FindEntry(unit->id());
    if (flag == kOnDemand) {
        // An on-demand request takes effect once per recall. Units nested below are then forced,
        // whatever their own pending state.
        if (entry && !entry->pending) return;
        if (entry) entry->pending = false;
        flag = kForce;
    } else if (flag == kStart && entry) {
        entry->pending = true;
    }
    std::vector<std::pair<LString, bool>> bound;
    if (fBinder && fMode != 0) (void)fBinder->BoundKeys(unit->id(), bound);
    const double factor = StepFactor(fPreviousProgress, fProgress);
    // Switched kinds are set at the start, on force, or when a fade finishes in a single step. A
    // step from 0.3 to 0.6 leaves them alone, so a change made during the fade is kept.
    const bool switchNow = flag == kForce || fProgress == 0 || (fPreviousProgress == 0 && fProgress >= 1.0f);
    for (uint32_t i = 0; i < unit->ParamCount(); ++i) {
        CUnitParam* param = unit->ParamAt(i);
        if (param->mediaUnit()) ApplyToUnit(param->mediaUnit(), flag);
        if (param->animator()) ApplyToUnit(param->animator(), flag);
        // Checked only after the nested units, which may have entries though this unit has none.
        if (!entry) continue;
        bool skip = false;
        for (const auto& b : bound) {
            if (b.first == param->key && (fMode == 2 || (fMode == 1 && b.second))) skip = true;
        }
        if (skip || !param->monitorKey.IsEmpty() || param->kind > CUnitParam::kImage) continue;
        // Step writes the blends itself while overrides are active; fading them here as well would
        // set two values in turn.
        if (fOverridesActive && param->key == kLayerBlend) continue;
        const int32_t n = entry->Find(param->key);
        if (n < 0 || !entry->items[static_cast<size_t>(n)].active) continue;
        const LString& target = entry->items[static_cast<size_t>(n)].value;
        switch (param->kind) {
            case CUnitParam::kBoolean:
            case CUnitParam::kIndex:
            case CUnitParam::kString:
            case CUnitParam::kImage:
                if (switchNow) fEngine->SetUnitParam(unit, i, target, nullptr);
                break;
            case CUnitParam::kNumber: {
                // The layer blend still fades when everything else snaps.
                if (fSnap && param->key != kLayerBlend) {
                    fEngine->SetUnitParam(unit, i, target, nullptr);
                    break;
                }
                const double to = CUnitParam::ReadNumber(target);
                const double from = CUnitParam::ReadNumber(param->Value(fEngine));
                if (to == from) break;
                // The rounded result is the starting value of the next step. One decimal more than
                // the parameter shows keeps small steps from being rounded away.
                const unsigned d = param->decimals >= 0
                                       ? static_cast<unsigned>(std::min(param->decimals, 14))
                                       : CUnitParam::DecimalsForRange(param->min, param->max);
                fEngine->SetUnitParam(unit, i, UWord::FloatSuppress(from + (to - from) * factor, d + 1),
                                      nullptr);
                break;
            }
            case CUnitParam::kColor: {
                if (fSnap) {
                    fEngine->SetUnitParam(unit, i, target, nullptr);
                    break;
                }
                float to[4], from[4], out[4];
                CUnitParam::ParseRgba(target, to);
                CUnitParam::ParseRgba(param->Value(fEngine), from);
                for (int c = 0; c < 4; ++c)
                    out[c] = static_cast<float>(from[c] + (static_cast<double>(to[c]) - from[c]) * factor);
                fEngine->SetUnitParam(unit, i, CUnitParam::FormatRgba(out), nullptr);
                break;
            }
            default:
                break;
        }
    }
    // Checked before the cast, since other kinds of unit are not treated as chain units.
    if (unit->kind() == CUnit::kLayer || unit->kind() == CUnit::kMedia) {
        auto* chain = static_cast<CChainUnit*>(unit);
        for (uint32_t i = 0; i < chain->ChainCount(); ++i) ApplyToUnit(chain->ChainAt(i), flag);
    }
}

void CSceneRecall::AddSceneUnits(LHandler* editor, CRecord* mix, CRecord* scene, bool onlyAdd) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsType(mix, T::kMIXS) || !IsType(scene, T::kSCNE)) return;
    struct Walker {
        LHandler* editor;
        CRecord* scene;
        bool onlyAdd;
        void Unit(const CRecord* unit, uint32_t depth) {
            // The depth limit ends the recursion on deeply nested records; a missing sub-record
            // ends it through the type check.
            if (!IsType(unit, T::kUNIT) || depth > CUnit::kMaxDepth) return;
            const uint32_t id = unit->GetUInt(T::kUnitId);
            for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
                const CRecord* input = unit->GetElement(T::kUnitInputs, i);
                if (!input) continue;
                // Stored under the id of the unit that owns the input, the same id and key
                // ApplyToUnit looks up later.
                UDocScenes::SetSceneValue(scene, editor, id, input->GetString(T::kInptKey),
                                          input->GetString(T::kInptValue), onlyAdd);
                Unit(input->GetSubRecord(T::kInptImage), depth + 1);
                Unit(input->GetSubRecord(T::kInptAnim), depth + 1);
            }
            for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitFilters); ++i)
                Unit(unit->GetElement(T::kUnitFilters, i), depth + 1);
        }
    } walker{editor, scene, onlyAdd};
    for (uint32_t i = 0; i < mix->ArrayCount(T::kMixsLayers); ++i) {
        const CRecord* layer = mix->GetElement(T::kMixsLayers, i);
        walker.Unit(layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr, 0);
    }
}
