/*
 * Turns DMX and MIDI input into scene recalls and fade positions for a scene list. Hub callbacks
 * do little: a DMX change only raises a run loop signal, while a MIDI message is first decoded
 * into one pending scene under the mutex. The signal leads to Step on the main thread, which polls
 * the input, turns next and previous into an index, then selects a scene or just passes on the
 * overrides. Last, it mirrors the mix levels into the record. Setup chooses which source and usage
 * all of this obeys, and clears what the former assignment left behind.
 */
#include "Orbilume/CSources/Engine/CSceneCtlIn.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Common/Mac/CRunLoopSignal.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

constexpr uint32_t kSlots = CCtlInHub::kDmxSlots;

// Limits a stored setting to 0..high, so it can serve as an index: with high 127, -1 becomes 0 and
// 200 becomes 127.
uint32_t ClampTo(int32_t value, uint32_t high) {
    return static_cast<uint32_t>(std::clamp<int32_t>(value, 0, static_cast<int32_t>(high)));
}

}  // namespace

// The signal is created before the listeners connect, because a callback may arrive at once and
// Raise uses it. Without a hub nothing is connected, and later reads of input values give 0.
CSceneCtlIn::CSceneCtlIn(CRecordRef scenes, CCtlInHub* hub) : fScenes(scenes), fHub(hub) {
    fSignal = std::make_unique<CRunLoopSignal>(this, &CSceneCtlIn::SignalPerformed);
    if (fHub) {
        fDmxListener = fHub->ConnectDmx(&CSceneCtlIn::DmxProc, this);
        fMidiListener = fHub->ConnectMidi(&CSceneCtlIn::MidiProc, this);
    }
}

// The listeners hold this object as their context, so they are disconnected before the members
// their callbacks use are destroyed.
CSceneCtlIn::~CSceneCtlIn() {
    fDmxListener.Disconnect();
    fMidiListener.Disconnect();
}

static_assert(CSceneCtlIn::kMidiProgram == uint32_t(UCtlAttr::kCtlrMidiProgram) &&
                  CSceneCtlIn::kMix == uint32_t(UCtlAttr::kUsageMix),
              "the sources and usages are UCtlAttr's, in its order");

// Takes the lock because OnMidi reads these fields from the hub's callback. A null assignment, or
// a controller outside 1..kControllerCount, leaves the source at kNone, for which Poll finds no
// scene. In the overrides -1 stands for "none".
void CSceneCtlIn::Setup(CRecord* assignment) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecordRef set(&assignment);
    const int ctlr = assignment ? UCtlAttr::GetCtlr(set) : 0;
    std::lock_guard<std::mutex> lock(fMutex);
    fSource = ctlr >= 1 && ctlr <= UCtlAttr::kControllerCount ? static_cast<uint32_t>(ctlr) : kNone;
    fPendingScene = kNoScene;
    fPendingTime = -1.0f;
    fFadeChannel = -1;
    fPositionOverride = -1.0f;
    fTimeOverride = -1.0f;
    fModeFlag = false;
    const int usage = assignment ? UCtlAttr::GetUsage(set) : -1;
    // An unknown usage falls back to kTrigger.
    const uint32_t usageOr =
        usage >= 0 && usage < UCtlAttr::kUsageCount ? static_cast<uint32_t>(usage) : kTrigger;
    switch (fSource) {
        case kDmx:
            fUsage = usageOr;
            fChannel = ClampTo(UCtlAttr::GetCtlDmxCh(set), kSlots - 1);
            // Starts from the present levels, so a channel already up when the assignment is made
            // does not count as a rising edge and recall a scene.
            for (uint32_t i = 0; i < kSlots; ++i) fSnapshot[i] = fHub ? fHub->DmxValue(i) : 0;
            break;
        case kMidiCc:
            fUsage = usageOr;
            fChannel = ClampTo(UCtlAttr::GetCtlMidiCh(set), 15);
            fNumber = ClampTo(UCtlAttr::GetCtlMidiCc(set), 127);
            // For a controller the flag chooses what counts scenes: set, the controller number on
            // one channel; clear, the channel for one controller number. For a note it makes
            // velocity set the time.
            fModeFlag = UCtlAttr::GetCtlMidiCcNo(set);
            break;
        case kMidiNote: {
            fChannel = ClampTo(UCtlAttr::GetCtlMidiCh(set), 15);
            fNumber = ClampTo(UCtlAttr::GetCtlMidiNn(set), 127);
            fModeFlag = UCtlAttr::GetCtlMidiVlt(set);
            const float lo = UCtlAttr::GetCtlTmin(set), hi = UCtlAttr::GetCtlTmax(set);
            fTimeMin = std::isfinite(lo) ? lo : 0;
            fTimeMax = std::isfinite(hi) ? hi : 0;
            break;
        }
        case kMidiProgram:
            fChannel = ClampTo(UCtlAttr::GetCtlMidiCh(set), 15);
            break;
        default:
            break;
    }
    fStepRewind = assignment && UCtlAttr::GetCtlStepRwnd(set);
    fStepBack = assignment && UCtlAttr::GetCtlStepBack(set);
    fStepSub = assignment && UCtlAttr::GetCtlStepSub(set);
}

