/*
 * Hands out one shared scrap type for sequences, by reference.
 */
#include "Orbilume/CSources/Document/DocScrapTypes.h"

#include "Lib3/LSources/CoreData/SFieldDesc.h"

namespace DocScrapTypes {

const LScrapType& Sequence() {
    // Built on the first call; the language makes this initialization thread-safe.
    static const LScrapType type = LScrapType::Joined("lumetra.scraptype.orbilume.sequence", Fcc("SEQC"));
    return type;
}

}  // namespace DocScrapTypes
