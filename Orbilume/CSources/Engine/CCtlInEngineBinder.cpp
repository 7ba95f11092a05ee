/*
 * Drives the parameters of the engine's units from control input, just before the engine renders.
 * Document events keep the bindings current; the pre-render callback runs Evaluate, whose base
 * class part calls back into CurrentText, ValueKind and SetValue. During such a run SetValue
 * writes plain values directly if the parameter lock is held throughout (fDirect), or queues them
 * in fPending for WritePending. The binder's fMutex is taken before the engine's parameter lock.
 * Hub listeners only wake the engine, and Evaluate asks for another frame only while some source
 * can change without input arriving.
 */
#include "Orbilume/CSources/Engine/CCtlInEngineBinder.h"

#include <algorithm>
#include <iterator>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/CSeqcTimer.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CUnit.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

bool IsType(const CRecord* record, uint32_t type) {
    return record && record->IsOfType(T::kDomain, type);
}

// What evaluating a binding of each source kind asks of the engine, one row per kind in the
// binder's order: a kind added to the input types fails to compile until it has its row here.
// rest: whether its value changes only when input arrives (DMX and MIDI wake the engine, an OSC
// message sets its value or wakes it), so that a still show may rest; colours answer from their
// components. lock: whether an evaluation takes the parameter lock (kByTarget: only for a target
// that is not a plain number).
enum class Rest : uint8_t { kWaits, kEveryFrame, kByComponents };
enum class Lock : uint8_t { kNotEvaluated, kByTarget, kTakes };
struct SourceRow {
    uint32_t source;
    Rest rest;
    Lock lock;
};
using B = CCtlInBinder;
constexpr SourceRow kSourceRows[] = {
    {B::kNone, Rest::kWaits, Lock::kNotEvaluated}, {B::kDmx, Rest::kWaits, Lock::kByTarget},
    {B::kDmx2, Rest::kWaits, Lock::kByTarget},     {B::kMidiCc, Rest::kWaits, Lock::kByTarget},
    {B::kMidiNote, Rest::kWaits, Lock::kByTarget}, {B::kMidiVelocity, Rest::kWaits, Lock::kByTarget},
    {B::kOsc, Rest::kWaits, Lock::kNotEvaluated},  {B::kSpectrum, Rest::kEveryFrame, Lock::kTakes},
    {B::kRgb, Rest::kByComponents, Lock::kTakes},  // reads the parameter's colour
    {B::kHsv, Rest::kByComponents, Lock::kTakes},  {B::kLocal, Rest::kEveryFrame, Lock::kTakes},
};
static_assert(std::size(kSourceRows) == size_t(UCtlAttr::kInputTypeCount) + 1,
              "a row per source kind: none, then UCtlAttr's input types");
// RowOf indexes the table by source number without searching, so row i must hold source i:
// kSpectrum is 7 and sits at index 7.
constexpr bool RowsInOrder() {
    for (uint32_t i = 0; i < std::size(kSourceRows); ++i)
        if (kSourceRows[i].source != i) return false;
    return true;
}
static_assert(RowsInOrder(), "the rows follow the binder's sources");

// The type comes from a document record and may fall outside the table: -1 or 11 gives null, which
// the callers treat as the costlier case, a source that needs every frame and takes the lock.
const SourceRow* RowOf(int type) {
    return type >= 0 && size_t(type) < std::size(kSourceRows) ? &kSourceRows[type] : nullptr;
}

}  // namespace

CCtlInEngineBinder::CCtlInEngineBinder(CMixEngine* engine, CDocModelHolder* document, LAsyncLoop* loop,
                                       CSeqcTimer* timer, CCtlInHub* hub)
    : CCtlInBinder(hub), fEngine(engine), fDocument(document), fLoop(loop), fTimer(timer) {
    // The entry points lock through fLock, so it is set before the first UpdateFromInput below.
    fLock = &fMutex;
    if (fDocument) {
        fDocumentObserver =
            LCallbackConnection(fDocument->Observers(), this, &CCtlInEngineBinder::RecordObserver);
        // The observer reports later changes only, so units already in the mix are walked once
        // here.
        if (CRecord* mix = fDocument->Mix().Get()) {
            for (uint32_t i = 0; i < mix->ArrayCount(T::kMixsLayers); ++i) {
                const CRecord* layer = mix->GetElement(T::kMixsLayers, i);
                AddUnitTree(layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr, 0);
            }
        }
    }
    if (fEngine) fPreRender = fEngine->ConnectPreRender(this, &CCtlInEngineBinder::PreRender);
    // The arrival callbacks use fEngine unchecked, so they are connected only when there is one.
    if (fEngine && fHub) {
        fDmxListener = fHub->ConnectDmx(&CCtlInEngineBinder::DmxArrived, this);
        fMidiListener = fHub->ConnectMidi(&CCtlInEngineBinder::MidiArrived, this);
    }
}

