#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/DmxIn/DmxLiveInput.h"

class CArtNetIn;
class CDmxIO;
class CDmxIoManager;
class CSAcnIn;
class LAsyncWorkerLoop;

// The DMX inputs' settings: Art-Net, sACN and the USB interface's input, with their items "cArtIn",
// "cSAcnIn", "cDmxIn" and the threshold's "cDeadZone". It opens the receivers and claims the USB
// input into DmxIn's DmxLiveInput (the live path into the merge and the control-input hub), and
// pushes the Art-Net port address into it from Apply and the dialog. The USB interfaces' manager is
// shared with the LED dimmer's output. Main thread only; the Art-Net and sACN receivers live on a
// thread of their own (`NetLoop`): made, changed, read and ended there, so a flood of either keeps that
// thread busy and leaves the main thread (OSC, the windows) to its work.
class DmxAppInput : public IAppInput {
public:
    explicit DmxAppInput(const AppInputHost& host);
    ~DmxAppInput() override;

    void Apply() override;
    void Stop() override;
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    CDmxInMerge& Merge() { return fLive.Merge(); }
    // The live path (tests hand it packets).
    DmxLiveInput& Live() { return fLive; }
    CDmxIoManager& UsbManager() { return *fUsb; }
    CDmxIO* UsbInput() const { return fUsbIn; }
    // The receivers, for tests: touch them through NetLoop()->Call.
    CArtNetIn* ArtNet() const { return fArtNet.get(); }
    CSAcnIn* SAcn() const { return fSAcn.get(); }
    LAsyncWorkerLoop* NetLoop() const { return fNetLoop.get(); }
    // With 'dxus' set and no claim yet, claims the input of the USB interface 'dxsp' into the live
    // path; true when an interface is claimed (or 'dxus' is clear).
    bool OpenDeviceInput();
    void CloseDeviceInput();

private:
    bool RunArtNetDialog();
    // The Art-Net sender the merge ignores now, for the dialog's line.
    static bool ArtNetRefusal(void* self, std::string* sender, uint16_t* universe);
    bool RunSAcnDialog();
    void MakeArtNet();
    void MakeSAcn();

    AppInputHost fHost;
    DmxLiveInput fLive;                          // into the hub
    std::unique_ptr<CDmxIoManager> fUsb;         // USB DMX interfaces
    CDmxIO* fUsbIn = nullptr;                    // the claimed USB input, or none
    std::unique_ptr<LAsyncWorkerLoop> fNetLoop;  // the receivers' thread; outlives them
    std::unique_ptr<CArtNetIn> fArtNet;          // made, used and ended on fNetLoop's thread
    std::unique_ptr<CSAcnIn> fSAcn;              // the same
};
