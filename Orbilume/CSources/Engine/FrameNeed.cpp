/*
 * Walks a unit's tree depth first (renderer, parameters with their animators and media, then the
 * filter chain) and stops at the first reason to draw. A file medium gives no reason by itself:
 * its id goes into files and the walk goes on. So the list may be incomplete after a true answer;
 * after false it holds the file media of every branch walked.
 */
#include "Orbilume/CSources/Engine/FrameNeed.h"

#include "Orbilume/CSources/Engine/CChainUnit.h"
#include "Orbilume/CSources/Engine/CMediaUnit.h"
#include "Orbilume/CSources/Engine/CUnit.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"

namespace {

bool MediaWantsFrame(const CMediaUnit& media, std::vector<uint32_t>& files) {
    if (media.IsIdle()) return true;
    switch (media.CurrentSlot()) {
        case CMediaUnit::kFileSlot:
            files.push_back(media.id());
            return false;
        case CMediaUnit::kMixBufferSlot:
        case CMediaUnit::kVideoInputSlot:
        case CMediaUnit::kLocalTapSlot:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool UnitWantsFrame(const CUnit& unit, std::vector<uint32_t>& files) {
    if (unit.renderer() && unit.renderer()->NeedsRender()) return true;
    for (uint32_t i = 0; i < unit.ParamCount(); ++i) {
        const CUnitParam* param = unit.ParamAt(i);
        if (param->fDirty || param->audioWaveform) return true;
        const CUnit* animator = param->animator();
        // A bypassed animator is left out with its whole subtree, so nothing below it can ask for
        // a frame.
        if (animator && !animator->IsBypassed() && UnitWantsFrame(*animator, files)) return true;
        if (const CMediaUnit* media = param->mediaUnit())
            if (MediaWantsFrame(*media, files) || UnitWantsFrame(*media, files)) return true;
    }
    if (unit.kind() == CUnit::kLayer || unit.kind() == CUnit::kMedia) {
        // The cast holds only for these two kinds.
        const auto& chain = static_cast<const CChainUnit&>(unit);
        for (uint32_t i = 0; i < chain.ChainCount(); ++i)
            if (const CUnit* filter = chain.ChainAt(i); filter && UnitWantsFrame(*filter, files)) return true;
    }
    return false;
}