int32_t CSceneCtlIn::PendingScene() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fPendingScene;
}

void CSceneCtlIn::DmxProc(void* context) {
    static_cast<CSceneCtlIn*>(context)->OnDmx();
}

void CSceneCtlIn::MidiProc(void* context, const uint8_t message[3]) {
    static_cast<CSceneCtlIn*>(context)->OnMidi(message);
}

void CSceneCtlIn::SignalPerformed(void* context) {
    static_cast<CSceneCtlIn*>(context)->Step();
}

void CSceneCtlIn::Raise() {
    fSignals.fetch_add(1, std::memory_order_relaxed);
    fSignal->Signal();
}

void CSceneCtlIn::OnDmx() {
    Raise();
}

// A press is a nonzero value while the hub still holds 0 for that controller. This works only if
// the hub calls the listener before it stores the new value; otherwise no press would be seen.
bool CSceneCtlIn::Rising(uint32_t channel, uint32_t controller, uint8_t value) const {
    return value > 0 && fHub && fHub->MidiCc(channel, controller) == 0;
}

// Splits the status byte into kind and channel, so 0xB2 is a control change on channel 2, counted
// from 0. Only a match replaces the pending scene, and a later match overwrites one that no step
// has taken yet.
void CSceneCtlIn::OnMidi(const uint8_t message[3]) {
    const uint8_t status = message[0] & 0xF0;
    const uint32_t c = message[0] & 0x0F;
    const uint8_t d1 = message[1] & 0x7F, d2 = message[2] & 0x7F;
    int32_t r = kNoScene;
    float t = -1.0f;
    bool match = false;
    std::unique_lock<std::mutex> lock(fMutex);
    const uint32_t source = fSource;
    switch (source) {
        case kMidiProgram:
            if (status == 0xC0 && c == fChannel) {
                r = d1;
                match = true;
            }
            break;
        case kMidiNote:
            // A note-on with velocity 0 is a note-off by MIDI convention, so it recalls nothing.
            // Notes count up from fNumber: with 36, note 38 recalls scene 2.
            if (status == 0x90 && c == fChannel && d2 > 0 && d1 >= fNumber) {
                r = static_cast<int32_t>(d1 - fNumber);
                // Maps velocity 127 to fTimeMin and velocity 1 to fTimeMax, so a harder hit gives
                // the minimum time.
                if (fModeFlag) t = fTimeMin + (fTimeMax - fTimeMin) * static_cast<float>(127 - d2) / 126.0f;
                match = true;
            }
            break;
        case kMidiCc: {
            if (status != 0xB0) break;
            if (fUsage == kSelect) {
                // The controller's value is the scene index itself; Poll checks it against the
                // list, whose length is not known here.
                if (c == fChannel && d1 == fNumber) {
                    r = d2;
                    match = true;
                }
            } else if (fUsage == kTrigger || fUsage == kFade) {
                // With fChannel 2 and the flag clear, a press of the controller on channel 5
                // recalls scene 3.
                if (!fModeFlag && c >= fChannel && d1 == fNumber && Rising(c, d1, d2)) {
                    r = static_cast<int32_t>(c - fChannel);
                    match = true;
                } else if (fModeFlag && c == fChannel && d1 >= fNumber && Rising(c, d1, d2)) {
                    r = static_cast<int32_t>(d1 - fNumber);
                    match = true;
                }
                // A fade controller in use moves the running fade: the step reads it.
                if (!match && fUsage == kFade && fFadeChannel >= 0) {
                    // Returns without touching the pending scene, so moving the fader does not
                    // discard a recall still waiting for its step.
                    lock.unlock();
                    Raise();
                    return;
                }
            } else if (fUsage == kStep) {
                const bool passes = fModeFlag ? c == fChannel : d1 == fNumber;
                if (!passes) break;
                // The step controls' positions from (channel, number) on.
                const int32_t offset = fModeFlag ? static_cast<int32_t>(d1) - static_cast<int32_t>(fNumber)
                                                 : static_cast<int32_t>(c) - static_cast<int32_t>(fChannel);
                // Enabled controls take consecutive positions and forward comes last: with rewind
                // and back both on they are 0, 1 and 2; with back alone, back is 0 and forward 1.
                int32_t k = 0;
                const int32_t rewind = fStepRewind ? k++ : -1;
                const int32_t back = fStepBack ? k++ : -1;
                const int32_t forward = k;
                const bool rising = Rising(c, d1, d2);
                if (offset == rewind)
                    r = rising ? 0 : kNoScene;
                else if (offset == back && rising)
                    r = kPrevious;
                else if (offset == forward && rising)
                    r = kNext;
                match = true;
            }
            // "mix" recalls nothing: its levels are read at the step.
            break;
        }
        default:
            break;
    }
    if (!match) return;
    fPendingScene = r;
    fPendingTime = t;
    // Released before signalling, so a step that starts at once does not wait for this lock.
    lock.unlock();
    Raise();
}

