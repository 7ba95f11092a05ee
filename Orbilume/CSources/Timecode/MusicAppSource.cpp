/*
 * Follows a media player by polling it with asynchronous calls and publishes the playlist offset
 * plus the seconds into the track. A poll starts in OnPollTimer, runs through QuickPosition or
 * FullPosition and ends in PollDone, which publishes a change and picks the next wait. fMode
 * climbs from kIdle over kStarting to kTracking as changes are seen, and falls back when the
 * position stands still or a poll fails. Replies pass through Guarded, which drops those that come
 * too late. Locate runs its own chain beside the polling, with its own counter and timer.
 */
#include "Orbilume/CSources/Timecode/MusicAppSource.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Scripting/MediaPlayer.h"

namespace {

// Floor for the halving of the poll interval: 100 becomes 50 and then stays there.
constexpr uint32_t kMinIntervalMs = 50;
// A player changes tracks in its own time and ignores a position meant for the track it left: after
// Next or Previous the position waits until the player names the new track, checked this often, and
// goes anyway after the give-up time.
constexpr uint32_t kLocateCheckMs = 100;
constexpr uint32_t kLocateGiveUpMs = 3000;

// Wraps a reply so that it runs only while the source lives and `valid` holds then.
template <class F, class V>
auto Guarded(const std::shared_ptr<int>& alive, V valid, F f) {
    // Holding only a weak pointer, a waiting reply does not keep fAlive from expiring with the
    // source. That test must come before valid(), which may read members of the source.
    std::weak_ptr<int> weak = alive;
    return [weak, valid, f](auto... args) {
        if (weak.expired() || !valid()) return;
        f(args...);
    };
}

}  // namespace

MusicAppSource::MusicAppSource(LAsyncLoop* lock, plat::MediaPlayer* player)
    : MediaTimecodeSource(lock),
      LHandler(nullptr),
      fPlayer(player),
      fTimer(this),
      fLaunchTimer(this),
      fLocateTimer(this) {}

MusicAppSource::~MusicAppSource() {
    fTimer.Stop();
    fLaunchTimer.Stop();
    fLocateTimer.Stop();
}

// Each added listener, not just the first, clears fLastNotified and polls at once, so a newcomer
// gets the time even when the position has not changed.
void MusicAppSource::AddListener(void* context, Listener function) {
    PLAT_DCHECK_MAIN_THREAD();
    TimecodeSource::AddListener(context, function);
    if (ListenerCount() == 0) return;
    Launch();
    fLastNotified = -1;
    fTimer.StartOnce(0, 0);
}

void MusicAppSource::RemoveListener(void* context, Listener function) {
    PLAT_DCHECK_MAIN_THREAD();
    TimecodeSource::RemoveListener(context, function);
    if (ListenerCount() == 0) StopPolling();
}

// fMode and fInterval are kept, so polling resumes from them when a listener returns.
void MusicAppSource::StopPolling() {
    fTimer.Stop();
    // Answers of a poll still outstanding are dropped.
    ++fGeneration;
    fPolling = false;
}

LMessage MusicAppSource::Handle(const LMessage& msg) {
    if (msg.Is(LTimer_Expire)) {
        if (msg.sender == &fTimer) {
            OnPollTimer();
            return LMessage();
        }
        if (msg.sender == &fLaunchTimer) {
            OnLaunchTimer();
            return LMessage();
        }
        if (msg.sender == &fLocateTimer) {
            PositionOnLocatedTrack();
            return LMessage();
        }
    }
    if (msg.Is(LHandler_Destructing)) return LMessage();
    return LHandler::Handle(msg);
}

// Polls at once instead of waiting out the idle interval, and publishes the position even if it is
// the one last sent.
void MusicAppSource::Play() {
    PLAT_DCHECK_MAIN_THREAD();
    fPlayer->Play();
    fLastNotified = -1;
    if (ListenerCount() > 0) fTimer.StartOnce(0, 0);
}

// Back to idle, so the next poll is a full one that also checks the player's state. A timer
// already set still runs.
void MusicAppSource::Pause() {
    PLAT_DCHECK_MAIN_THREAD();
    fPlayer->Pause();
    fInterval = kIdleMs;
    fMode = kIdle;
}

void MusicAppSource::Launch() {
    // Never blocks: the player is asked to start, then checked every second for up to 30 s.
    if (IsLaunching()) return;
    // Marks the time in which a question is out and no launch timer runs, so that a second Launch
    // does not start another chain.
    fLaunchChecking = true;
    fPlayer->IsRunning(Guarded(
        fAlive, [] { return true; },
        [this](bool running) {
            fLaunchChecking = false;
            if (running) return;
            fPlayer->Launch();
            fLaunchStart = LTimer::Now();
            fLaunchTimer.StartOnce(kLaunchCheckMs, 0);
        }));
}

