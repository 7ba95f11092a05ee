/*
 * Changes the scene lists of a show and passes on transport requests. The list edits first resolve
 * the current list through UDocModel::GetCurrentSceneList, then work on its owner through a
 * CRecordRef with the caller's editor. Sorted insertion and re-timing share one binary search,
 * which depends on the list being in time order already. Transport requests take no editor and mix
 * direct slot writes, which are silent, with setter calls, which broadcast; the order of those
 * writes is what makes a repeated request work.
 */
#include "Orbilume/CSources/Document/UDocScenes.h"

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

// A CRecordRef is built from the address of a pointer variable, so this takes the caller's
// variable by reference. A parameter by value would leave the result pointing at a variable that
// is gone.
CRecordRef Ref(CRecord*& var) {
    return CRecordRef(&var);
}

bool IsScenes(CRecordRef scns) {
    return scns && scns->IsOfType(T::kDomain, T::kSCNS);
}

// The index of the first scene of the list whose time is above t.
uint32_t UpperBound(const CRecord* owner, uint32_t field, float t) {
    // Elements below low are at or before t and those from high on are later, until the two meet.
    // With times 0, 5, 5, 10 and t = 5: mid 2 moves low to 3, mid 3 moves high to 3, and the
    // answer is 3, after both scenes at 5.
    uint32_t low = 0;
    uint32_t high = owner->ArrayCount(field);
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const CRecord* s = owner->GetElement(field, mid);
        if (s && s->GetFloat(T::kScneTime) <= t) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// The field is first reset through its slot, without a broadcast, so the setter sees a change even
// when n is already stored: 3 goes to -1 and back to 3, and observers hear of it.
void Request(CRecordRef scns, uint32_t field, uint32_t n) {
    scns->Slot(field).i32 = -1;
    scns.SetInt(nullptr, field, static_cast<int32_t>(n));
}

}  // namespace

CRecord* UDocScenes::NewScene() {
    return CRecord::New(T::Type(T::kSCNE));
}

CRecord* UDocScenes::NewSequenceRef() {
    return CRecord::New(T::Type(T::kSCEX));
}

// The caller owns the new record until it inserts it.
CRecord* UDocScenes::NewSceneValue(uint32_t unitId, const LString& key, const LString& value) {
    CRecord* v = CRecord::New(T::Type(T::kPRMT));
    if (!v) return nullptr;
    // The record is not in a tree yet, so its slots are filled directly, without undo entry or
    // broadcast.
    v->Slot(T::kPrmtUnitId).u32 = unitId;
    v->StringSlot(T::kPrmtKey) = key;
    v->StringSlot(T::kPrmtValue) = value;
    return v;
}

// The scene is given away by this call, so the caller must not use its pointer after a failure.
// The index is used as given: keeping the list in time order is up to the caller.
bool UDocScenes::InsertScene(CRecordRef scns, LHandler* editor, uint32_t index, CRecord* scene) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* owner;
    uint32_t field;
    if (!UDocModel::GetCurrentSceneList(scns.Get(), owner, field)) {
        CRecord::Delete(scene);
        return false;
    }
    return Ref(owner).InsertRecord(editor, field, index, scene);
}

int32_t UDocScenes::InsertSceneByTime(CRecordRef scns, LHandler* editor, float time, CRecord* scene) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* owner;
    uint32_t field;
    // The type is checked before the time slot is written, because that slot belongs to a SCNE.
    // The scene is given up on this path too.
    if (!scene || !scene->IsOfType(T::kDomain, T::kSCNE) ||
        !UDocModel::GetCurrentSceneList(scns.Get(), owner, field)) {
        CRecord::Delete(scene);
        return -1;
    }
    // The time is set before the insertion, so the scene is never in the list with a wrong time.
    scene->Slot(T::kScneTime).f32 = time;
    const uint32_t at = UpperBound(owner, field, time);
    if (!Ref(owner).InsertRecord(editor, field, at, scene)) return -1;
    return static_cast<int32_t>(at);
}

// Gives the scene its new time, and moves it only when its place changes. Equal times keep their
// order where possible.
uint32_t UDocScenes::SetSceneTimeSorted(CRecordRef scns, LHandler* editor, uint32_t n, float time) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* owner;
    uint32_t field;
    if (!UDocModel::GetCurrentSceneList(scns.Get(), owner, field)) return n;
    const uint32_t count = owner->ArrayCount(field);
    CRecord* scene = owner->GetElement(field, n);
    if (n >= count || !scene) return n;
    // Searched while the scene still has its old time, because the binary search needs a sorted
    // list. The target is a position counted with the scene still in place.
    const uint32_t target = UpperBound(owner, field, time);
    const CRecord* after = owner->GetElement(field, n + 1);
    // A target of n or n + 1 means the scene already sits between the right neighbours. The last
    // test covers a next scene at exactly the new time: with 0, 5, 10 and scene 1 set to 10 the
    // target is 3, but staying in front of the other scene keeps the order as well.
    if (target == n || target == n + 1 || (after && after->GetFloat(T::kScneTime) == time)) {
        Ref(scene).SetFloat(editor, T::kScneTime, time);
        return n;
    }
    // The group makes the new time and the move one undo step. Between the two calls the list is
    // out of order.
    void* group = CRecordUndo::BeginGroup(editor);
    Ref(scene).SetFloat(editor, T::kScneTime, time);
    Ref(owner).MoveRecord(editor, field, n, target);
    CRecordUndo::EndGroup(group);
    // Moving up leaves a gap below the target, so the index is one less: in 0, 5, 10, 15, scene 1
    // set to 12 has target 3 and ends at 2. Moving down needs no correction.
    return target > n ? target - 1 : target;
}