CCtlInEngineBinder::~CCtlInEngineBinder() {
    // Disconnected in the body, because a callback after it would run on a partly destroyed
    // object.
    fMidiListener.Disconnect();
    fDmxListener.Disconnect();
    fPreRender.Disconnect();
    fDocumentObserver.Disconnect();
}

// Binds the unit's inputs, then follows the units nested in those inputs and in its filters, each
// one level deeper. The top unit has depth 0 and depth kMaxDepth is still visited. A null
// sub-record ends at the IsType test.
void CCtlInEngineBinder::AddUnitTree(CRecord* unit, uint32_t depth) {
    if (!IsType(unit, T::kUNIT) || depth > CUnit::kMaxDepth) return;
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
        CRecord* input = unit->GetElement(T::kUnitInputs, i);
        if (!input) continue;
        UpdateFromInput(input);
        AddUnitTree(input->GetSubRecord(T::kInptImage), depth + 1);
        AddUnitTree(input->GetSubRecord(T::kInptAnim), depth + 1);
    }
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitFilters); ++i)
        AddUnitTree(unit->GetElement(T::kUnitFilters, i), depth + 1);
}

void CCtlInEngineBinder::PreRender(void* context, CMixEngine*) {
    static_cast<CCtlInEngineBinder*>(context)->Evaluate();
}

void CCtlInEngineBinder::Evaluate() {
    // The values of one evaluation wake the engine's service once.
    CMixEngine::SignalBatch batch(fEngine);
    std::lock_guard<plat::OrderedMutex> lock(fMutex);
    // The parameter lock can be held across the run only when no binding would take it again on
    // the way. One unsuited binding sends the plain values of the whole run through fPending.
    if (fEngine && EveryBinding(&CCtlInEngineBinder::TakesNoLock))
        fDirect = std::unique_lock<plat::OrderedMutex>(fEngine->ParamLock());
    EvaluateLocked();
    // Released first, because WritePending takes the same lock for values that were queued without
    // a number.
    if (fDirect) fDirect.unlock();
    // Queued entries point at the bindings' lastText, so they are written before fMutex is
    // released and a binding can change or go.
    WritePending();
    // One source that changes by itself, such as the spectrum or the sequence time, keeps frames
    // coming; when all wait for input, the engine may rest until a Wake.
    if (fEngine && !EveryBinding(&CCtlInEngineBinder::WaitsForInput)) fEngine->Resting().WantNextFrame();
}

bool CCtlInEngineBinder::WaitsForInput(const CtlBinding& binding) {
    const SourceRow* row = RowOf(binding.source.type);
    if (!row) return false;
    if (row->rest != Rest::kByComponents) return row->rest == Rest::kWaits;
    // A colour waits only if each component does: red on DMX, green on MIDI and blue on the
    // spectrum asks for the next frame. A component that is itself a colour also counts as not
    // waiting.
    for (const CtlSourceFields& compo : binding.source.compo) {
        const SourceRow* c = RowOf(compo.type);
        if (!c || c->rest != Rest::kWaits) return false;
    }
    return true;
}

// No value is read here; that is left to the Evaluate before the next render.
void CCtlInEngineBinder::DmxArrived(void* context) {
    static_cast<CCtlInEngineBinder*>(context)->fEngine->Resting().Wake();
}

void CCtlInEngineBinder::ComponentArrived() {
    if (fEngine) fEngine->Resting().Wake();
}

void CCtlInEngineBinder::MidiArrived(void* context, const uint8_t*) {
    static_cast<CCtlInEngineBinder*>(context)->fEngine->Resting().Wake();
}

bool CCtlInEngineBinder::TakesNoLock(const CtlBinding& binding) {
    const SourceRow* row = RowOf(binding.source.type);
    if (!row || row->lock == Lock::kTakes) return false;
    if (row->lock == Lock::kNotEvaluated) return true;
    // A differing serial means the cached kind and plain flag may describe a parameter that is
    // gone. The run after a change of units therefore goes without fDirect if such a binding has
    // an evaluated source.
    if (binding.targetSerial != CUnit::StructureSerial()) return false;
    // A key that matches no parameter writes nothing, so it does not prevent holding the lock.
    return !binding.targetParam ||
           (binding.targetPlain && (binding.targetKind == kNumberKind || binding.targetKind == kIntegerKind));
}

