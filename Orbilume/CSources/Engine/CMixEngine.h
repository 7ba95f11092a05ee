#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/OpenGL/CGLTexTarget.h"
#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreData/LCallbackList.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Orbilume/CSources/Engine/CHeldFrame.h"
#include "Orbilume/CSources/Engine/COutAdjust.h"
#include "Orbilume/CSources/Engine/CRenderRest.h"
#include "Orbilume/CSources/Engine/CUnitHost.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Engine/IFrameOutput.h"
#include "Platform/Foundation/Object.h"

class CAppPrefs;
class CChainUnit;
class CLayer;
class CLayerBuilder;
struct SLayerJob;
class CMediaCache;
class CRecord;
class CRunLoopSignal;
class CStrArray;
class CUnitParam;
class LHandler;
struct SRecordEvent;

// The compositing engine of one document: the layers of the mix as unit trees kept in step with
// the document's records, and the frame render an output's render thread asks for.
//
// Threads: records change, layers, chains and clips are edited, the signal is serviced and
// captures are requested on the main thread; RenderFrame and its callbacks run on a render
// thread. Locks, in order: the frame lock (whole frame, every change of the trees), then a lock a
// pre-render callback takes, then the parameter lock (values, flags, the capture lists). Value
// edits take the parameter lock alone and never wait for a frame. Scene counters are atomics.
// The main thread may hold its loop lock while it takes the frame lock, so no callback takes a
// loop lock: it hands work to the main thread by a signal.
// The owner stops every render thread before it destroys the engine.
//
// Structural edits: the main thread's layer list (LayerAt) follows the records at once; frames
// render a copy of it that a frame takes at its start. While a render thread is attached, a new
// layer stands as an empty placeholder until the builder thread has made it (renderers, shader
// compiles), the main thread then loads it from its record and swaps it in, and removed layers are
// deleted by the next frame: an edit never waits for a frame. A new filter likewise stands as an
// empty unit that passes the image on until the built one takes its place; a layer's or a media
// unit's chain is edited without the frame lock and frames take it at their start. Without a render
// thread, edits build and delete at once under the frame lock. On the thread rendering a frame
// (callbacks included), FindUnit, LayerCount, LayerAt and the chains answer from what the frame
// walks (CChainUnit::FrameScope).
class CMixEngine : public CUnitHost {
public:
    using PreRenderFunction = void(void* context, CMixEngine* engine);

    struct SFrameRequest {
        int32_t lagMs = 0;
        // Leave the picture as it is when nothing that feeds it changed since the last frame
        // (after-frame callbacks still run, over the mix kept from that frame).
        bool skipUnchanged = false;
    };
    struct SCaptureReq : SMonitorRequest {
        uint8_t blank = 0;
        uint8_t resolved = 0;  // queued by a frame, for the unit it draws
        // A resolved capture a frame did not draw (its layer is hidden): it waits for its unit's next
        // evaluation and asks for no frame.
        uint8_t parked = 0;
        // When it was last asked for (CMixEngine::fCaptureTickets): a frame that began before serves
        // it not, having maybe read the layers before the change that asked for it.
        uint32_t ticket = 0;
        bool WantsFrame() const { return !parked; }
    };

    // Follows the document and the preferences (either may be null); main thread.
    CMixEngine(CDocModelHolder* document, CAppPrefs* prefs);
    ~CMixEngine() override;
    CMixEngine(const CMixEngine&) = delete;
    CMixEngine& operator=(const CMixEngine&) = delete;

    // Builds the layers of every LAYR record of the document anew, dropping the layers there were
    // (a document read while the engine followed it, or a fresh engine over a loaded one).
    void LoadLayers();
    // While the document reads its file: a layer its records add holds an empty place and is not
    // built, since LoadLayers makes every layer once the read is whole. Main thread.
    void SetReading(bool reading) { fReading = reading; }

