/*
 * Keeps the Art-Net, sACN and USB DMX inputs in step with the preferences, both when these are
 * applied as a whole and when a dialog ends. Work on the two network receivers goes through
 * fNetLoop->Call; its lambdas use the caller's locals by reference and leave results in them, so
 * this code relies on the lambda having ended when Call returns. All three inputs get fLive as
 * their callback context. A dialog's OK stores the choice first and then starts the input, so a
 * failed start rings the bell but leaves the input switched on in the preferences.
 */
#include "Orbilume/CSources/UsbDmxUI/DmxAppInput.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Net/NetIfIterator.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoManager.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxSettingsDlg.h"
#include "Orbilume/CSources/UsbDmxUI/UDmxInputDlgs.h"
#include "Platform/AppKit/Bell.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/USB/UsbHost.h"

namespace {

using P = CAppPrefs;

// A nice value: on Linux a higher number means a lower priority, and setpriority with a thread id
// changes that thread alone.
constexpr int kNetLoopNice = 5;

// The USB interfaces' open states, into PREF's run-time state set.
void WriteUsbState(void* prefs, const std::string& key, int32_t value) {
    // prefs comes back as the untyped context given to the manager beside this function, so the
    // constructor must pass the CAppPrefs there.
    CRecordRef root = static_cast<CAppPrefs*>(prefs)->RootRef();
    CParamSet::PutIntAt(CRecordRef(&root->Slot(CAppPrefs::kPrefUsbDmxState).record), LString(key.c_str()),
                        value);
}

// The port address Art-Net input listens on: Net << 8 | SubUni.
uint16_t ArtNetWord(CRecord* prefs) {
    // The mask keeps Net to seven bits, so the word never exceeds 15: a stored Net of 0x81 with
    // SubUni 0x23 gives 0x0123.
    return static_cast<uint16_t>((prefs->GetByte(P::kPrefArtNetNet) & 0x7F) << 8 |
                                 prefs->GetByte(P::kPrefArtNetSubUni));
}

// The interface sACN input joins its group on, from the "sacnif" entry of the 'misc' set: empty for
// the system's default, "all", or an interface name.
std::string SAcnInterface(CRecord* prefs) {
    LString value;
    if (CParamSet::Find(CRecordRef(&prefs->Slot(P::kPrefMisc).record), LString("sacnif"), &value) < 0)
        return "";
    // A missing entry and an empty one read the same, as the system's default.
    return value.CStr();
}

// Announces the port address in the receiver's poll replies and starts it; true when connected.
bool StartArtNet(CArtNetIn& in, CRecord* prefs) {
    // Apply and the dialog both come here whether or not the receiver already runs, so a changed
    // address is handed over before each Start.
    const uint16_t word = ArtNetWord(prefs);
    in.SetPortAddresses(&word, 1);
    return in.Start();
}

}  // namespace

DmxAppInput::DmxAppInput(const AppInputHost& host) : fHost(host), fLive(host.hub, &CCtlInHub::DmxSink) {
    fUsb =
        std::make_unique<CDmxIoManager>(fHost.mainLoop, plat::RunLoop::Main(), &WriteUsbState, fHost.prefs);
    fNetLoop = std::make_unique<LAsyncWorkerLoop>(nullptr);
    // A flood keeps this thread busy: below the main and render threads, it takes what they leave, and
    // the kernel drops the rest. (Without a thread of its own the loop's calls run here: left as it is.)
    if (fNetLoop->RunLoop())
        fNetLoop->Call([] { (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kNetLoopNice); });
}

// The order matters: the USB claim goes back while its manager exists, the receivers end on their
// own thread while that still runs, and only then do the loop and the manager go. fLive is
// declared before them and so outlives them, which keeps their callback context valid to the end.
DmxAppInput::~DmxAppInput() {
    CloseDeviceInput();
    fNetLoop->Call([this] {
        fSAcn.reset();
        fArtNet.reset();
    });
    fNetLoop.reset();
    fUsb.reset();
}

// On the receivers' thread.
void DmxAppInput::MakeArtNet() {
    // Made at first use and then kept: switching the input off only stops the receiver, and a
    // later start uses the same one.
    if (!fArtNet)
        fArtNet = std::make_unique<CArtNetIn>(fHost.app, fNetLoop.get(), &fLive, &DmxLiveInput::ArtNetProc);
}

// Follows the same thread rule and lazy creation; while the input is off the receiver stays,
// closed.
void DmxAppInput::MakeSAcn() {
    if (!fSAcn) fSAcn = std::make_unique<CSAcnIn>(fHost.app, fNetLoop.get(), &fLive, &DmxLiveInput::SAcnProc);
}

