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
    fDialog.reset();
    fServer.reset();
}

void PanelAppInput::Apply() {
    CRecord* fmsv = fHost.prefs->Root()->GetSubRecord(CAppPrefs::kPrefFormServer);
    if (!fmsv || CParamSet::GetIntOr(CRecordRef(&fmsv), LString("use"), 0) == 0) {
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
    if (fServer->Port() < 0 && fServer->Listen(settings.port) != 0) fServer->Stop();
}

void PanelAppInput::MenuReady(LMenuBar& bar) {
    bar.EnableCommand("cFormSvr");
    if (fServer && fServer->Port() >= 0) bar.CheckCommand("cFormSvr");
}

bool PanelAppInput::RunCommand(const char* command) {
    if (std::string(command) != "cFormSvr") return false;
    OpenDialog();
    return true;
}

bool PanelAppInput::Handle(const LMessage& msg) {
    if (!fDialog || msg.sender != fDialog.get() || !(msg.Is(LDialog_Default) || msg.Is(LDialog_Escape)))
        return false;
    CloseDialog(msg.Is(LDialog_Default));
    return true;
}

void PanelAppInput::OpenDialog() {
    if (fDialog) {
        fDialog->ShowWindow();
        return;
    }
    CRecord* fmsv = fHost.prefs->Root()->GetSubRecord(CAppPrefs::kPrefFormServer);
    fDialog = std::make_unique<CFormServerDlg>(fHost.app, nullptr, inputdialogs::ToolWindowSpec());
    fDialog->Load(fmsv ? FormServerSettings::Read(CRecordRef(&fmsv)) : FormServerSettings());
    fDialog->ShowWindow();
}

void PanelAppInput::CloseDialog(bool ok) {
    std::unique_ptr<CFormServerDlg> dialog = std::move(fDialog);
    CRecordRef set(&fHost.prefs->Root()->Slot(CAppPrefs::kPrefFormServer).record);
    if (!ok || !set.Get()) {
        if (set.Get()) CParamSet::SetInt(set, nullptr, LString("use"), 0);
        if (fServer) fServer->Stop();
    } else {
        const FormServerSettings before = FormServerSettings::Read(set);
        const FormServerSettings settings = dialog->Result();
        CParamSet::SetInt(set, nullptr, LString("use"), 1);
        // The folders are made when it is written; a failure shows when the panel serves.
        (void)settings.Write(set, nullptr);
        // The root is fixed for a panel's life: a new root or port makes a new one.
        if (fServer && (settings.port != before.port || settings.Root() != fServer->Settings().Root()))
            fServer.reset();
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
    dialog->HideWindow();
    // The message that closed it is still on its way through the dialog.
    LHandler::DeleteAfterDispatch(dialog.release());
}