// Each check sets the timer for the next one, so the chain ends by itself when the player runs or
// the give-up time is over.
void MusicAppSource::OnLaunchTimer() {
    fLaunchChecking = true;
    fPlayer->IsRunning(Guarded(
        fAlive, [] { return true; },
        [this](bool running) {
            fLaunchChecking = false;
            if (running || LTimer::Now() - fLaunchStart >= kLaunchGiveUpMs) return;
            fLaunchTimer.StartOnce(kLaunchCheckMs, 0);
        }));
}

void MusicAppSource::OnPollTimer() {
    if (ListenerCount() == 0) return;
    // The timer can expire during a poll because AddListener and Play set it to 0. After 200 ms of
    // waiting it is set for the rest, kTimeoutMs less 200.
    if (fPolling) {
        // The poll in flight is not repeated; without an answer in time it has failed.
        uint32_t waited = LTimer::Now() - fPollStart;
        if (waited >= plat::MediaPlayer::kTimeoutMs) {
            // The new generation makes a late answer to the failed poll count as stale.
            ++fGeneration;
            fPolling = false;
            Fail();
        } else {
            fTimer.StartOnce(plat::MediaPlayer::kTimeoutMs - waited, 0);
        }
        return;
    }
    StartPoll();
}

// The start time and the old interval are kept for PollDone, which works out the next wait from
// them. The same timer now serves as the poll's time-out, until PollDone stops it.
void MusicAppSource::StartPoll() {
    fT0 = LTimer::Now();
    fOldInterval = fInterval;
    fPolling = true;
    fPollStart = fT0;
    uint32_t generation = ++fGeneration;
    fTimer.StartOnce(plat::MediaPlayer::kTimeoutMs, 0);
    auto current = [this, generation] { return IsCurrent(generation); };
    Result done = Guarded(fAlive, current, [this](bool ok, int32_t pos) { PollDone(ok, pos); });
    // An idle source knows nothing certain about track or state, so it reads everything. Otherwise
    // the single-call reading is tried first, and the full one only if that fails.
    if (fMode == kIdle) {
        FullPosition(done);
        return;
    }
    QuickPosition(Guarded(fAlive, current, [this, done](bool ok, int32_t pos) {
        if (ok)
            done(true, pos);
        else
            FullPosition(done);
    }));
}

// Asks for the position only and relies on the offset from the last full reading, which holds
// while the seconds advance by 0 or 1. From 120 to 121 passes. From 120 to 3 the unsigned
// difference wraps to 4294967179, so a step back fails just as a leap forward does, and the caller
// falls back to FullPosition.
void MusicAppSource::QuickPosition(const Result& done) {
    uint32_t generation = fGeneration;
    auto current = [this, generation] { return IsCurrent(generation); };
    fPlayer->GetPosition(Guarded(fAlive, current, [this, done](bool ok, uint32_t position) {
        if (!ok || position > plat::MediaPlayer::kMaxSeconds) return done(false, 0);
        uint32_t delta = position - fLastRaw;
        fLastRaw = position;
        // Added in 64 bits, because offset and position together can exceed INT32_MAX.
        int64_t pos = int64_t(position) + fOffset;
        if (delta >= 2 || pos > INT32_MAX) return done(false, 0);
        done(true, int32_t(pos));
    }));
}

void MusicAppSource::FullPosition(const Result& done) {
    uint32_t generation = fGeneration;
    auto current = [this, generation] { return IsCurrent(generation); };
    fPlayer->GetCurrentTrack(Guarded(fAlive, current, [this, done](bool ok, const std::string& a) {
        if (!ok) return done(false, 0);
        FullAttempt(a, 1, done);
    }));
}

// Track and position come from separate calls, so the track is read before and after the position,
// and the two belong together only if the names agree. If not, the second name becomes the first
// of the next attempt; the third mismatch fails the poll.
void MusicAppSource::FullAttempt(const std::string& trackA, int attempt, const Result& done) {
    uint32_t generation = fGeneration;
    auto current = [this, generation] { return IsCurrent(generation); };
    fPlayer->GetPosition(
        Guarded(fAlive, current, [this, current, trackA, attempt, done](bool ok, uint32_t position) {
            if (!ok) return done(false, 0);
            fPlayer->GetCurrentTrack(Guarded(
                fAlive, current, [this, trackA, attempt, position, done](bool ok2, const std::string& b) {
                    if (!ok2) return done(false, 0);
                    if (b != trackA) {
                        // The track changed between the reads: read again with the new one.
                        if (attempt >= 3) return done(false, 0);
                        return FullAttempt(b, attempt + 1, done);
                    }
                    AfterTrack(b, position, done);
                }));
        }));
}

