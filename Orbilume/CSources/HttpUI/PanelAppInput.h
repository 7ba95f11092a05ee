#pragma once

#include <memory>

#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/App/DocFormProvider.h"
#include "Orbilume/CSources/App/DocMonitorSource.h"

class CFormServer;
struct FormServerSettings;

// The operation panel's HTTP server over the application's documents (PREF 'fmsv', served when its
// "use" is set) and its settings dialog, run modally by the item "cFormSvr" (the panel keeps
// serving while it is up). Main thread only.
class PanelAppInput : public IAppInput {
public:
    explicit PanelAppInput(const AppInputHost& host);
    ~PanelAppInput() override;

    void Apply() override;
    void Stop() override {}
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    CFormServer* Server() const { return fServer.get(); }
    // The panel's monitor image: the front document's mix.
    DocMonitorSource* Monitor() { return &fMonitor; }

private:
    void RunDialog();
    void Store(bool ok, const FormServerSettings& settings);

    AppInputHost fHost;
    DocFormProvider fDocs;
    DocMonitorSource fMonitor;
    std::unique_ptr<CFormServer> fServer;
};
