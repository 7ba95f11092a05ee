#pragma once

#include <functional>
#include <memory>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Orbilume/CSources/Document/CDocPathHolder.h"
#include "Orbilume/CSources/Engine/IFrameOutput.h"

class CMovieRecorder;
class LHandler;

// The movie recording of one show into the capture folder, with the preferences' recorder and
// sound settings: while it records, every frame of the engine is drawn and offered to the
// recorder. Main thread, except FrameDrawn (the render thread); the engine outlives it.
class ShowRecording : private IFrameOutput {
public:
    // A message for the operator (a recording that stopped on a failure, a movie without sound).
    using Tell = std::function<void(const LString& text)>;

    ShowRecording(CMixEngine& engine, Tell tell);
    ~ShowRecording() override;
    ShowRecording(const ShowRecording&) = delete;
    ShowRecording& operator=(const ShowRecording&) = delete;

    // A movie of the engine's render size into a new capture file; false (nothing left behind) when
    // it cannot start. Tells when sound was asked for and cannot be had.
    bool Start();
    // Finishes the movie; the recorder writes the rest on its worker.
    void Stop();
    bool IsRecording() const;
    // The recorder's video or sound settings dialog over the preferences' settings.
    void RunSettingsDialog(bool video, LHandler* upper);

private:
    void FrameDrawn(CMixEngine& engine, COpenGLContext_Cca& draw) override;
    void EngineEnded(CMixEngine& engine) override;
    // The recorder ended (asked for or after a write failure): a failure is told with the file and
    // the reason.
    void Finished(bool ok, const std::string& error);

    CMixEngine& fEngine;
    Tell fTell;
    CDocPathHolder fPathHolder;  // remembers the last movie folder
    std::unique_ptr<CMovieRecorder> fRecorder;
    LCallbackConnection fOutput;  // while recording
};