    // A thread renders this engine from now on, or no longer (after it stopped). Main thread.
    void AttachRenderThread();
    void DetachRenderThread();
    // What asks a render thread to end its loop without waiting (its owner still joins it); main
    // thread. AskRenderThreadsToStop asks them all at once, so their frames in progress end together
    // before the owners go one after another; from then on no frame is drawn, and one in progress
    // draws no further layer and reaches neither the window nor the outputs.
    using RenderStopFunction = void (*)(void* owner);
    void AddRenderStopper(void* owner, RenderStopFunction stop);
    void RemoveRenderStopper(void* owner);
    void AskRenderThreadsToStop();
    // Whether layers are still building or wait for the main thread to swap them in.
    bool BuildsPending() const;
    // Whether the layer or filter of this record id is still building (its stand-in has no inputs;
    // views wait for the run toggle that follows the swap-in). Main thread.
    bool UnitBuilding(uint32_t id) const;

    // False when the request let the frame be skipped and it was: nothing was drawn into the window.
    bool RenderFrame(COpenGLContext_Cca& window, const SFrameRequest& request);
    // Whether the last frame RenderFrame drew held a layer (not only the mix's clear colour).
    bool DrewLayers() const { return fHeld.DrewLayers(); }
    // The next frame is drawn even if nothing it reads changed (the window lost its picture).
    void Invalidate() { NoteChange(); }
    // Frames drawn since the engine began (skipped ones not counted).
    uint32_t DrawnFrames() const { return fHeld.DrawnFrames(); }
    // The render threads' rest (CRenderRest): after a skipped frame that nothing asked to follow
    // (MayRest), a render thread waits in Rest, with no clock ticking, until anything that may call
    // for a frame wakes it: a change, a value written, a capture, control input, or a Wake of its own
    // (its window shown, hidden or closing). A pre-render callback calls WantNextFrame for a frame
    // that must follow (a fade in progress). Any thread.
    CRenderRest& Resting() { return fRest; }
    void SetOutputSize(uint32_t width, uint32_t height);
    void ResizeAll();
    void RenderSize(uint32_t& width, uint32_t& height) const;

    // Main thread. A value for a unit still building goes to its record, which it loads from.
    void SetUnitParamByKey(uint32_t id, const LString& key, const LString& text);
    // A value set from outside the document (scene recall, bindings, editors); it is written back
    // to the document by the service. Document values arrive through ApplyInputValue.
    void SetUnitParam(CUnit* unit, uint32_t index, const LString& text, CRecord* record,
                      CUnitParam::Origin origin = CUnitParam::Origin::kEngine);
    // Whether SetUnitParam of the parameter is only the value's write under the parameter lock (not
    // a layer's blend, a bypass or an image): such values may be written by
    // CUnitParam::SetValueLocked under one hold of the lock.
    static bool IsPlainParam(CUnit* unit, uint32_t index);
    void SetStructureParam(CUnit* unit, CUnitParam* param, const float values[16]);
    bool GetOutputStrings(CUnit* unit, const LString& key, CStrArray& list);
    // A copy of the unit's inputs for the editors, taken under the parameter lock; null when no
    // unit has the id. Main thread.
    std::unique_ptr<struct CUnitPortList> PortList(uint32_t unitId);
    // Scene recall, inside its own mutex: no frame lock.
    void BumpSceneCounters();

    void AddPreRenderCallback(void* context, PreRenderFunction* function);
    void RemovePreRenderCallback(void* context, PreRenderFunction* function);
    // The callback for as long as the connection lives (the list changes under the frame lock, so
    // ending it waits for a frame in progress); not connected when it was there already.
    LCallbackConnection ConnectPreRender(void* context, PreRenderFunction* function);
    // A reader of the frames (IFrameOutput.h: its threads, and what its need costs an idle show)
    // for as long as the connection lives; not connected when it was there already. Main thread.
    LCallbackConnection ConnectOutput(IFrameOutput& output, IFrameOutput::Need need);

    // Served by a frame after the engine's first.
    void RequestCapture(uint32_t id, COpenGLContext_Cca* context, bool blank);
    void RequestMixCapture(COpenGLContext_Cca* context);
    // Drops the context's queued captures and waits while the render thread draws one into it, so
    // the context may go once this returns. The caller holds no scope on that context.
    void CancelCaptures(COpenGLContext_Cca* context);
    void DrawMixInto(COpenGLContext_Cca& context, bool buildMipmaps);

