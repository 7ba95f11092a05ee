#pragma once

#include <jack/ringbuffer.h>

#include <cstddef>
#include <cstdint>

#include "Platform/MIDI/MidiSystem.h"

// The events JACK's process callback hands to our MIDI thread: a lock-free ring of frames, each a
// 10-byte header (port id, frame time, length; little-endian) and then the event's bytes. One
// thread writes, one reads. The writer's two copies (header, bytes) become visible one after the
// other, so the reader takes a frame only once all of it is in the ring.
namespace plat {

struct JackRingEvent {
    MidiObjectId port = 0;
    uint32_t time = 0;
    uint16_t size = 0;
};

enum class JackRingTake : uint8_t {
    kNone,    // no whole frame waits
    kEvent,   // one frame taken
    kBroken,  // a header named a length no writer puts (0, or past the reader's buffer): all dropped
};

class JackEventRing {
public:
    static constexpr size_t kHeaderBytes = 4 + 4 + 2;

    explicit JackEventRing(size_t bytes);
    ~JackEventRing();
    JackEventRing(const JackEventRing&) = delete;
    JackEventRing& operator=(const JackEventRing&) = delete;

    bool Ok() const { return fRing != nullptr; }
    // Keeps the ring in memory (no page faults on the real-time thread); false when refused.
    bool Lock();

    // Writer. The whole frame or nothing: false when it has no room.
    bool Put(const JackRingEvent& event, const uint8_t* bytes);
    // Writer, a frame's bytes in any pieces (tests and the fuzz target); returns how many fit.
    size_t PutBytes(const void* bytes, size_t n);

    // Reader: one frame into bytes (capacity bytes) when its header and bytes are all there.
    JackRingTake Take(uint8_t* bytes, size_t capacity, JackRingEvent& out);

private:
    jack_ringbuffer_t* fRing = nullptr;
};

}  // namespace plat
