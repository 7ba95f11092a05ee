/*
 * Plays a list of scenes along a timer that runs by itself or follows a timecode source. Timer
 * messages arrive in Handle; ticks are posted as an event so that ScenePass runs on the main
 * thread and recalls the scenes passed since the last pass. fTime is where that pass ended and
 * fIndex the next scene due, while the scenes record mirrors index, time and transport state.
 * Locating and edits to the scene list set the index anew.
 */
#include "Orbilume/CSources/Document/CSeqPlayer.h"

#include <cmath>
#include <cstdint>

#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Platform/Foundation/Check.h"

namespace {
using T = CDocModelTypes;
}  // namespace

CSeqPlayer::CSeqPlayer(LAsyncLoop* loop, const TimecodeSourceGroup& sources, CDocModelHolder* model)
    : LHandler(nullptr), fModel(model), fPassEvent(this, loop), fTimer(this, loop, sources) {
    PLAT_DCHECK_MAIN_THREAD();
    fModelObserver = LCallbackConnection(fModel->Observers(), this, &Observe);
}

// Model events are cut off first. The pending pass is cancelled only after the timer has stopped,
// so a tick posted shortly before is dropped as well.
CSeqPlayer::~CSeqPlayer() {
    PLAT_DCHECK_MAIN_THREAD();
    fModelObserver.Disconnect();
    fTimer.SetSyncSource(CSeqcTimer::kInternal);
    fTimer.Stop();
    fPassEvent.Cancel();
}

int32_t CSeqPlayer::SecondsToMs(float seconds) {
    // Converting NaN or an out-of-range value to an integer is undefined.
    if (std::isnan(seconds) || std::isinf(seconds)) return 0;
    float v = seconds * 1000.0f;
    // A finite number of seconds can still overflow to infinity when multiplied.
    if (std::isinf(v)) return v > 0 ? INT32_MAX : INT32_MIN;
    // Adds nearly a half away from zero, then the cast truncates: 1.2346 s gives 1234.6, then
    // 1235.1 and so 1235 ms. The constant lies just under 0.5, because adding a full half can
    // round a value just below it up to 1.
    v += std::signbit(v) ? -0.49999997f : 0.49999997f;
    // The largest int32 has no exact float, so the upper bound is 2147483648 with >=; the lower
    // limit is exact and itself allowed.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

CRecordRef CSeqPlayer::Scns() const {
    return fModel->Scenes();
}

void CSeqPlayer::SetIndexField(uint32_t index) {
    Scns().SetUInt(nullptr, T::kScnsCurIndex, index);
}

void CSeqPlayer::SetTimeField(float seconds) {
    Scns().SetFloat(nullptr, T::kScnsCurTime, seconds);
}

void CSeqPlayer::SetShownField(uint8_t state) {
    Scns().SetByte(nullptr, T::kScnsTransport, state);
}

void CSeqPlayer::Play() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fPlaying) {
        const uint32_t source = fTimer.SyncSource();
        if (source != CSeqcTimer::kInternal) {
            // Stops the transport and locks to the source from the start.
            fTimer.SetSyncSource(CSeqcTimer::kInternal);
            fTimer.SetSyncSource(source);
        }
        fPlaying = true;
        // Forgetting the last resynced scene makes the first lock after a start recall its scene.
        fResyncScene = -1;
        // The state is only waiting here; it becomes running when the timer reports its start.
        SetShownField(kShownWaiting);
    }
    fTimer.Play();
}

void CSeqPlayer::Stop() {
    PLAT_DCHECK_MAIN_THREAD();
    fPlaying = false;
    fSkipKey = false;
    fTimer.Stop();
    SetShownField(kShownStopped);
}

void CSeqPlayer::LocateScene(uint32_t n) {
    PLAT_DCHECK_MAIN_THREAD();
    // An external source dictates the position, so locating by hand is ignored.
    if (fTimer.SyncSource() != CSeqcTimer::kInternal) return;
    Stop();
    const CRecord* scns = Scns().Get();
    const uint32_t count = UDocModel::GetSceneCount(scns);
    int32_t target = 0;
    if (count == 0) {
        n = 0;
    } else {
        // An index past the end means the last scene: with 5 scenes, 9 becomes 4. The empty list
        // is handled above, where count - 1 would wrap.
        if (n > count - 1) n = count - 1;
        const CRecord* scene = UDocModel::GetSceneAt(scns, n);
        target = scene ? SecondsToMs(scene->GetFloat(T::kScneTime)) : 0;
    }
    fTimer.Locate(target);
    fIndex = n;
    SetIndexField(n);
    SetTimeField(PositionSeconds());
    // Set after Stop, which clears it. It lets the next play run past the key of this scene
    // instead of halting on it again.
    fSkipKey = true;
}

void CSeqPlayer::LocateTime(float seconds) {
    PLAT_DCHECK_MAIN_THREAD();
    if (fTimer.SyncSource() != CSeqcTimer::kInternal) return;
    Stop();
    fTimer.Locate(SecondsToMs(seconds));
    // The position is read back from the timer, so index and time field agree with where it really
    // stands.
    const float t = PositionSeconds();
    Resync(t);
    SetTimeField(t);
}

