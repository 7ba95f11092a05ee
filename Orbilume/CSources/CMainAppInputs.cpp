// The application's live inputs: DMX from Art-Net, sACN and OSC "/dmx" through the merge into the
// control-input hub, the OSC server and the scene announcements' sender.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Orbilume/CSources/Midi/MidiInMessage.h"
#include "Orbilume/CSources/Midi/MtcSource.h"
#include "Orbilume/CSources/Net/NetIfIterator.h"
#include "Orbilume/CSources/Osc/COSCSender.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscPattern.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Orbilume/CSources/OscUI/COscSettingsDlg.h"
#include "Orbilume/CSources/Sound/SoundInputHolder.h"
#include "Orbilume/CSources/SoundUI/CSoundInSel.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxSettingsDlg.h"
#include "Orbilume/CSources/UsbDmxUI/UDmxInputDlgs.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoManager.h"
#include "Platform/AppKit/Bell.h"
#include "Platform/USB/UsbHost.h"

namespace {

using P = CAppPrefs;

// Art-Net, USB and OSC frames are offered to the merge with this fixed priority, because nothing
// in their handlers supplies one. sACN frames carry their own priority and do not use it.
constexpr uint32_t kNetPriority = 100;
constexpr int32_t kDefaultAnnouncePort = 51001;

// The receivers take a plain function and a context pointer. Here, as in the next two functions,
// that pointer must be the CMainApp passed at registration, since the cast is unchecked.
void ArtNetProc(void* app, const CNetAddress& from, uint32_t length, const uint8_t* datagram) {
    static_cast<CMainApp*>(app)->OnArtNet(from, length, datagram);
}

void DmxDeviceProc(void* app, const uint8_t* data, uint32_t count, uint32_t status) {
    static_cast<CMainApp*>(app)->OnDmxDeviceFrame(data, count, status);
}

void SAcnProc(void* app, const SAcnPacket& packet) {
    static_cast<CMainApp*>(app)->OnSAcn(packet);
}

// The port address Art-Net input listens on: Net << 8 | SubUni.
uint16_t ArtNetWord(CRecord* prefs) {
    // The mask keeps Net to 7 bits, so the word fits in 15. Net 1 with SubUni 0x23 gives 0x0123.
    return static_cast<uint16_t>((prefs->GetByte(P::kPrefArtNetNet) & 0x7F) << 8 |
                                 prefs->GetByte(P::kPrefArtNetSubUni));
}

// The interface sACN input joins its group on, from the "sacnif" entry of the 'misc' set: empty for
// the system's default, "all", or an interface name.
std::string SAcnInterface(CRecord* prefs) {
    // A negative result from Find means there is no such entry, which reads the same as the
    // system's default.
    LString value;
    if (CParamSet::Find(CRecordRef(&prefs->Slot(P::kPrefMisc).record), LString("sacnif"), &value) < 0)
        return "";
    return value.CStr();
}

// Announces the port address in the receiver's poll replies and starts it; true when connected.
bool StartArtNet(CArtNetIn& in, CRecord* prefs) {
    const uint16_t word = ArtNetWord(prefs);
    in.SetPortAddresses(&word, 1);
    return in.Start();
}

}  // namespace

// The port address is read from the preferences again for each datagram, so a changed address
// filters the very next one. AcceptArtDmx does the filtering and fills the view, and what it
// refuses never reaches the merge.
void CMainApp::OnArtNet(const CNetAddress& from, uint32_t length, const uint8_t* datagram) {
    CRecord* prefs = mPrefs->Root();
    const uint16_t word = ArtNetWord(prefs);
    dmxpkt::ArtDmxView view;
    if (!datagram || !dmxpkt::AcceptArtDmx(datagram, length, word, &view)) return;
    DmxInSource source;
    source.kind = DmxInSource::kArtNet;
    source.priority = kNetPriority;
    source.address = from;
    mDmxMerge->Offer(source, view.length, view.slots);
}

