/*
 * Sorts sequencer events into changes of the client and port list and events that carry MIDI
 * bytes, and turns the latter into bytes.
 */
#include "Platform/MIDI/alsa/AlsaEvents.h"

namespace plat {

bool IsAlsaSetupChange(const snd_seq_event_t& event) {
    switch (event.type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
            return true;
        default:
            return false;
    }
}

size_t DecodeAlsaEvent(snd_midi_event_t* decoder, const snd_seq_event_t& event, uint8_t* out,
                       size_t capacity) {
    // Drops what the decoder remembers of the last event, so each result stands alone.
    snd_midi_event_reset_decode(decoder);
    const long n = snd_midi_event_decode(decoder, out, long(capacity), &event);
    // Negative error codes become 0, the same as an event without bytes.
    return n > 0 && size_t(n) <= capacity ? size_t(n) : 0;
}

}  // namespace plat
