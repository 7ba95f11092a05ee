/*
 * Turns incoming DMX frames, MIDI messages and sound samples into values that can be polled, and
 * tells registered listeners when control input arrives. DMX values are stored before their
 * listeners run, while MIDI listeners run before the channel state is updated; OSC messages are
 * passed on without being stored. Sound is pulled instead: Spectrum runs the analysis when the
 * source has flagged new samples and otherwise returns the cached levels. The static callbacks
 * reach a hub through a context pointer.
 */
#include "Orbilume/CSources/Engine/CCtlInHub.h"

#include <algorithm>
#include <cmath>

#include "Orbilume/CSources/Midi/MidiInMessage.h"
#include "Orbilume/CSources/Sound/CCtlInSoundSource.h"
#include "Platform/Foundation/Check.h"

namespace {

// Each value stands alone, so relaxed order is enough; a reader may see a new last note together
// with the previous velocity.
constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<CCtlInHub*> gHub{nullptr};

// Levels: ln of the band's amplitude over -60 dB (ln 0.001).
constexpr double kLnFloor = -6.908;

}  // namespace

CCtlInHub::CCtlInHub(CCtlInSoundSource* sound) : fSound(sound) {
    for (auto& v : fDmx) v.store(0, kRelaxed);
    for (MidiChannelState& c : fMidi) {
        for (auto& v : c.cc) v.store(0, kRelaxed);
        for (auto& v : c.notes) v.store(0, kRelaxed);
        c.lastNote.store(0, kRelaxed);
        c.lastVelocity.store(0, kRelaxed);
        c.heldCount.store(0, kRelaxed);
    }
}

CCtlInHub::~CCtlInHub() {
    CCtlInHub* self = this;
    // Clears the global only while it still names this hub, so one set in its place stays.
    gHub.compare_exchange_strong(self, nullptr);
}

CCtlInHub* CCtlInHub::Global() {
    return gHub.load();
}

void CCtlInHub::SetGlobal(CCtlInHub* hub) {
    gHub.store(hub);
}

// Stretches the range above the threshold to the full scale, rounded: with t = 128, 129 becomes
// 318 / 127 = 2 and 255 stays 255. At or below it, a slot that was on holds at 1 until the input
// falls to half the threshold (65 gives 1, 64 gives 0), so a level wavering around the threshold
// does not flicker; a slot at 0 stays 0. With t = 255 the first branch is never taken, so d is
// never 0.
uint8_t CCtlInHub::Rescale(uint8_t v, uint8_t stored, uint8_t t) {
    if (v > t) {
        const uint32_t d = 255u - t;
        return static_cast<uint8_t>(((v - t) * 255u + d / 2) / d);
    }
    if (stored == 0) return 0;
    return 2u * v > t ? 1 : 0;
}

void CCtlInHub::DmxIn(const uint8_t* frame, uint32_t length) {
    // A null frame or one with only a start code gives n = 0: no value changes, but the listeners
    // still run. Slots beyond a short frame keep their values.
    const uint32_t n = frame && length > 0 ? std::min<uint32_t>(length, kDmxSlots + 1) - 1 : 0;
    const uint8_t t = fThreshold.load(kRelaxed);
    for (uint32_t i = 0; i < n; ++i)
        fDmx[i].store(Rescale(frame[i + 1], fDmx[i].load(kRelaxed), t), kRelaxed);
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    LCallbackList::Iterator it(fDmxListeners);
    LCallbackList::Entry e;
    while (it.Next(e)) e.As<void(void*)>()(e.context);
}

void CCtlInHub::MidiIn(const MidiInMessage& message) {
    const uint8_t bytes[3] = {message.status, message.data1, message.data2};
    MidiIn(bytes);
}

void CCtlInHub::MidiIn(const uint8_t message[3]) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    {
        LCallbackList::Iterator it(fMidiListeners);
        LCallbackList::Entry e;
        while (it.Next(e)) e.As<void(void*, const uint8_t*)>()(e.context, message);
    }
    // Runs after the listeners, so one that reads the hub in its callback sees the state from
    // before this message.
    UpdateMidiState(message);
}

