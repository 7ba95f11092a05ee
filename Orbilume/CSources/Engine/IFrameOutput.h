#pragma once

#include <cstdint>

class CMixEngine;
class COpenGLContext_Cca;

// A reader of one engine's rendered frames: a still, a movie, the panel's monitor image, the LED
// output, the console's preview. Connected by CMixEngine::ConnectOutput for as long as the
// connection lives; ending it waits for a frame in progress.
//
// Threads: FrameDrawn and MixKept run on the render thread, under the engine's frame lock. There an
// output reads pixels or draws the mix, notes what it read (an atomic, its own worker's queue) and
// hands the rest to the main thread by a signal or a message. It never takes a main-loop lock, waits
// for the main thread, or changes the engine (no connecting, no captures, no values).
// EngineEnded runs on the main thread.
//
// What it costs while the show stands still (frames nothing changed are skipped, see
// CMixEngine::FrameWanted), by its Need:
//  kOnRequest  FrameDrawn on each drawn frame; an output that wants the next one calls
//              CMixEngine::Invalidate (a still, a monitor capture).
//  kEveryFrame every frame is drawn while it is connected (a recording).
//  kKeptMix    while one ReadsKeptMixNow the mix is drawn off screen, and MixKept runs after every
//              frame, drawn or skipped, over the mix the last drawn frame kept (the LED output): the
//              render thread does not rest. While none reads, the mix goes straight into the window
//              and MixKept does not run; one that starts reading gets the next frame drawn for it.
//  kMixReadBack the mix is drawn off screen while it is connected, with no call per frame: mix
//              captures are drawn from the kept mix without drawing a frame (the console's preview).
class IFrameOutput {
public:
    enum class Need : uint8_t { kOnRequest, kEveryFrame, kKeptMix, kMixReadBack };

    virtual ~IFrameOutput() = default;
    // Render thread: the frame's draw context is current with the layers drawn into it (before the
    // output adjustment and the window's swap).
    virtual void FrameDrawn(CMixEngine& engine, COpenGLContext_Cca& draw) = 0;
    // Render thread, kKeptMix only: after every frame; CMixEngine::DrawMixInto draws the kept mix.
    virtual void MixKept(CMixEngine& engine) { (void)engine; }
    // Render thread, kKeptMix only: whether it reads the kept mix at a rate of its own now (the LED
    // output while it runs). While none does, the render thread of a still show rests; an output
    // that starts reading wakes the engine (CMixEngine::Wake).
    virtual bool ReadsKeptMixNow() const { return true; }
    // Main thread: the engine ends while connected. Disconnect here and drop the engine.
    virtual void EngineEnded(CMixEngine& engine) = 0;
};
