#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Scripting/MediaPlayer.h"

struct sd_bus_message;

// The replies a media player and the bus send us, read from sd-bus messages positioned at their
// first argument. A player's replies take nothing on trust: wrong types, out-of-range times and
// oversized lists or texts read as failures; variants are entered one level, other content is
// skipped by sd-bus as a whole. Each reader leaves the message somewhere inside it.
namespace plat::mpris {

inline constexpr size_t kMaxNames = 65536;           // bus names read from ListNames
inline constexpr size_t kMaxMetadataEntries = 4096;  // entries of one metadata dictionary
inline constexpr size_t kMaxTrackIdBytes = 4096;

// ListNames (as): the first name of a player ("org.mpris.MediaPlayer2." and more); false when none.
bool ReadPlayerName(sd_bus_message* m, std::string& name);
// Properties.Get replies (v): Position (x, microseconds), PlaybackStatus (s), Metadata (a{sv}:
// "mpris:trackid" as o or s, "mpris:length" as x or t microseconds; the id must not be empty).
bool ReadPosition(sd_bus_message* m, uint32_t& seconds);
bool ReadPlaybackState(sd_bus_message* m, PlayerState& state);
bool ReadMetadata(sd_bus_message* m, PlayerTrack& track);
// NameHasOwner (b).
bool ReadHasOwner(sd_bus_message* m, bool& has);

}  // namespace plat::mpris