// True means "nothing failed", not "a device is open": it is also the answer when USB input is
// switched off. A caller that needs a working port must look at mUsbIn as well.
bool CMainApp::OpenDmxDeviceInput() {
    CRecord* prefs = mPrefs->Root();
    if (!prefs->GetByte(P::kPrefUsbDmxOn)) return true;
    // A port already held is kept whatever the key preference now says. To move to another device,
    // call CloseDmxDeviceInput first.
    if (mUsbIn) return true;
    mUsbIn = mUsbDmx->Acquire(prefs->GetString(P::kPrefUsbDmxKey).CStr(), CDmxIoManager::kInput);
    if (!mUsbIn) return false;
    mUsbIn->SetInputCallback(this, &DmxDeviceProc);
    return true;
}

// The callback is removed before the port is released, so no frame is delivered here for a port
// that has been given back. Clearing mUsbIn makes a second call do nothing and lets
// OpenDmxDeviceInput acquire again.
void CMainApp::CloseDmxDeviceInput() {
    if (!mUsbIn) return;
    mUsbIn->SetInputCallback(nullptr, nullptr);
    mUsbDmx->Release(mUsbIn, CDmxIoManager::kInput);
    mUsbIn = nullptr;
}

// Takes a whole DMX frame, start code first. Frames with an error status or a nonzero start code
// are dropped, as they hold no dimmer levels. A count of 513 offers 512 slots beginning at data +
// 1.
void CMainApp::OnDmxDeviceFrame(const uint8_t* data, uint32_t count, uint32_t status) {
    // A start code alone holds no slots.
    if (status != 0 || !data || count < 2 || data[0] != 0) return;
    DmxInSource source;
    source.kind = DmxInSource::kUsb;
    source.priority = kNetPriority;
    mDmxMerge->Offer(source, std::min<uint32_t>(count - 1, 512), data + 1);
}

// The source is described in full before the termination check, because End must name the same
// source that earlier Offer calls did. The check comes before the one on values, so an ending
// packet without values still ends its source.
void CMainApp::OnSAcn(const SAcnPacket& packet) {
    DmxInSource source;
    source.kind = DmxInSource::kSAcn;
    source.priority = packet.priority;
    source.address = packet.from;
    if (packet.cid) std::memcpy(source.cid, packet.cid, sizeof source.cid);
    if (packet.terminated) {
        mDmxMerge->End(source);
        return;
    }
    // A start code alone holds no slots.
    if (!packet.values || packet.count < 2) return;
    mDmxMerge->Offer(source, std::min<uint32_t>(packet.count - 1, 512), packet.values + 1);
}

void CMainApp::OnOscMessage(OscPattern& pattern, const OscArg* args, uint32_t count) {
    // "/dmx" is DMX input when OSC DMX is on, and, like every address, reaches the hub's bindings.
    if (mPrefs->Root()->GetByte(P::kPrefOscDmx) && args && count > 0 && pattern.IsMatch("/dmx")) {
        const OscArg& blob = args[0];
        // Only the first argument is considered, and it must be a blob that begins with start code
        // 0. Anything else skips the merge but still reaches the hub below.
        if (blob.tag == 'b' && blob.value.b && blob.size >= 1 && blob.value.b[0] == 0) {
            DmxInSource source;
            source.kind = DmxInSource::kOsc;
            source.priority = kNetPriority;
            // The blob's first byte is the start code; the merge takes at most 512 slots.
            mDmxMerge->Offer(source, std::min<uint32_t>(blob.size - 1, 512), blob.value.b + 1);
        }
    }
    mHub->NotifyOsc(pattern, args, count);
}

