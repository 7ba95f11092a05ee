/*
 * Picks the image source anew on each capture: the front document's engine when there is one, the
 * fixed picture otherwise. The engine source is kept between captures while the engine stays the
 * same and has not ended.
 */
#include "Orbilume/CSources/App/DocMonitorSource.h"

#include <utility>

#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/EngineMonitorSource.h"
#include "Orbilume/CSources/App/PanelDocuments.h"
#include "Platform/Foundation/Check.h"

DocMonitorSource::DocMonitorSource(IPanelDocuments* app) : fApp(app) {}

DocMonitorSource::~DocMonitorSource() = default;

bool DocMonitorSource::Capture(uint32_t size, Done done) {
    PLAT_DCHECK_MAIN_THREAD();
    CObDoc* doc = nullptr;
    CMixEngine* engine = fApp && fApp->OnPanelDocument(0, &doc) && doc ? &doc->Engine() : nullptr;
    if (!engine) {
        fSource.reset();
        fEngine = nullptr;
        return fFixed.Capture(size, std::move(done));
    }
    // A new engine may sit where an ended one was: the ended source is replaced either way.
    if (!fSource || engine != fEngine || fSource->EngineEnded()) {
        fSource.reset();
        fSource = std::make_unique<EngineMonitorSource>(engine);
        fEngine = engine;
    }
    return fSource->Capture(size, std::move(done));
}

void DocMonitorSource::Cancel() {
    PLAT_DCHECK_MAIN_THREAD();
    // The front document may have changed since the capture began, so both sources are told.
    if (fSource) fSource->Cancel();
    fFixed.Cancel();
}
