/*
 * Swaps the calling thread's locale on construction and puts the previous one back on destruction.
 */
#include "Lib3/LSources/String/CCLocaleScope.h"

locale_t CCLocaleScope::CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

CCLocaleScope::CCLocaleScope() {
    if (locale_t c = CLocale()) fPrevious = uselocale(c);
}

CCLocaleScope::~CCLocaleScope() {
    // Null when no switch took place.
    if (fPrevious) uselocale(fPrevious);
}