// Brings the inputs in line with the preferences and can be called repeatedly. Receivers are
// created when first switched on; switching off closes or stops them but keeps the object for the
// next time. Failures are silent here, unlike in RunSettingDialog, which rings the bell.
void CMainApp::ApplyLiveInputs() {
    CRecord* prefs = mPrefs->Root();
    (void)OpenDmxDeviceInput();
    // OSC server.
    if (prefs->GetByte(P::kPrefOscIn)) {
        const uint32_t port = prefs->GetUInt(P::kPrefOscPort);
        if (!mOscServer) mOscServer = std::make_unique<OscServer>(&mOscIn);
        // The server is reopened only when it is closed or sits on another port, so applying
        // unrelated settings does not interrupt it. Going from 8000 to 9000 closes and opens
        // again; a port outside 1..65535 changes nothing.
        if (port >= 1 && port <= 65535 && (!mOscServer->IsOpen() || mOscServer->LocalPort() != port)) {
            mOscServer->Close();
            if (mOscServer->Open(static_cast<uint16_t>(port)) != 0) mOscServer->Close();
        }
    } else if (mOscServer) {
        mOscServer->Close();
    }
    // Art-Net.
    if (prefs->GetByte(P::kPrefArtNetIn)) {
        // An existing receiver is reused, but StartArtNet runs on every call, since the announced
        // port address may have changed.
        if (!mArtNet) mArtNet = std::make_unique<CArtNetIn>(this, mAsyncMain.get(), this, &ArtNetProc);
        (void)StartArtNet(*mArtNet, prefs);
    } else if (mArtNet) {
        mArtNet->Stop();
    }
    // sACN.
    if (prefs->GetByte(P::kPrefSacnIn)) {
        // The order matters: the interface is chosen before opening, and the universe is set only
        // on an open receiver. A universe that is already current is not set again.
        if (!mSAcn) mSAcn = std::make_unique<CSAcnIn>(this, mAsyncMain.get(), this, &SAcnProc);
        (void)mSAcn->SetInterface(SAcnInterface(prefs));
        if (!mSAcn->IsOpen() && !mSAcn->Open()) mSAcn->Close();
        const auto universe = static_cast<int32_t>(prefs->GetUInt(P::kPrefSacnUniverse));
        if (mSAcn->IsOpen() && mSAcn->Universe() != universe) (void)mSAcn->SetUniverse(universe);
    } else if (mSAcn) {
        mSAcn->Close();
    }
    // Sound input.
    if (prefs->GetByte(P::kPrefSoundIn)) {
        // An input that is already open is left alone, so a new device selection takes effect only
        // after CloseSoundInput, as the "cSoundIn" dialog does.
        if (!IsSoundInputOpen()) (void)OpenSoundInput();
    } else {
        CloseSoundInput();
    }
    mHub->SetDmxThreshold(prefs->GetUInt(P::kPrefDmxThreshold));
    // The HTTP panel, when its set says "use".
    CRecord* fmsv = prefs->GetSubRecord(P::kPrefFormServer);
    // A missing record or a missing "use" entry counts as off.
    if (fmsv && CParamSet::GetIntOr(CRecordRef(&fmsv), LString("use"), 0) != 0) {
        const FormServerSettings settings = FormServerSettings::Read(CRecordRef(&fmsv));
        if (!mFormServer) {
            mFormServer = std::make_unique<CFormServer>(mAsyncMain.get(), mHub.get(), &mFormDocs, settings);
            mFormServer->SetMonitorSource(&mFormMonitor);
        } else {
            mFormServer->SetSettings(settings);
        }
        // Listen is tried only while Port() is negative, so a server that is already listening is
        // not started twice. A failed Listen is followed by Stop, and the next call can try again.
        if (mFormServer->Port() < 0 && mFormServer->Listen(settings.port) != 0) mFormServer->Stop();
    } else if (mFormServer) {
        mFormServer->Stop();
    }
    // The sender of scene announcements (the documents look at 'snsl' "send" themselves).
    if (!mOscSender) mOscSender = std::make_unique<COSCSender>(this, mAsyncMain.get());
    if (!mOscSender->IsOpen() && mOscSender->Open(0x7F000001) != 0) mOscSender->Close();
    // The documents get a plain pointer while mOscSender keeps ownership. They are given null when
    // the sender could not be opened.
    CObDoc::SetSceneSender(mOscSender->IsOpen() ? mOscSender.get() : nullptr);
}

// ---- setting dialogs

void CMainApp::SetDialogRunner(DialogRunner runner) {
    inputdialogs::SetRunner(runner);
}