// Can be called again after any change of the preferences. Failures to open or start pass silently
// here; the bell belongs to the dialogs.
void DmxAppInput::Apply() {
    CRecord* prefs = fHost.prefs->Root();
    // Set first, so that a receiver started below finds the new address already in the live path.
    fLive.SetArtNetPortAddress(ArtNetWord(prefs));
    (void)OpenDeviceInput();
    const bool artNet = prefs->GetByte(P::kPrefArtNetIn) != 0;
    const bool sacn = prefs->GetByte(P::kPrefSacnIn) != 0;
    const std::string interface = SAcnInterface(prefs);
    const auto universe = static_cast<int32_t>(prefs->GetUInt(P::kPrefSacnUniverse));
    fNetLoop->Call([&] {
        if (artNet) {
            MakeArtNet();
            (void)StartArtNet(*fArtNet, prefs);
        } else if (fArtNet) {
            fArtNet->Stop();
        }
        if (sacn) {
            MakeSAcn();
            // Only a changed name: giving the same one again rejoins (the dialog's OK), and the
            // receiver follows the interfaces itself.
            if (fSAcn->Interface() != interface) (void)fSAcn->SetInterface(interface);
            // A receiver that cannot open is closed again and the universe is then skipped; the
            // next Apply tries anew.
            if (!fSAcn->IsOpen() && !fSAcn->Open()) fSAcn->Close();
            // Compared first, so applying unchanged preferences does not set the same universe
            // again.
            if (fSAcn->IsOpen() && fSAcn->Universe() != universe) (void)fSAcn->SetUniverse(universe);
        } else if (fSAcn) {
            fSAcn->Close();
        }
    });
    fHost.hub->SetDmxThreshold(prefs->GetUInt(P::kPrefDmxThreshold));
}

// Gives up the USB claim only; the network receivers are left as they are.
void DmxAppInput::Stop() {
    CloseDeviceInput();
}

// The check marks show what is running, not what the preferences ask for: an input that is
// switched on but failed to start stays unchecked.
void DmxAppInput::MenuReady(LMenuBar& bar) {
    for (const char* c : {"cArtIn", "cSAcnIn", "cDmxIn", "cDeadZone"}) bar.EnableCommand(c);
    bool artNet = false, sacn = false;
    // The states are copied into locals so that the receivers are read on their thread and the
    // menu bar is changed on the caller's.
    fNetLoop->Call([&] {
        artNet = fArtNet && fArtNet->IsConnected();
        sacn = fSAcn && fSAcn->IsOpen();
    });
    if (artNet) bar.CheckCommand("cArtIn");
    if (sacn) bar.CheckCommand("cSAcnIn");
    if (fUsbIn && fUsbIn->IsOpen()) bar.CheckCommand("cDmxIn");
}

// True means the command is one of the four handled here, even when its dialog was cancelled;
// false leaves it to someone else.
bool DmxAppInput::RunCommand(const char* command) {
    const std::string c = command;
    if (c == "cArtIn") return RunArtNetDialog();
    if (c == "cSAcnIn") return RunSAcnDialog();
    CRecordRef prefs = fHost.prefs->RootRef();
    if (c == "cDmxIn") {
        UDmxInputDlgs::DmxInput input;
        // The callbacks are plain function pointers and cannot capture, so the object travels as
        // their context.
        input.context = this;
        input.release = [](void* self) { static_cast<DmxAppInput*>(self)->CloseDeviceInput(); };
        input.open = [](void* context) {
            auto* self = static_cast<DmxAppInput*>(context);
            // OpenDeviceInput also answers true when the input is switched off, so success here
            // needs an open claim as well.
            return self->OpenDeviceInput() && self->fUsbIn && self->fUsbIn->IsOpen();
        };
        input.beep = [] { plat::Bell::Ring(); };
        (void)UDmxInputDlgs::DmxInterface(fHost.app, prefs,
                                          UDmxInputDlgs::ConnectedKeys(plat::UsbHost::Current()), input);
        return true;
    }
    if (c == "cDeadZone") {
        (void)UDmxInputDlgs::DeadZone(fHost.app, prefs, fHost.hub);
        return true;
    }
    return false;
}

// Polled by the dialog through WatchRefusals. A refused sender of another kind counts as none, and
// the outputs are written only when the answer is true.
bool DmxAppInput::ArtNetRefusal(void* self, std::string* sender, uint16_t* universe) {
    CDmxInMerge::Refusal r;
    if (!static_cast<DmxAppInput*>(self)->Merge().Refused(&r) || r.refused.kind != DmxInSource::kArtNet)
        return false;
    *sender = r.refused.address.HostText();
    *universe = r.refused.universe;
    return true;
}