void CCtlInHub::UpdateMidiState(const uint8_t message[3]) {
    const uint8_t status = message[0], d1 = message[1], d2 = message[2];
    // Also keeps d1 within the 128-entry arrays.
    if (d1 >= 0x80 || d2 >= 0x80) return;
    MidiChannelState& c = fMidi[status & 15];
    const uint8_t s = status & 0xF0;
    if (s == 0xB0) {
        c.cc[d1].store(d2, kRelaxed);
    } else if (s == 0x90 && d2 > 0) {
        const uint8_t held = c.heldCount.load(kRelaxed);
        // While notes are held the velocity can only rise: 60 after a held 100 leaves 100. With
        // none held, any new velocity replaces it.
        if (!(held > 0 && c.lastVelocity.load(kRelaxed) > d2)) c.lastVelocity.store(d2, kRelaxed);
        // A repeated note-on for a held note is not counted again, since a single release ends it.
        if (!(c.notes[d1].load(kRelaxed) & 0x80) && held < 255) c.heldCount.store(held + 1, kRelaxed);
        c.notes[d1].store(d2 | 0x80, kRelaxed);
        c.lastNote.store(d1, kRelaxed);
    } else if (s == 0x90 || s == 0x80) {
        // A note-on with velocity 0 counts as a release. Only a held note lowers the count, so a
        // stray or repeated release changes nothing; the velocity bits stay readable afterwards.
        const uint8_t note = c.notes[d1].load(kRelaxed);
        if (note & 0x80) {
            c.notes[d1].store(note & 0x7F, kRelaxed);
            const uint8_t held = c.heldCount.load(kRelaxed);
            if (held > 0) c.heldCount.store(held - 1, kRelaxed);
        }
    }
}

void CCtlInHub::NotifyOsc(OscPattern& pattern, const OscArg* args, uint32_t count) {
    PLAT_DCHECK_MAIN_THREAD();
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    LCallbackList::Iterator it(fOscListeners);
    LCallbackList::Entry e;
    while (it.Next(e))
        e.As<void(void*, OscPattern&, const OscArg*, uint32_t)>()(e.context, pattern, args, count);
}

void CCtlInHub::SetDmxThreshold(uint32_t percent) {
    percent = std::min<uint32_t>(percent, 100);
    // Rounds to the nearest step: 50 percent gives 12800 / 100 = 128. Values already stored are
    // not rescaled; the next frame uses the new threshold.
    fThreshold.store(static_cast<uint8_t>((percent * 255 + 50) / 100), kRelaxed);
}

void CCtlInHub::ResetMidi() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    for (MidiChannelState& c : fMidi) {
        // The load and store are separate steps; the mutex keeps a MIDI message from changing the
        // note between them.
        for (auto& n : c.notes) n.store(n.load(kRelaxed) & 0x7F, kRelaxed);
        c.heldCount.store(0, kRelaxed);
    }
}

void CCtlInHub::Spectrum(float out[kBands]) {
    if (!fSound) {
        std::fill(out, out + kBands, 0.0f);
        return;
    }
    fSound->Lock();
    // The flag is shared by all callers, so several reads between two batches of samples cost one
    // transform.
    if (fSound->Ring().newSamples) {
        Analyse();
        fSound->Ring().newSamples = 0;
    }
    std::copy(fBandLevels, fBandLevels + kBands, out);
    fSound->Unlock();
}

void CCtlInHub::Waveform(float out[kWaveFrames]) {
    static_assert(kWaveFrames == CtlInSoundRing::kFrames);
    if (!fSound) {
        std::fill(out, out + kWaveFrames, 0.5f);
        return;
    }
    fSound->Lock();
    const CtlInSoundRing& ring = fSound->Ring();
    // The subtraction wraps in 16 bits: at write index 10 it gives 65290, which falls on slot 10
    // of the 256-frame ring, the oldest frame.
    const uint32_t start = static_cast<uint16_t>(ring.writeIndex - CtlInSoundRing::kFrames);
    for (uint32_t i = 0; i < kWaveFrames; ++i) {
        const int16_t* f = ring.frames[(start + i) & CtlInSoundRing::kMask];
        // Both channels at -32768 give 0; both at 32767 give just under 1.
        out[i] = 0.5f + (static_cast<float>(f[0]) + static_cast<float>(f[1])) / (4.0f * 32768.0f);
    }
    fSound->Unlock();
}

// The caller must hold the sound source's lock, which covers the ring, fBuffer and fBandLevels.
void CCtlInHub::Analyse() {
    const CtlInSoundRing& ring = fSound->Ring();
    uint32_t n = static_cast<uint16_t>(ring.writeIndex - ring.readIndex);
    uint32_t start = ring.readIndex;
    if (n > CtlInSoundRing::kFrames) {  // more than the ring holds: the newest 256
        n = CtlInSoundRing::kFrames;
        start = static_cast<uint16_t>(ring.writeIndex - CtlInSoundRing::kFrames);
    }
    constexpr float kScale = 1.0f / 32768.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const int16_t* f = ring.frames[((start & CtlInSoundRing::kMask) + i) & CtlInSoundRing::kMask];
        // Left goes into the real part and right into the imaginary part, so one transform serves
        // both channels.
        fBuffer[fFft.BitReversed(i)] = {f[0] * kScale, f[1] * kScale};
    }
    // The transform works in place, so unfilled entries would otherwise still hold the previous
    // result.
    for (uint32_t i = n; i < CCtlInFft::kSize; ++i) fBuffer[fFft.BitReversed(i)] = {0, 0};
    fFft.Forward(fBuffer);

    // Bin 0, the constant offset, is skipped. Band b takes b + 1 bins: 1, then 2-3, then 4-6; the
    // last starts at 121 and is cut off at 127.
    uint32_t s = 1;
    for (uint32_t b = 0; b < kBands; ++b) {
        const uint32_t last = std::min<uint32_t>(s + b, CCtlInFft::kHalf - 1);
        double p = 0;
        for (uint32_t k = s; k <= last; ++k) {
            const std::complex<float> x = fBuffer[k], m = fBuffer[CCtlInFft::kSize - k];
            // Bins k and 256 - k together separate the channels again: a and bb are twice the left
            // spectrum, c and d twice the right.
            const double a = x.real() + m.real(), bb = x.imag() - m.imag();
            const double c = x.real() - m.real(), d = x.imag() + m.imag();
            p += a * a + bb * bb + c * c + d * d;
        }
        s = last + 1;
        // The factors undo that doubling (0.25), average the channels (0.5) and remove the
        // transform's gain (256 squared). A full-scale sine centred on one bin in both channels
        // gives p = 131072, amplitude 0.5 and a level of about 0.90. Silence skips the logarithm
        // of 0.
        const double level = p > 0 ? 1.0 - std::log(std::sqrt(p * 0.25 * 0.5 / 65536.0)) / kLnFloor : 0.0;
        fBandLevels[b] = static_cast<float>(std::clamp(level, 0.0, 1.0));
    }
}

