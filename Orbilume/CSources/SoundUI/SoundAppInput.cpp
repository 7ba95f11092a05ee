#include "Orbilume/CSources/SoundUI/SoundAppInput.h"

#include <algorithm>
#include <string>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Sound/SoundFormat.h"
#include "Orbilume/CSources/Sound/SoundInputHolder.h"
#include "Orbilume/CSources/Sound/SoundInputSpec.h"
#include "Orbilume/CSources/SoundUI/CSoundInSel.h"
#include "Platform/AppKit/Bell.h"

namespace {
using P = CAppPrefs;
}

SoundAppInput::SoundAppInput(const AppInputHost& host) : fHost(host) {
    fInput = std::make_unique<SoundInputHolder>(fHost.worker);
}

SoundAppInput::~SoundAppInput() {
    Close();
    fInput.reset();
}

void SoundAppInput::Apply() {
    if (fHost.prefs->Root()->GetByte(P::kPrefSoundIn)) {
        if (!IsOpen()) (void)Open();
    } else {
        Close();
    }
}

void SoundAppInput::MenuReady(LMenuBar& bar) {
    bar.EnableCommand("cSoundIn");
    if (IsOpen()) bar.CheckCommand("cSoundIn");
}

bool SoundAppInput::RunCommand(const char* command) {
    if (std::string(command) != "cSoundIn") return false;
    CRecordRef prefs = fHost.prefs->RootRef();
    CRecordRef set(&prefs->Slot(P::kPrefSoundSelect).record);
    if (!set.Get()) return true;
    SoundInputSpec spec;
    spec.ReadSettings(set);
    CSoundInSel dialog(fHost.app);
    dialog.Set(spec);
    const uint32_t result = inputdialogs::Run(dialog);
    Close();
    if (result != inputdialogs::kOk) {
        (void)prefs.SetByte(nullptr, P::kPrefSoundIn, 0);
        return true;
    }
    dialog.Get().WriteSettings(set, nullptr);
    (void)prefs.SetByte(nullptr, P::kPrefSoundIn, 1);
    if (!Open()) plat::Bell::Ring();
    return true;
}

void SoundAppInput::SetFormat(const SoundFormat& format) {
    const uint32_t order = format.bigEndian ? CSampleConverter::kBigEndian : CSampleConverter::kLittleEndian;
    fLeft.Select(order, format.isSigned != 0, format.bits, format.channels, 0);
    fRight.Select(order, format.isSigned != 0, format.bits, format.channels, format.channels > 1 ? 1 : 0);
    fFrameSize = format.BytesPerFrame();
}

void SoundAppInput::OnFrames(const uint8_t* bytes, uint32_t count) {
    if (fFrameSize == 0 || bytes == nullptr) return;
    const uint32_t n = count / fFrameSize;
    const uint32_t kept = std::min(n, CtlInSoundRing::kFrames);
    const uint8_t* frame = bytes + (n - kept) * fFrameSize;
    fSamples.Lock();
    CtlInSoundRing& ring = fSamples.Ring();
    for (uint32_t i = 0; i < kept; ++i, frame += fFrameSize) {
        if (static_cast<uint16_t>(ring.writeIndex - ring.readIndex) >= CtlInSoundRing::kFrames)
            ++ring.readIndex;
        int16_t* pair = ring.frames[ring.writeIndex & CtlInSoundRing::kMask];
        pair[0] = static_cast<int16_t>(std::clamp(fLeft.Read(frame), -32768, 32767));
        pair[1] = static_cast<int16_t>(std::clamp(fRight.Read(frame), -32768, 32767));
        ++ring.writeIndex;
    }
    if (kept > 0) ring.newSamples = 1;
    fSamples.Unlock();
}

bool SoundAppInput::Open() {
    CRecord* select = fHost.prefs->Root()->GetSubRecord(P::kPrefSoundSelect);
    SoundInputSpec spec;
    if (select) spec.ReadSettings(CRecordRef(&select));
    SoundFormat format;
    format.rate = 0;  // the device's own
    format.channels = 2;
    format.bits = 16;
    format.isSigned = 1;
    format.bigEndian = 0;
    if (fInput->Open(spec, format) != 0) return false;
    SetFormat(fInput->GetFormat());
    fInput->SetConsumer(this, &Consumer);
    fInput->Start();
    return true;
}

void SoundAppInput::Close() {
    if (fInput) fInput->Close();
}

bool SoundAppInput::IsOpen() const {
    return fInput && fInput->IsOpen();
}

void SoundAppInput::Consumer(void* input, const uint8_t* bytes, uint32_t count) {
    static_cast<SoundAppInput*>(input)->OnFrames(bytes, count);
}