bool DmxAppInput::RunArtNetDialog() {
    CRecordRef prefs = fHost.prefs->RootRef();
    CArtNetDlg dialog(fHost.app, nullptr);
    dialog.SetAddress(prefs->GetByte(P::kPrefArtNetNet), prefs->GetByte(P::kPrefArtNetSubUni));
    dialog.WatchRefusals(this, &ArtNetRefusal);
    const uint32_t answer = inputdialogs::Run(dialog);
    // Polling ends as soon as there is an answer, before the receiver or the preferences change.
    dialog.WatchRefusals(nullptr, nullptr);
    // Cancel does not mean "leave as it was": it stops the input and switches it off, while the
    // stored address stays for the next time.
    if (answer != inputdialogs::kOk) {
        fNetLoop->Call([this] {
            if (fArtNet) fArtNet->Stop();
        });
        (void)prefs.SetByte(nullptr, P::kPrefArtNetIn, 0);
        return true;
    }
    long net = 0, subNet = 0, universe = 0;
    if (!inputdialogs::KnobIn(dialog.KnobPane(CArtNetDlg::kNet), 0, 127, net) ||
        !inputdialogs::KnobIn(dialog.KnobPane(CArtNetDlg::kSubNet), 0, 15, subNet) ||
        !inputdialogs::KnobIn(dialog.KnobPane(CArtNetDlg::kUniverse), 0, 15, universe)) {
        // One unacceptable knob rejects the whole entry: the preferences and a running receiver
        // keep their state.
        plat::Bell::Ring();
        return true;
    }
    (void)prefs.SetByte(nullptr, P::kPrefArtNetIn, 1);
    (void)prefs.SetByte(nullptr, P::kPrefArtNetNet, uint8_t(net));
    (void)prefs.SetByte(nullptr, P::kPrefArtNetSubUni, uint8_t(subNet << 4 | universe));
    // Sub-Net 2 and Universe 3 were packed above as 0x23. The word is read back from the record,
    // so the live path gets the same address as the receiver.
    fLive.SetArtNetPortAddress(ArtNetWord(prefs.Get()));
    bool started = false;
    fNetLoop->Call([&] {
        MakeArtNet();
        started = StartArtNet(*fArtNet, prefs.Get());
    });
    if (!started) plat::Bell::Ring();
    return true;
}

bool DmxAppInput::RunSAcnDialog() {
    CRecordRef prefs = fHost.prefs->RootRef();
    CSAcnDlg dialog(fHost.app, nullptr);
    dialog.SetUniverse(prefs->GetUInt(P::kPrefSacnUniverse));
    std::vector<std::string> names;
    for (const SNetIfMulticast& i : NetMulticastInterfaces()) names.push_back(i.name);
    dialog.SetInterfaces(names, SAcnInterface(prefs.Get()));
    // As with Art-Net, Cancel switches the input off but keeps the stored universe and interface.
    if (inputdialogs::Run(dialog) != inputdialogs::kOk) {
        fNetLoop->Call([this] {
            if (fSAcn) fSAcn->Close();
        });
        (void)prefs.SetByte(nullptr, P::kPrefSacnIn, 0);
        return true;
    }
    // The whole universe number is stored and joined; outside 1..63999 nothing changes.
    long universe = 0;
    if (!inputdialogs::KnobIn(dialog.KnobPane(0), 1, 63999, universe)) {
        plat::Bell::Ring();
        return true;
    }
    (void)prefs.SetByte(nullptr, P::kPrefSacnIn, 1);
    (void)prefs.SetUInt(nullptr, P::kPrefSacnUniverse, uint32_t(universe));
    // An empty value removes the entry: the default interface.
    CParamSet::SetString(CRecordRef(&prefs->Slot(P::kPrefMisc).record), nullptr, LString("sacnif"),
                         LString(dialog.Interface().c_str()));
    const std::string interface = SAcnInterface(prefs.Get());
    bool joined = false;
    fNetLoop->Call([&] {
        MakeSAcn();
        // Always, for the same name too: OK joins again what a gone interface took along.
        (void)fSAcn->SetInterface(interface);
        // The interface is set before Open. Open is tried only on a closed receiver and the
        // universe only on an open one, so either failure leaves joined false.
        joined = (fSAcn->IsOpen() || fSAcn->Open()) && fSAcn->SetUniverse(int32_t(universe));
    });
    if (!joined) plat::Bell::Ring();
    return true;
}

// An existing claim is kept whatever key is stored, so a change of interface needs
// CloseDeviceInput first.
bool DmxAppInput::OpenDeviceInput() {
    CRecord* prefs = fHost.prefs->Root();
    if (!prefs->GetByte(P::kPrefUsbDmxOn)) return true;
    if (fUsbIn) return true;
    fUsbIn = fUsb->Acquire(prefs->GetString(P::kPrefUsbDmxKey).CStr(), CDmxIoManager::kInput);
    if (!fUsbIn) return false;
    fUsbIn->SetInputCallback(&fLive, &DmxLiveInput::DeviceProc);
    return true;
}

// Does nothing without a claim. The callback is removed before the release, because the interface
// may stay in use for output and must not go on calling into fLive.
void DmxAppInput::CloseDeviceInput() {
    if (!fUsbIn) return;
    fUsbIn->SetInputCallback(nullptr, nullptr);
    fUsb->Release(fUsbIn, CDmxIoManager::kInput);
    fUsbIn = nullptr;
}
