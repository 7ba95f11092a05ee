#pragma once

#include <memory>

#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/Timecode/TimecodeSourceGroup.h"

class ClockSource;
class CTcReaderWin;
class LtcSource;
class MtcSource;
class MusicAppSource;
namespace plat {
class MediaPlayer;
}

// The timecode sources the documents' sequences follow (LTC, MIDI timecode and the clock on the
// worker loop; the media player's on the main loop) and the LTC reader window, the item
// "cSMPTEIn" (PREF 'stcr' holds its settings). Main thread only.
class TimecodeAppInput : public IAppInput {
public:
    explicit TimecodeAppInput(const AppInputHost& host);
    ~TimecodeAppInput() override;

    // The window is made now only when it was shown or reading at the last quit.
    void Apply() override;
    void Stop() override {}
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;
    void StoreSettings() override;

    const TimecodeSourceGroup& Sources() const { return fSources; }
    // The source the MIDI input feeds.
    MtcSource* Mtc() const { return fMtc.get(); }
    // The window ("cSMPTEIn"); null until made.
    CTcReaderWin* Window() const { return fWindow.get(); }
    // The media player the media-player source follows: the MPRIS player named by
    // ORBILUME_MEDIA_PLAYER ("org.mpris.MediaPlayer2.<name>"), else the first on the session bus;
    // null when there is no session bus.
    plat::MediaPlayer* MediaPlayer() const { return fMediaPlayer.get(); }

private:
    void MakeWindow();

    AppInputHost fHost;
    std::unique_ptr<LtcSource> fLtc;
    std::unique_ptr<MtcSource> fMtc;
    std::unique_ptr<ClockSource> fClock;
    std::unique_ptr<plat::MediaPlayer> fMediaPlayer;
    std::unique_ptr<MusicAppSource> fMusic;
    TimecodeSourceGroup fSources;
    std::unique_ptr<CTcReaderWin> fWindow;
};
