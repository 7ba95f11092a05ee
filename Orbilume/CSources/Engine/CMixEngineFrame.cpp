#include <epoxy/gl.h>

#include <algorithm>
#include <vector>

#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/DriveMediaIn.h"
#include "Orbilume/CSources/Engine/FrameNeed.h"
#include "Orbilume/CSources/Engine/MixBlending.h"
#include "Orbilume/CSources/Engine/SFrameInfo.h"
#include "Orbilume/CSources/Engine/StartupTrace.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/GL/GLBindingScope.h"

bool CMixEngine::FrameWanted() {
    fHeld.ClearLooks();
    for (const CLayer* layer : fFrameLayers)
        if (layer->renderer()) fHeld.AddLook(layer, layer->Blend(), layer->MixFunc());
    if (fHeld.Changed() || !fEveryFrame.empty()) return true;
    // A reader of the kept mix started reading while the mix was drawn straight into the window.
    if (!fMix.texture() && fOutputsKept.Count() > 0 && KeptMixReadNow()) return true;
    std::vector<uint32_t> files;
    const bool fromKeptMix = MixCaptureFromKeptMix();
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        if (CaptureWantsFrame() && !fromKeptMix) return true;
        for (const CLayer* layer : fFrameLayers)
            if (layer->renderer() && layer->Blend() > 0 && UnitWantsFrame(*layer, files)) return true;
    }
    for (const uint32_t id : files)
        if (!MediaSettled(fCache.get(), id)) return true;
    return false;
}

bool CMixEngine::MixCaptureFromKeptMix() {
    if (!fHeld.DrawnOnce() || fMixReadBack.empty() || !fMix.texture()) return false;
    std::lock_guard<plat::OrderedMutex> lock(fParamLock);
    return !fCaptures.empty() && fCaptures.front().unitId == 0;
}

bool CMixEngine::RenderFrame(COpenGLContext_Cca& window, const SFrameRequest& request) {
    std::lock_guard<plat::OrderedRecursiveMutex> frame(fFrameLock);
    if (fStopAsked.load()) return false;
    // Callbacks and units look up what this frame walks, never the main thread's lists.
    CChainUnit::FrameScope inFrame;
    fRendering.fetch_add(1);
    fRest.FrameBegins();
    AdoptFrameLayers();
    uint32_t w = 1, h = 1;
    RenderSize(w, h);
    {
        LCallbackList::Iterator it(fPreRender);
        LCallbackList::Entry e;
        while (it.Next(e)) e.As<PreRenderFunction>()(e.context, this);
    }
    // Read before the frame: a change during it draws the next one too.
    const uint32_t changes = fHeld.Changes();
    // Asked to stop (a quit) since the frame began: nobody waits for it.
    if (fStopAsked.load()) {
        fRendering.fetch_sub(1);
        return false;
    }
    if (!FrameWanted() && request.skipUnchanged) {
        // The preview's captures of a mix that stands still are drawn from the kept one.
        while (MixCaptureFromKeptMix()) (void)ServeHeadCapture(false);
        // Readers of the kept mix (LED output) keep their rate.
        RunOutputsKept();
        bool captureWaiting;
        {
            std::lock_guard<plat::OrderedMutex> lock(fParamLock);
            captureWaiting = CaptureWantsFrame();
        }
        fRest.FrameSkipped(KeptMixReadNow(), captureWaiting);
        fRendering.fetch_sub(1);
        return false;
    }
    // The first frame goes up without serving captures (a preview's draw would hold it back);
    // they stay queued for the next.
    const bool serveCaptures = fHeld.Drawing(changes);
    bool mixCaptureWaiting = false;
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        // The frame serves captures asked for until now, before it reads the layers.
        fFrameTickets = fCaptureTickets;
        mixCaptureWaiting = serveCaptures && !fCaptures.empty() && fCaptures.front().unitId == 0;
    }
    // A waiting mix capture reads the mix back too.
    const bool offscreen = MixReadBackNow() || fAdjust.IsActive() || mixCaptureWaiting;
    fMix.Prepare(w, h, offscreen);
    const bool inBuffer = fMix.texture() != nullptr;
    COpenGLContext_Cca& draw = inBuffer ? fMix.context() : window;
    float g[4];
    fAdjust.Geometry(inBuffer, g);
    const float quad[8] = {g[2] - g[0], g[3] - g[1], g[2] - g[0], g[3] + g[1],
                           g[2] + g[0], g[3] - g[1], g[2] + g[0], g[3] + g[1]};
    const uint32_t now = fClock() + static_cast<uint32_t>(request.lagMs);
    bool drawn = false;
    uint8_t capturePending = serveCaptures ? 1 : 0;
    {
        COpenGLScope_Cca scope(draw);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const plat::GLAttribScope attribs(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT,
                                          GL_CLIENT_VERTEX_ARRAY_BIT);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        for (CLayer* layer : fFrameLayers) {
            if (fStopAsked.load(std::memory_order_relaxed)) break;
            if (layer->renderer()) DrawLayer(*layer, draw, quad, now, drawn, capturePending);
        }
        glDisable(GL_BLEND);
        if (!fStopAsked.load()) RunOutputsDrawn(draw);
    }
    fMix.End();
    if (fStopAsked.load()) {
        fRendering.fetch_sub(1);
        return false;
    }
    // A mix nothing was drawn into is its clear colour: the window is cleared alike, which builds
    // no shader (on a software driver the first textured draw costs a compile at start-up).
    if (drawn) {
        DrawMixInto(window, false);
    } else if (inBuffer) {
        COpenGLScope_Cca scope(window);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (capturePending) (void)ServeHeadCapture(true);
    RunOutputsKept();
    fHeld.Drawn(drawn);
    fRendering.fetch_sub(1);
    if (drawn) StartupTrace::Mark("layers-rendered");
    return true;
}

