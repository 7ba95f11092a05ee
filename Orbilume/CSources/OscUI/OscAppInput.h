#pragma once

#include <cstdint>
#include <memory>

#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/Osc/OscListener.h"

class CDmxInMerge;
class COSCSender;
class OscServer;

// The OSC input and the scene announcements' sender, with their items "cOscIn" and
// "cSceneSelSend". "/dmx" (with PREF 'osdx') offers the blob after its first byte, at most 512
// slots, to the DMX merge; every message, that one too, goes to the control-input hub. The sender
// is the documents' (CObDoc::SetSceneSender) while it is open. Main thread only.
class OscAppInput : public IAppInput {
public:
    OscAppInput(const AppInputHost& host, CDmxInMerge* merge);
    ~OscAppInput() override;

    void Apply() override;
    void Stop() override {}
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    OscServer* Server() const { return fServer.get(); }
    COSCSender* Sender() const { return fSender.get(); }
    void OnMessage(OscPattern& pattern, const OscArg* args, uint32_t count);

private:
    bool RunServerDialog();
    bool RunSenderDialog();
    void OpenSender();

    struct Listener : OscListener {
        OscAppInput* input = nullptr;
        void NotifyOsc(OscPattern& pattern, const OscArg* args, uint32_t count) override {
            input->OnMessage(pattern, args, count);
        }
    } fListener;
    AppInputHost fHost;
    CDmxInMerge* fMerge;
    std::unique_ptr<OscServer> fServer;
    std::unique_ptr<COSCSender> fSender;
};
