/*
 * Turns DMX levels and MIDI messages into a choice of the edited sequence. MIDI messages are
 * judged by Decide on the thread that delivers them and leave a result in fPending, while DMX
 * input only signals and is compared with a snapshot of the 512 slots later. In both cases the run
 * loop signal leads to Apply on the main thread, which asks Poll for a result and writes it to the
 * scene record. Setup replaces the configuration as a whole and can be called again at any time.
 */
#include "Orbilume/CSources/Engine/CSeqCtlIn.h"

#include <algorithm>

#include "Common/Mac/CRunLoopSignal.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

// Forces a stored number into 0..high: with high 511, -5 becomes 0 and 600 becomes 511.
uint32_t ClampTo(int32_t value, uint32_t high) {
    return static_cast<uint32_t>(std::clamp<int32_t>(value, 0, static_cast<int32_t>(high)));
}

}  // namespace

CSeqCtlIn::CSeqCtlIn(CRecordRef scns, CCtlInHub* hub) : fScns(scns), fHub(hub) {
    PLAT_DCHECK_MAIN_THREAD();
    // Made before the listeners are connected, because their callbacks use it at once.
    fSignal = std::make_unique<CRunLoopSignal>(this, &CSeqCtlIn::SignalPerformed);
    if (fHub) {
        fDmxListener = fHub->ConnectDmx(&CSeqCtlIn::DmxProc, this);
        fMidiListener = fHub->ConnectMidi(&CSeqCtlIn::MidiProc, this);
    }
}

CSeqCtlIn::~CSeqCtlIn() {
    PLAT_DCHECK_MAIN_THREAD();
    // Both listeners go first, while the signal and the mutex they use still exist.
    fDmxListener.Disconnect();
    fMidiListener.Disconnect();
}

void CSeqCtlIn::Setup(CRecord* assignment) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecordRef set(&assignment);
    Config c;
    const int ctlr = assignment ? UCtlAttr::GetCtlr(set) : 0;
    // A number outside the known controllers counts as none, and then no message is accepted.
    c.ctlr = ctlr >= 1 && ctlr <= UCtlAttr::kControllerCount ? static_cast<uint32_t>(ctlr) : 0;
    switch (c.ctlr) {
        case UCtlAttr::kCtlrDmx:
            c.usage = UCtlAttr::GetUsage(set);
            c.channel = ClampTo(UCtlAttr::GetCtlDmxCh(set), kSlots - 1);
            for (uint32_t i = 0; i < kSlots; ++i) fSnapshot[i] = Value(i);
            break;
        case UCtlAttr::kCtlrMidiCc:
            c.usage = UCtlAttr::GetUsage(set);
            // MIDI channels are held as 0..15, as they stand in the low four bits of a status
            // byte.
            c.channel = ClampTo(UCtlAttr::GetCtlMidiCh(set), 15);
            c.number = ClampTo(UCtlAttr::GetCtlMidiCc(set), 127);
            c.mode = UCtlAttr::GetCtlMidiCcNo(set);
            break;
        case UCtlAttr::kCtlrMidiNote:
            c.channel = ClampTo(UCtlAttr::GetCtlMidiCh(set), 15);
            c.number = ClampTo(UCtlAttr::GetCtlMidiNn(set), 127);
            c.mode = UCtlAttr::GetCtlMidiVlt(set);
            break;
        case UCtlAttr::kCtlrMidiProgram:
            c.channel = ClampTo(UCtlAttr::GetCtlMidiCh(set), 15);
            break;
        default:
            break;
    }
    // With usage -1 a MIDI controller is ignored, whereas PollDmx falls into its default rule and
    // triggers by channel.
    if (c.usage < -1 || c.usage > 4) c.usage = -1;
    c.stepRewind = assignment && UCtlAttr::GetCtlStepRwnd(set);
    c.stepBack = assignment && UCtlAttr::GetCtlStepBack(set);
    c.stepSub = assignment && UCtlAttr::GetCtlStepSub(set);
    // The record is read before the lock is taken; the MIDI listener sees either the old or the
    // new configuration, not a mixture. A result decided by the old one is dropped.
    std::lock_guard<std::mutex> lock(fMutex);
    fConfig = c;
    fPending = kNothing;
}

