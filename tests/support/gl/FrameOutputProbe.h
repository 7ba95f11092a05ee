#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/IFrameOutput.h"

namespace testsupport {

// An output of an engine that counts what the engine calls and hands drawn frames and the kept mix
// to the test's functions (on the render thread). Connected by Connect until it goes or the engine
// ends.
struct FrameOutputProbe : IFrameOutput {
    std::function<void(COpenGLContext_Cca& draw)> onDrawn;
    std::function<void(CMixEngine& engine)> onKept;
    std::atomic<uint32_t> drawn{0};
    std::atomic<uint32_t> kept{0};
    // What ReadsKeptMixNow answers (a stopped LED output answers false).
    std::atomic<bool> reading{true};
    bool ended = false;
    LCallbackConnection connection;

    void Connect(CMixEngine& engine, Need need) { connection = engine.ConnectOutput(*this, need); }
    void FrameDrawn(CMixEngine& /*engine*/, COpenGLContext_Cca& draw) override {
        drawn.fetch_add(1);
        if (onDrawn) onDrawn(draw);
    }
    void MixKept(CMixEngine& engine) override {
        kept.fetch_add(1);
        if (onKept) onKept(engine);
    }
    bool ReadsKeptMixNow() const override { return reading.load(); }
    void EngineEnded(CMixEngine& /*engine*/) override {
        ended = true;
        connection.Disconnect();
    }
};

}  // namespace testsupport
