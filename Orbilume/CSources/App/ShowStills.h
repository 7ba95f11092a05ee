#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Orbilume/CSources/Engine/IFrameOutput.h"

class CObStillSaver_CGi_File;

// The stills of one show: each Capture names a file in the capture folder and takes a coming frame
// of the engine into it. The saver writes one file at a time: stills asked for before the last one
// is written follow it, one per frame, each into its own file. Connected to the engine only while
// a still waits. Main thread, except FrameDrawn (the render thread); the engine outlives it.
class ShowStills : private IFrameOutput {
public:
    explicit ShowStills(CMixEngine& engine);
    ~ShowStills() override;
    ShowStills(const ShowStills&) = delete;
    ShowStills& operator=(const ShowStills&) = delete;

    // The path of the still, or empty when no name could be made.
    std::string Capture();
    CObStillSaver_CGi_File& Saver() const { return *fSaver; }

private:
    void FrameDrawn(CMixEngine& engine, COpenGLContext_Cca& draw) override;
    void EngineEnded(CMixEngine& engine) override;
    void Arm();      // the first waiting still is taken at the next frame
    void Written();  // the saver is done with it: the next one, or no more frames

    CMixEngine& fEngine;
    std::unique_ptr<CObStillSaver_CGi_File> fSaver;
    // The next frame is taken (set here, cleared by the frame that takes it).
    std::atomic<bool> fArmed{false};
    std::deque<std::string> fPaths;  // the still being taken, then those waiting for it
    LCallbackConnection fOutput;     // while a still waits for its frame
};
