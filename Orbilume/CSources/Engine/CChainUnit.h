#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Orbilume/CSources/Engine/CUnit.h"

// A unit with a chain of filter units (kind 2) behind it: a layer or a media unit. The image of
// the unit goes through each filter that is not bypassed, in order.
class CChainUnit : public CUnit {
public:
    CChainUnit(CChainUnit* owner, uint32_t kind, uint32_t depth = 0);
    ~CChainUnit() override;

    CUnit* FindById(uint32_t id) override;

    void Resize(uint32_t width, uint32_t height);
    // Prepares the unit (with force) and every filter (without).
    void PrepareTree(uint32_t width, uint32_t height, CUnitHost* host, bool force);
    // The unit, then filter i with the i-th element of 'flts'.
    void LoadTreeFromRecord(LHandler* editor, CRecord* record, CUnitHost* host);
    // The media trees of the parameters, then one filter per element of 'flts'.
    void BuildChain(CRecord* record, CUnitHost* host);
    // A filter for element index of the record's 'flts', inserted at index; null when the record
    // has no such element.
    CUnit* CreateChainUnit(uint32_t index, const LString& path, CRecord* record, CUnitHost* host);
    // The filter at index taken out of the chain and handed back (null when out of range), for
    // the caller to delete where no frame can still draw it. Look-ups made by structure serial
    // (CUnit::StructureSerial) let it go at once.
    [[nodiscard]] std::unique_ptr<CUnit> RemoveChainUnit(uint32_t index, CUnitHost* host);
    // A unit made elsewhere (a placeholder, or a filter built on another thread) inserted at index
    // (at most the end); it becomes owned by this chain. Frame lock held unless published.
    void AdoptChainUnit(uint32_t index, std::unique_ptr<CUnit> unit);
    // The filter at index swapped for another and handed back (the one given when index is out of
    // range). Frame lock held unless published.
    std::unique_ptr<CUnit> ReplaceChainUnit(uint32_t index, std::unique_ptr<CUnit> unit);
    // The index of the filter in the chain, or ChainCount when it is not there.
    uint32_t ChainIndexOf(const CUnit* unit) const;
    // Moves filter from to index to; false when either is out of range.
    bool MoveChainUnit(uint32_t from, uint32_t to);
    // After the chain changed at index (or a filter's bypass changed): the image is passed again.
    void RefreshFrom(uint32_t index, CUnitHost* host);

    bool Evaluate(SFrameInfo& info, CUnit*& out);
    void Idle(SFrameInfo& info);

    // The chain: on a thread rendering a frame (inside a FrameScope), the one frames walk; elsewhere
    // the main thread's.
    uint32_t ChainCount() const;
    CUnit* ChainAt(uint32_t i) const { return InFrame() ? fFrameChain[i] : fChain[i].get(); }

    // Frames walk the chain as it was last handed to them. Edits made under the frame lock reach
    // frames at once; once published (the engine's edits while a thread renders), the chain edited
    // reaches frames only through SetFrameChain, at a frame's start, and the main thread may edit
    // it without the frame lock.
    void Publish() { fPublished = true; }
    bool Published() const { return fPublished; }
    std::vector<CUnit*> ChainSnapshot() const;
    // Frame lock held: the chain frames walk from now on; each of its units passes its image again.
    void SetFrameChain(std::vector<CUnit*> chain);
    // Frame lock held: whether the chain frames walk changed since the last call.
    bool TakeFrameChainChanged();
    // As FindById, over the chains frames walk. Frame lock held.
    CUnit* FindInFrame(uint32_t id);

    // Marks the calling thread as rendering a frame (frame lock held) for the scope's life: the
    // chains (ChainCount, ChainAt, FindById) and the engine's look-ups answer from what frames walk,
    // so callbacks and evaluations never read the lists the main thread edits alone.
    class FrameScope {
    public:
        FrameScope();
        ~FrameScope();
        FrameScope(const FrameScope&) = delete;
        FrameScope& operator=(const FrameScope&) = delete;

    private:
        bool fOuter;
    };
    static bool InFrame();

    // Builds the media trees below the unit's parameters from the record's inputs ('imgi'), and
    // walks its animators ('anim').
    static void BuildParamChains(CUnit* unit, CRecord* record, CUnitHost* host);

protected:
    // After an edit of fChain: frames see it at once unless the chain is published.
    void ChainEdited();

    std::vector<std::unique_ptr<CUnit>> fChain;  // main thread (frame lock held unless published)
    std::vector<CUnit*> fFrameChain;             // frame lock
    bool fFrameChainChanged = false;             // frame lock
    bool fPublished = false;
};
