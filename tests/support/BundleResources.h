/*
 * Opens the compiled resource file, wraps it in a provider and installs a chain holding that
 * provider as the global one. When the open fails nothing is installed, so Ok() is false and
 * Provider() is null.
 */
#pragma once

#include <memory>

#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Platform/Resources/ResourceFile.h"

// The bundle's compiled resource file as the global resource chain, for the life of the object.
class BundleResources {
public:
    BundleResources() : fRef(plat::OpenResFile(ORBILUME_RESOURCE_FILE)) {
        if (fRef <= 0) return;
        fProvider = std::make_unique<ResourceFileProvider>(fRef);
        fChain.Add(fProvider.get());
        ResourceProviderChain::SetGlobal(&fChain);
    }
    ~BundleResources() {
        // After a failed open the global chain was never set here, so it is left alone.
        if (fRef <= 0) return;
        // The global pointer is cleared before the file closes, so no lookup reaches a closed
        // file.
        ResourceProviderChain::SetGlobal(nullptr);
        plat::CloseResFile(fRef);
    }
    BundleResources(const BundleResources&) = delete;
    BundleResources& operator=(const BundleResources&) = delete;

    bool Ok() const { return fRef > 0; }
    ResourceFileProvider* Provider() const { return fProvider.get(); }

private:
    plat::ResFileRef fRef;
    std::unique_ptr<ResourceFileProvider> fProvider;
    ResourceProviderChain fChain;
};
