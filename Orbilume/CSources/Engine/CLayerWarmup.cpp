#include "Orbilume/CSources/Engine/CLayerWarmup.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Orbilume/CSources/QCx/MQcRenderer_.h"

CLayerWarmup::CLayerWarmup(plat::OrderedRecursiveMutex& frameLock,
                           const std::vector<plat::Ref<MQcRenderer_>>& renderers) {
    for (const plat::Ref<MQcRenderer_>& renderer : renderers)
        if (renderer && renderer->Precompilable()) fRenderers.push_back(renderer);
    if (!fRenderers.empty()) fThread = std::thread([this, &frameLock] { Run(frameLock); });
}

CLayerWarmup::~CLayerWarmup() {
    Wait();
}

void CLayerWarmup::Wait() {
    if (fThread.joinable()) fThread.join();
    fRenderers.clear();
}

void CLayerWarmup::Run(plat::OrderedRecursiveMutex& frameLock) {
    // A frame that comes first compiles what it draws itself; the renders here then only repeat it
    // (each stays due for its next real render).
    std::lock_guard<plat::OrderedRecursiveMutex> frame(frameLock);
    // One context per renderer: as many threads as renderers, within the processors.
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const size_t count = std::min(fRenderers.size(), std::max<size_t>(1, processors - 1));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < fRenderers.size(); i = next.fetch_add(1))
            fRenderers[i]->Precompile();
    };
    std::vector<std::thread> workers;
    for (size_t i = 1; i < count; ++i) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
}
