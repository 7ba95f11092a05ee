/*
 * Takes stills from the engine's frames, one file at a time. Capture queues a path, Arm points the
 * saver at the front one and requests a frame, FrameDrawn hands that frame over on the render
 * thread, and Written moves on to the next path. The atomic flag is what passes the request
 * between the threads.
 */
#include "Orbilume/CSources/App/ShowStills.h"

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/App/CaptureName.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Media/CObStillSaver_CGi_File.h"
#include "Platform/Foundation/Check.h"

ShowStills::ShowStills(CMixEngine& engine)
    : fEngine(engine), fSaver(std::make_unique<CObStillSaver_CGi_File>()) {
    fSaver->SetCompletion([](void* self, bool) { static_cast<ShowStills*>(self)->Written(); }, this);
}

ShowStills::~ShowStills() {
    PLAT_DCHECK_MAIN_THREAD();
    // Waits for a frame in progress, before the saver goes.
    fOutput.Disconnect();
}

std::string ShowStills::Capture() {
    std::string path = CaptureName::Next("png");
    if (path.empty()) return path;
    fPaths.push_back(path);
    // Only the first path arms: a second Capture makes the size 2 and waits until Written has
    // popped the one before it.
    if (fPaths.size() == 1) Arm();
    return path;
}

void ShowStills::Arm() {
    fSaver->SetFile(CMacFileU::LFsSpecFromPath(fPaths.front().c_str()));
    // Set after the file, because the render thread may take a frame as soon as it sees the flag.
    fArmed.store(true);
    if (!fOutput.IsConnected()) fOutput = fEngine.ConnectOutput(*this, Need::kOnRequest);
    fEngine.Invalidate();  // a still show draws no frame of its own
}

void ShowStills::Written() {
    // Popped whether or not the write succeeded, so one failed still does not hold up the rest.
    if (!fPaths.empty()) fPaths.pop_front();
    if (!fPaths.empty()) {
        Arm();
        return;
    }
    fOutput.Disconnect();
}

void ShowStills::FrameDrawn(CMixEngine& /*engine*/, COpenGLContext_Cca& draw) {
    // The exchange lets exactly one frame take the request; later frames read false until Arm sets
    // it again.
    if (fArmed.exchange(false)) fSaver->Capture(draw);
}

void ShowStills::EngineEnded(CMixEngine& /*engine*/) {
    fArmed.store(false);
    fOutput.Disconnect();
}
