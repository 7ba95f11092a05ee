#pragma once

#include "Platform/Foundation/Object.h"

class CCompoRepository;

namespace plat {
class FdSource;
class RunLoop;
}  // namespace plat

// Refreshes a repository from a run loop whenever one of its shared repository's folders changes
// (a file made, written, renamed or removed), so new compositions reach the menus without a
// restart. Main thread only.
class CCompoRepoWatch {
public:
    using Changed = void (*)(void* context);

    explicit CCompoRepoWatch(CCompoRepository& repository);
    ~CCompoRepoWatch();
    CCompoRepoWatch(const CCompoRepoWatch&) = delete;
    CCompoRepoWatch& operator=(const CCompoRepoWatch&) = delete;

    // Starts watching from the loop (its common modes); false when no folder can be watched or it
    // already watches.
    [[nodiscard]] bool Attach(plat::RunLoop* loop);
    // Called after a refresh that changed the repository's lists.
    void SetChanged(Changed function, void* context);
    // Refreshes when the folders changed; what the loop calls.
    void Poll();

private:
    CCompoRepository& fRepository;
    plat::Ref<plat::FdSource> fSource;
    Changed fChanged = nullptr;
    void* fContext = nullptr;
};
