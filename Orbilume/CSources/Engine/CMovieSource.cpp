/*
 * Turns playback settings into queued commands for a movie and returns its current frame. Setters
 * only store a value and raise a flag if it differs; Update applies the flags once per call. It
 * takes the range first, picks hold, sync or play, switches mode if needed, runs that mode and
 * finally sets the volume. Flags that a step cannot act on yet may stay raised for a later Update.
 */
#include "Orbilume/CSources/Engine/CMovieSource.h"

#include "Lib3/LSources/CoreData/LTimer.h"
#include "Orbilume/CSources/Engine/UTimeText.h"
#include "Platform/Video/PixelBuffer.h"

CMovieSource::CMovieSource() : fClock(&LTimer::Now) {}

CMovieSource::~CMovieSource() {
    ReleaseMovie();
}

// Settings go back to defaults with no flags raised, so a caller must give them again after
// SetMovie. The fader starts at 0, which keeps the movie from starting until it is raised;
// fRestart makes the first start send everything.
void CMovieSource::Reset() {
    fFlags = 0;
    fAppliedScene = 0;
    fMode = kPlay;
    fStart = fEnd = 0;
    fRestart = true;
    fStartText = LString();
    fEndText = LString();
    fScene = 0;
    fFader = 0;
    fRate = 1.0f;
    fVolume = 1.0f;
    fTime = fRemain = 0;
    fFaderOn = fLoopOn = fSync = false;
}

void CMovieSource::SetMovie(plat::Ref<CAVMovie> movie) {
    ReleaseMovie();
    fMovie = std::move(movie);
    Reset();
}

void CMovieSource::ReleaseMovie() {
    if (!fMovie) return;
    // Asks the movie to stop before the reference goes, since another holder could keep it alive.
    fMovie->QueueRate(0);
    fMovie = nullptr;
}

float CMovieSource::RangeEnd() const {
    if (!fMovie) return 0;
    float start = 0, end = 0;
    fMovie->GetRange(start, end);
    return end;
}

void CMovieSource::SetScene(uint32_t scene) {
    if (scene == fScene) return;
    fScene = scene;
    // Marks the range even if the texts stay the same, so ApplyRange parses them again and can
    // report a jump for the new scene.
    fFlags |= kRangeChanged;
}

void CMovieSource::SetFader(float fader) {
    if (fader == fFader) return;
    fFader = fader;
    fFlags |= kVolumeChanged;
    // Only crossing zero counts as a switch: 0.2 to 0.6 changes just the volume, while 0.6 to 0
    // also raises kFaderSwitched.
    const bool on = fader > 0;
    if (on == fFaderOn) return;
    fFaderOn = on;
    fFlags |= kFaderSwitched;
}

void CMovieSource::SetStartText(const LString& text) {
    if (text == fStartText) return;
    fStartText = text;
    fFlags |= kRangeChanged;
}

void CMovieSource::SetEndText(const LString& text) {
    if (text == fEndText) return;
    fEndText = text;
    fFlags |= kRangeChanged;
}

void CMovieSource::SetLoop(bool loop) {
    if (loop == fLoopOn) return;
    fLoopOn = loop;
    fFlags |= kLoopChanged;
}

void CMovieSource::SetSync(bool sync) {
    if (sync == fSync) return;
    fSync = sync;
    fFlags |= kRateChanged;
}

void CMovieSource::SetRate(float rate) {
    if (rate == fRate) return;
    fRate = rate;
    fFlags |= kRateChanged;
}

void CMovieSource::SetVolume(float volume) {
    if (volume == fVolume) return;
    fVolume = volume;
    fFlags |= kVolumeChanged;
}

void CMovieSource::SetTime(float time) {
    if (time == fTime) return;
    fTime = time;
    fFlags |= kTimeGiven;
}

void CMovieSource::SetRemain(float remain) {
    if (remain == fRemain) return;
    fRemain = remain;
    fFlags |= kRemainGiven;
}

// Stops, seeks, then starts again at fRate, in that queue order. Needs a movie, which Update has
// checked, and tells the caller that the position jumped.
void CMovieSource::PlayFrom(float position, bool& jumped) {
    jumped = true;
    fMovie->QueueRate(0);
    fMovie->QueueSeek(position, fRate);
    fMovie->QueueRate(fRate);
}

plat::Ref<plat::PixelBuffer> CMovieSource::Update(bool& jumped) {
    jumped = false;
    RangeUpdate range = ApplyRange();
    if (!fMovie) return nullptr;

    bool havePosition = false, exact = false;
    float position = 0;
    const int32_t mode = ChooseMode(range.startGiven, havePosition, exact, position);
    if (mode != fMode) EnterMode(mode, range);

    if (mode == kSync) {
        if (fFaderOn) ChaseClock();
    } else if (mode == kHold) {
        // With the fader off the position is not shown, and its flags are already used up by
        // ChooseMode.
        if (havePosition && fFaderOn) fMovie->QueueStep(exact, position);
    } else {
        Play(range, jumped);
    }

    // Comes after the mode step because Play raises this flag on a restart. Fader 0.5 and volume
    // 0.8 give 0.4.
    if (fFlags & kVolumeChanged) {
        fFlags &= ~kVolumeChanged;
        fMovie->SetVolume(fFader * fVolume);
    }
    return fMovie->CopyFrame();
}

