/*
 * Connects the panel's HTTP server to the preferences, the menu and the settings dialog. Apply
 * brings the server in line with the stored record, while RunCommand opens the dialog and hands
 * its outcome to Store, which writes the record and then updates or replaces the server. A
 * negative Port() is taken as not listening in each of these paths.
 */
#include "Orbilume/CSources/HttpUI/PanelAppInput.h"

#include <string>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreUI/LDialog.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Orbilume/CSources/HttpUI/CFormServerDlg.h"
#include "Platform/AppKit/Bell.h"

PanelAppInput::PanelAppInput(const AppInputHost& host)
    : fHost(host), fDocs(host.documents), fMonitor(host.documents) {}

PanelAppInput::~PanelAppInput() {
    // The server holds pointers to fDocs and fMonitor, so it goes while both still exist.
    fServer.reset();
}

void PanelAppInput::Apply() {
    CRecord* fmsv = fHost.prefs->Root()->GetSubRecord(CAppPrefs::kPrefFormServer);
    if (!fmsv || CParamSet::GetIntOr(CRecordRef(&fmsv), LString("use"), 0) == 0) {
        // Stopping keeps the server object, which a later Apply reuses with new settings.
        if (fServer) fServer->Stop();
        return;
    }
    const FormServerSettings settings = FormServerSettings::Read(CRecordRef(&fmsv));
    if (!fServer) {
        fServer = std::make_unique<CFormServer>(fHost.mainLoop, fHost.hub, &fDocs, settings);
        fServer->SetMonitorSource(&fMonitor);
    } else {
        fServer->SetSettings(settings);
    }
    // A server that is already listening is left on its port. If listening fails it is stopped
    // without a sound, unlike in Store, which rings the bell.
    if (fServer->Port() < 0 && fServer->Listen(settings.port) != 0) fServer->Stop();
}

void PanelAppInput::MenuReady(LMenuBar& bar) {
    bar.EnableCommand("cFormSvr");
    if (fServer && fServer->Port() >= 0) bar.CheckCommand("cFormSvr");
}

bool PanelAppInput::RunCommand(const char* command) {
    if (std::string(command) != "cFormSvr") return false;
    RunDialog();
    return true;
}

void PanelAppInput::RunDialog() {
    CFormServerDlg dialog(fHost.app, nullptr);
    {
        CRecord* fmsv = fHost.prefs->Root()->GetSubRecord(CAppPrefs::kPrefFormServer);
        dialog.Load(fmsv ? FormServerSettings::Read(CRecordRef(&fmsv)) : FormServerSettings());
    }
    const bool ok = inputdialogs::Run(dialog) == inputdialogs::kOk;
    dialog.HideWindow();
    // Settings are read after a cancel too, but Store ignores them when ok is false.
    Store(ok, dialog.Settings());
}

void PanelAppInput::Store(bool ok, const FormServerSettings& settings) {
    CRecordRef set(&fHost.prefs->Root()->Slot(CAppPrefs::kPrefFormServer).record);
    // Cancel is more than leaving the dialog: it sets "use" to 0 and stops the server, while the
    // other stored settings remain.
    if (!ok || !set.Get()) {
        if (set.Get()) CParamSet::SetInt(set, nullptr, LString("use"), 0);
        if (fServer) fServer->Stop();
        return;
    }
    // Must be read before Write, or the old port would be lost and a change from 8080 to 9090
    // would go unnoticed.
    const FormServerSettings before = FormServerSettings::Read(set);
    CParamSet::SetInt(set, nullptr, LString("use"), 1);
    // The folders are made when it is written; a failure shows when the panel serves.
    (void)settings.Write(set, nullptr);
    // The root is fixed for a panel's life: a new root or port makes a new one.
    if (fServer && (settings.port != before.port || settings.Root() != fServer->Settings().Root()))
        fServer.reset();
    // Null here means a first start or a port or root change; otherwise the running server takes
    // the settings in place.
    if (!fServer) {
        fServer = std::make_unique<CFormServer>(fHost.mainLoop, fHost.hub, &fDocs, settings);
        fServer->SetMonitorSource(&fMonitor);
    } else {
        fServer->SetSettings(settings);
    }
    if (fServer->Port() < 0 && fServer->Listen(settings.port) != 0) {
        fServer->Stop();
        plat::Bell::Ring();
    }
}
