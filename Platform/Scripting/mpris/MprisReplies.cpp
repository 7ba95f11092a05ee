/*
 * Decodes sd-bus replies into plain values for the code that talks to a player. The readers enter
 * whatever containers their reply type has, take the value and give up with false at the first
 * step that fails. Times pass through SecondsOf, which bounds them and turns microseconds into
 * whole seconds. An output may already have been cleared or partly filled when a reader fails, so
 * it means something only after true.
 */
#include "Platform/Scripting/mpris/MprisReplies.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace plat::mpris {

namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";

// The last test wants at least one character after the prefix, so the bare prefix is no player
// name.
bool IsPlayerName(const char* name) {
    return std::strncmp(name, kPrefix, std::strlen(kPrefix)) == 0 && name[std::strlen(kPrefix)];
}

// Fractions are cut off: 2999999 microseconds give 2 seconds. The range is checked before
// narrowing, so a huge value cannot wrap into a small one.
bool SecondsOf(int64_t us, uint32_t& seconds) {
    if (us < 0 || uint64_t(us) / 1000000 > MediaPlayer::kMaxSeconds) return false;
    seconds = uint32_t(uint64_t(us) / 1000000);
    return true;
}

// One a{sv} dictionary; the message is left after it.
bool ReadMetadataDictionary(sd_bus_message* m, std::string& id, uint32_t& seconds) {
    id.clear();
    seconds = 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return false;
    for (size_t entries = 0;; ++entries) {
        const int r = sd_bus_message_enter_container(m, 'e', "sv");
        // The limit counts only when a further entry was entered, so exactly kMaxMetadataEntries
        // entries still pass.
        if (r < 0 || (r > 0 && entries == kMaxMetadataEntries)) return false;
        if (r == 0) break;
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0 || !key) return false;
        // The variant's signature is needed to enter it and tells which type to read; a second
        // character in it means the content is not a single basic value.
        if (sd_bus_message_peek_type(m, &type, &contents) < 0 || !contents) return false;
        if (sd_bus_message_enter_container(m, 'v', contents) < 0) return false;
        if (std::strcmp(key, "mpris:trackid") == 0 && (contents[0] == 'o' || contents[0] == 's') &&
            !contents[1]) {
            const char* text = nullptr;
            if (sd_bus_message_read_basic(m, contents[0], &text) < 0 || !text) return false;
            if (std::strlen(text) > kMaxTrackIdBytes) return false;
            id = text;
        } else if (std::strcmp(key, "mpris:length") == 0 && (contents[0] == 'x' || contents[0] == 't') &&
                   !contents[1]) {
            // Both x and t are eight bytes wide, so one variable takes either. A t value above the
            // signed range shows up negative and SecondsOf refuses it.
            int64_t us = 0;
            if (sd_bus_message_read_basic(m, contents[0], &us) < 0 || !SecondsOf(us, seconds)) return false;
        } else if (sd_bus_message_skip(m, contents) < 0) {
            return false;
        }
        // Closes the variant, then the entry. sd-bus refuses to leave a container with unread
        // content, which is why unwanted values are skipped above.
        if (sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0) return false;
    }
    return sd_bus_message_exit_container(m) >= 0;
}

}  // namespace

bool ReadPlayerName(sd_bus_message* m, std::string& name) {
    name.clear();
    if (sd_bus_message_enter_container(m, 'a', "s") <= 0) return false;
    const char* next = nullptr;
    for (size_t n = 0; n < kMaxNames && sd_bus_message_read(m, "s", &next) > 0; ++n) {
        if (next && IsPlayerName(next)) {
            name = next;
            return true;
        }
    }
    return false;
}

bool ReadPosition(sd_bus_message* m, uint32_t& seconds) {
    int64_t us = -1;
    return sd_bus_message_enter_container(m, 'v', "x") > 0 && sd_bus_message_read(m, "x", &us) > 0 &&
           SecondsOf(us, seconds);
}

bool ReadPlaybackState(sd_bus_message* m, PlayerState& state) {
    const char* status = nullptr;
    if (sd_bus_message_enter_container(m, 'v', "s") <= 0 || sd_bus_message_read(m, "s", &status) <= 0 ||
        !status)
        return false;
    state = std::strcmp(status, "Playing") == 0 ? PlayerState::kPlaying : PlayerState::kOther;
    return true;
}

// A missing length still succeeds with 0 seconds, while a missing track id fails.
bool ReadMetadata(sd_bus_message* m, PlayerTrack& track) {
    return sd_bus_message_enter_container(m, 'v', "a{sv}") > 0 &&
           ReadMetadataDictionary(m, track.id, track.seconds) && !track.id.empty();
}

bool ReadHasOwner(sd_bus_message* m, bool& has) {
    // sd-bus stores a "b" into an int, so a bool cannot be passed here.
    int value = 0;
    if (sd_bus_message_read(m, "b", &value) <= 0) return false;
    has = value != 0;
    return true;
}

}  // namespace plat::mpris
