#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"

namespace testsupport {

// Renders an engine's frames into a context on a thread of its own, counting them, until the case's
// stop flag (which its other threads may share) is set. Join it after setting the flag.
class EngineRenderThread {
public:
    EngineRenderThread(CMixEngine& engine, COpenGLContext_Cca& context, const std::atomic<bool>& stop)
        : fThread([this, &engine, &context, &stop] {
              while (!stop.load()) {
                  engine.RenderFrame(context, CMixEngine::SFrameRequest{0});
                  fFrames.fetch_add(1);
              }
          }) {}
    EngineRenderThread(const EngineRenderThread&) = delete;
    EngineRenderThread& operator=(const EngineRenderThread&) = delete;

    uint32_t Frames() const { return fFrames.load(); }
    void Join() { fThread.join(); }

private:
    std::atomic<uint32_t> fFrames{0};  // before the thread that counts into it
    std::thread fThread;
};

}  // namespace testsupport
