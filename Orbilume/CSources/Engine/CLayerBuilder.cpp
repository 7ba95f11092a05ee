/*
 * Runs build jobs one at a time on a private thread: Queue appends under the mutex and wakes Run,
 * which builds outside the lock and moves the job to the done list for Take. The job being built
 * is published in a thread-local pointer, through which Preloaded serves its compositions to code
 * called from the build function.
 */
#include "Orbilume/CSources/Engine/CLayerBuilder.h"

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Orbilume/CSources/Engine/CUnit.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"

namespace {
thread_local const SLayerJob* tJob = nullptr;
}  // namespace

SLayerJob::~SLayerJob() {
    CRecord::Delete(unitCopy);
}

CLayerBuilder::CLayerBuilder(BuildFunction build, std::function<void()> ready)
    : fBuild(std::move(build)), fReady(std::move(ready)) {
    fThread = std::thread([this] { Run(); });
}

CLayerBuilder::~CLayerBuilder() {
    Stop();
}

void CLayerBuilder::Queue(std::unique_ptr<SLayerJob> job) {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fStop) return;
        fQueue.push_back(std::move(job));
    }
    fWake.notify_one();
}

std::vector<std::unique_ptr<SLayerJob>> CLayerBuilder::Take() {
    std::lock_guard<std::mutex> lock(fMutex);
    std::vector<std::unique_ptr<SLayerJob>> out;
    out.swap(fDone);
    return out;
}

bool CLayerBuilder::Busy() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fInHand || !fQueue.empty() || !fDone.empty();
}

void CLayerBuilder::Stop() {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fStop = true;
    }
    fWake.notify_all();
    if (fThread.joinable()) fThread.join();
    // After the join nobody pops any more, so what is left was never started; finished jobs stay
    // for Take.
    std::lock_guard<std::mutex> lock(fMutex);
    fQueue.clear();
}

plat::Ref<MQcComposition_> CLayerBuilder::Preloaded(const LString& storedPath, bool& found) {
    found = false;
    if (!tJob) return nullptr;
    for (const auto& [path, composition] : tJob->compositions) {
        if (path == storedPath) {
            // Tells a path stored with a null composition from a path the job lacks.
            found = true;
            return composition;
        }
    }
    return nullptr;
}

void CLayerBuilder::Run() {
    for (;;) {
        std::unique_ptr<SLayerJob> job;
        {
            std::unique_lock<std::mutex> lock(fMutex);
            fWake.wait(lock, [&] { return fStop || !fQueue.empty(); });
            // Tested before the queue is popped, so a stop wins over waiting jobs.
            if (fStop) return;
            job = std::move(fQueue.front());
            fQueue.pop_front();
            // Set in the same locked section as the pop, so Busy never misses a job between the
            // lists.
            fInHand = true;
        }
        tJob = job.get();
        job->built = fBuild(*job);
        tJob = nullptr;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fDone.push_back(std::move(job));
            fInHand = false;
        }
        if (fReady) fReady();
    }
}
