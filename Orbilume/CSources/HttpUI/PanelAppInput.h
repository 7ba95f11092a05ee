#pragma once

#include <memory>

#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/App/DocFormProvider.h"
#include "Orbilume/CSources/App/DocMonitorSource.h"

class CFormServer;
class CFormServerDlg;

// The operation panel's HTTP server over the application's documents (PREF 'fmsv', served when its
// "use" is set) and its settings dialog, the modeless item "cFormSvr": the dialog answers
// "LDialog_Default" (OK) or "LDialog_Escape" to the application, which hands them here. Main thread
// only.
class PanelAppInput : public IAppInput {
public:
    explicit PanelAppInput(const AppInputHost& host);
    ~PanelAppInput() override;

    void Apply() override;
    void Stop() override {}
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;
    bool Handle(const LMessage& msg) override;

    CFormServer* Server() const { return fServer.get(); }
    // The settings dialog while it is up.
    CFormServerDlg* Dialog() const { return fDialog.get(); }
    // The panel's monitor image: the front document's mix.
    DocMonitorSource* Monitor() { return &fMonitor; }

private:
    void OpenDialog();
    void CloseDialog(bool ok);

    AppInputHost fHost;
    DocFormProvider fDocs;
    DocMonitorSource fMonitor;
    std::unique_ptr<CFormServer> fServer;
    std::unique_ptr<CFormServerDlg> fDialog;
};
