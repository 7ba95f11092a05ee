// JACK's ring between the process callback and the MIDI thread, read while the writer's bytes
// arrive in pieces of any size: frames put whole come out whole, in order, and never before their
// last byte is in; stray bytes and impossible lengths never read past the reader's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/MIDI/jack/JackEventRing.h"
#include "fuzz/FuzzReader.h"

namespace {

constexpr size_t kCapacity = 40;

void Require(bool ok) {
    if (!ok) std::abort();
}

struct Expected {
    plat::JackRingEvent event;
    std::vector<uint8_t> bytes;
    size_t start = 0;  // offsets in the writer's stream
    size_t end = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    plat::JackEventRing ring(128);
    Require(ring.Ok());
    std::deque<uint8_t> pending;  // the writer's bytes not yet in the ring
    std::deque<Expected> expected;
    size_t queued = 0;    // bytes of the stream made so far
    size_t written = 0;   // bytes of the stream in the ring
    size_t consumed = 0;  // bytes of the stream the reader took
    bool stray = false;   // the stream holds bytes no writer puts: only bounds are checked
    uint8_t bytes[kCapacity + 8];
    auto take = [&] {
        plat::JackRingEvent e;
        const plat::JackRingTake t = ring.Take(bytes, kCapacity, e);
        if (t == plat::JackRingTake::kEvent) Require(e.size > 0 && e.size <= kCapacity);
        if (stray) return t;
        Require(t != plat::JackRingTake::kBroken);
        if (t == plat::JackRingTake::kNone) {
            Require(expected.empty() || expected.front().end > written);
            return t;
        }
        Require(!expected.empty());
        const Expected& x = expected.front();
        Require(x.start == consumed && x.end <= written);
        Require(e.port == x.event.port && e.time == x.event.time && e.size == x.event.size);
        for (size_t i = 0; i < e.size; ++i) Require(bytes[i] == x.bytes[i]);
        consumed = x.end;
        expected.pop_front();
        return t;
    };
    while (in.n > 0) {
        switch (in.Byte() % 4) {
            case 0: {  // the writer makes a frame
                Expected x;
                x.event.port = in.Byte();
                x.event.time = uint32_t(in.Byte()) << 24 | in.Byte();
                x.event.size = uint16_t(in.Byte() % (kCapacity + 8));
                for (size_t i = 0; i < x.event.size; ++i) x.bytes.push_back(in.Byte());
                uint8_t header[plat::JackEventRing::kHeaderBytes];
                plat::StoreLE32(header, x.event.port);
                plat::StoreLE32(header + 4, x.event.time);
                plat::StoreLE16(header + 8, x.event.size);
                pending.insert(pending.end(), header, header + sizeof header);
                pending.insert(pending.end(), x.bytes.begin(), x.bytes.end());
                x.start = queued;
                queued += sizeof header + x.bytes.size();
                x.end = queued;
                if (x.event.size == 0 || x.event.size > kCapacity)
                    stray = true;
                else
                    expected.push_back(std::move(x));
                break;
            }
            case 1: {  // some of the writer's bytes become visible
                size_t k = in.Byte() % 64;
                while (k-- > 0 && !pending.empty()) {
                    const uint8_t b = pending.front();
                    if (ring.PutBytes(&b, 1) != 1) break;
                    pending.pop_front();
                    ++written;
                }
                break;
            }
            case 2:
                take();
                break;
            default: {  // stray bytes
                const size_t k = in.Byte() % 16;
                for (size_t i = 0; i < k; ++i) pending.push_back(in.Byte());
                queued += k;
                stray = true;
                break;
            }
        }
    }
    // Whatever is left: everything made visible, then read out (bounded by the ring's size).
    for (int round = 0; round < 1024 && (!pending.empty() || written > consumed); ++round) {
        while (!pending.empty()) {
            const uint8_t b = pending.front();
            if (ring.PutBytes(&b, 1) != 1) break;
            pending.pop_front();
            ++written;
        }
        while (take() == plat::JackRingTake::kEvent) {
        }
        if (stray) break;
    }
    if (!stray) Require(expected.empty());
    return 0;
}