void CCtlInEngineBinder::WritePending() {
    // Returning here also covers a null fEngine, as entries are queued only for parameters found
    // through an engine.
    if (fPending.empty()) return;
    {
        std::lock_guard<plat::OrderedMutex> lock(fEngine->ParamLock());
        for (const PendingValue& p : fPending) {
            // hasNumber tells a real 0 from the filler SetValue stores when it got no number.
            if (p.hasNumber)
                p.param->SetValueLocked(fEngine, *p.text, p.number);
            else
                p.param->SetValueLocked(fEngine, *p.text);
        }
    }
    fPending.clear();
}

void CCtlInEngineBinder::RecordObserver(void* context, const SRecordEvent* event) {
    if (context && event) static_cast<CCtlInEngineBinder*>(context)->OnRecordChange(*event);
}

void CCtlInEngineBinder::OnRecordChange(const SRecordEvent& event) {
    CRecord* record = event.record.Get();
    if (!record) return;
    switch (event.kind) {
        case SRecordEvent::kAttached:
            if (IsType(record, T::kINPT)) UpdateFromInput(record);
            return;
        case SRecordEvent::kDeleting:
            if (IsType(record, T::kINPT)) RemoveInput(record);
            if (IsType(record, T::kUNIT)) RemoveUnit(record->GetUInt(T::kUnitId));
            return;
        // An insert into a unit's inputs binds the new element. Other inserts go on below, as they
        // may change a control set.
        case SRecordEvent::kInserted:
            if (IsType(record, T::kUNIT) && event.field == T::kUnitInputs && event.index1 >= 0) {
                UpdateFromInput(record->GetElement(T::kUnitInputs, static_cast<uint32_t>(event.index1)));
                return;
            }
            break;
        // The event comes before the element leaves the array, so its index still finds the input
        // to drop.
        case SRecordEvent::kRemoving:
            if (IsType(record, T::kUNIT) && event.field == T::kUnitInputs && event.index1 >= 0)
                RemoveInput(record->GetElement(T::kUnitInputs, static_cast<uint32_t>(event.index1)));
            return;
        case SRecordEvent::kInserting:
            return;
        default:
            break;
    }
    if (IsType(record, T::kINPT)) {
        // Other fields, the value among them, must not lead to an update, since that resets the
        // binding.
        if (event.field == T::kInptCtl || event.field == T::kInptKey) UpdateFromInput(record);
        return;
    }
    if (CRecord* input = InputOfControlChange(record)) UpdateFromInput(input);
}

// unitOut and index are written only on success, so a caller sets its defaults beforehand, as
// FindTarget does.
CUnitParam* CCtlInEngineBinder::FindParam(uint32_t unitId, const LString& key, CUnit** unitOut,
                                          uint32_t* index) {
    CUnit* unit = fEngine ? fEngine->FindUnit(unitId) : nullptr;
    if (!unit) return nullptr;
    const int32_t i = unit->ParamIndex(key);
    if (i < 0) return nullptr;
    if (unitOut) *unitOut = unit;
    if (index) *index = static_cast<uint32_t>(i);
    return unit->ParamAt(static_cast<uint32_t>(i));
}

void CCtlInEngineBinder::FindTarget(uint32_t unitId, CtlBinding& binding) {
    // Read before the look-up: a change during it makes the next evaluation look again.
    const uint64_t serial = CUnit::StructureSerial();
    binding.targetUnit = nullptr;
    binding.targetIndex = 0;
    binding.targetParam = FindParam(unitId, binding.key, &binding.targetUnit, &binding.targetIndex);
    binding.targetPlain = CMixEngine::IsPlainParam(binding.targetUnit, binding.targetIndex);
    binding.targetKind = kNotBindable;
    binding.targetMin = binding.targetMax = 0;
    binding.targetDecimals = 0;
    if (const CUnitParam* param = binding.targetParam) {
        switch (param->kind) {
            case CUnitParam::kIndex:
                // Four menuLabels give the range 0 to 3 whatever param->min and param->max say;
                // without labels those two apply.
                binding.targetKind = kIntegerKind;
                // Labels name the values 0 .. count - 1.
                binding.targetMin = param->menuLabels.empty() ? param->min : 0;
                binding.targetMax =
                    param->menuLabels.empty() ? param->max : static_cast<float>(param->menuLabels.size() - 1);
                break;
            case CUnitParam::kNumber:
                binding.targetKind = kNumberKind;
                binding.targetMin = param->min;
                binding.targetMax = param->max;
                // A negative count means the decimals are derived from the range; a stated one is
                // capped, so 20 becomes 15.
                binding.targetDecimals = param->decimals >= 0
                                             ? static_cast<uint8_t>(std::min(param->decimals, 15))
                                             : CUnitParam::DecimalsForRange(param->min, param->max);
                break;
            case CUnitParam::kString:
            case CUnitParam::kImage:
                binding.targetKind = kTextKind;
                break;
            case CUnitParam::kColor:
                binding.targetKind = kColorKind;
                break;
            // Structures stay kNotBindable with a zero range; ValueKind handles them itself.
            default:
                break;
        }
    }
    binding.targetSerial = serial;
}

