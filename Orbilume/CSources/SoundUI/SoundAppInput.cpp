/*
 * Keeps the sound input in step with its preference and its menu command, and connects the device
 * to the live path. Apply opens or closes it to match the stored preference, while RunCommand asks
 * the user, closes the running input and opens it again with the new choice. Both go through Open,
 * which reads the device choice from the preferences, so a new choice must be written there first.
 */
#include "Orbilume/CSources/SoundUI/SoundAppInput.h"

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

// An input that is already open is left running as it is. A failure to open is silent here, unlike
// after the dialog.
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

// True means that the command was recognised, not that an input is open afterwards.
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
    // The running input ends whatever the answer: OK opens it again with the new choice, anything
    // else leaves it closed and clears the preference.
    Close();
    if (result != inputdialogs::kOk) {
        (void)prefs.SetByte(nullptr, P::kPrefSoundIn, 0);
        return true;
    }
    dialog.Get().WriteSettings(set, nullptr);
    (void)prefs.SetByte(nullptr, P::kPrefSoundIn, 1);
    // On failure the preference stays set, so the next Apply tries again.
    if (!Open()) plat::Bell::Ring();
    return true;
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
    // The format is read back after opening, as it may differ from the one asked for. It and the
    // consumer must be in place before Start, when blocks begin to arrive on the worker loop.
    fLive.SetFormat(fInput->GetFormat());
    fInput->SetConsumer(&fLive, &SoundLiveInput::Consumer);
    fInput->Start();
    return true;
}

void SoundAppInput::Close() {
    if (fInput) fInput->Close();
}

bool SoundAppInput::IsOpen() const {
    return fInput && fInput->IsOpen();
}
