/*
 * Packs each event into one header-and-bytes frame and unpacks it on the other side, over a
 * libjack ring that knows only bytes. Put and Take must agree on the header's offsets, 0, 4 and 8.
 * Apart from Ok and Lock, calls need a ring that was created.
 */
#include "Platform/MIDI/jack/JackEventRing.h"

#include "Platform/Foundation/Bytes.h"

namespace plat {

JackEventRing::JackEventRing(size_t bytes) : fRing(jack_ringbuffer_create(bytes)) {}

JackEventRing::~JackEventRing() {
    if (fRing) jack_ringbuffer_free(fRing);
}

bool JackEventRing::Lock() {
    return fRing && jack_ringbuffer_mlock(fRing) == 0;
}

// The size must be from 1 to the reader's capacity: Take answers any other with kBroken and drops
// what waits.
bool JackEventRing::Put(const JackRingEvent& event, const uint8_t* bytes) {
    // Checked first because jack_ringbuffer_write stores whatever fits, and a partial frame would
    // misalign later headers; 3 event bytes need 13 free.
    if (jack_ringbuffer_write_space(fRing) < kHeaderBytes + event.size) return false;
    uint8_t header[kHeaderBytes];
    StoreLE32(header, event.port);
    StoreLE32(header + 4, event.time);
    StoreLE16(header + 8, event.size);
    jack_ringbuffer_write(fRing, reinterpret_cast<const char*>(header), kHeaderBytes);
    jack_ringbuffer_write(fRing, reinterpret_cast<const char*>(bytes), event.size);
    return true;
}

size_t JackEventRing::PutBytes(const void* bytes, size_t n) {
    return jack_ringbuffer_write(fRing, static_cast<const char*>(bytes), n);
}

JackRingTake JackEventRing::Take(uint8_t* bytes, size_t capacity, JackRingEvent& out) {
    const size_t waiting = jack_ringbuffer_read_space(fRing);
    uint8_t header[kHeaderBytes];
    if (waiting < kHeaderBytes) return JackRingTake::kNone;
    // Only peeked, so a header whose bytes have yet to arrive is still there for the next call.
    jack_ringbuffer_peek(fRing, reinterpret_cast<char*>(header), kHeaderBytes);
    const uint16_t size = LoadLE16(header + 8);
    if (size == 0 || size > capacity) {
        // The frames are out of step with the ring; what waits cannot be told apart.
        jack_ringbuffer_read_advance(fRing, waiting);
        return JackRingTake::kBroken;
    }
    if (waiting < kHeaderBytes + size) return JackRingTake::kNone;
    jack_ringbuffer_read_advance(fRing, kHeaderBytes);
    jack_ringbuffer_read(fRing, reinterpret_cast<char*>(bytes), size);
    out.port = LoadLE32(header);
    out.time = LoadLE32(header + 4);
    out.size = size;
    return JackRingTake::kEvent;
}

}  // namespace plat
