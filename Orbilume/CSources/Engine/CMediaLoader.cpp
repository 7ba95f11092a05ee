/*
 * Loads media files one at a time and fits images on a loader thread, calling back on the main
 * thread. PostLoad queues a request; StartNext answers it from the registries or hands it to
 * ServiceLoader, which runs it and passes it through fDone to ServiceMain. Fit requests go
 * straight to the loader thread. fLock guards the three queues, fCurrent and fStopping, while
 * fBusy is used without it.
 */
#include "Orbilume/CSources/Engine/CMediaLoader.h"

#include <atomic>
#include <cctype>
#include <string>

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Models/CColladaDoc.h"
#include "Platform/Foundation/Check.h"

namespace {

std::atomic<CMediaLoader*> sCurrent{nullptr};

// The extension after the last "." of the leaf, lower-cased.
bool IsModelFile(const LFsSpec& spec) {
    const LString leaf = spec.name();
    const std::string name(leaf.CStr(), leaf.Length());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    // Through unsigned char, since tolower is undefined for negative values. "Scene.v2.DAE" gives
    // "dae" and is a model.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "dae";
}

}  // namespace

CMediaLoader::CMediaLoader()
    : fMainSignal(this, &CMediaLoader::ServiceMain), fWake(&fThread, this, &CMediaLoader::ServiceLoader) {
    PLAT_DCHECK_MAIN_THREAD();
    // The newest loader becomes the one Get returns; the one before is remembered for the
    // destructor.
    fPrevious = sCurrent.exchange(this);
    if (!fThread.Start(-1)) fThread.Stop();
}

CMediaLoader::~CMediaLoader() {
    PLAT_DCHECK_MAIN_THREAD();
    Abandon();
    // The thread must have ended before the queues are cleared below, as those clears take no
    // lock.
    fThread.Stop();
    // Puts the previous loader back only if this one is still current; a loader made later keeps
    // its place.
    CMediaLoader* self = this;
    (void)sCurrent.compare_exchange_strong(self, fPrevious);
    // Nobody is called back: the requests left go with their references.
    fQueue.clear();
    fToLoader.clear();
    fDone.clear();
}

void CMediaLoader::Abandon() {
    PLAT_DCHECK_MAIN_THREAD();
    CPsxMutex::Locker lock(fLock);
    fStopping = true;
    // fCurrent is the request in the loader's hands; the lock keeps it from being finished and
    // freed during the call.
    if (fCurrent) fCurrent->Abandon();
}

CMediaLoader* CMediaLoader::Get() {
    return sCurrent.load();
}

void CMediaLoader::PostLoad(void* context, CMediaLoadRequest::LoadedCallback callback, const LFsSpec& spec) {
    PLAT_DCHECK_MAIN_THREAD();
    {
        CPsxMutex::Locker lock(fLock);
        fQueue.push_back(std::make_unique<CMediaLoadRequest>(context, callback, spec));
    }
    fMainSignal.Signal();
}

void CMediaLoader::PostFit(void* context, CImageFitRequest::FittedCallback callback, plat::Image* image,
                           uint32_t width, uint32_t height) {
    HandToLoader(std::make_unique<CImageFitRequest>(context, callback, image, width, height));
}

void CMediaLoader::HandToLoader(std::unique_ptr<CMediaRequest> request) {
    {
        CPsxMutex::Locker lock(fLock);
        fToLoader.push_back(std::move(request));
    }
    fWake.FireAfter(0);
}

// Clears callbacks instead of removing requests, so a cancelled load still travels to ServiceMain,
// which then starts the next one. A null callback matches all requests of the context.
void CMediaLoader::Cancel(void* context, CMediaRequest::AnyCallback callback) {
    auto matches = [&](const CMediaRequest* r) {
        return r && r->Context() == context && (!callback || r->Callback() == callback);
    };
    CPsxMutex::Locker lock(fLock);
    for (auto& r : fQueue)
        if (matches(r.get())) r->ClearCallback();
    for (auto& r : fToLoader)
        if (matches(r.get())) r->ClearCallback();
    for (auto& r : fDone)
        if (matches(r.get())) r->ClearCallback();
    if (matches(fCurrent)) fCurrent->ClearCallback();
}