void UDocScenes::DeleteScene(CRecordRef scns, LHandler* editor, uint32_t n) {
    CRecord* owner;
    uint32_t field;
    if (!UDocModel::GetCurrentSceneList(scns.Get(), owner, field) || n >= owner->ArrayCount(field)) return;
    Ref(owner).DeleteElement(editor, field, n);
}

// An existing value is changed in place and keeps its position; a new one goes to the end.
void UDocScenes::SetSceneValue(CRecord* scene, LHandler* editor, uint32_t unitId, const LString& key,
                               const LString& value, bool addOnly) {
    if (!scene || !scene->IsOfType(T::kDomain, T::kSCNE)) return;
    const int32_t at = UDocModel::FindSceneValue(scene, unitId, key);
    if (at < 0) {
        Ref(scene).InsertRecord(editor, T::kScneValues, CRecordRef::kAppend,
                                NewSceneValue(unitId, key, value));
    } else if (!addOnly) {
        CRecord* v = scene->GetElement(T::kScneValues, static_cast<uint32_t>(at));
        Ref(v).SetString(editor, T::kPrmtValue, value);
    }
}

// Needs no check of the scene, since FindSceneValue answers -1 for null or another type.
void UDocScenes::RemoveSceneValue(CRecord* scene, LHandler* editor, uint32_t unitId, const LString& key) {
    const int32_t at = UDocModel::FindSceneValue(scene, unitId, key);
    if (at >= 0) Ref(scene).DeleteElement(editor, T::kScneValues, static_cast<uint32_t>(at));
}

// Covers the scenes of the current list only; values in other lists stay.
void UDocScenes::RemoveSceneValueFromAll(CRecordRef scns, LHandler* editor, uint32_t unitId,
                                         const LString& key) {
    // The test happens before the decrement, so the unsigned counter runs from count - 1 down to 0
    // and an empty list makes no pass.
    for (uint32_t s = UDocModel::GetSceneCount(scns.Get()); s-- > 0;)
        RemoveSceneValue(UDocModel::GetSceneAt(scns.Get(), s), editor, unitId, key);
}

void UDocScenes::SelectScene(CRecordRef scns, uint32_t n, float position, float fadeTime) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsScenes(scns)) return;
    // The overrides must be in place before the request, because its broadcast is what makes the
    // document act on them.
    scns->Slot(T::kScnsPosition).f32 = position;
    scns->Slot(T::kScnsFadeTime).f32 = fadeTime;
    Request(scns, T::kScnsRecall, n);
}

void UDocScenes::SetRecallOverrides(CRecordRef scns, float position, float fadeTime) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsScenes(scns)) return;
    (void)scns.SetFloat(nullptr, T::kScnsPosition, position);
    (void)scns.SetFloat(nullptr, T::kScnsFadeTime, fadeTime);
}

void UDocScenes::RequestLocateScene(CRecordRef scns, uint32_t n) {
    PLAT_DCHECK_MAIN_THREAD();
    if (IsScenes(scns)) Request(scns, T::kScnsLocate, n);
}

void UDocScenes::RequestGoToScene(CRecordRef scns, uint32_t n) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsScenes(scns)) return;
    (void)scns.SetInt(nullptr, T::kScnsGoTo, static_cast<int32_t>(n));
    // The reset follows the broadcast, so observers still read n during the setter call, and a
    // later request for the same scene counts as a change.
    scns->Slot(T::kScnsGoTo).i32 = -1;
}

int32_t UDocScenes::AppendSequence(CRecordRef scns, LHandler* editor) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsScenes(scns)) return -1;
    // Taken before the insertion, so it is the index of the new last sequence.
    const uint32_t count = scns->ArrayCount(T::kScnsSequences);
    if (!scns.InsertRecord(editor, T::kScnsSequences, count, CRecord::New(T::Type(T::kSQNC)))) return -1;
    return static_cast<int32_t>(count);
}

void UDocScenes::SetSequenceEditing(CRecordRef scns, bool on) {
    if (!IsScenes(scns)) return;
    // Switching on while a sequence is already being edited keeps that sequence instead of going
    // back to the first. Without any sequence, 0 names none and GetCurrentSceneList answers false.
    const bool editing = scns->GetInt(T::kScnsEdited) >= 0;
    if (editing != on) scns.SetInt(nullptr, T::kScnsEdited, on ? 0 : -1);
}

// The number is not checked: a negative n switches sequence editing off, and one past the end
// leaves no current list.
void UDocScenes::SetEditedSequence(CRecordRef scns, int32_t n) {
    if (IsScenes(scns) && scns->GetInt(T::kScnsEdited) >= 0) scns.SetInt(nullptr, T::kScnsEdited, n);
}