void CSeqPlayer::Resync(float seconds, bool recallAgain) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecordRef scns = Scns();
    fIndex = UDocModel::SceneLowerBound(scns.Get(), fIndex, seconds);
    SetIndexField(fIndex);
    // An empty list has no scene to recall.
    if (UDocModel::GetSceneCount(scns.Get()) == 0) return;
    // fIndex is the next scene due, so the one in force is the scene before: index 3 recalls scene
    // 2, while index 0 recalls scene 0.
    const uint32_t n = fIndex > 0 ? fIndex - 1 : 0;
    // Not again: the scene this resync recalled last, when nothing was recalled since.
    if (!recallAgain && fResyncScene == int32_t(n) && scns->GetInt(T::kScnsRecall) == int32_t(n)) return;
    UDocScenes::SelectScene(scns, n, -1, -1);
    fResyncScene = int32_t(n);
}

// Corrects the index after an edit without recalling a scene, using the time in the record.
void CSeqPlayer::Reindex() {
    PLAT_DCHECK_MAIN_THREAD();
    CRecordRef scns = Scns();
    if (!scns.Get()) return;
    fIndex = UDocModel::SceneLowerBound(scns.Get(), fIndex, scns->GetFloat(T::kScnsCurTime));
    SetIndexField(fIndex);
}

void CSeqPlayer::OnLocated() {
    // The next pass starts from here, so scenes jumped over by locating are not recalled.
    fTime = PositionSeconds();
    SetTimeField(fTime);
    // Timecode locates again and again (a jog, parked code): the scene last recalled stays.
    if (fTimer.SyncSource() != CSeqcTimer::kInternal && fPlaying) Resync(fTime, false);
}

void CSeqPlayer::ScenePass() {
    PLAT_DCHECK_MAIN_THREAD();
    CRecordRef scns = Scns();
    if (!scns.Get()) return;
    const float t = PositionSeconds();
    if (scns->GetByte(T::kScnsTransport) == kShownRunning) {
        // The pass covers i0 up to but not including i1. With bounds 2 and 5 it recalls scenes 2,
        // 3 and 4 in order, however many ticks were merged, and the next pass begins at 5.
        const uint32_t i0 = UDocModel::SceneLowerBound(scns.Get(), fIndex, fTime);
        const uint32_t i1 = UDocModel::SceneLowerBound(scns.Get(), i0, t);
        const bool keysStop = fTimer.SyncSource() == CSeqcTimer::kInternal;
        for (uint32_t i = i0; i < i1; ++i) {
            const CRecord* scene = UDocModel::GetSceneAt(scns.Get(), i);
            if (!scene) break;
            // On the internal clock a scene with a key halts playback: the player parks on it
            // without recalling it, and returning here keeps the index and time just set. An
            // external source cannot be halted, so keys are ignored.
            if (keysStop && !fSkipKey && !scene->GetString(T::kScneKey).IsEmpty()) {
                LocateScene(i);
                return;
            }
            // The exemption covers one scene only; the next key halts again.
            fSkipKey = false;
            UDocScenes::SelectScene(scns, i, -1, -1);
        }
        fTime = t;
        fIndex = i1;
    }
    SetIndexField(fIndex);
    SetTimeField(t);
}

LMessage CSeqPlayer::Handle(const LMessage& msg) {
    if (msg.sender == &fTimer) {
        if (msg.Is(CSeqcTimer_Time)) {
            // Worker thread: the pass runs on the main thread; ticks meanwhile merge into it.
            fPassEvent.Post();
            return LMessage();
        }
        if (msg.Is(CSeqcTimer_Located)) {
            OnLocated();
            return LMessage();
        }
        if (msg.Is(CSeqcTimer_Start)) {
            if (fPlaying) SetShownField(kShownRunning);
            fTimer.Run();
            return LMessage();
        }
        if (msg.Is(CSeqcTimer_Stop)) {
            // An external source that stops may start again, so fPlaying stays set and the player
            // shows waiting instead of stopped.
            if (fTimer.SyncSource() == CSeqcTimer::kInternal) fPlaying = false;
            SetShownField(fPlaying ? kShownWaiting : kShownStopped);
            return LMessage();
        }
        if (msg.Is(CSeqcTimer_Loop)) {
            Play();
            return LMessage();
        }
    }
    if (msg.Is(LAsyncEvent_Note) && msg.sender == &fPassEvent) {
        ScenePass();
        return LMessage();
    }
    return LHandler::Handle(msg);
}

void CSeqPlayer::Observe(void* context, const SRecordEvent* event) {
    static_cast<CSeqPlayer*>(context)->OnModelChange(*event);
}

void CSeqPlayer::OnModelChange(const SRecordEvent& event) {
    const CRecord* record = event.record.Get();
    if (!record) return;
    CRecordRef scns = Scns();
    if (event.kind <= SRecordEvent::kMoved && UDocModel::IsCurrentSceneListEvent(scns.Get(), event)) {
        Reindex();
        return;
    }
    // From here on only a scene's time and the time line switch count, so the player's own writes
    // of index, time and transport set off nothing below.
    if (event.kind != SRecordEvent::kValueChanged) return;
    if (record->IsOfType(T::kDomain, T::kSCNE) && event.field == T::kScneTime) {
        Reindex();
    } else if (record == scns.Get() && event.field == T::kScnsTimeLine &&
               record->GetByte(T::kScnsTimeLine) == 0) {
        Stop();
    }
}
