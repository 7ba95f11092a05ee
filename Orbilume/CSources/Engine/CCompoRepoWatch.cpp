#include "Orbilume/CSources/Engine/CCompoRepoWatch.h"

#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/RunLoop.h"

CCompoRepoWatch::CCompoRepoWatch(CCompoRepository& repository) : fRepository(repository) {}

CCompoRepoWatch::~CCompoRepoWatch() {
    if (fSource) fSource->Invalidate();
}

bool CCompoRepoWatch::Attach(plat::RunLoop* loop) {
    PLAT_DCHECK_MAIN_THREAD();
    if (fSource || !loop) return false;
    const int fd = fRepository.WatchFolders();
    if (fd < 0) return false;
    fSource = plat::FdSource::Create(
        fd, plat::FdSource::kReadable,
        [](plat::FdSource*, int, uint32_t, void* info) { static_cast<CCompoRepoWatch*>(info)->Poll(); },
        this);
    return loop->AddFdSource(fSource.get(), plat::kRunLoopCommonModes);
}

void CCompoRepoWatch::SetChanged(Changed function, void* context) {
    fChanged = function;
    fContext = context;
}

void CCompoRepoWatch::Poll() {
    PLAT_DCHECK_MAIN_THREAD();
    if (fRepository.Refresh() && fChanged) fChanged(fContext);
}
