#pragma once

#include <cstdint>
#include <memory>

#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/Osc/OscInput.h"

class CDmxInMerge;
class COSCSender;

// The OSC input's settings and the scene announcements' sender, with their items "cOscIn" and
// "cSceneSelSend". The live path is Osc's OscInput (into the DMX merge and the control-input hub);
// this opens its server on PREF 'ospt' and pushes 'osdx' into it from Apply and the server's dialog
// (the field is silent: no observer hears it change).
// The sender is the documents' (CObDoc::SetSceneSender) while it is open. Main thread only.
class OscAppInput : public IAppInput {
public:
    OscAppInput(const AppInputHost& host, CDmxInMerge* merge);
    ~OscAppInput() override;

    void Apply() override;
    void Stop() override {}
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    OscServer* Server() { return &fInput.Server(); }
    COSCSender* Sender() const { return fSender.get(); }
    // The live path (tests hand it messages).
    OscInput& Input() { return fInput; }

private:
    bool RunServerDialog();
    bool RunSenderDialog();
    void OpenSender();

    void PushSettings();

    AppInputHost fHost;
    OscInput fInput;
    std::unique_ptr<COSCSender> fSender;
};
