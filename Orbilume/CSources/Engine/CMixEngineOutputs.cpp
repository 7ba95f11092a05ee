#include <vector>

#include "Orbilume/CSources/Engine/CMixEngine.h"

void CMixEngine::AddPreRenderCallback(void* context, PreRenderFunction* function) {
    (void)AddPreRender(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::RemovePreRenderCallback(void* context, PreRenderFunction* function) {
    (void)RemovePreRender(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::AddPostRenderCallback(void* context, PostRenderFunction* function) {
    (void)AddPostRender(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::RemovePostRenderCallback(void* context, PostRenderFunction* function) {
    (void)RemovePostRender(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::AddAfterFrameCallback(void* context, AfterFrameFunction* function) {
    (void)AddAfterFrame(LCallbackList::Entry::Of(context, function));
}

void CMixEngine::RemoveAfterFrameCallback(void* context, AfterFrameFunction* function) {
    (void)RemoveAfterFrame(LCallbackList::Entry::Of(context, function));
}

LCallbackConnection CMixEngine::ConnectPreRender(void* context, PreRenderFunction* function) {
    const auto entry = LCallbackList::Entry::Of(context, function);
    if (!AddPreRender(entry)) return {};
    return LCallbackConnection::Adopt<&CMixEngine::RemovePreRender>(*this, entry);
}

LCallbackConnection CMixEngine::ConnectPostRender(void* context, PostRenderFunction* function,
                                                  bool everyFrame) {
    const auto entry = LCallbackList::Entry::Of(context, function);
    if (!AddPostRender(entry)) return {};
    if (everyFrame) {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
        fEveryFrame.push_back(entry);
    }
    return LCallbackConnection::Adopt<&CMixEngine::RemovePostRender>(*this, entry);
}

LCallbackConnection CMixEngine::ConnectAfterFrame(void* context, AfterFrameFunction* function) {
    const auto entry = LCallbackList::Entry::Of(context, function);
    if (!AddAfterFrame(entry)) return {};
    return LCallbackConnection::Adopt<&CMixEngine::RemoveAfterFrame>(*this, entry);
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

bool CMixEngine::AddPostRender(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    return fPostRender.Add(entry);
}

bool CMixEngine::RemovePostRender(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    std::erase(fEveryFrame, entry);
    return fPostRender.Remove(entry);
}

// The first after-frame callback turns the read-back on, the last one off.
bool CMixEngine::AddAfterFrame(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    if (fAfterFrame.Count() == 0) ++fReadBackUsers;
    const bool added = fAfterFrame.Add(entry);
    if (!added && fAfterFrame.Count() == 0) --fReadBackUsers;
    return added;
}

bool CMixEngine::RemoveAfterFrame(const LCallbackList::Entry& entry) {
    NoteChange();
    std::lock_guard<plat::OrderedRecursiveMutex> lock(fFrameLock);
    if (fAfterFrame.Count() == 0) return false;
    const bool removed = fAfterFrame.Remove(entry);
    if (fAfterFrame.Count() == 0 && fReadBackUsers > 0) --fReadBackUsers;
    return removed;
}