bool CCtlInHub::AddDmxListener(DmxListener function, void* context) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fDmxListeners.Add(context, function);
}
bool CCtlInHub::RemoveDmxListener(DmxListener function, void* context) {
    // Waits for a delivery running on another thread to end; a listener removing itself re-enters
    // the recursive mutex.
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fDmxListeners.Remove(context, function);
}
bool CCtlInHub::AddMidiListener(MidiListener function, void* context) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fMidiListeners.Add(context, function);
}
bool CCtlInHub::RemoveMidiListener(MidiListener function, void* context) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fMidiListeners.Remove(context, function);
}
bool CCtlInHub::AddOscListener(OscListenerProc function, void* context) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fOscListeners.Add(context, function);
}
bool CCtlInHub::RemoveOscListener(OscListenerProc function, void* context) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fOscListeners.Remove(context, function);
}

template <LCallbackList CCtlInHub::*List>
LCallbackConnection CCtlInHub::Connect(const LCallbackList::Entry& entry) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    // A refused entry must yield an empty connection: an adopted one would later remove the
    // registration that was there first.
    if (!(this->*List).Add(entry)) return {};
    return LCallbackConnection::Adopt<&CCtlInHub::RemoveEntry<List>>(*this, entry);
}
template <LCallbackList CCtlInHub::*List>
bool CCtlInHub::RemoveEntry(const LCallbackList::Entry& entry) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return (this->*List).Remove(entry);
}
LCallbackConnection CCtlInHub::ConnectDmx(DmxListener function, void* context) {
    return Connect<&CCtlInHub::fDmxListeners>(LCallbackList::Entry::Of(context, function));
}
LCallbackConnection CCtlInHub::ConnectMidi(MidiListener function, void* context) {
    return Connect<&CCtlInHub::fMidiListeners>(LCallbackList::Entry::Of(context, function));
}
LCallbackConnection CCtlInHub::ConnectOsc(OscListenerProc function, void* context) {
    return Connect<&CCtlInHub::fOscListeners>(LCallbackList::Entry::Of(context, function));
}

uint8_t CCtlInHub::DmxValue(uint32_t slot) const {
    // Slots count from 0 here: DMX slot 1 is index 0.
    return slot < kDmxSlots ? fDmx[slot].load(kRelaxed) : 0;
}
uint8_t CCtlInHub::MidiCc(uint32_t channel, uint32_t controller) const {
    return channel < kMidiChannels && controller < 128 ? fMidi[channel].cc[controller].load(kRelaxed) : 0;
}
uint8_t CCtlInHub::MidiNote(uint32_t channel, uint32_t note) const {
    return channel < kMidiChannels && note < 128 ? fMidi[channel].notes[note].load(kRelaxed) : 0;
}
uint8_t CCtlInHub::MidiLastNote(uint32_t channel) const {
    return channel < kMidiChannels ? fMidi[channel].lastNote.load(kRelaxed) : 0;
}
uint8_t CCtlInHub::MidiLastVelocity(uint32_t channel) const {
    return channel < kMidiChannels ? fMidi[channel].lastVelocity.load(kRelaxed) : 0;
}
uint8_t CCtlInHub::MidiHeldCount(uint32_t channel) const {
    return channel < kMidiChannels ? fMidi[channel].heldCount.load(kRelaxed) : 0;
}

void CCtlInHub::DmxSink(void* hub, const DmxInSource&, const uint8_t* data, uint32_t count) {
    static_cast<CCtlInHub*>(hub)->DmxIn(data, count);
}

void CCtlInHub::MidiProc(void* hub, const MidiInMessage* message) {
    if (message) static_cast<CCtlInHub*>(hub)->MidiIn(*message);
}