// Compares the hub's levels with the snapshot of the last poll. Returns a scene index, kNext,
// kPrevious or kNoScene, and for a fade also updates the position override.
int32_t CSceneCtlIn::PollDmx(uint32_t n) {
    int32_t r = kNoScene;
    // Channels past the last slot read as 0, so the step usage can count upwards from a high
    // channel without leaving the snapshot array.
    auto value = [&](uint32_t ch) -> uint8_t { return ch < kSlots && fHub ? fHub->DmxValue(ch) : 0; };
    auto edge = [&](uint32_t ch) { return ch < kSlots && fSnapshot[ch] == 0 && value(ch) != 0; };
    switch (fUsage) {
        case kSelect: {
            const uint8_t v = value(fChannel);
            // Reacts to a change only, so a steady level does not recall its scene again at each
            // step. With 8 scenes, a change to 5 recalls scene 5 and a change to 9 nothing.
            if (v != fSnapshot[fChannel] && v < n) r = v;
            break;
        }
        case kStep: {
            // Later controls win when several rise in the same poll: an edge on next replaces one
            // on rewind or back.
            uint32_t ch = fChannel;
            if (fStepRewind) {
                if (edge(ch)) r = 0;
                ++ch;
            }
            if (fStepBack) {
                if (edge(ch)) r = kPrevious;
                ++ch;
            }
            if (edge(ch)) r = kNext;
            ++ch;
            if (fStepSub && edge(ch)) r = kNext;
            break;
        }
        default: {
            for (uint32_t k = 0; k < n && fChannel + k < kSlots; ++k) {
                if (!edge(fChannel + k)) continue;
                if (fUsage == kFade) {
                    // When several channels rise together a fade keeps the lowest one, while the
                    // other branch ends with the highest.
                    if (r == kNoScene) {
                        r = static_cast<int32_t>(k);
                        fFadeChannel = static_cast<int32_t>(fChannel + k);
                    }
                } else {
                    r = static_cast<int32_t>(k);
                }
            }
            // The channel that began the fade is read at each later poll too, so its fader goes on
            // driving the position: level 51 gives 0.2.
            if (fFadeChannel >= 0) fPositionOverride = value(static_cast<uint32_t>(fFadeChannel)) / 255.0f;
            break;
        }
    }
    // Refreshed after the edges are judged; earlier, each channel would equal its snapshot and no
    // edge would show.
    for (uint32_t i = 0; i < kSlots; ++i) fSnapshot[i] = value(i);
    return r;
}