int32_t CSeqCtlIn::PendingResult() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fPending;
}

void CSeqCtlIn::DmxProc(void* context) {
    static_cast<CSeqCtlIn*>(context)->fSignal->Signal();
}

void CSeqCtlIn::MidiProc(void* context, const uint8_t message[3]) {
    static_cast<CSeqCtlIn*>(context)->OnMidi(message);
}

void CSeqCtlIn::SignalPerformed(void* context) {
    static_cast<CSeqCtlIn*>(context)->Apply();
}

uint8_t CSeqCtlIn::Value(uint32_t slot) const {
    return fHub && slot < kSlots ? fHub->DmxValue(slot) : 0;
}

void CSeqCtlIn::OnMidi(const uint8_t message[3]) {
    int32_t result = kNothing;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // A rejected message leaves an earlier pending result in place; an accepted one replaces
        // it.
        if (!Decide(fConfig, message, result)) return;
        fPending = result;
    }
    fSignal->Signal();
}

bool CSeqCtlIn::Decide(const Config& c, const uint8_t message[3], int32_t& result) const {
    const uint32_t s = message[0], d1 = message[1], d2 = message[2];
    // Malformed data bytes would index past the hub's 128-entry tables.
    if (d1 >= 0x80 || d2 >= 0x80) return false;
    const uint32_t channel = s & 0x0F;
    const bool controlChange = (s & 0xF0) == 0xB0;
    // An edge: the message raises a controller that was 0 before it.
    auto edge = [&] { return d2 != 0 && fHub && fHub->MidiCc(channel, d1) == 0; };
    switch (c.ctlr) {
        case UCtlAttr::kCtlrMidiProgram:
            // The program number is the index: on channel 2 the status is 0xC2, and program 5
            // gives 5.
            if (s != (0xC0 | c.channel)) return false;
            result = static_cast<int32_t>(d1);
            return true;
        case UCtlAttr::kCtlrMidiNote:
            // A note-on with velocity 0 is a note-off in MIDI. The configured note is index 0:
            // with number 60, note 64 gives 4.
            if (s != (0x90 | c.channel) || d2 == 0 || d1 < c.number) return false;
            result = static_cast<int32_t>(d1 - c.number);
            return true;
        case UCtlAttr::kCtlrMidiCc:
            break;
        default:
            return false;
    }
    switch (c.usage) {
        case UCtlAttr::kUsageTrigger:
        case UCtlAttr::kUsageFade:
            // With the mode set, controllers count upwards on one channel; without it, channels
            // count upwards on one controller. From controller 20 on, controller 23 gives 3; from
            // channel 2 on, channel 5 gives 3.
            if (c.mode) {
                if (s != (0xB0 | c.channel) || d1 < c.number || !edge()) return false;
                result = static_cast<int32_t>(d1 - c.number);
            } else {
                if (!controlChange || d1 != c.number || channel < c.channel || !edge()) return false;
                result = static_cast<int32_t>(channel - c.channel);
            }
            return true;
        case UCtlAttr::kUsageStep: {
            if (c.mode ? s != (0xB0 | c.channel) : !controlChange || d1 != c.number) return false;
            // Positions (channel, controller) from (channel, number) on, advancing the controller
            // with "midicno" and the channel without it; later positions override earlier ones.
            uint32_t k = 0;
            auto matches = [&](uint32_t position) {
                return c.mode ? channel == c.channel && d1 == c.number + position
                              : channel == c.channel + position && d1 == c.number;
            };
            result = kNothing;
            // Positions are handed out only to enabled functions. With the mode set, number 20 and
            // both options on, controller 20 rewinds, 21 goes back and 22 forward; with both off,
            // 20 goes forward.
            if (c.stepRewind) {
                if (matches(k)) result = edge() ? 0 : kNothing;
                ++k;
            }
            if (c.stepBack) {
                if (matches(k) && edge()) result = kPrevious;
                ++k;
            }
            if (matches(k) && edge()) result = kNext;
            return true;
        }
        case UCtlAttr::kUsageSelect:
            // The controller value itself is the index, so no edge is needed; Poll rejects values
            // that are too high.
            if (s != (0xB0 | c.channel) || d1 != c.number) return false;
            result = static_cast<int32_t>(d2);
            return true;
        default:
            return false;
    }
}

