#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Lib3/LSources/CoreString/LString.h"
#include "Platform/Foundation/Object.h"

class CChainUnit;
class CRecord;
class CUnit;
class MQcComposition_;

// One layer or filter to build away from the main thread: a copy of its unit record (the builder
// owns it), the compositions its stored paths name, loaded ahead on the main thread, and the render
// size. The placeholder is the main thread's stand-in for the unit while it builds; a filter's
// owner is the chain unit it goes into (with its id): both only compared and stored, never read.
struct SLayerJob {
    SLayerJob() = default;
    ~SLayerJob();
    SLayerJob(const SLayerJob&) = delete;
    SLayerJob& operator=(const SLayerJob&) = delete;

    const CUnit* placeholder = nullptr;
    CChainUnit* owner = nullptr;
    uint32_t ownerId = 0;
    uint32_t depth = 0;
    CRecord* unitCopy = nullptr;
    std::vector<std::pair<LString, plat::Ref<MQcComposition_>>> compositions;
    uint32_t width = 1;
    uint32_t height = 1;
    // A layer (a CLayer) without an owner, else a filter.
    std::unique_ptr<CUnit> built;
};

// A thread that builds layers and filters (compositions' renderers, shader compiles) so that the
// main thread never waits for a frame to make one. Jobs run in the order queued; each finished job
// is handed back through Take, and the ready callback is called on the builder thread after each
// one. Stop ends the thread cooperatively: the job in hand finishes, queued ones are dropped.
class CLayerBuilder {
public:
    using BuildFunction = std::function<std::unique_ptr<CUnit>(SLayerJob& job)>;

    CLayerBuilder(BuildFunction build, std::function<void()> ready);
    ~CLayerBuilder();
    CLayerBuilder(const CLayerBuilder&) = delete;
    CLayerBuilder& operator=(const CLayerBuilder&) = delete;

    void Queue(std::unique_ptr<SLayerJob> job);
    // The finished jobs, oldest first.
    std::vector<std::unique_ptr<SLayerJob>> Take();
    // Whether jobs are queued, in hand or finished but not taken.
    bool Busy();
    void Stop();

    // On the builder thread while a job builds: the composition loaded ahead for the stored path
    // (found is false when the job has none for it). Elsewhere always not found.
    static plat::Ref<MQcComposition_> Preloaded(const LString& storedPath, bool& found);

private:
    void Run();

    BuildFunction fBuild;
    std::function<void()> fReady;
    std::mutex fMutex;
    std::condition_variable fWake;
    std::deque<std::unique_ptr<SLayerJob>> fQueue;
    std::vector<std::unique_ptr<SLayerJob>> fDone;
    bool fStop = false;
    bool fInHand = false;
    std::thread fThread;
};