// Most branches follow one pattern: fill the dialog from the preferences, run it, then act on the
// answer. Any answer but OK switches the input off, a value out of range rings the bell and
// changes nothing, and OK stores the values and starts the input. True means the command was
// recognised, not that the input works.
bool CMainApp::RunSettingDialog(const char* command) {
    CRecordRef prefs = mPrefs->RootRef();
    const std::string c = command;
    if (c == "cArtIn") {
        CArtNetDlg dialog(this, nullptr);
        dialog.SetAddress(prefs->GetByte(P::kPrefArtNetNet), prefs->GetByte(P::kPrefArtNetSubUni));
        if (inputdialogs::Run(dialog) != inputdialogs::kOk) {
            // Cancelling does not keep the previous state: the receiver stops and the preference
            // is cleared, so ApplyLiveInputs will not start it again.
            if (mArtNet) mArtNet->Stop();
            (void)prefs.SetByte(nullptr, P::kPrefArtNetIn, 0);
            return true;
        }
        // All three knobs are checked before anything is stored, so one bad value leaves the old
        // address whole. Net 1, sub-net 2 and universe 3 are stored as Net 1 and SubUni 0x23.
        long net = 0, subNet = 0, universe = 0;
        if (!inputdialogs::KnobIn(dialog.KnobPane(CArtNetDlg::kNet), 0, 127, net) ||
            !inputdialogs::KnobIn(dialog.KnobPane(CArtNetDlg::kSubNet), 0, 15, subNet) ||
            !inputdialogs::KnobIn(dialog.KnobPane(CArtNetDlg::kUniverse), 0, 15, universe)) {
            plat::Bell::Ring();
            return true;
        }
        (void)prefs.SetByte(nullptr, P::kPrefArtNetIn, 1);
        (void)prefs.SetByte(nullptr, P::kPrefArtNetNet, uint8_t(net));
        (void)prefs.SetByte(nullptr, P::kPrefArtNetSubUni, uint8_t(subNet << 4 | universe));
        if (!mArtNet) mArtNet = std::make_unique<CArtNetIn>(this, mAsyncMain.get(), this, &ArtNetProc);
        // The preference is already on at this point and stays on when the start fails, so a later
        // ApplyLiveInputs tries again.
        if (!StartArtNet(*mArtNet, prefs.Get())) plat::Bell::Ring();
        return true;
    }
    if (c == "cSAcnIn") {
        CSAcnDlg dialog(this, nullptr);
        dialog.SetUniverse(prefs->GetUInt(P::kPrefSacnUniverse));
        std::vector<std::string> names;
        for (const SNetIfMulticast& i : NetMulticastInterfaces()) names.push_back(i.name);
        dialog.SetInterfaces(names, SAcnInterface(prefs.Get()));
        if (inputdialogs::Run(dialog) != inputdialogs::kOk) {
            if (mSAcn) mSAcn->Close();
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
        if (!mSAcn) mSAcn = std::make_unique<CSAcnIn>(this, mAsyncMain.get(), this, &SAcnProc);
        (void)mSAcn->SetInterface(SAcnInterface(prefs.Get()));
        // SetUniverse is reached only with an open receiver. A failure of either step rings the
        // bell, while the stored settings stay.
        if ((!mSAcn->IsOpen() && !mSAcn->Open()) || !mSAcn->SetUniverse(int32_t(universe)))
            plat::Bell::Ring();
        return true;
    }
    if (c == "cOscIn") {
        COscServerDlg dialog(this, nullptr);
        dialog.SetPort(prefs->GetUInt(P::kPrefOscPort));
        dialog.SetChecked(prefs->GetByte(P::kPrefOscDmx) != 0);
        const uint32_t result = inputdialogs::Run(dialog);
        long port = 0;
        if (result == inputdialogs::kOk && !inputdialogs::KnobIn(dialog.PortKnob(), 1, 65535, port)) {
            plat::Bell::Ring();
            return true;
        }
        // The server is closed only after the port was checked, so a mistyped port leaves a
        // running server untouched. From here on both answers need it closed: cancel switches it
        // off, and OK opens it afresh, even on the same port.
        if (mOscServer) mOscServer->Close();
        if (result != inputdialogs::kOk) {
            (void)prefs.SetByte(nullptr, P::kPrefOscIn, 0);
            return true;
        }
        (void)prefs.SetUInt(nullptr, P::kPrefOscPort, uint32_t(port));
        (void)prefs.SetByte(nullptr, P::kPrefOscDmx, dialog.IsChecked() ? 1 : 0);
        (void)prefs.SetByte(nullptr, P::kPrefOscIn, 1);
        if (!mOscServer) mOscServer = std::make_unique<OscServer>(&mOscIn);
        if (mOscServer->Open(uint16_t(port)) != 0) {
            mOscServer->Close();
            plat::Bell::Ring();
        }
        return true;
    }
    if (c == "cSceneSelSend") {
        CRecordRef set(&prefs->Slot(P::kPrefSceneSelSend).record);
        // Without the record there is nowhere to store an answer, so no dialog appears, yet the
        // command counts as handled.
        if (!set.Get()) return true;
        LString address;
        // A missing and an empty address both fall back to "/scene".
        if (CParamSet::Find(set, LString("oscaddr"), &address) < 0 || address.IsEmpty())
            address = LString("/scene");
        COscSenderDlg dialog(this, nullptr);
        dialog.SetPort(uint32_t(CParamSet::GetIntOr(set, LString("oscport"), kDefaultAnnouncePort)));
        dialog.SetAddressText(address);
        if (inputdialogs::Run(dialog) != inputdialogs::kOk) {
            // Only "send" is cleared; the port and address stay as the dialog's next starting
            // values. The sender itself may stay open, because the documents look at "send" before
            // announcing.
            CParamSet::SetString(set, nullptr, LString("send"), LString());
            return true;
        }
        long port = 0;
        const LString text = dialog.AddressText();
        // An OSC address must begin with a slash, which also rules out an empty text.
        if (!inputdialogs::KnobIn(dialog.PortKnob(), 1, 65535, port) || text.CStr()[0] != '/') {
            plat::Bell::Ring();
            return true;
        }
        CParamSet::SetInt(set, nullptr, LString("oscport"), int32_t(port));
        CParamSet::SetString(set, nullptr, LString("oscaddr"), text);
        CParamSet::SetString(set, nullptr, LString("send"), LString("1"));
        if (!mOscSender) mOscSender = std::make_unique<COSCSender>(this, mAsyncMain.get());
        if (!mOscSender->IsOpen() && mOscSender->Open(0x7F000001) != 0) {
            mOscSender->Close();
            plat::Bell::Ring();
        }
        CObDoc::SetSceneSender(mOscSender->IsOpen() ? mOscSender.get() : nullptr);
        return true;
    }
    if (c == "cSoundIn") {
        CRecordRef set(&prefs->Slot(P::kPrefSoundSelect).record);
        if (!set.Get()) return true;
        SoundInputSpec spec;
        spec.ReadSettings(set);
        CSoundInSel dialog(this);
        dialog.Set(spec);
        const uint32_t result = inputdialogs::Run(dialog);
        // The input is closed for either answer: cancel switches it off, and OK has to reopen it,
        // because the selected device is read only while opening.
        CloseSoundInput();
        if (result != inputdialogs::kOk) {
            (void)prefs.SetByte(nullptr, P::kPrefSoundIn, 0);
            return true;
        }
        // The selection must be written before OpenSoundInput, which takes its device from the
        // preferences and not from the dialog.
        dialog.Get().WriteSettings(set, nullptr);
        (void)prefs.SetByte(nullptr, P::kPrefSoundIn, 1);
        if (!OpenSoundInput()) plat::Bell::Ring();
        return true;
    }
    if (c == "cDmxIn") {
        // The dialog works the port through these callbacks, with this object as their context:
        // release gives up the current port and open tries the one now in the preferences. The
        // lambdas capture nothing and must get everything from the app argument.
        UDmxInputDlgs::DmxInput input;
        input.context = this;
        input.release = [](void* app) { static_cast<CMainApp*>(app)->CloseDmxDeviceInput(); };
        input.open = [](void* app) {
            auto* self = static_cast<CMainApp*>(app);
            // OpenDmxDeviceInput also answers true when USB input is off, so the port itself is
            // checked before success is reported.
            return self->OpenDmxDeviceInput() && self->mUsbIn && self->mUsbIn->IsOpen();
        };
        input.beep = [] { plat::Bell::Ring(); };
        (void)UDmxInputDlgs::DmxInterface(this, prefs, UDmxInputDlgs::ConnectedKeys(plat::UsbHost::Current()), input);
        return true;
    }
    if (c == "cDeadZone") {
        (void)UDmxInputDlgs::DeadZone(this, prefs, mHub.get());
        return true;
    }
    return false;
}

// The timecode source is optional and sees the message first. The hub gets every message,
// including those the timecode source has used.
void CMainApp::OnMidiMessage(const MidiInMessage& message) {
    if (mMtc) mMtc->OnMidi(message);
    mHub->MidiIn(message);
}

// The message is dereferenced unchecked, so the caller must never pass null.
void CMainApp::MidiProc(void* app, const MidiInMessage* message) {
    static_cast<CMainApp*>(app)->OnMidiMessage(*message);
}

// Prepares two converters that read the same frame, one for each side. With a single channel both
// read channel 0, so mono sound appears on both sides. OnSoundFrames depends on the frame size set
// here.
void CMainApp::SetSoundFormat(const SoundFormat& format) {
    const uint32_t order = format.bigEndian ? CSampleConverter::kBigEndian : CSampleConverter::kLittleEndian;
    mSoundLeft.Select(order, format.isSigned != 0, format.bits, format.channels, 0);
    mSoundRight.Select(order, format.isSigned != 0, format.bits, format.channels, format.channels > 1 ? 1 : 0);
    mSoundFrameSize = format.BytesPerFrame();
}

void CMainApp::OnSoundFrames(const uint8_t* bytes, uint32_t count) {
    // A frame size of 0 means no format has been set yet; the check also prevents a division by
    // zero.
    if (mSoundFrameSize == 0 || bytes == nullptr) return;
    // The count is in bytes, and an incomplete frame at the end is ignored: 10 bytes of 4-byte
    // frames make 2 frames.
    const uint32_t n = count / mSoundFrameSize;
    // A block larger than the ring would overwrite itself, so only its newest frames are
    // converted. With 100 frames too many, reading starts at frame 100.
    const uint32_t kept = std::min(n, CtlInSoundRing::kFrames);
    const uint8_t* frame = bytes + (n - kept) * mSoundFrameSize;
    // Unlock is called by hand at the end, so nothing in between may return early.
    mSoundSamples.Lock();
    CtlInSoundRing& ring = mSoundSamples.Ring();
    for (uint32_t i = 0; i < kept; ++i, frame += mSoundFrameSize) {
        // A full ring gives up its oldest frame to make room. The indexes run on freely and are
        // masked only on access; the 16-bit cast keeps the distance right across a wrap: write 5
        // against read 65530 gives 11.
        if (static_cast<uint16_t>(ring.writeIndex - ring.readIndex) >= CtlInSoundRing::kFrames) ++ring.readIndex;
        int16_t* pair = ring.frames[ring.writeIndex & CtlInSoundRing::kMask];
        // Clamping comes before the narrowing, which would otherwise turn a loud sample such as
        // 40000 into a negative one; it becomes 32767.
        pair[0] = static_cast<int16_t>(std::clamp(mSoundLeft.Read(frame), -32768, 32767));
        pair[1] = static_cast<int16_t>(std::clamp(mSoundRight.Read(frame), -32768, 32767));
        ++ring.writeIndex;
    }
    // The flag is raised under the same lock as the frames, and not for a block without a whole
    // frame.
    if (kept > 0) ring.newSamples = 1;
    mSoundSamples.Unlock();
}

bool CMainApp::OpenSoundInput() {
    CRecord* select = mPrefs->Root()->GetSubRecord(P::kPrefSoundSelect);
    SoundInputSpec spec;
    if (select) spec.ReadSettings(CRecordRef(&select));
    SoundFormat format;
    format.rate = 0;  // the device's own
    format.channels = 2;
    format.bits = 16;
    format.isSigned = 1;
    format.bigEndian = 0;
    if (mSoundIn->Open(spec, format) != 0) return false;
    // The format asked for is only a wish, so the converters are set from what the opened input
    // reports. This and the consumer must be in place before Start, or the first frames would meet
    // the wrong converters or none.
    SetSoundFormat(mSoundIn->GetFormat());
    mSoundIn->SetConsumer(this, &SoundConsumer);
    mSoundIn->Start();
    return true;
}

void CMainApp::CloseSoundInput() {
    if (mSoundIn) mSoundIn->Close();
}

bool CMainApp::IsSoundInputOpen() const {
    return mSoundIn && mSoundIn->IsOpen();
}

void CMainApp::SoundConsumer(void* app, const uint8_t* bytes, uint32_t count) {
    static_cast<CMainApp*>(app)->OnSoundFrames(bytes, count);
}
