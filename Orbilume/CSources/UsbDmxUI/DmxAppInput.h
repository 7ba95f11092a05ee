#pragma once

#include <cstdint>
#include <memory>

#include "Orbilume/CSources/App/AppInput.h"

class CArtNetIn;
class CDmxInMerge;
class CDmxIO;
class CDmxIoManager;
class CSAcnIn;
struct CNetAddress;
struct SAcnPacket;

// The DMX inputs merged into the control-input hub: Art-Net, sACN and the USB interface's input,
// with their items "cArtIn", "cSAcnIn", "cDmxIn" and the threshold's "cDeadZone". The USB
// interfaces' manager is shared with the LED dimmer's output. Main thread only: the receivers and
// the USB input hand their frames over on the main loop.
class DmxAppInput : public IAppInput {
public:
    explicit DmxAppInput(const AppInputHost& host);
    ~DmxAppInput() override;

    void Apply() override;
    void Stop() override;
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    CDmxInMerge& Merge() { return *fMerge; }
    CDmxIoManager& UsbManager() { return *fUsb; }
    CDmxIO* UsbInput() const { return fUsbIn; }
    CArtNetIn* ArtNet() const { return fArtNet.get(); }
    CSAcnIn* SAcn() const { return fSAcn.get(); }
    // With 'dxus' set and no claim yet, claims the input of the USB interface 'dxsp' into
    // OnDeviceFrame; true when an interface is claimed (or 'dxus' is clear).
    bool OpenDeviceInput();
    void CloseDeviceInput();
    // A frame of the USB input: status 0, start code 0, the slots after it (at most 512).
    void OnDeviceFrame(const uint8_t* data, uint32_t count, uint32_t status);
    // Art-Net offers the packet's Length slots when its port address is 'annt' << 8 | 'anun'; sACN
    // the values after the start code at the packet's priority.
    void OnArtNet(const CNetAddress& from, uint32_t length, const uint8_t* datagram);
    void OnSAcn(const SAcnPacket& packet);

private:
    bool RunArtNetDialog();
    bool RunSAcnDialog();
    void MakeArtNet();
    void MakeSAcn();

    AppInputHost fHost;
    std::unique_ptr<CDmxInMerge> fMerge;  // into the hub
    std::unique_ptr<CDmxIoManager> fUsb;  // USB DMX interfaces
    CDmxIO* fUsbIn = nullptr;             // the claimed USB input, or none
    std::unique_ptr<CArtNetIn> fArtNet;
    std::unique_ptr<CSAcnIn> fSAcn;
};