// Takes a new start and end text; a new scene's start or end is a jump to it.
CMovieSource::RangeUpdate CMovieSource::ApplyRange() {
    RangeUpdate range;
    const bool newScene = static_cast<int32_t>(fScene) != fAppliedScene;
    if (fFlags & kRangeChanged) {
        fFlags &= ~kRangeChanged;
        // Text that does not parse leaves the earlier value in place and asks for no jump.
        float t = fStart;
        if (UTimeText::Parse(fStartText, t)) {
            range.changed = t != fStart;
            fStart = t;
            range.startGiven = true;
            range.sceneJump = newScene;
        }
        t = fEnd;
        if (UTimeText::Parse(fEndText, t)) {
            range.changed = range.changed || t != fEnd;
            fEnd = t;
            range.endJump = newScene;
        }
    }
    // Recorded even when no text was parsed, so a scene change is offered as a jump in one Update
    // only.
    fAppliedScene = static_cast<int32_t>(fScene);
    return range;
}

// A given time or remaining time holds that frame; so does a new start while stopped.
int32_t CMovieSource::ChooseMode(bool startGiven, bool& havePosition, bool& exact, float& position) {
    if (fFlags & (kTimeGiven | kRemainGiven)) {
        // A given time wins over a remaining time. With a range end of 20, a remainder of 5 holds
        // at 15. The range is read here before EnterMode can set it to 0, 0.
        position = (fFlags & kTimeGiven) ? fTime : RangeEnd() - fRemain;
        exact = havePosition = true;
        fFlags &= ~(kTimeGiven | kRemainGiven);
        return kHold;
    }
    if (startGiven && fRate == 0) {
        position = fStart;
        havePosition = true;
        return kHold;
    }
    return fRate == 0 ? kHold : (fSync ? kSync : kPlay);
}

void CMovieSource::EnterMode(int32_t mode, RangeUpdate& range) {
    if (mode == kPlay) {
        fMovie->SetLoop(fLoopOn);
        // The other modes set the movie's range to 0, 0, so Play must send the start and end
        // again.
        range.changed = true;
    } else {
        fMovie->QueueRate(0);
        fMovie->SetRange(0, 0);
        fMovie->SetLoop(false);
        if (mode == kSync) fChase.Reset(fMovie->GetDuration());
    }
    fMode = mode;
}

// Sync mode: rate changes and seeks that keep the movie on the clock.
void CMovieSource::ChaseClock() {
    // The second argument is start minus end: 10 and 4 pass 6.
    switch (fChase.Step(fClock(), fStart - fEnd, fMovie->GetTime(), fMovie->SeekLatency(), 1.0)) {
        case CRateChase::kSetRate:
            fMovie->QueueRate(fChase.Rate());
            break;
        case CRateChase::kSeek:
            fMovie->QueueRate(0);
            // The movie is stopped before the step, and the step is not an exact one.
            fMovie->QueueStep(false, static_cast<float>(fChase.SeekTarget()));
            break;
        case CRateChase::kStop:
            fMovie->QueueRate(0);
            break;
        default:
            break;
    }
}

// Play mode: the range, loop, fader and rate changes since the last frame.
void CMovieSource::Play(RangeUpdate& range, bool& jumped) {
    // A fresh movie is already in kPlay and may skip EnterMode, so its range, loop and volume are
    // forced through here.
    if (fRestart) {
        fFlags |= kLoopChanged | kVolumeChanged;
        range.sceneJump = range.endJump = range.changed = true;
    }
    bool resume = false, faderOff = false;
    if (fFlags & kFaderSwitched) {
        fFlags &= ~kFaderSwitched;
        if (fFaderOn)
            resume = true;
        else
            fMovie->QueueRate(0);
    }
    if (!fFaderOn) {
        // Leaves fRestart set, so the full start is made once the fader comes up.
        if (fRestart) return;
        faderOff = true;
    }
    if (range.changed) fMovie->SetRange(fStart, fEnd);
    bool loopTurnedOn = false;
    if (fFlags & kLoopChanged) {
        fFlags &= ~kLoopChanged;
        fMovie->SetLoop(fLoopOn);
        loopTurnedOn = fLoopOn;
    }
    // With the fader off, range and loop are kept up to date but nothing is started; a pending
    // rate change stays flagged.
    if (faderOff) return;
    // Forward play enters a new scene at its start; backward play goes on below and enters at the
    // end.
    if (range.sceneJump && fRate >= 0) {
        fFlags &= ~kRateChanged;
        fRestart = false;
        PlayFrom(fStart, jumped);
        return;
    }
    bool act = loopTurnedOn || (range.endJump && fRate <= 0);
    if (!act && (resume || (fFlags & kRateChanged))) {
        float rs = 0, re = 0;
        fMovie->GetRange(rs, re);
        const float now = fMovie->GetTime();
        // Starts only if there is something left to play: in a range of 5 to 10, forward play acts
        // at 7 but not at 10, and backward play acts at 7 but not at 5. Otherwise a rate change
        // stays flagged and is tried again.
        act = fRate > 0 ? re > now : now > rs;
    }
    if (!act) return;
    fFlags &= ~kRateChanged;
    fRestart = false;
    if (range.endJump && fRate <= 0)
        PlayFrom(fEnd, jumped);
    else if (fMovie->GetRate() != 0)
        fMovie->QueueRate(fRate);
    else
        PlayFrom(fMovie->GetTime(), jumped);
}