LString CCtlInEngineBinder::CurrentText(CtlUnitBindings& unit, CtlBinding& binding) {
    CUnitParam* param = Target(unit.unitId, binding);
    return param ? param->Value(fEngine) : LString();
}

uint32_t CCtlInEngineBinder::ValueKind(CtlUnitBindings& unit, CtlBinding& binding, float& min, float& max,
                                       uint8_t& decimals) {
    CUnitParam* param = Target(unit.unitId, binding);
    if (!param) return kNotBindable;
    if (param->kind == CUnitParam::kStructure) {
        // A spectrum structure is written right here as a side effect, and only within Evaluate.
        // It reports kNotBindable even then, as it has no single value text to hand on.
        if (!param->audioSpectrum || !fEvaluating) return kNotBindable;
        float values[CCtlInHub::kBands] = {};
        if (binding.control && binding.source.type == kSpectrum) {
            if (fHub) fHub->Spectrum(values);
        } else {
            float v = 0;
            if (!SourceValue(binding.source, v)) return kNotBindable;
            // One level fills every band: a DMX source at 0.5 gives 0.5 throughout.
            for (float& x : values) x = v;
        }
        fEngine->SetStructureParam(binding.targetUnit, param, values);
        return kNotBindable;
    }
    // Colour and text targets leave min, max and decimals untouched.
    if (binding.targetKind == kNumberKind || binding.targetKind == kIntegerKind) {
        min = binding.targetMin;
        max = binding.targetMax;
        decimals = binding.targetDecimals;
    }
    return binding.targetKind;
}

void CCtlInEngineBinder::SetValue(CtlUnitBindings& unit, CtlBinding& binding, LString& text,
                                  const float* number, bool firstOnly) {
    // A repeated text ends here, so a fader at rest neither writes nor sets moved.
    if (text == binding.lastText) return;
    const bool wasEmpty = binding.lastText.IsEmpty();
    binding.lastText.Swap(text);
    // With firstOnly, the first text after an empty lastText is only remembered: 0.5 arrives and
    // the parameter keeps its value, then 0.6 sets moved and goes on to the parameter.
    if (firstOnly && wasEmpty) return;
    binding.moved = true;
    CUnitParam* param = Target(unit.unitId, binding);
    if (!param) return;
    const LString& value = binding.lastText;
    // Within a run the parameter lock is either already held as fDirect or left to WritePending,
    // so it is not taken here.
    if (fEvaluating && binding.targetPlain) {
        if (!param->TakesValue()) return;
        if (fDirect && number)
            param->SetValueLocked(fEngine, value, *number);
        else
            fPending.push_back({param, &value, number ? *number : 0.0f, number != nullptr});
        return;
    }
    if (number && binding.targetPlain) {
        // As the engine sets a plain value, with the number the text reads as.
        if (!param->TakesValue()) return;
        // Outside a run fDirect is not held, so this single write takes the lock itself.
        std::lock_guard<plat::OrderedMutex> lock(fEngine->ParamLock());
        param->SetValueLocked(fEngine, value, *number);
        return;
    }
    // Reached by targets that are not plain, and by plain ones given no number outside a run.
    fEngine->SetUnitParam(binding.targetUnit, binding.targetIndex, value, nullptr);
}

// Gives the timer's position in seconds: 1500 ms becomes 1.5, and no timer gives 0. The loop's
// lock covers only the read, as the conversion works on the copy.
float CCtlInEngineBinder::LocalValue(uint32_t) {
    if (!fTimer) return 0;
    if (fLoop) fLoop->Lock();
    const int32_t ms = fTimer->Position();
    if (fLoop) fLoop->Unlock();
    return static_cast<float>(ms * 0.001);
}