void MusicAppSource::AfterTrack(const std::string& track, uint32_t position, const Result& done) {
    uint32_t generation = fGeneration;
    auto current = [this, generation] { return IsCurrent(generation); };
    auto readState = [this, current, position, done] {
        // A player that is neither playing nor fast-forwarding fails the poll, which sends the
        // source back to idle.
        fPlayer->GetState(Guarded(fAlive, current, [this, position, done](bool ok, plat::PlayerState state) {
            if (!ok || (state != plat::PlayerState::kPlaying && state != plat::PlayerState::kFastForwarding))
                return done(false, 0);
            if (position > plat::MediaPlayer::kMaxSeconds) return done(false, 0);
            fLastRaw = position;
            int64_t pos = int64_t(position) + fOffset;
            if (pos > INT32_MAX) return done(false, 0);
            done(true, int32_t(pos));
        }));
    };
    // The playlist is fetched only when the track has changed since the last successful load.
    if (fCachedTrack && *fCachedTrack == track) return readState();
    // Cleared before loading, so that after a failed or dropped load the next full reading fetches
    // the playlist again.
    fCachedTrack.reset();
    // Without the track's offset the position would be published against another track's.
    LoadPlaylistOffset(track, Guarded(fAlive, current, [this, track, readState, done](bool ok) {
                           if (!ok) return done(false, 0);
                           fCachedTrack = track;
                           readState();
                       }));
}

// The offset is the length of all tracks before this one: with tracks of 200, 180 and 240 seconds,
// the third starts at 380. If an id occurs twice, its first place counts. A track that is not in
// the list, or a sum beyond INT32_MAX, is a failure and leaves fOffset unchanged.
void MusicAppSource::LoadPlaylistOffset(const std::string& track, const std::function<void(bool ok)>& done) {
    uint32_t generation = fGeneration;
    auto current = [this, generation] { return IsCurrent(generation); };
    fPlayer->GetPlaylist(
        Guarded(fAlive, current, [this, track, done](bool ok, const std::vector<plat::PlayerTrack>& list) {
            if (!ok || list.size() > plat::MediaPlayer::kMaxTracks) return done(false);
            int64_t sum = 0;
            for (const plat::PlayerTrack& t : list) {
                if (t.id == track) {
                    fOffset = int32_t(sum);
                    return done(true);
                }
                if (t.seconds > plat::MediaPlayer::kMaxSeconds) return done(false);
                sum += t.seconds;
                if (sum > INT32_MAX) return done(false);
            }
            done(false);
        }));
}

// Forgetting the last published position makes the first good poll publish again, even at the same
// second.
void MusicAppSource::Fail() {
    fLastNotified = -1;
    fInterval = kIdleMs;
    fMode = kIdle;
    fTimer.StartOnce(kIdleMs, 0);
}

void MusicAppSource::PollDone(bool ok, int32_t pos) {
    fPolling = false;
    fTimer.Stop();
    if (!ok) return Fail();

    // A jump is the first position after a reset, or one that went backwards. It is notified twice
    // and remembered as one second less: after a jump to 75, 74 is kept, so a next poll that still
    // reads 75 publishes it once more, this time as no jump.
    bool jumped = fLastNotified == -1 || pos < fLastRead;
    fLastRead = pos;
    if (pos != fLastNotified) {
        // The first change after idle sets 100 ms, the second halves that to 50 and begins
        // tracking. From then on, a change that follows unchanged polls halves the interval, and
        // one met by the very first poll doubles it, up to kIdleMs.
        if (fMode == kStarting) {
            fMode = kTracking;
            fInterval = std::max(fInterval / 2, kMinIntervalMs);
        } else if (fMode == kIdle) {
            fMode = kStarting;
            fInterval = 100;
        } else {
            fInterval =
                fUnchanged > 0 ? std::max(fInterval / 2, kMinIntervalMs) : std::min(fInterval * 2, kIdleMs);
        }
        fUnchanged = 0;
        // Released before Notify, so this lock is not held while listeners run.
        fLock->Lock();
        Timecode t = TimeLocked();
        t.FromCount(uint32_t(pos), 1);
        SetTimeLocked(t);
        fLock->Unlock();
        // A listener may destroy the source while being notified. The local weak pointer outlives
        // it and must be checked before any member is touched again.
        std::weak_ptr<int> alive = fAlive;
        Notify();
        if (alive.expired()) return;
        if (jumped) Notify();
        if (alive.expired()) return;
        // A jump is published again by the next poll.
        fLastNotified = jumped && pos >= 1 ? pos - 1 : pos;
        // Listeners may also have removed themselves during the calls, and then no further poll
        // may be set.
        if (ListenerCount() == 0) return StopPolling();
    } else {
        if (fMode == kIdle) return fTimer.StartOnce(fInterval, 0);
        // The eleventh unchanged poll in a row while starting, or the third while tracking, means
        // idle. At 100 ms each, eleven polls cover a little over a second, in which a playing
        // track should have moved.
        if (fUnchanged >= (fMode == kStarting ? 10 : 2)) {
            fInterval = kIdleMs;
            fMode = kIdle;
            return fTimer.StartOnce(kIdleMs, 0);
        }
        ++fUnchanged;
    }
    if (fMode != kTracking) return fTimer.StartOnce(fInterval, 0);
    // After a change the next poll aims just before the next whole second.
    int64_t base = fUnchanged > 0 ? int64_t(fInterval) : 1000 - int64_t(std::max(fInterval, fOldInterval));
    // The time since the poll began is taken off, so slow answers do not add up. After a change
    // with intervals of 50 and then 100 ms the base is 900; if 30 ms have passed, the wait is 870.
    // A negative result means polling at once.
    int64_t delay = base - int64_t(uint32_t(LTimer::Now() - fT0));
    fTimer.StartOnce(uint32_t(std::max<int64_t>(delay, 0)), 0);
}

