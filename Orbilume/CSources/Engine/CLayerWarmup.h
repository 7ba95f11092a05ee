#pragma once

#include <thread>
#include <vector>

#include "Platform/Foundation/LockOrder.h"
#include "Platform/Foundation/Object.h"

class MQcRenderer_;

// Compiles the shaders of a show's layers before their first frame, side by side: each private
// renderer renders once in its own context on a thread of its own (MQcRenderer_::Precompile), where
// the render thread would otherwise compile them one after another in the frame that first draws
// them. The engine's frame lock is held throughout, so no frame, resize or layer change touches the
// renderers meanwhile; frames wait for it, and the first frame that draws the layers finds them
// compiled.
class CLayerWarmup {
public:
    // Starts the warm-up, which takes the frame lock first; the renderers are kept until it ends.
    // Nothing starts without a renderer that may precompile.
    CLayerWarmup(plat::OrderedRecursiveMutex& frameLock,
                 const std::vector<plat::Ref<MQcRenderer_>>& renderers);
    ~CLayerWarmup();
    CLayerWarmup(const CLayerWarmup&) = delete;
    CLayerWarmup& operator=(const CLayerWarmup&) = delete;

    // Returns once every renderer rendered and the frame lock is released.
    void Wait();
    // How many renderers it compiles.
    size_t Count() const { return fRenderers.size(); }

private:
    void Run(plat::OrderedRecursiveMutex& frameLock);

    std::vector<plat::Ref<MQcRenderer_>> fRenderers;
    std::thread fThread;
};
