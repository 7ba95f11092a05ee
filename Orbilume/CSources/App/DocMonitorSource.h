#pragma once

#include <memory>

#include "Orbilume/CSources/Http/FormMonitor.h"

class IPanelDocuments;
class CMixEngine;
class EngineMonitorSource;

// The browser panel's monitor image: the front document's mix, read by an EngineMonitorSource on
// that document's engine (made again when another document comes to the front or the engine
// ended); the fixed picture while there is no document. Main thread.
class DocMonitorSource : public FormMonitorSource {
public:
    explicit DocMonitorSource(IPanelDocuments* app);
    ~DocMonitorSource() override;
    DocMonitorSource(const DocMonitorSource&) = delete;
    DocMonitorSource& operator=(const DocMonitorSource&) = delete;

    bool Capture(uint32_t size, Done done) override;
    void Cancel() override;

    // The engine the last capture read (null: the fixed picture).
    CMixEngine* Engine() const { return fEngine; }

private:
    IPanelDocuments* fApp;
    CMixEngine* fEngine = nullptr;
    std::unique_ptr<EngineMonitorSource> fSource;
    FixedPictureMonitorSource fFixed;
};