    void OnRecordChange(const SRecordEvent& event);
    void ApplyInputValue(CRecord* input);
    void ApplyOutputKey(const LString& key, const LString& text);
    void ReassignMediaUnit(CRecord* input);
    void CreateLayer(LHandler* editor, uint32_t index);
    void InsertChainUnit(LHandler* editor, CRecord* ownerRecord, CChainUnit* owner, uint32_t index);
    void RemoveChainUnit(CChainUnit* owner, uint32_t index);
    // Main thread: changed flags, clip reloads and write-backs of the render thread reach the
    // document (no undo; the modified flag stays as it was).
    // Built layers are swapped in first.
    void ServiceSignal();

    // CUnitHost
    plat::OrderedRecursiveMutex& FrameLock() override { return fFrameLock; }
    plat::OrderedMutex& ParamLock() override { return fParamLock; }
    // While a SignalBatch of this engine lives on the calling thread, the thread's signals become
    // one, given when the batch ends.
    void Signal() override;
    class SignalBatch {
    public:
        explicit SignalBatch(CMixEngine* engine);
        ~SignalBatch();
        SignalBatch(const SignalBatch&) = delete;
        SignalBatch& operator=(const SignalBatch&) = delete;

    private:
        CMixEngine* fEngine;
        SignalBatch* fOuter;
        bool fPending = false;
        friend class CMixEngine;
    };
    COpenGLFBOTarget* SharedTarget() override { return fShared; }
    void OutputSize(uint32_t& width, uint32_t& height) const override { RenderSize(width, height); }
    void FullOutputSize(uint32_t& width, uint32_t& height) const override;
    CUnit* FindUnit(uint32_t id) override;
    SMonitorRequest* CaptureHead() override;
    void RecycleCaptureHead() override;
    void AddMediaCacheEntry(uint32_t id) override;
    std::unique_ptr<CMediaUnit> MakeMediaUnit() override;
    CDocModelHolder* Document() override { return fDocument; }
    const CCompoRepository* Repository() const override { return fRepository; }
    bool AudioWaveform(float out[kWaveFrames]) override;
    MQcComposition_* InternalComposition(uint32_t slot) override;
    CGLTexTarget* MixBuffer() override { return &fMix; }
    CMediaCache* MediaCache() override { return fCache.get(); }
    void AddReadBackUsers(int32_t delta) override;
    void NoteMissingComposition(const LString& storedPath) override;
    void NoteFoundComposition(const LString& storedPath) override;
    void NoteMissingFile(const LString& storedPath) override;
    void ForgetChain(CChainUnit* chain) override;

    // The stored paths that loaded nothing since the last call, each once, in the order met; main
    // thread.
    std::vector<LString> TakeMissingCompositions();
    // The stored composition loaded nothing the last time it was tried (taking the list above
    // leaves this as it is); main thread.
    bool CompositionMissing(const LString& storedPath) const;
    // The same for the media files (clips, image inputs' files) that are not there.
    std::vector<LString> TakeMissingFiles();
    // What the animators and image sources under a unit without its composition name, noted when
    // it is not there (parentMissing: the unit itself was never built).
    void NoteMissingUnder(const CRecord* unit, uint32_t depth, bool parentMissing);

    void SetRepository(const CCompoRepository* repository) { fRepository = repository; }
    // The millisecond clock frames read (tests fix it).
    using ClockFunction = uint32_t (*)();
    void SetClock(ClockFunction clock) { fClock = clock; }

