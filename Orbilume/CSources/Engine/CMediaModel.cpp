/*
 * Creates models shared across the process and ties their lifetime to the registry: creation links
 * a model in, lookup by file goes through the same registry, and the last release takes it out.
 */
#include "Orbilume/CSources/Engine/CMediaModel.h"

#include "Orbilume/CSources/Engine/TMediaRegistry.h"
#include "Orbilume/CSources/Models/CColladaDoc.h"

using ModelRegistry = TMediaRegistry<CMediaModel>;

plat::Ref<CMediaModel> CMediaModel::Create(const LFsSpec& file, std::unique_ptr<CColladaDoc> document) {
    if (file.IsEmpty() || !document) return nullptr;
    auto* made = new CMediaModel(file, std::move(document));
    ModelRegistry::Get().Link(made);
    return plat::Adopt(made);
}

plat::Ref<CMediaModel> CMediaModel::Find(const LFsSpec& file) {
    return ModelRegistry::Get().Find(file);
}

int32_t CMediaModel::RegisteredCount() {
    return ModelRegistry::Get().Count();
}

CMediaModel::CMediaModel(const LFsSpec& file, std::unique_ptr<CColladaDoc> document)
    : fFile(file), fDocument(std::move(document)) {}

CMediaModel::~CMediaModel() = default;

void CMediaModel::LastReleased() const {
    // Unlinking must precede the delete, or the registry would still point to freed memory.
    ModelRegistry::Get().Unlink(this);
    delete this;
}
