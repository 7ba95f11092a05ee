/*
 * Answers questions about a show's record tree by walking it afresh on each call, with no index or
 * cache to keep in step. A null record or one of the wrong type gives the same answer as a failed
 * search, so callers can chain look-ups without checks between them. GetCurrentSceneList is the
 * centre of the scene half: it resolves which record and field hold the scenes, and counting,
 * access, searching and the tests for the current list go through it. ForEachScene is the
 * exception and covers the document's own list and those of the sequences.
 */
#include "Orbilume/CSources/Document/UDocModel.h"

#include <cstdlib>

#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/String/UStrCompar.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"

namespace {

using T = CDocModelTypes;

// Null for anything but a LAYR. FindUnitInput accepts that null, so the two layer getters need no
// check of their own.
const CRecord* LayerUnit(const CRecord* layer) {
    return layer && layer->IsOfType(T::kDomain, T::kLAYR) ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
}

}  // namespace

// With duplicate keys the first input wins.
CRecord* UDocModel::FindUnitInput(const CRecord* unit, const LString& key) {
    if (!unit || !unit->IsOfType(T::kDomain, T::kUNIT)) return nullptr;
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
        CRecord* input = unit->GetElement(T::kUnitInputs, i);
        if (input && input->GetString(T::kInptKey) == key) return input;
    }
    return nullptr;
}

CRecord* UDocModel::FindUnitById(const CRecord* mix, uint32_t id) {
    if (!mix || !mix->IsOfType(T::kDomain, T::kMIXS)) return nullptr;
    CRecord* found = nullptr;
    // Testing found here ends the walk over the layers once the inner walk has its unit; the
    // lambda's false stops only the tree of one layer.
    for (uint32_t i = 0; i < mix->ArrayCount(T::kMixsLayers) && !found; ++i) {
        const CRecord* layer = mix->GetElement(T::kMixsLayers, i);
        ForEachUnit(layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr, [&](CRecord* unit) {
            if (unit->GetUInt(T::kUnitId) != id) return true;
            found = unit;
            return false;
        });
    }
    return found;
}

// The climb starts at the record itself, so a layer passed in gives its own index.
int32_t UDocModel::GetLayerIndexOf(const CRecord* record) {
    for (const CRecord* r = record; r; r = r->Parent()) {
        if (r->IsOfType(T::kDomain, T::kLAYR)) {
            const CRecord* mix = r->Parent();
            // Only the nearest enclosing LAYR counts. If it is not held by a MIXS the answer is
            // -1, and the climb does not go on to an outer layer.
            if (!mix || !mix->IsOfType(T::kDomain, T::kMIXS)) return -1;
            return r->ArrayIndex();
        }
    }
    return -1;
}

// The setting is a reserved input of the layer's unit, not a field of the layer, so a layer
// without a unit gets the default as well.
int UDocModel::GetLayerMixFunc(const CRecord* layer) {
    const CRecord* input = FindUnitInput(LayerUnit(layer), LString(ReservedInputKeys::kLayerMixFunc));
    return input ? UCtlAttr::MixFuncIndex(input->GetString(T::kInptValue)) : 0;
}

// The default of 1.0 is for a missing input only. A text that is no number parses as 0.0, and the
// value is not limited to 0 to 1 here.
double UDocModel::GetLayerBlend(const CRecord* layer) {
    const CRecord* input = FindUnitInput(LayerUnit(layer), LString(ReservedInputKeys::kLayerBlend));
    return input ? std::strtod(input->GetString(T::kInptValue).CStr(), nullptr) : 1.0;
}

// Both outputs are set before the first return, so callers may leave their variables
// uninitialised. An edited index of -1 gives the SCNS with kScnsScenes; an index of 2 gives the
// third sequence with kSqncScenes.
bool UDocModel::GetCurrentSceneList(const CRecord* scns, CRecord*& owner, uint32_t& field) {
    owner = nullptr;
    field = 0;
    if (!scns || !scns->IsOfType(T::kDomain, T::kSCNS)) return false;
    const int32_t edited = scns->GetInt(T::kScnsEdited);
    if (edited < 0) {
        // The constness is dropped because the editing code changes the list through this pointer;
        // nothing is written here.
        owner = const_cast<CRecord*>(scns);
        field = T::kScnsScenes;
        return true;
    }
    // An index with no sequence behind it leaves owner null, and the last line reports that as
    // failure. The field is already set by then, so callers must go by the result.
    owner = scns->GetElement(T::kScnsSequences, static_cast<uint32_t>(edited));
    field = T::kSqncScenes;
    return owner != nullptr;
}

// Zero stands both for an empty list and for no current list.
uint32_t UDocModel::GetSceneCount(const CRecord* scns) {
    CRecord* owner;
    uint32_t field;
    return GetCurrentSceneList(scns, owner, field) ? owner->ArrayCount(field) : 0;
}

