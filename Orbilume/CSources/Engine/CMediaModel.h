#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Lib3/LSources/Fs/LFsSpec.h"
#include "Platform/Foundation/Object.h"

class CColladaDoc;

// A 3D model shared by every media cache of the process: the file and its loaded document (owned).
// It joins the process-wide registry when made and leaves it on its last release, which may come
// on any thread; Find (main thread) hands out a new reference only to a model that is still alive.
class CMediaModel final : public plat::RefCounted {
    template <class T>
    friend class TMediaRegistry;

public:
    // Null for an empty spec or a null document. Registers the model.
    static plat::Ref<CMediaModel> Create(const LFsSpec& file, std::unique_ptr<CColladaDoc> document);
    static plat::Ref<CMediaModel> Find(const LFsSpec& file);
    static int32_t RegisteredCount();

    const LFsSpec& File() const { return fFile; }
    CColladaDoc* Document() const { return fDocument.get(); }

private:
    CMediaModel(const LFsSpec& file, std::unique_ptr<CColladaDoc> document);
    ~CMediaModel() override;
    // Leaves the registry, then deletes.
    void LastReleased() const override;

    LFsSpec fFile;
    std::unique_ptr<CColladaDoc> fDocument;
    CMediaModel* fNext = nullptr;
    CMediaModel* fPrev = nullptr;
};