// DMX is read live, whereas a MIDI recall was left in fPendingScene by OnMidi. The source is read
// without the lock because its only writer, Setup, runs on this same thread.
int32_t CSceneCtlIn::Poll(uint32_t n) {
    PLAT_DCHECK_MAIN_THREAD();
    if (fSource == kDmx) return PollDmx(n);
    if (fSource != kMidiCc && fSource != kMidiNote && fSource != kMidiProgram) return kNoScene;
    int32_t r = kNoScene;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fPendingScene >= 0) {
            // A scene beyond the list is dropped.
            if (static_cast<uint32_t>(fPendingScene) < n) {
                fTimeOverride = fPendingTime;
                r = fPendingScene;
                if (fSource == kMidiCc && fUsage == kFade) {
                    // Remembers the controller that triggered the fade, undoing the offset OnMidi
                    // took off: fChannel 2 and scene 3 give channel 5 when the flag is clear.
                    fFadeChannel =
                        static_cast<int32_t>(fModeFlag ? fChannel : fChannel + static_cast<uint32_t>(r));
                    fFadeNumber = fModeFlag ? fNumber + static_cast<uint32_t>(r) : fNumber;
                }
            }
        } else if (fPendingScene == kNext || fPendingScene == kPrevious) {
            r = fPendingScene;
        }
        // Consumed even if the scene was out of range, so the next step does not recall it again.
        fPendingScene = kNoScene;
    }
    // Read at each poll, so the position follows the controller after the recall; value 127 gives
    // 1.0.
    if (fFadeChannel >= 0 && fFadeChannel <= 15 && fFadeNumber <= 127 && fHub)
        fPositionOverride = fHub->MidiCc(static_cast<uint32_t>(fFadeChannel), fFadeNumber) / 127.0f;
    return r;
}

void CSceneCtlIn::Step() {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* scns = fScenes.Get();
    if (!scns || !scns->IsOfType(T::kDomain, T::kSCNS)) return;
    const uint32_t n = UDocModel::GetSceneCount(scns);
    const int32_t r = Poll(n);
    // The current scene is the selected one (the last recalled), not the player's index, which a
    // recall leaves on the scene after it.
    const int64_t current = scns->GetInt(T::kScnsRecall);
    int64_t index = r;
    // Stepping does not wrap: with 4 scenes and scene 3 current, next gives -1, which selects
    // nothing.
    if (r == kNext) index = current + 1 < n ? current + 1 : -1;
    if (r == kPrevious) index = current > 0 ? current - 1 : -1;
    if (index >= 0 && index < n) {
        UDocScenes::SelectScene(fScenes, static_cast<uint32_t>(index), fPositionOverride, fTimeOverride);
    } else {
        // Without a recall the overrides are still passed on, which is how a moved fader reaches a
        // fade already running.
        UDocScenes::SetRecallOverrides(fScenes, fPositionOverride, fTimeOverride);
    }
    MirrorLevels();
}

// Levels stay empty unless the usage is mix, so the first step after leaving mix clears the stored
// array.
void CSceneCtlIn::MirrorLevels() {
    std::vector<float> levels;
    if (fSource == kDmx && fUsage == kMix) {
        levels.resize(kSlots);
        for (uint32_t i = 0; i < kSlots; ++i) levels[i] = (fHub ? fHub->DmxValue(i) : 0) / 255.0f;
    } else if (fSource == kMidiCc && fUsage == kMix) {
        // With the flag set the faders are the 128 controllers of one channel; otherwise they are
        // one controller across the 16 channels.
        if (fModeFlag) {
            levels.resize(128);
            for (uint32_t i = 0; i < 128; ++i) levels[i] = (fHub ? fHub->MidiCc(fChannel, i) : 0) / 127.0f;
        } else {
            levels.resize(16);
            for (uint32_t i = 0; i < 16; ++i) levels[i] = (fHub ? fHub->MidiCc(i, fNumber) : 0) / 127.0f;
        }
    }
    CRecord* scns = fScenes.Get();
    const uint32_t count = scns->ArrayCount(T::kScnsFaderLevels);
    const auto* stored = static_cast<const float*>(scns->ArrayData(T::kScnsFaderLevels));
    // The record is written only when the count or a level differs, so input that leaves the
    // levels as they were does not change it.
    bool same = count == levels.size();
    for (uint32_t i = 0; same && i < count; ++i) same = stored && stored[i] == levels[i];
    if (!same)
        (void)fScenes.SetArray(nullptr, T::kScnsFaderLevels, levels.data(),
                               static_cast<uint32_t>(levels.size()));
}
