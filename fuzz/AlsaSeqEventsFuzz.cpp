// Sequencer events of every kind, as the ALSA backend's MIDI thread reads them (channel messages,
// system messages, SysEx of any length, setup changes, events for ports we do not have), through
// its decoding and batching into packet lists, then through the packet-list reader and message
// splitter: every list stays within the batch's buffer and every message run inside its list.
#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Orbilume/CSources/Midi/MidiInMessage.h"
#include "Platform/MIDI/MidiPortBatch.h"
#include "Platform/MIDI/alsa/AlsaEvents.h"
#include "Platform/MIDI/alsa/AlsaMidiSystem.h"
#include "fuzz/FuzzReader.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

struct Bounds {
    const uint8_t* begin;
    const uint8_t* end;
};

void Check(void* context, const MidiInMessage* m) {
    const auto* b = static_cast<const Bounds*>(context);
    if (!m->run) return;
    Require(m->run >= b->begin && m->run < b->end);
    Require(m->runLength > 0 && m->runLength <= size_t(b->end - m->run));
}

constexpr unsigned char kTypes[] = {
    SND_SEQ_EVENT_NOTEON,      SND_SEQ_EVENT_NOTEOFF,      SND_SEQ_EVENT_KEYPRESS,  SND_SEQ_EVENT_CONTROLLER,
    SND_SEQ_EVENT_PGMCHANGE,   SND_SEQ_EVENT_CHANPRESS,    SND_SEQ_EVENT_PITCHBEND, SND_SEQ_EVENT_CONTROL14,
    SND_SEQ_EVENT_NONREGPARAM, SND_SEQ_EVENT_REGPARAM,     SND_SEQ_EVENT_SONGPOS,   SND_SEQ_EVENT_SONGSEL,
    SND_SEQ_EVENT_QFRAME,      SND_SEQ_EVENT_CLOCK,        SND_SEQ_EVENT_START,     SND_SEQ_EVENT_CONTINUE,
    SND_SEQ_EVENT_STOP,        SND_SEQ_EVENT_TUNE_REQUEST, SND_SEQ_EVENT_RESET,     SND_SEQ_EVENT_SENSING,
    SND_SEQ_EVENT_SYSEX,       SND_SEQ_EVENT_CLIENT_START, SND_SEQ_EVENT_PORT_EXIT, SND_SEQ_EVENT_PORT_CHANGE,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMax = plat::AlsaMidiSystem::kMaxEventBytes;
    static snd_midi_event_t* decoder = [] {
        snd_midi_event_t* d = nullptr;
        Require(snd_midi_event_new(kMax, &d) >= 0);
        snd_midi_event_no_status(d, 1);
        return d;
    }();
    FuzzReader in{data, size};
    plat::MidiPortBatch batch(kMax);
    std::vector<uint8_t> bytes(kMax);
    const size_t listCapacity = kMax * 2 + 64;
    auto deliver = [&](plat::MidiObjectId port, const uint8_t* list, size_t byteSize) {
        Require(port >= 11 && port <= 13 && byteSize <= listCapacity);
        Bounds b{list, list + byteSize};
        ReadMidiPacketList(list, byteSize, &b, Check);
    };
    for (int events = 0; events < 256 && in.n > 0; ++events) {
        snd_seq_event_t ev{};
        const uint8_t pick = in.Byte();
        ev.type = pick < 240 ? kTypes[pick % sizeof kTypes] : in.Byte();
        ev.dest.port = in.Byte() % 4;
        ev.time.tick = uint32_t(in.Byte()) << 8 | in.Byte();
        std::vector<uint8_t> ext;
        if (ev.type == SND_SEQ_EVENT_SYSEX || in.Byte() % 16 == 0) {
            ev.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
            size_t length = size_t(in.Byte()) << 6 | (in.Byte() & 63);  // up to 16,383 bytes
            ext.resize(length);
            for (uint8_t& b : ext) b = in.Byte();
            if (!ext.empty() && in.Byte() % 2) ext.front() = 0xF0;
            ev.data.ext.len = unsigned(ext.size());
            ev.data.ext.ptr = ext.empty() ? nullptr : ext.data();
        } else {
            for (uint8_t& b : ev.data.raw8.d) b = in.Byte();
        }
        if (plat::IsAlsaSetupChange(ev)) continue;
        if (ev.dest.port == 3) continue;  // not one of our ports
        const size_t n = plat::DecodeAlsaEvent(decoder, ev, bytes.data(), bytes.size());
        Require(n <= bytes.size());
        if (n > 0 && ev.type != SND_SEQ_EVENT_SYSEX) Require(bytes[0] >= 0x80);
        batch.Add(11 + ev.dest.port, ev.time.tick, bytes.data(), n, deliver);
    }
    batch.Flush(deliver);
    return 0;
}