// One layer of the frame: evaluated and drawn over the layers before it, or idled while hidden.
void CMixEngine::DrawLayer(CLayer& layer, COpenGLContext_Cca& draw, const float quad[8], uint32_t now,
                           bool& drawn, uint8_t& capturePending) {
    const int32_t age = static_cast<int32_t>(now - layer.start());
    const double t = std::max(0, age) * 0.001;
    const float opacity = layer.Blend();
    bool hidden = !(opacity > 0);
    if (!hidden) {
        hidden = !SetMixBlending(layer.MixFunc(), !drawn);
    }
    if (!hidden) {
        SMixFeed feed{&fMix, 1, 0};
        SFrameInfo info;
        info.time = t;
        info.mixFeed = &feed;
        info.engine = this;
        info.tapSlot = &layer.tapUnit();
        info.fader = opacity;
        info.sceneCounter = layer.sceneCounter();
        info.capturePending = capturePending;
        CUnit* u = nullptr;
        const bool r = layer.Evaluate(info, u);
        capturePending = info.capturePending;
        layer.SetIdleDone(0);
        if (u) {
            // The units may have changed the current context's client state.
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glVertexPointer(2, GL_FLOAT, 0, quad);
            glEnableClientState(GL_VERTEX_ARRAY);
            MQcRenderer_::DrawOutput(u->renderer(), draw, u->outputKey(), opacity);
            layer.SetDrawnUnitId(u->id());
            drawn = true;
            if ((u->renderer() && u->renderer()->TakeNeedPass()) || r) {
                layer.SetChanged(true);
                Signal();
            }
        }
    } else if (!layer.idleDone()) {
        SFrameInfo info;
        info.time = t;
        info.engine = this;
        info.tapSlot = &layer.tapUnit();
        info.fader = opacity;
        info.sceneCounter = layer.sceneCounter();
        info.capturePending = 0;
        layer.Idle(info);
        layer.SetIdleDone(1);
    }
}

void CMixEngine::DrawMixInto(COpenGLContext_Cca& context, bool buildMipmaps) {
    COpenGLTexture* texture = fMix.texture();
    fMix.BindTexture(context);
    fAdjust.Draw(context, texture ? texture->name() : 0, buildMipmaps);
    fMix.UnbindTexture(context);
}

void CMixEngine::ClearAndPresent(COpenGLContext_Cca* context) {
    if (!context || !context->valid()) return;
    COpenGLScope_Cca scope(*context);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    context->Swap();
}