    // The main thread's layers; on the thread rendering a frame, the frame's.
    uint32_t LayerCount() const;
    CLayer* LayerAt(uint32_t i) const;
    uint32_t ReadBackUsers() const { return fReadBackUsers; }
    COutAdjust& OutAdjust() { return fAdjust; }
    size_t QueuedCaptures();
    uint32_t SignalCount() const { return fSignals.load(std::memory_order_relaxed); }

private:
    bool AddPreRender(const LCallbackList::Entry& entry);
    bool RemovePreRender(const LCallbackList::Entry& entry);
    using OutputDrawnFunction = void(void* output, CMixEngine* engine, COpenGLContext_Cca* draw);
    using OutputKeptFunction = void(void* output, CMixEngine* engine);
    static void OutputDrawn(void* output, CMixEngine* engine, COpenGLContext_Cca* draw);
    static void OutputKept(void* output, CMixEngine* engine);
    // Render thread, frame lock held: whether a reader of the kept mix reads it at its own rate now.
    bool KeptMixReadNow();
    // Render thread, frame lock held: whether the frame is drawn into the mix buffer for a reader
    // (a reader of the kept mix only while it reads at its own rate: a stopped LED output needs none).
    bool MixReadBackNow();
    bool RemoveOutput(const LCallbackList::Entry& drawn);
    bool AddKeptMixReader(const LCallbackList::Entry& entry);
    bool RemoveKeptMixReader(const LCallbackList::Entry& entry);
    // Render thread, frame lock held.
    void RunOutputsDrawn(COpenGLContext_Cca& draw);
    void RunOutputsKept();
    // Main thread, the engine ending: each output's EngineEnded.
    void EndOutputs();
    // Something a frame reads changed on any thread: the next frame is drawn.
    void NoteChange() {
        fHeld.NoteChange();
        fRest.Wake();
    }
    // Render thread, frame lock held: a mix capture at the head of the queue can be drawn from the
    // mix the last drawn frame kept, with no frame drawn for it.
    bool MixCaptureFromKeptMix();
    // Frame lock held, the frame's layers adopted and its pre-render callbacks run.
    bool FrameWanted();
    void DrawLayer(CLayer& layer, COpenGLContext_Cca& draw, const float quad[8], uint32_t now, bool& drawn,
                   uint8_t& capturePending);
    static void RecordObserver(void* context, const SRecordEvent* event);
    static void SignalPerformed(void* engine);
    void OnUnitChange(const SRecordEvent& event, CRecord* record);
    void ServiceUnit(CUnit* unit);
    // The service is writing a value back: the value event it raises is the engine's own.
    bool fWritingBack = false;
    void ReloadFileClips();
    static void CollectMedia(CUnit* unit, std::vector<CMediaUnit*>& out);
    // The head capture drawn (the mix), blanked and queued for the next frame, or queued again;
    // in a drawn frame a unit's only when asked for before the frame began (it waits for the next).
    bool ServeHeadCapture(bool inFrame);
    // Parameter lock held: the head capture, a unit's only when asked for before the drawn frame began;
    // null when none.
    SCaptureReq* HeadForFrame();
    void ClearAndPresent(COpenGLContext_Cca* context);
    CRecord* MixRecord() const;
    CRecord* PrefRecord() const;
    void ToggleOutputSizeNote();
    // Flips a run-time byte of the record with a broadcast (observers see the change; no undo).
    static void ToggleByte(CRecord* record, uint32_t field);
    uint32_t Resolution() const;
    CRecord* LayerUnitRecord(size_t index) const;
    void BuildLayerNow(LHandler* editor, CRecord* unitRecord, size_t at);
    void QueueBuild(CRecord* unitRecord, const CUnit* placeholder, CChainUnit* owner);
    std::unique_ptr<CUnit> BuildUnit(SLayerJob& job);
    void InstallBuiltLayers();
    void InstallBuiltFilter(SLayerJob& job);
    void EndBuild(const SLayerJob& job);
    void RetireUnit(std::unique_ptr<CUnit> unit);
    bool PublishesChain(CChainUnit* owner);
    void PublishChain(CChainUnit* owner);
    void FinishLayer(LHandler* editor, CLayer* layer, CRecord* unitRecord);
    void RetireLayer(size_t index);
    void Publish();
    void AdoptFrameLayers();
    void FirstEvaluate(CLayer* layer);
    CUnit* CaptureUnit(uint32_t id, bool frameList);
    void QueueCapture(uint32_t id, COpenGLContext_Cca* context, bool blank, bool frameList);
    // Parameter lock held: the queued capture for the unit and context, merged with this one, if any;
    // a new one at the end of the queue.
    SCaptureReq* Merge(uint32_t id, COpenGLContext_Cca* context, bool blank);
    SCaptureReq& Append(uint32_t id, COpenGLContext_Cca* context, bool blank, bool resolved);
    // Parameter lock held: whether a queued capture asks for a frame (one not parked).
    bool CaptureWantsFrame() const;

