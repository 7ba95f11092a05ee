/*
 * Connects frame outputs and pre-render callbacks to the engine and calls the outputs when a frame
 * is drawn, a mix is kept or the engine ends. ConnectOutput files an output under the need it
 * states, and RemoveOutput takes it out of those same lists. Both keep fReadBackUsers in step,
 * which MixReadBackNow consults to decide whether the mix must be read back. The lists and the
 * count change under fFrameLock.
 */
#include <vector>

#include "Orbilume/CSources/Engine/CMixEngine.h"

// The outputs' lists hold the output with one of these.
void CMixEngine::OutputDrawn(void* output, CMixEngine* engine, COpenGLContext_Cca* draw) {
    // The context has to be stored as an IFrameOutput pointer, as ConnectOutput does, because a
    // void pointer made from another base or a derived class would not cast back correctly.
    auto* o = static_cast<IFrameOutput*>(output);
    if (draw)
        o->FrameDrawn(*engine, *draw);
    else
        o->EngineEnded(*engine);
}

void CMixEngine::OutputKept(void* output, CMixEngine* engine) {
    static_cast<IFrameOutput*>(output)->MixKept(*engine);
}

void CMixEngine::AddPreRenderCallback(void* context, PreRenderFunction* function) {
    (void)AddPreRender(LCallbackList::Entry::Of(context, function));
}

// The entry is rebuilt from the two pointers, so pass the same context and function that were
// added.
void CMixEngine::RemovePreRenderCallback(void* context, PreRenderFunction* function) {
    (void)RemovePreRender(LCallbackList::Entry::Of(context, function));
}

LCallbackConnection CMixEngine::ConnectPreRender(void* context, PreRenderFunction* function) {
    const auto entry = LCallbackList::Entry::Of(context, function);
    if (!AddPreRender(entry)) return {};
    // The connection carries the same entry that was added, so undoing it removes exactly this
    // callback.
    return LCallbackConnection::Adopt<&CMixEngine::RemovePreRender>(*this, entry);
}

LCallbackConnection CMixEngine::ConnectOutput(IFrameOutput& output, IFrameOutput::Need need) {
    const auto drawn = LCallbackList::Entry::Of(&output, &OutputDrawn);
    const bool kept = need == IFrameOutput::Need::kKeptMix;
    // Kept-mix readers join their own list first; if that is refused, nothing else has been
    // registered and an empty connection is enough.
    if (kept && !AddKeptMixReader(LCallbackList::Entry::Of(&output, &OutputKept))) return {};
    NoteChange();
    {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
        if (!fOutputsDrawn.Add(drawn)) {
            // Undoes the earlier kept-mix registration, so that a refused output leaves no entry
            // and no read-back count behind.
            if (kept) (void)RemoveKeptMixReader(LCallbackList::Entry::Of(&output, &OutputKept));
            return {};
        }
        if (need == IFrameOutput::Need::kEveryFrame) fEveryFrame.push_back(drawn);
        if (need == IFrameOutput::Need::kMixReadBack) {
            fMixReadBack.push_back(drawn);
            ++fReadBackUsers;
        }
    }
    return LCallbackConnection::Adopt<&CMixEngine::RemoveOutput>(*this, drawn);
}

bool CMixEngine::AddPreRender(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    return fPreRender.Add(entry);
}

bool CMixEngine::RemovePreRender(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    return fPreRender.Remove(entry);
}

// Takes only the drawn entry: its context is the output, from which the kept-mix entry is rebuilt.
// The nested call locks fFrameLock again, which needs the mutex to be recursive.
bool CMixEngine::RemoveOutput(const LCallbackList::Entry& drawn) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    (void)RemoveKeptMixReader(LCallbackList::Entry::Of(drawn.context, &OutputKept));
    std::erase(fEveryFrame, drawn);
    // Lowers the count only if the output was in this list, since outputs with other needs did not
    // raise it here.
    if (std::erase(fMixReadBack, drawn) > 0 && fReadBackUsers > 0) --fReadBackUsers;
    return fOutputsDrawn.Remove(drawn);
}

void CMixEngine::RunOutputsDrawn(COpenGLContext_Cca& draw) {
    LCallbackList::Iterator it(fOutputsDrawn);
    LCallbackList::Entry e;
    while (it.Next(e)) e.As<OutputDrawnFunction>()(e.context, this, &draw);
}

bool CMixEngine::KeptMixReadNow() {
    LCallbackList::Iterator it(fOutputsKept);
    LCallbackList::Entry e;
    while (it.Next(e))
        if (static_cast<IFrameOutput*>(e.context)->ReadsKeptMixNow()) return true;
    return false;
}

bool CMixEngine::MixReadBackNow() {
    // All kept-mix readers together count as one user, discounted while none of them reads. With
    // one idle reader, 1 > 1 is false; with a kMixReadBack output besides, 2 > 1 is true.
    const uint32_t keptIdle = fOutputsKept.Count() > 0 && !KeptMixReadNow() ? 1 : 0;
    return fReadBackUsers > keptIdle;
}

void CMixEngine::RunOutputsKept() {
    // A frame drawn straight into the window kept no mix: the next one is drawn for the readers.
    if (!fMix.texture()) return;
    LCallbackList::Iterator it(fOutputsKept);
    LCallbackList::Entry e;
    while (it.Next(e)) e.As<OutputKeptFunction>()(e.context, this);
}

void CMixEngine::EndOutputs() {
    // The null draw context makes OutputDrawn call EngineEnded instead of FrameDrawn.
    LCallbackList::Iterator it(fOutputsDrawn);
    LCallbackList::Entry e;
    while (it.Next(e)) e.As<OutputDrawnFunction>()(e.context, this, nullptr);
}

// The first reader of the kept mix turns the read-back on, the last one off.
bool CMixEngine::AddKeptMixReader(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    if (fOutputsKept.Count() == 0) ++fReadBackUsers;
    const bool added = fOutputsKept.Add(entry);
    // Takes back the count raised above when the list stayed empty.
    if (!added && fOutputsKept.Count() == 0) --fReadBackUsers;
    return added;
}

bool CMixEngine::RemoveKeptMixReader(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    // RemoveOutput calls this for outputs of every need, so an empty list must return before the
    // count is lowered.
    if (fOutputsKept.Count() == 0) return false;
    const bool removed = fOutputsKept.Remove(entry);
    if (fOutputsKept.Count() == 0 && fReadBackUsers > 0) --fReadBackUsers;
    return removed;
}
