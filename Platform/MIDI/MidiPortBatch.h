#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/MIDI/MidiPacketList.h"
#include "Platform/MIDI/MidiSystem.h"

// The packet lists a backend's MIDI thread delivers from the events it reads: consecutive events
// of one port go out as one list, a packet per event. The buffer is made once, before the first
// event; events longer than the batch was made for are dropped.
namespace plat {

class MidiPortBatch {
public:
    explicit MidiPortBatch(size_t maxEventBytes)
        : fMaxEventBytes(maxEventBytes), fList(maxEventBytes * 2 + 64), fWriter(fList.data(), fList.size()) {}

    // deliver(port, list, byteSize) takes each finished list.
    template <class Deliver>
    void Add(MidiObjectId port, uint64_t time, const uint8_t* bytes, size_t size, Deliver&& deliver) {
        if (size == 0 || size > fMaxEventBytes) return;
        if (fWriter.Count() > 0 && (port != fPort || fWriter.Room() < size)) Flush(deliver);
        fPort = port;
        (void)fWriter.Add(time, bytes, uint16_t(size));  // an empty list has room for the longest event
    }
    template <class Deliver>
    void Flush(Deliver&& deliver) {
        if (fWriter.Count() > 0) deliver(fPort, fWriter.Data(), fWriter.ByteSize());
        fWriter.Clear();
    }

private:
    size_t fMaxEventBytes;
    std::vector<uint8_t> fList;
    MidiPacketListWriter fWriter;
    MidiObjectId fPort = 0;
};

}  // namespace plat
