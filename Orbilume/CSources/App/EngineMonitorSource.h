#pragma once

#include <atomic>
#include <cstdint>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreData/LHandler.h"
#include "Orbilume/CSources/Engine/IFrameOutput.h"
#include "Orbilume/CSources/Http/FormMonitor.h"
#include "Orbilume/CSources/Media/CObStillSaver_CGi_MemA.h"

class CMixEngine;
class COpenGLContext_Cca;

// The panel's monitor image from a mix engine: an output of it reads the next frame's pixels
// into a memory still saver, which scales and encodes them on its worker and reports back on the
// main thread. One capture at a time. Made, used and destroyed on the main thread; the engine may
// end first (a capture waiting then fails at once, later ones are refused).
class EngineMonitorSource : public FormMonitorSource, public LHandler, private IFrameOutput {
public:
    explicit EngineMonitorSource(CMixEngine* engine);
    ~EngineMonitorSource() override;
    EngineMonitorSource(const EngineMonitorSource&) = delete;
    EngineMonitorSource& operator=(const EngineMonitorSource&) = delete;

    bool Capture(uint32_t size, Done done) override;
    void Cancel() override;

    LMessage Handle(const LMessage& msg) override;
    bool EngineEnded() const { return fEngine == nullptr; }

private:
    // IFrameOutput: the frame a capture asked for is read on the render thread.
    void FrameDrawn(CMixEngine& engine, COpenGLContext_Cca& draw) override;
    void EngineEnded(CMixEngine& engine) override;

    CMixEngine* fEngine;               // null once the engine ended
    std::atomic<bool> fWanted{false};  // the next frame is read (render thread takes it)
    Done fDone;                        // the capture in progress
    CObStillSaver_CGi_MemA fSaver{this};
    LCallbackConnection fOutput;
};
