/*
 * Owns the timecode sources, lends them out as plain pointers in fSources, and makes the LTC
 * reader window on demand. The LTC, MIDI and clock sources are made in the constructor, the music
 * source only if a media player opened. Apply or the menu command makes the window, which then
 * takes its stored settings; StoreSettings writes them back.
 */
#include "Orbilume/CSources/SoundUI/TimecodeAppInput.h"

#include <cstdlib>
#include <string>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/StartupTrace.h"
#include "Orbilume/CSources/Midi/MtcSource.h"
#include "Orbilume/CSources/Sound/LtcSource.h"
#include "Orbilume/CSources/SoundUI/CTcReaderWin.h"
#include "Orbilume/CSources/Timecode/ClockSource.h"
#include "Orbilume/CSources/Timecode/MusicAppSource.h"
#include "Platform/Scripting/mpris/MprisPlayer.h"

TimecodeAppInput::TimecodeAppInput(const AppInputHost& host) : fHost(host) {
    fLtc = std::make_unique<LtcSource>(fHost.worker);
    fMtc = std::make_unique<MtcSource>(fHost.worker);
    fClock = std::make_unique<ClockSource>(fHost.worker);
    fSources.ltc = fLtc.get();
    fSources.mtc = fMtc.get();
    fSources.clock = fClock.get();
    const char* name = std::getenv("ORBILUME_MEDIA_PLAYER");
    fMediaPlayer = plat::MprisPlayer::Open(name ? name : "");
    StartupTrace::Mark("media-player");
    // Without a player the group's music entry keeps its default, so users of the group must allow
    // for a missing source.
    if (fMediaPlayer) {
        fMusic = std::make_unique<MusicAppSource>(fHost.worker, fMediaPlayer.get());
        fSources.music = fMusic.get();
    }
}

// Users go before what they point to: the window borrows fLtc, and the music source borrows the
// player. The group is emptied before its sources are destroyed, so it holds no stale pointers.
TimecodeAppInput::~TimecodeAppInput() {
    fWindow.reset();
    fSources = TimecodeSourceGroup();
    fMusic.reset();
    fMediaPlayer.reset();
    fClock.reset();
    fMtc.reset();
    fLtc.reset();
}

// A missing value counts as 0. With "vis" 0 and "use" 1 the window is still made, because the
// reader lives inside it.
void TimecodeAppInput::Apply() {
    CRecord* stcr = fHost.prefs->Root()->GetSubRecord(CAppPrefs::kPrefTimecodeWin);
    if (!stcr) return;
    const CRecordRef set(&stcr);
    if (CParamSet::GetIntOr(set, LString("vis"), 0) != 0 || CParamSet::GetIntOr(set, LString("use"), 0) != 0)
        MakeWindow();
}

// Does nothing when the window exists, so callers need not check. The settings are read afterwards
// because the reader they go to is made by the window's constructor.
void TimecodeAppInput::MakeWindow() {
    if (fWindow) return;
    fWindow = std::make_unique<CTcReaderWin>(fHost.app, nullptr, fLtc.get(), fHost.mainLoop,
                                             inputdialogs::ToolWindowSpec());
    if (CRecord* stcr = fHost.prefs->Root()->GetSubRecord(CAppPrefs::kPrefTimecodeWin))
        fWindow->Reader().ReadSettings(CRecordRef(&stcr));
}

void TimecodeAppInput::MenuReady(LMenuBar& bar) {
    bar.EnableCommand("cSMPTEIn");
}

bool TimecodeAppInput::RunCommand(const char* command) {
    if (std::string(command) != "cSMPTEIn") return false;
    MakeWindow();
    // Needed for an existing window too, since closing it only hid it.
    fWindow->ShowWindow(true);
    return true;
}

// If no window was made there is nothing new to store, and the saved settings stay as they are.
void TimecodeAppInput::StoreSettings() {
    CRecord* prefs = fHost.prefs->Root();
    if (fWindow)
        fWindow->Reader().WriteSettings(CRecordRef(&prefs->Slot(CAppPrefs::kPrefTimecodeWin).record),
                                        nullptr);
}