int32_t CSeqCtlIn::PollDmx(uint32_t n) {
    const Config& c = fConfig;
    // An edge is a slot that was 0 at the last poll and is not 0 now; holding a level triggers
    // nothing more.
    auto edge = [&](uint32_t ch) { return ch < kSlots && fSnapshot[ch] == 0 && Value(ch) != 0; };
    int32_t r = kNothing;
    switch (c.usage) {
        case UCtlAttr::kUsageSelect: {
            const uint8_t v = Value(c.channel);
            // The level is the index, taken only when it has changed and a sequence with that
            // index exists.
            if (c.channel < kSlots && v != fSnapshot[c.channel] && v < n) r = v;
            break;
        }
        case UCtlAttr::kUsageStep: {
            uint32_t ch = c.channel;
            if (c.stepRewind) {
                if (edge(ch)) r = 0;
                ++ch;
            }
            if (c.stepBack) {
                if (edge(ch)) r = kPrevious;
                ++ch;
            }
            if (edge(ch)) r = kNext;
            ++ch;
            if (c.stepSub && edge(ch)) r = kNext;
            break;
        }
        default: {
            // One channel per sequence, added in 64 bits so the sum cannot overflow. From channel
            // 500 with 20 sequences the range ends at 512, and only the first 12 can be reached.
            const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c.channel} + n, kSlots));
            for (uint32_t ch = c.channel; ch < end; ++ch)
                if (edge(ch)) r = static_cast<int32_t>(ch - c.channel);
            break;
        }
    }
    // Refreshed after the rules, which need the old levels. A slot that has gone back to 0 is
    // thereby ready for its next edge.
    for (uint32_t i = 0; i < kSlots; ++i) fSnapshot[i] = Value(i);
    return r;
}

int32_t CSeqCtlIn::Poll(uint32_t n) {
    PLAT_DCHECK_MAIN_THREAD();
    if (fConfig.ctlr == UCtlAttr::kCtlrDmx) return PollDmx(n);
    int32_t r;
    {
        // Taken and reset in one step: a result stored meanwhile is neither lost nor taken twice.
        std::lock_guard<std::mutex> lock(fMutex);
        r = fPending;
        fPending = kNothing;
    }
    // The number of sequences is not known when a message arrives, so indexes are checked here;
    // kNext and kPrevious are negative and pass.
    if (r >= 0 && static_cast<uint32_t>(r) >= n) return kNothing;
    return r;
}

void CSeqCtlIn::Apply() {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* scns = fScns.Get();
    if (!scns || !scns->IsOfType(T::kDomain, T::kSCNS)) return;
    const int32_t current = scns->GetInt(T::kScnsEdited);
    if (current < 0) return;
    const uint32_t n = scns->ArrayCount(T::kScnsSequences);
    const int32_t r = Poll(n);
    // Widened to 64 bits so that stepping from the largest index cannot overflow.
    int64_t target = r;
    if (r == kNext) target = int64_t{current} + 1;
    if (r == kPrevious) target = int64_t{current} - 1;
    // Stepping stops at the ends and does not wrap: with 4 sequences, next from 3 gives 4 and is
    // dropped, as is previous from 0.
    if (r == kNothing || target < 0 || target >= n) return;
    UDocScenes::SetEditedSequence(fScns, static_cast<int32_t>(target));
}
