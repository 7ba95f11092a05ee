/*
 * Records an engine's frames into a movie file. Start picks the file, hands the recorder its
 * settings and connects to the engine for every frame; each drawn frame then reaches the recorder
 * through FrameDrawn on the render thread. A recording ends through Stop or by the recorder
 * itself, which reports through Finished. Both disconnect the output, so the engine stops drawing
 * for it.
 */
#include "Orbilume/CSources/App/ShowRecording.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/App/CaptureName.h"
#include "Orbilume/CSources/App/LastFolders.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Media/CMovieRecorder.h"
#include "Orbilume/CSources/Sound/SoundInputSpec.h"
#include "Platform/Foundation/Check.h"

namespace {

CRecordRef RecorderSettings() {
    CAppPrefs* prefs = CAppPrefs::Get();
    return prefs ? CRecordRef(&prefs->Root()->Slot(CAppPrefs::kPrefMovieRecorder).record) : CRecordRef();
}

}  // namespace

ShowRecording::ShowRecording(CMixEngine& engine, Tell tell)
    : fEngine(engine),
      fTell(std::move(tell)),
      fPathHolder(LString("untitled.mov"), &gLastMovieFolder),
      fRecorder(std::make_unique<CMovieRecorder>()) {
    fRecorder->SetFinishedCallback([this](bool ok, const std::string& error) { Finished(ok, error); });
}

ShowRecording::~ShowRecording() {
    PLAT_DCHECK_MAIN_THREAD();
    // Cleared before Stop, so that finishing the movie cannot call Finished on an object that is
    // being destroyed.
    fRecorder->SetFinishedCallback(nullptr);
    Stop();
}

bool ShowRecording::IsRecording() const {
    return fRecorder->IsRecording();
}

bool ShowRecording::Start() {
    if (IsRecording()) return false;
    const std::string path = CaptureName::Next("mov");
    const LFsSpec spec = CMacFileU::LFsSpecFromPath(path.c_str());
    gLastMovieFolder = spec;
    fPathHolder.SetPath(spec);
    SoundInputSpec sound;
    bool audio = false;
    if (CAppPrefs* prefs = CAppPrefs::Get()) {
        fRecorder->ReadSettings(RecorderSettings());
        if (CRecord* select = prefs->Root()->GetSubRecord(CAppPrefs::kPrefSoundSelect))
            sound.ReadSettings(CRecordRef(&select));
        audio = prefs->Root()->GetByte(CAppPrefs::kPrefMovieAudio) != 0;
    }
    fRecorder->SetSoundInputSpec(sound);
    uint32_t w = 0, h = 0;
    fEngine.RenderSize(w, h);
    const bool started = !path.empty() && fRecorder->Start(spec, w, h, audio);
    // A start that returned true counts only if the recorder is still recording. Otherwise
    // whatever stands at the path is removed, so a failed start leaves no file.
    if (!started || !IsRecording()) {
        if (!path.empty()) (void)unlink(path.c_str());
        return false;
    }
    // Connected only once the recorder runs, so no frame is offered before there is a movie to
    // take it.
    fOutput = fEngine.ConnectOutput(*this, Need::kEveryFrame);
    if (!fRecorder->AudioMissing().empty() && fTell) {
        const std::string text =
            "The movie \"" + path + "\" is recorded without sound: " + fRecorder->AudioMissing() + ".";
        fTell(LString(text.c_str()));
    }
    return true;
}

void ShowRecording::Stop() {
    // Frames are cut off first, so none is offered while the movie is being finished.
    fOutput.Disconnect();
    if (IsRecording()) fRecorder->Finish();
}

void ShowRecording::RunSettingsDialog(bool video, LHandler* upper) {
    if (!CAppPrefs::Get()) return;
    CRecordRef settings = RecorderSettings();
    // The dialog starts from the stored settings, and they are written back only when it is
    // accepted. After a cancel, the next Start reads the stored ones again.
    fRecorder->ReadSettings(settings);
    const bool ok = video ? fRecorder->RunVideoDialog(upper) : fRecorder->RunAudioDialog(upper);
    if (ok) fRecorder->WriteSettings(settings, nullptr);
}

void ShowRecording::Finished(bool ok, const std::string& error) {
    // Matters when the recorder ended on its own: without it the engine would go on drawing every
    // frame for a movie that is over.
    fOutput.Disconnect();
    if (ok || !fTell) return;
    std::string text = "The recording of \"" + fRecorder->Path() + "\" stopped: " + error + ". ";
    text +=
        fRecorder->Kept() ? "The movie holds what was recorded until then." : "Nothing could be kept of it.";
    fTell(LString(text.c_str()));
}

void ShowRecording::FrameDrawn(CMixEngine& /*engine*/, COpenGLContext_Cca& draw) {
    fRecorder->Offer(&draw);
}

void ShowRecording::EngineEnded(CMixEngine& /*engine*/) {
    fOutput.Disconnect();
}