// Turns a time in the whole playlist into a track and a position in it. Each call raises the
// counter and stops the timer, so an earlier move still waiting for answers is dropped.
void MusicAppSource::Locate(const Timecode& time) {
    PLAT_DCHECK_MAIN_THREAD();
    uint32_t target = time.ToCount(1);
    const uint32_t generation = ++fLocateGeneration;
    fLocateTimer.Stop();
    auto current = [this, generation] { return generation == fLocateGeneration; };
    fPlayer->GetCurrentTrack(
        Guarded(fAlive, current, [this, target, current](bool ok, const std::string& currentId) {
            if (!ok) return;
            fPlayer->GetPlaylist(Guarded(
                fAlive, current,
                [this, target, currentId](bool ok2, const std::vector<plat::PlayerTrack>& list) {
                    if (!ok2 || list.size() > plat::MediaPlayer::kMaxTracks) return;
                    // Track lengths are taken off until one is longer than what remains. With 200,
                    // 180 and 240 seconds, a target of 400 leaves 200, then 20, which lies in the
                    // third track. A target of exactly 200 is the start of the second.
                    int64_t remaining = target;
                    int64_t currentIndex = -1, targetIndex = -1;
                    for (size_t i = 0; i < list.size() && (currentIndex < 0 || targetIndex < 0); ++i) {
                        if (currentIndex < 0 && list[i].id == currentId) currentIndex = int64_t(i);
                        if (targetIndex < 0) {
                            if (int64_t(list[i].seconds) > remaining)
                                targetIndex = int64_t(i);
                            else
                                remaining -= list[i].seconds;
                        }
                    }
                    // The player is moved by steps from the current track, so without its place in
                    // the list nothing can be done.
                    if (currentIndex < 0) return;
                    if (targetIndex < 0) targetIndex = int64_t(list.size());
                    // At most one of these loops runs: from index 0 to index 2 it is Next twice.
                    for (int64_t i = targetIndex; i < currentIndex; ++i) fPlayer->Previous();
                    for (int64_t i = currentIndex; i < targetIndex; ++i) fPlayer->Next();
                    // With no change of track, or a target past the end of the list, there is no
                    // new track to wait for, and the position is sent at once.
                    if (targetIndex == currentIndex || targetIndex >= int64_t(list.size())) {
                        fPlayer->SetPosition(uint32_t(remaining));
                        return;
                    }
                    fLocateTrack = list[size_t(targetIndex)].id;
                    fLocateSeconds = uint32_t(remaining);
                    fLocateStart = LTimer::Now();
                    PositionOnLocatedTrack();
                }));
        }));
}

// Takes the counter without raising it, so repeated checks belong to the same Locate and end when
// a new one begins. A failed query counts as not there yet and is tried again until the give-up
// time.
void MusicAppSource::PositionOnLocatedTrack() {
    const uint32_t generation = fLocateGeneration;
    auto current = [this, generation] { return generation == fLocateGeneration; };
    fPlayer->GetCurrentTrack(Guarded(fAlive, current, [this](bool ok, const std::string& id) {
        if ((ok && id == fLocateTrack) || LTimer::Now() - fLocateStart >= kLocateGiveUpMs) {
            fPlayer->SetPosition(fLocateSeconds);
            return;
        }
        fLocateTimer.StartOnce(kLocateCheckMs, 0);
    }));
}
