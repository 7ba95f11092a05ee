// Replies from a media player or the bus, built with sd-bus's own calls from the input (basic
// values of every type, arrays, variants, structures and dictionary entries nested as the input
// says, sealed like a received message), then read by each of our reply readers.
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Scripting/mpris/MprisReplies.h"
#include "fuzz/FuzzReader.h"

namespace {

// Turns the input into one sd-bus message and checks what the reply readers make of it. Build
// interprets the bytes as small operations that append values or open and close containers, with
// Text and Signature supplying strings and container contents. The message must then be sealed, as
// sd-bus reads only sealed messages, and it is rewound before each reader. Where a reader reports
// success, the player name, the position and the track must keep their limits; the playback state
// and the owner flag are only read.
void Require(bool ok) {
    if (!ok) std::abort();
}

// An unconnected bus that has started: sd-bus makes messages only for such a bus.
sd_bus* Bus() {
    // Made once per process and shared by later runs. fds[1] stays open, so the bus keeps a
    // connected peer.
    static sd_bus* bus = [] {
        sd_bus* b = nullptr;
        int fds[2];
        Require(sd_bus_new(&b) >= 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        Require(sd_bus_set_fd(b, fds[0], fds[0]) >= 0 && sd_bus_start(b) >= 0);
        return b;
    }();
    return bus;
}

std::string Text(FuzzReader& in) {
    static const char* const kWords[] = {"mpris:trackid",
                                         "mpris:length",
                                         "xesam:title",
                                         "Playing",
                                         "Paused",
                                         "org.mpris.MediaPlayer2.vlc",
                                         "/org/mpris/track/1",
                                         ""};
    const uint8_t pick = in.Byte();
    // Half of the first byte's values pick a known word, so readers get past their key
    // comparisons: 9 gives "mpris:length". From 128 up, the string is 0 to 39 raw input bytes, and
    // a zero byte among them ends it early for callers using c_str().
    if (pick < 16 * 8) return kWords[pick % 8];
    std::string s(in.Byte() % 40, 'a');
    for (char& c : s) c = char(in.Byte());
    return s;
}

const char* Signature(FuzzReader& in) {
    static const char* const kSignatures[] = {"x",      "s", "o",  "t",  "a{sv}", "{sv}",
                                              "sv",     "v", "as", "b",  "(sx)",  "a(sv)",
                                              "aa{sv}", "i", "av", "ay", "(v)",   "g"};
    return kSignatures[in.Byte() % (sizeof kSignatures / sizeof kSignatures[0])];
}

// Appends what the input says; sd-bus refuses what does not fit the open container's signature.
void Build(sd_bus_message* m, FuzzReader& in) {
    // Counts only the containers sd-bus agreed to open, so that closes match opens.
    int open = 0;
    for (int step = 0; step < 4096 && in.n > 0; ++step) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
            case 0:
            case 1: {
                static const char kTypes[] = "ybnqiuxtdsogb";
                // The low three bits of op chose the case, the rest choose the type: 41 is case 1
                // with index 5, 'u'. The - 1 keeps the terminating NUL out of the choice.
                const char type = kTypes[op / 8 % (sizeof kTypes - 1)];
                if (type == 's' || type == 'o' || type == 'g') {
                    const std::string t = Text(in);
                    (void)sd_bus_message_append_basic(m, type, t.c_str());
                } else {
                    // sd-bus reads as many bytes as the type needs through the pointer, and eight
                    // cover the widest basic type here.
                    uint64_t v = 0;
                    for (int b = 0; b < 8; ++b) v = v << 8 | in.Byte();
                    (void)sd_bus_message_append_basic(m, type, &v);
                }
                break;
            }
            case 2:
            case 3: {
                static const char kContainers[] = "avre";
                const char type = kContainers[op / 8 % 4];
                const char* contents = Signature(in);
                if (type == 'r' || type == 'e') {
                    // For a structure or dictionary entry sd-bus wants the member types without
                    // the outer brackets: "(sx)" becomes "sx", while "a{sv}" stays as it is.
                    std::string inner(contents);
                    if (inner.size() > 2 && (inner.front() == '(' || inner.front() == '{'))
                        inner = inner.substr(1, inner.size() - 2);
                    if (sd_bus_message_open_container(m, type, inner.c_str()) >= 0) ++open;
                } else if (sd_bus_message_open_container(m, type, contents) >= 0) {
                    ++open;
                }
                break;
            }
            case 4:
                if (open > 0 && sd_bus_message_close_container(m) >= 0) --open;
                break;
            default: {  // a whole well-formed piece at once
                const std::string key = Text(in), id = Text(in);
                // Two bytes reach both tiny and huge times: 0 and 1 give 256 microseconds, 1 and 0
                // give 2^40, over twelve days. The value never turns negative.
                const int64_t us = int64_t(uint64_t(in.Byte()) << 40 | uint64_t(in.Byte()) << 8);
                // op % 8 is 5, 6 or 7 here, and op % 3 still varies freely: 5 appends a bare
                // variant, 6 a string entry, 7 a length.
                switch (op % 3) {
                    case 0:
                        (void)sd_bus_message_append(m, "{sv}", key.c_str(), "s", id.c_str());
                        break;
                    case 1:
                        (void)sd_bus_message_append(m, "{sv}", "mpris:length", "x", us);
                        break;
                    default:
                        (void)sd_bus_message_append(m, "v", "x", us);
                        break;
                }
                break;
            }
        }
    }
    // Sealing fails while a container is open, so the remaining ones are closed, innermost first.
    while (open-- > 0 && sd_bus_message_close_container(m) >= 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new(Bus(), &m, SD_BUS_MESSAGE_METHOD_RETURN) < 0) return 0;
    Build(m, in);
    if (sd_bus_message_seal(m, 1, 0) >= 0) {
        std::string name;
        // A reader moves the read position, so each one starts from a full rewind. The prefix is
        // 23 characters long, and a name consisting of the prefix alone must be refused.
        if (sd_bus_message_rewind(m, 1) >= 0 && plat::mpris::ReadPlayerName(m, name))
            Require(name.compare(0, 23, "org.mpris.MediaPlayer2.") == 0 && name.size() > 23);
        uint32_t seconds = 0;
        if (sd_bus_message_rewind(m, 1) >= 0 && plat::mpris::ReadPosition(m, seconds))
            Require(seconds <= plat::MediaPlayer::kMaxSeconds);
        plat::PlayerState state;
        if (sd_bus_message_rewind(m, 1) >= 0) (void)plat::mpris::ReadPlaybackState(m, state);
        plat::PlayerTrack track;
        if (sd_bus_message_rewind(m, 1) >= 0 && plat::mpris::ReadMetadata(m, track))
            Require(!track.id.empty() && track.id.size() <= plat::mpris::kMaxTrackIdBytes &&
                    track.seconds <= plat::MediaPlayer::kMaxSeconds);
        bool has = false;
        if (sd_bus_message_rewind(m, 1) >= 0) (void)plat::mpris::ReadHasOwner(m, has);
    }
    sd_bus_message_unref(m);
    return 0;
}
