#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Orbilume/CSources/Engine/CCtlInBinder.h"
#include "Orbilume/CSources/Engine/CUnit.h"

class CDocModelHolder;
class CMixEngine;
class CSeqcTimer;
class CUnitParam;
class LAsyncLoop;
struct SRecordEvent;

// The bindings of one document's unit inputs, evaluated by the engine every frame (a pre-render
// callback) and written into the engine's unit parameters when a control moved.
//
// Threads: Evaluate on the render thread inside the frame lock; the record observer, ResetAll, the
// look-ups and the OSC path on the main thread. All of them take the binder's mutex; under it only
// the parameter lock is taken, and for "loc" the worker loop's lock (never the other way round).
// An evaluation works out every value first, without the parameter lock (sources may take the
// loop's or the sound source's lock), then writes the plain values that changed under one hold of
// it (an evaluation whose bindings all read the hub's DMX or MIDI state into plain numbers holds
// it throughout and writes each value as it is made); a blend, a bypass or an image takes the
// engine's own path outside that hold (a bypass takes the frame lock, an image may load its clip).
class CCtlInEngineBinder : public CCtlInBinder {
public:
    // Any of the document, loop and timer may be null. Builds the bindings of the document's
    // inputs and follows its changes.
    CCtlInEngineBinder(CMixEngine* engine, CDocModelHolder* document, LAsyncLoop* loop, CSeqcTimer* timer,
                       CCtlInHub* hub);
    ~CCtlInEngineBinder() override;

    LString CurrentText(CtlUnitBindings& unit, CtlBinding& binding) override;
    uint32_t ValueKind(CtlUnitBindings& unit, CtlBinding& binding, float& min, float& max,
                       uint8_t& decimals) override;
    void SetValue(CtlUnitBindings& unit, CtlBinding& binding, LString& text, const float* number,
                  bool firstOnly) override;
    float LocalValue(uint32_t source) override;

    plat::OrderedMutex& Mutex() { return fMutex; }
    // The base's evaluation, with the engine's signals of all its values given as one.
    void Evaluate();

private:
    static void PreRender(void* context, CMixEngine* engine);
    static void RecordObserver(void* context, const SRecordEvent* event);
    void OnRecordChange(const SRecordEvent& event);
    void AddUnitTree(CRecord* unit, uint32_t depth);
    CUnitParam* FindParam(uint32_t unitId, const LString& key, CUnit** unit, uint32_t* index);
    // The binding's parameter, looked up by id and key only after the engine's units changed.
    CUnitParam* Target(uint32_t unitId, CtlBinding& binding) {
        if (binding.targetSerial != CUnit::StructureSerial()) {
            // A look-up may find a parameter whose kind takes the parameter lock: the rest of the
            // evaluation waits for WritePending.
            if (fDirect) fDirect.unlock();
            FindTarget(unitId, binding);
        }
        return binding.targetParam;
    }
    void FindTarget(uint32_t unitId, CtlBinding& binding);
    // The evaluation's plain values, written under one hold of the parameter lock.
    void WritePending();
    // Whether evaluating the binding takes no lock and writes a plain number: a number or integer
    // from the hub's DMX or MIDI state into a parameter found since the units last changed, or a
    // binding not evaluated at all.
    static bool TakesNoLock(const CtlBinding& binding);
    // Whether the binding's value changes only with the hub's DMX or MIDI input (whose arrival wakes
    // a resting engine) or an OSC message: one that does not keeps the engine's frames coming. Both
    // answers come from the table of source kinds in the .cpp.
    static bool WaitsForInput(const CtlBinding& binding);
    void ComponentArrived() override;
    // The hub's listeners: new input wakes the engine, whose next frame evaluates it.
    static void DmxArrived(void* context);
    static void MidiArrived(void* context, const uint8_t message[3]);

    // A changed plain value of this evaluation: the text is the binding's lastText.
    struct PendingValue {
        CUnitParam* param;
        const LString* text;
        float number;
        bool hasNumber;
    };
    std::vector<PendingValue> fPending;  // the binder's mutex
    // Held through an evaluation in which every binding TakesNoLock: each value is written as it
    // is made (the old text freed before the next is made), not kept for WritePending.
    std::unique_lock<plat::OrderedMutex> fDirect;

    plat::OrderedMutex fMutex{plat::LockRank::kBinder, "the control binder's mutex"};
    CMixEngine* fEngine;
    CDocModelHolder* fDocument;
    LAsyncLoop* fLoop;
    CSeqcTimer* fTimer;
    LCallbackConnection fDocumentObserver;
    LCallbackConnection fPreRender;
    LCallbackConnection fDmxListener;
    LCallbackConnection fMidiListener;
};
