#include "Orbilume/CSources/App/EngineMonitorSource.h"

#include <utility>

#include "Common/Container/CBytes.h"
#include "Common/Stream/CMemStream.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Platform/Foundation/Check.h"

EngineMonitorSource::EngineMonitorSource(CMixEngine* engine) : fEngine(engine) {
    PLAT_DCHECK_MAIN_THREAD();
    if (fEngine) fOutput = fEngine->ConnectOutput(*this, Need::kOnRequest);
}

EngineMonitorSource::~EngineMonitorSource() {
    PLAT_DCHECK_MAIN_THREAD();
    fDone = nullptr;
    // Waits for a frame in progress.
    fOutput.Disconnect();
}

bool EngineMonitorSource::Capture(uint32_t size, Done done) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fEngine || !done) return false;
    fSaver.SetMaxSize(size);
    fSaver.SetState(CObStillSaver_CGi_MemA::kRequested);
    fDone = std::move(done);
    fWanted.store(true);
    fEngine->Invalidate();  // a still show draws no frame of its own
    return true;
}

void EngineMonitorSource::Cancel() {
    PLAT_DCHECK_MAIN_THREAD();
    fWanted.store(false);
    fDone = nullptr;
}

// A waiting capture fails now.
void EngineMonitorSource::EngineEnded(CMixEngine& /*engine*/) {
    fEngine = nullptr;
    fOutput.Disconnect();
    if (fWanted.exchange(false)) fSaver.Reset();
}

void EngineMonitorSource::FrameDrawn(CMixEngine& /*engine*/, COpenGLContext_Cca& draw) {
    if (fWanted.exchange(false)) fSaver.Capture(draw);
}

LMessage EngineMonitorSource::Handle(const LMessage& msg) {
    if (msg.Is(CObStillSaver_CGi_MemA_Done)) {
        // A result of an abandoned capture, or one before this capture's frame was read, is not ours.
        if (!fDone || fWanted.load()) return LMessage();
        CBytes bytes;
        {
            CMemStream stream(bytes);
            fSaver.CopyTo(stream);
        }
        std::vector<uint8_t> png(bytes.Data(), bytes.Data() + bytes.Count());
        Done done = std::move(fDone);
        fDone = nullptr;
        done(std::move(png));
        return LMessage();
    }
    return LHandler::Handle(msg);
}