    plat::OrderedRecursiveMutex fFrameLock{plat::LockRank::kFrame, "the engine's frame lock"};
    plat::OrderedMutex fParamLock{plat::LockRank::kParam, "the parameter lock"};
    CDocModelHolder* fDocument;
    CAppPrefs* fPrefs;
    const CCompoRepository* fRepository = nullptr;
    COpenGLFBOTarget* fShared = nullptr;
    std::unique_ptr<CMediaCache> fCache;
    uint32_t fWidth = 0;
    uint32_t fHeight = 0;
    uint32_t fMaxTexture = 16384;
    uint32_t fReadBackUsers = 0;
    COutAdjust fAdjust;
    CGLTexTarget fMix;
    std::vector<std::unique_ptr<CLayer>> fLayers;  // main thread
    std::vector<CLayer*> fFrameLayers;             // frame lock
    // Main thread: what the next publication hands to frames.
    std::vector<std::unique_ptr<CLayer>> fRetiring;
    std::vector<CLayer*> fFirstPending;
    // Under the list lock: a published layer list not yet taken by a frame.
    plat::OrderedMutex fListLock{plat::LockRank::kParam, "the engine's layer list lock"};
    std::vector<CLayer*> fNextOrder;
    std::vector<std::unique_ptr<CLayer>> fRetired;
    std::vector<std::unique_ptr<CUnit>> fRetiredUnits;  // filters out of their chains
    struct SChainNext {
        CChainUnit* owner;
        std::vector<CUnit*> chain;
        CLayer* layer;  // the layer the owner is in: its tap unit is found again
    };
    std::vector<SChainNext> fChainsNext;  // published chains
    std::vector<CLayer*> fFirstNext;
    bool fOrderChanged = false;
    uint32_t fRenderThreads = 0;                                        // main thread
    std::vector<std::pair<void*, RenderStopFunction>> fRenderStoppers;  // main thread
    bool fLoadingAll = false;
    bool fReading = false;  // main thread
    std::unique_ptr<CLayerBuilder> fBuilder;
    std::unordered_map<uint32_t, uint32_t> fBuilding;  // main thread: record id -> jobs queued
    LCallbackList fPreRender;
    LCallbackList fOutputsDrawn;  // every output
    LCallbackList fOutputsKept;   // the outputs of kKeptMix
    plat::Ref<MQcComposition_> fInternal[5];
    std::unique_ptr<CRunLoopSignal> fSignal;
    std::list<SCaptureReq> fCaptures;
    std::list<SCaptureReq> fFreeCaptures;
    COpenGLContext_Cca* fServing = nullptr;  // under the parameter lock: the capture being drawn
    uint32_t fCaptureTickets = 0;            // under the parameter lock: captures asked for so far
    uint32_t fFrameTickets = 0;              // under the parameter lock: those asked before the frame
    std::condition_variable_any fServed;
    std::atomic<uint32_t> fSignals{0};
    std::atomic<uint32_t> fRendering{0};
    std::atomic<bool> fStopAsked{false};             // AskRenderThreadsToStop came: frames are not wanted
    CHeldFrame fHeld;                                // what the last drawn frame showed
    CRenderRest fRest;                               // resting render threads
    std::vector<LCallbackList::Entry> fMixReadBack;  // frame lock: the outputs of kMixReadBack
    std::vector<LCallbackList::Entry> fEveryFrame;   // frame lock: the outputs of kEveryFrame
    ClockFunction fClock;
    std::vector<LString> fMissing;
    std::vector<LString> fMissingFiles;
    std::vector<LString> fUnloadable;  // main thread: stored paths whose last load gave nothing
    LCallbackConnection fDocumentObserver;
    LCallbackConnection fPrefsObserver;
};