size_t CMediaLoader::QueuedCount() {
    CPsxMutex::Locker lock(fLock);
    return fQueue.size();
}

// Works through the queue until one request needs a real load. With a cancelled A, a registered
// image B and a new file C, A is dropped, B is answered at once and C goes to the loader, where
// fBusy ends the loop.
void CMediaLoader::StartNext() {
    PLAT_DCHECK_MAIN_THREAD();
    while (!fBusy) {
        std::unique_ptr<CMediaLoadRequest> request;
        CMediaLoadRequest::LoadedCallback callback = nullptr;
        {
            CPsxMutex::Locker lock(fLock);
            if (fQueue.empty()) return;
            request = std::move(fQueue.front());
            fQueue.pop_front();
            callback = reinterpret_cast<CMediaLoadRequest::LoadedCallback>(request->Callback());
        }
        if (!callback) continue;
        const LFsSpec name = request->Name();
        // Looked up only now rather than in PostLoad, so a file that an earlier request has loaded
        // meanwhile is shared. Movies are not looked up; each request gets its own.
        if (plat::Ref<CMediaImage> image = CMediaImage::Find(name)) {
            SMediaRef loaded;
            loaded.name = name;
            loaded.image = std::move(image);
            // Called with the lock released, because the callback may post another load, as
            // CMediaCache does.
            callback(request->Context(), loaded, kMediaImage);
            continue;
        }
        if (plat::Ref<CMediaModel> model = CMediaModel::Find(name)) {
            SMediaRef loaded;
            loaded.name = name;
            loaded.model = std::move(model);
            callback(request->Context(), loaded, kMediaModel);
            continue;
        }
        if (IsModelFile(name))
            request->SetModel(std::make_unique<CColladaDoc>(name));
        else
            request->SetMovie(plat::Adopt(new CAVMovie(name)));
        fBusy = true;
        HandToLoader(std::move(request));
    }
}

// Until this is called, StartNext hands out nothing more.
void CMediaLoader::LoadDone() {
    fBusy = false;
}

void CMediaLoader::ServiceLoader(void* info) {
    auto* self = static_cast<CMediaLoader*>(info);
    for (;;) {
        std::unique_ptr<CMediaRequest> request;
        bool run = false;
        {
            CPsxMutex::Locker lock(self->fLock);
            // On a stop, requests still waiting are left for the destructor to clear.
            if (self->fStopping || self->fToLoader.empty()) return;
            request = std::move(self->fToLoader.front());
            self->fToLoader.pop_front();
            self->fCurrent = request.get();
            run = request->Callback() != nullptr;
        }
        // A cancelled request skips the work but is still passed on below.
        if (run) request->RunOnLoader();
        {
            CPsxMutex::Locker lock(self->fLock);
            // Cleared in the same locked section that queues the request as done, so Cancel finds
            // it in one place or the other and fCurrent never outlives it.
            self->fCurrent = nullptr;
            self->fDone.push_back(std::move(request));
        }
        self->fMainSignal.Signal();
    }
}

void CMediaLoader::ServiceMain(void* info) {
    auto* self = static_cast<CMediaLoader*>(info);
    self->StartNext();
    for (;;) {
        std::unique_ptr<CMediaRequest> request;
        CMediaRequest::AnyCallback callback = nullptr;
        {
            CPsxMutex::Locker lock(self->fLock);
            if (self->fDone.empty()) break;
            request = std::move(self->fDone.front());
            self->fDone.pop_front();
            callback = request->Callback();
        }
        // Read now, because the request is gone by the time it is needed.
        const bool load = request->IsLoad();
        request->Complete(*self, callback);
        request.reset();
        // Only a finished load can make room for the next one; a fit does not hold up the queue.
        if (load) self->StartNext();
    }
}