CRecord* UDocModel::GetSceneAt(const CRecord* scns, uint32_t n) {
    CRecord* owner;
    uint32_t field;
    return GetCurrentSceneList(scns, owner, field) ? owner->GetElement(field, n) : nullptr;
}

// When several scenes share a key, the lowest index is returned.
int32_t UDocModel::FindSceneByKey(const CRecord* scns, const LString& text) {
    const uint32_t count = GetSceneCount(scns);
    for (uint32_t i = 0; i < count; ++i) {
        const CRecord* scene = GetSceneAt(scns, i);
        if (scene && UStrCompar::NoCase(scene->GetString(T::kScneKey).Text(), text.Text()))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t UDocModel::FindSequenceById(const CRecord* scns, uint32_t id) {
    if (!scns || !scns->IsOfType(T::kDomain, T::kSCNS)) return -1;
    for (uint32_t i = 0; i < scns->ArrayCount(T::kScnsSequences); ++i) {
        const CRecord* s = scns->GetElement(T::kScnsSequences, i);
        if (s && s->GetUInt(T::kSqncId) == id) return static_cast<int32_t>(i);
    }
    return -1;
}

// Unit id and key must both match, since one key can occur for several units. The key compares
// exactly, unlike the scene key in FindSceneByKey.
int32_t UDocModel::FindSceneValue(const CRecord* scene, uint32_t id, const LString& key) {
    if (!scene || !scene->IsOfType(T::kDomain, T::kSCNE)) return -1;
    for (uint32_t i = 0; i < scene->ArrayCount(T::kScneValues); ++i) {
        const CRecord* v = scene->GetElement(T::kScneValues, i);
        if (v && v->GetUInt(T::kPrmtUnitId) == id && v->GetString(T::kPrmtKey) == key)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Walks from the hint instead of searching the whole list, which is cheap when t moves little
// between calls. It relies on ascending times. With times 0, 5, 5, 10, t = 5 and hint 3, the
// forward loop stops at once and the backward loop goes to 1, the first scene at 5.
uint32_t UDocModel::SceneLowerBound(const CRecord* scns, uint32_t hint, float t) {
    CRecord* owner;
    uint32_t field;
    if (!GetCurrentSceneList(scns, owner, field)) return 0;
    const uint32_t count = owner->ArrayCount(field);
    // A missing element counts as time 0 so that both loops can go on.
    auto timeAt = [&](uint32_t i) {
        const CRecord* s = owner->GetElement(field, i);
        return s ? s->GetFloat(T::kScneTime) : 0.0f;
    };
    // A hint past the end, perhaps from a longer list, starts at the end and is corrected by the
    // backward loop.
    uint32_t i = hint < count ? hint : count;
    while (i < count && timeAt(i) < t) ++i;
    while (i > 0 && timeAt(i - 1) >= t) --i;
    return i;
}

// True for the document's list and for that of a sequence, current or not; IsCurrentSceneListEvent
// narrows it down. The field is compared along with the type because both records have other
// fields that change.
bool UDocModel::IsSceneListEvent(const SRecordEvent& event) {
    const CRecord* r = event.record.Get();
    if (!r) return false;
    return (r->IsOfType(T::kDomain, T::kSCNS) && event.field == T::kScnsScenes) ||
           (r->IsOfType(T::kDomain, T::kSQNC) && event.field == T::kSqncScenes);
}

bool UDocModel::IsCurrentSceneListEvent(const CRecord* scns, const SRecordEvent& event) {
    CRecord* owner;
    uint32_t field;
    return GetCurrentSceneList(scns, owner, field) && event.record.Get() == owner && event.field == field;
}

// Compares record identity, so a sequence that is not being edited answers false.
bool UDocModel::IsCurrentSceneList(const CRecord* scns, const CRecord* record) {
    CRecord* owner;
    uint32_t field;
    return record && GetCurrentSceneList(scns, owner, field) && owner == record;
}

// True means that no callback stopped the walk, so it is also the answer when there is nothing to
// walk.
bool UDocModel::ForEachScene(const CRecord* scns, SceneCallback callback, void* context) {
    if (!scns || !scns->IsOfType(T::kDomain, T::kSCNS) || !callback) return true;
    // The count is read again on each pass, so a callback that removes scenes does not send the
    // loop past the end, though the scene that moves up is skipped.
    for (uint32_t i = 0; i < scns->ArrayCount(T::kScnsScenes); ++i) {
        if (!callback(context, scns->GetElement(T::kScnsScenes, i), i)) return false;
    }
    for (uint32_t s = 0; s < scns->ArrayCount(T::kScnsSequences); ++s) {
        const CRecord* sequence = scns->GetElement(T::kScnsSequences, s);
        if (!sequence) continue;
        for (uint32_t i = 0; i < sequence->ArrayCount(T::kSqncScenes); ++i) {
            // The index starts again at 0 in each sequence, so it does not identify a scene across
            // the document.
            if (!callback(context, sequence->GetElement(T::kSqncScenes, i), i)) return false;
        }
    }
    return true;
}
