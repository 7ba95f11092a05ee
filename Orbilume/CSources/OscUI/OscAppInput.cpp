#include "Orbilume/CSources/OscUI/OscAppInput.h"

#include <string>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Osc/COSCSender.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Orbilume/CSources/OscUI/COscSettingsDlg.h"
#include "Platform/AppKit/Bell.h"

namespace {

using P = CAppPrefs;

constexpr int32_t kOscAnnounceDefaultPort = 51001;
constexpr uint32_t kOscSenderLoopback = 0x7F000001;

}  // namespace

OscAppInput::OscAppInput(const AppInputHost& host, CDmxInMerge* merge)
    : fHost(host), fInput(host.hub, merge) {}

OscAppInput::~OscAppInput() {
    if (fSender) CObDoc::SetSceneSender(nullptr);
    fSender.reset();
    fInput.Server().Close();
}

void OscAppInput::Apply() {
    CRecord* prefs = fHost.prefs->Root();
    PushSettings();
    OscServer& server = fInput.Server();
    if (prefs->GetByte(P::kPrefOscIn)) {
        const uint32_t port = prefs->GetUInt(P::kPrefOscPort);
        if (port >= 1 && port <= 65535 && (!server.IsOpen() || server.LocalPort() != port)) {
            server.Close();
            if (server.Open(static_cast<uint16_t>(port)) != 0) server.Close();
        }
    } else {
        server.Close();
    }
    // The documents look at 'snsl' "send" themselves.
    OpenSender();
}

void OscAppInput::PushSettings() {
    fInput.SetDmx(fHost.prefs->Root()->GetByte(P::kPrefOscDmx) != 0);
}

void OscAppInput::OpenSender() {
    if (!fSender) fSender = std::make_unique<COSCSender>(fHost.app, fHost.mainLoop);
    if (!fSender->IsOpen() && fSender->Open(kOscSenderLoopback) != 0) fSender->Close();
    CObDoc::SetSceneSender(fSender->IsOpen() ? fSender.get() : nullptr);
}

void OscAppInput::MenuReady(LMenuBar& bar) {
    bar.EnableCommand("cOscIn");
    bar.EnableCommand("cSceneSelSend");
    if (fInput.Server().IsOpen()) bar.CheckCommand("cOscIn");
    CRecord* snsl = fHost.prefs->Root()->GetSubRecord(P::kPrefSceneSelSend);
    if (snsl && CParamSet::Find(CRecordRef(&snsl), LString("send")) >= 0) bar.CheckCommand("cSceneSelSend");
}

bool OscAppInput::RunCommand(const char* command) {
    const std::string c = command;
    if (c == "cOscIn") return RunServerDialog();
    if (c == "cSceneSelSend") return RunSenderDialog();
    return false;
}

bool OscAppInput::RunServerDialog() {
    CRecordRef prefs = fHost.prefs->RootRef();
    COscServerDlg dialog(fHost.app, nullptr);
    dialog.SetPort(prefs->GetUInt(P::kPrefOscPort));
    dialog.SetChecked(prefs->GetByte(P::kPrefOscDmx) != 0);
    const uint32_t result = inputdialogs::Run(dialog);
    long port = 0;
    if (result == inputdialogs::kOk && !inputdialogs::KnobIn(dialog.PortKnob(), 1, 65535, port)) {
        plat::Bell::Ring();
        return true;
    }
    OscServer& server = fInput.Server();
    server.Close();
    if (result != inputdialogs::kOk) {
        (void)prefs.SetByte(nullptr, P::kPrefOscIn, 0);
        return true;
    }
    (void)prefs.SetUInt(nullptr, P::kPrefOscPort, uint32_t(port));
    (void)prefs.SetByte(nullptr, P::kPrefOscDmx, dialog.IsChecked() ? 1 : 0);
    (void)prefs.SetByte(nullptr, P::kPrefOscIn, 1);
    PushSettings();
    if (server.Open(uint16_t(port)) != 0) {
        server.Close();
        plat::Bell::Ring();
    }
    return true;
}

bool OscAppInput::RunSenderDialog() {
    CRecordRef prefs = fHost.prefs->RootRef();
    CRecordRef set(&prefs->Slot(P::kPrefSceneSelSend).record);
    if (!set.Get()) return true;
    LString address;
    if (CParamSet::Find(set, LString("oscaddr"), &address) < 0 || address.IsEmpty())
        address = LString("/scene");
    COscSenderDlg dialog(fHost.app, nullptr);
    dialog.SetPort(uint32_t(CParamSet::GetIntOr(set, LString("oscport"), kOscAnnounceDefaultPort)));
    dialog.SetAddressText(address);
    if (inputdialogs::Run(dialog) != inputdialogs::kOk) {
        CParamSet::SetString(set, nullptr, LString("send"), LString());
        return true;
    }
    long port = 0;
    const LString text = dialog.AddressText();
    if (!inputdialogs::KnobIn(dialog.PortKnob(), 1, 65535, port) || text.CStr()[0] != '/') {
        plat::Bell::Ring();
        return true;
    }
    CParamSet::SetInt(set, nullptr, LString("oscport"), int32_t(port));
    CParamSet::SetString(set, nullptr, LString("oscaddr"), text);
    CParamSet::SetString(set, nullptr, LString("send"), LString("1"));
    if (!fSender) fSender = std::make_unique<COSCSender>(fHost.app, fHost.mainLoop);
    if (!fSender->IsOpen() && fSender->Open(kOscSenderLoopback) != 0) {
        fSender->Close();
        plat::Bell::Ring();
    }
    CObDoc::SetSceneSender(fSender->IsOpen() ? fSender.get() : nullptr);
    return true;
}
