/*
 * Keeps the bindings of a single unit record in step with its document and writes mapped DMX and
 * MIDI values back into that record. The constructor reads the inputs already present; after that,
 * record events add, renew or drop bindings. Arriving hub input only signals the run loop, whose
 * callback runs Evaluate, and the base class then asks the overrides here for the current text,
 * the range and the write. These look up the input or range by key at every call.
 */
#include "Orbilume/CSources/Engine/CCtlInDocBinder.h"

#include "Common/Mac/CRunLoopSignal.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

}  // namespace

// The signal is made before the hub listeners connect, because DmxListener uses it without a null
// check.
CCtlInDocBinder::CCtlInDocBinder(CRecord* unit, CCtlInHub* hub) : CCtlInBinder(hub), fUnit(unit) {
    PLAT_DCHECK_MAIN_THREAD();
    fSignal = std::make_unique<CRunLoopSignal>(this, &CCtlInDocBinder::SignalPerformed);
    if (fUnit) {
        for (uint32_t i = 0; i < fUnit->ArrayCount(T::kUnitInputs); ++i)
            UpdateFromInput(fUnit->GetElement(T::kUnitInputs, i));
        CRecord* root = fUnit;
        fHolder = CRecordRef(&root).GetHolder();
        if (fHolder)
            fHolderObserver =
                LCallbackConnection(fHolder->Observers(), this, &CCtlInDocBinder::RecordObserver);
    }
    if (fHub) {
        fDmxListener = fHub->ConnectDmx(&CCtlInDocBinder::DmxListener, this);
        fMidiListener = fHub->ConnectMidi(&CCtlInDocBinder::MidiListener, this);
    }
}

// Listeners go first, while fSignal and the base class's bindings still exist for a callback to
// use.
CCtlInDocBinder::~CCtlInDocBinder() {
    fDmxListener.Disconnect();
    fMidiListener.Disconnect();
    fHolderObserver.Disconnect();
}

void CCtlInDocBinder::AddRange(const LString& key, float min, float max) {
    // Asks for room for 2, 6, then 14 entries as they arrive. A key added twice keeps its first
    // range, since ValueKind stops at the first match.
    if (fRanges.size() == fRanges.capacity()) fRanges.reserve(2 * fRanges.size() + 2);
    fRanges.push_back({key, min, max});
}

void CCtlInDocBinder::DmxListener(void* context) {
    auto* self = static_cast<CCtlInDocBinder*>(context);
    // Reads just the atomic unit count, as the hub may call from another thread; with nothing
    // bound the run loop is left alone.
    if (self->UnitListCount() > 0) self->fSignal->Signal();
}

void CCtlInDocBinder::MidiListener(void* context, const uint8_t*) {
    DmxListener(context);
}

void CCtlInDocBinder::SignalPerformed(void* context) {
    static_cast<CCtlInDocBinder*>(context)->Evaluate();
}

void CCtlInDocBinder::RecordObserver(void* context, const SRecordEvent* event) {
    if (context && event) static_cast<CCtlInDocBinder*>(context)->OnRecordChange(*event);
}

void CCtlInDocBinder::OnRecordChange(const SRecordEvent& event) {
    CRecord* record = event.record.Get();
    if (!record) return;
    if (record == fUnit && event.field == T::kUnitInputs && event.index1 >= 0) {
        CRecord* input = fUnit->GetElement(T::kUnitInputs, static_cast<uint32_t>(event.index1));
        if (event.kind == SRecordEvent::kInserted) UpdateFromInput(input);
        // The element is still in the array at kRemoving, so its index finds the input.
        if (event.kind == SRecordEvent::kRemoving) RemoveInput(input);
        return;
    }
    if (event.kind > SRecordEvent::kMoved) return;
    CRecord* input = nullptr;
    if (record->IsOfType(T::kDomain, T::kINPT) && (event.field == T::kInptCtl || event.field == T::kInptKey))
        input = record;
    else
        input = InputOfControlChange(record);
    // The observer hears the whole holder, so a change counts only when the input sits directly in
    // this unit.
    if (input && input->Parent() == fUnit) UpdateFromInput(input);
}

CRecord* CCtlInDocBinder::FindInput(const LString& key) const {
    if (!fUnit) return nullptr;
    for (uint32_t i = 0; i < fUnit->ArrayCount(T::kUnitInputs); ++i) {
        CRecord* input = fUnit->GetElement(T::kUnitInputs, i);
        if (input && input->GetString(T::kInptKey) == key) return input;
    }
    return nullptr;
}

LString CCtlInDocBinder::CurrentText(CtlUnitBindings&, CtlBinding& binding) {
    const CRecord* input = FindInput(binding.key);
    return input ? input->GetString(T::kInptValue) : LString();
}

uint32_t CCtlInDocBinder::ValueKind(CtlUnitBindings&, CtlBinding& binding, float& min, float& max,
                                    uint8_t& decimals) {
    // A key without a range leaves min, max and decimals untouched.
    for (const Range& r : fRanges) {
        if (r.key != binding.key) continue;
        min = r.min;
        max = r.max;
        decimals = CUnitParam::DecimalsForRange(min, max);
        return kNumberKind;
    }
    return kNotBindable;
}

void CCtlInDocBinder::SetValue(CtlUnitBindings&, CtlBinding& binding, LString& text, const float*, bool) {
    CRecord* input = FindInput(binding.key);
    // Compares with the record rather than lastText, so a value the document already holds causes
    // no write.
    if (!input || input->GetString(T::kInptValue) == text) return;
    (void)CRecordRef(&input).SetString(nullptr, T::kInptValue, text);
}
