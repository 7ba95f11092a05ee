#include <algorithm>
#include <iterator>

#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"

bool CMixEngine::ServeHeadCapture(bool inFrame) {
    SCaptureReq head;
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        if (fCaptures.empty() || (inFrame && !HeadForFrame())) return false;
        head = fCaptures.front();
        fFreeCaptures.splice(fFreeCaptures.end(), fCaptures, fCaptures.begin());
        fServing = head.context;
    }
    // GL work outside the parameter lock: the main thread may hold a scope and want that lock.
    if (head.unitId == 0) {
        if (head.context && head.context->valid()) {
            DrawMixInto(*head.context, false);
            COpenGLScope_Cca scope(*head.context);
            head.context->Swap();
        }
    } else if (head.resolved) {
        // At the head through a whole frame and not drawn: its unit was not evaluated. Queued again
        // it would ask for the next frame, and that one for the next. A blank asked for since it was
        // queued (its layer faded out) clears the monitor now.
        if (head.blank) ClearAndPresent(head.context);
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        if (!Merge(head.unitId, head.context, false))
            Append(head.unitId, head.context, false, true).parked = 1;
    } else {
        if (head.blank) ClearAndPresent(head.context);
        QueueCapture(head.unitId, head.context, false, true);
    }
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        fServing = nullptr;
    }
    fServed.notify_all();
    return true;
}

SMonitorRequest* CMixEngine::CaptureHead() {
    return HeadForFrame();
}

CMixEngine::SCaptureReq* CMixEngine::HeadForFrame() {
    if (fCaptures.empty()) return nullptr;
    SCaptureReq& head = fCaptures.front();
    // The mix's capture shows whatever mix the frame drew; a unit's, what the frame read of its layer.
    return head.unitId == 0 || static_cast<int32_t>(head.ticket - fFrameTickets) <= 0 ? &head : nullptr;
}

void CMixEngine::RecycleCaptureHead() {
    if (!fCaptures.empty()) fFreeCaptures.splice(fFreeCaptures.end(), fCaptures, fCaptures.begin());
}

size_t CMixEngine::QueuedCaptures() {
    std::lock_guard<plat::OrderedMutex> lock(fParamLock);
    return fCaptures.size();
}

void CMixEngine::RequestMixCapture(COpenGLContext_Cca* context) {
    RequestCapture(0, context, false);
}

void CMixEngine::RequestCapture(uint32_t id, COpenGLContext_Cca* context, bool blank) {
    QueueCapture(id, context, blank, false);
}

// The unit a capture of the id draws: a layer's last drawn unit, or the unit itself. The frame's
// list on the render thread, the main list elsewhere.
CUnit* CMixEngine::CaptureUnit(uint32_t id, bool frameList) {
    CLayer* owner = nullptr;
    CUnit* unit = nullptr;
    auto look = [&](CLayer* layer) {
        if (layer->id() == id) owner = layer;
    };
    if (frameList) {
        for (CLayer* layer : fFrameLayers) look(layer);
        for (size_t i = 0; !owner && !unit && i < fFrameLayers.size(); ++i)
            unit = fFrameLayers[i]->FindInFrame(id);
    } else {
        for (const auto& layer : fLayers) look(layer.get());
        if (!owner) unit = FindUnit(id);
    }
    if (owner) {
        const uint32_t drawnId = owner->drawnUnitId();
        unit = !drawnId ? nullptr : frameList ? owner->FindInFrame(drawnId) : owner->FindById(drawnId);
    }
    return unit;
}

void CMixEngine::QueueCapture(uint32_t id, COpenGLContext_Cca* context, bool blank, bool frameList) {
    // A unit's capture is drawn by a frame; the mix's may be drawn from the kept mix
    // (MixCaptureFromKeptMix), else it makes the frame wanted by being queued.
    if (id != 0) NoteChange();
    if (!context) return;
    if (id != 0) {
        CUnit* unit = CaptureUnit(id, frameList);
        if (!unit || !unit->renderer()) {
            ClearAndPresent(context);
            return;
        }
        id = unit->id();
    }
    {
        std::lock_guard<plat::OrderedMutex> lock(fParamLock);
        SCaptureReq* r = Merge(id, context, blank);
        if (r) {
            r->parked = 0;  // asked for again: a frame tries it
        } else {
            r = &Append(id, context, blank, frameList);
        }
        r->ticket = ++fCaptureTickets;
    }
    fRest.Wake();  // once queued: a resting render thread finds it
}

CMixEngine::SCaptureReq* CMixEngine::Merge(uint32_t id, COpenGLContext_Cca* context, bool blank) {
    for (SCaptureReq& r : fCaptures) {
        if (r.unitId == id && r.context == context) {
            r.blank = static_cast<uint8_t>(r.blank | (blank ? 1 : 0));
            return &r;
        }
    }
    return nullptr;
}

CMixEngine::SCaptureReq& CMixEngine::Append(uint32_t id, COpenGLContext_Cca* context, bool blank,
                                            bool resolved) {
    if (fFreeCaptures.empty()) fFreeCaptures.emplace_back();
    SCaptureReq& r = fFreeCaptures.front();
    r.unitId = id;
    r.context = context;
    r.blank = blank ? 1 : 0;
    r.resolved = resolved ? 1 : 0;
    r.parked = 0;
    r.ticket = fCaptureTickets;
    fCaptures.splice(fCaptures.end(), fFreeCaptures, fFreeCaptures.begin());
    return r;
}

bool CMixEngine::CaptureWantsFrame() const {
    return std::any_of(fCaptures.begin(), fCaptures.end(),
                       [](const SCaptureReq& r) { return r.WantsFrame(); });
}

void CMixEngine::CancelCaptures(COpenGLContext_Cca* context) {
    if (!context) return;
    std::unique_lock<plat::OrderedMutex> lock(fParamLock);
    auto drop = [&] {
        for (auto it = fCaptures.begin(); it != fCaptures.end();) {
            auto next = std::next(it);
            if (it->context == context) fFreeCaptures.splice(fFreeCaptures.end(), fCaptures, it);
            it = next;
        }
    };
    drop();
    // A capture in service may queue the context again before it ends.
    fServed.wait(lock, [&] { return fServing != context; });
    drop();
}
