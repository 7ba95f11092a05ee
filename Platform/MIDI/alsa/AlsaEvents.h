#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>

// What one event from the ALSA sequencer is to our MIDI thread.
namespace plat {

// A client or port came, went or changed: the source list is read again.
bool IsAlsaSetupChange(const snd_seq_event_t& event);
// The event's MIDI bytes, status byte included, through the decoder (reset first); 0 when it has
// none or they do not fit in capacity bytes.
size_t DecodeAlsaEvent(snd_midi_event_t* decoder, const snd_seq_event_t& event, uint8_t* out,
                       size_t capacity);

}  // namespace plat
