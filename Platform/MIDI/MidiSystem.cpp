#include "Platform/MIDI/MidiSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/MIDI/alsa/AlsaMidiSystem.h"
#include "Platform/MIDI/jack/JackMidiSystem.h"
#include "Platform/MIDI/jack/JackServerSocket.h"
#include "Platform/MIDI/virtual/VirtualMidiSystem.h"

namespace plat {

std::vector<MidiBackend> MidiBackendsToTry(const char* choice, bool jackSocketPresent) {
    if (!choice || !*choice) {
        if (jackSocketPresent) return {MidiBackend::kAlsa, MidiBackend::kJack};
        return {MidiBackend::kAlsa};
    }
    if (std::strcmp(choice, "alsa") == 0) return {MidiBackend::kAlsa};
    if (std::strcmp(choice, "jack") == 0) return {MidiBackend::kJack};
    return {};
}

std::unique_ptr<MidiSystem> MakeMidiSystemFromEnvironment(const std::string& clientName) {
    const char* choice = std::getenv("ORBILUME_MIDI");
    const bool named = choice && *choice;
    // Unasked, libjack is tried only when a server's socket is there: its client open starts a
    // thread and, when that thread has not run within a second (a loaded machine), can free it
    // under the thread, which then crashes the program.
    const std::vector<MidiBackend> backends = MidiBackendsToTry(choice, !named && JackServerSocketPresent());
    if (named && backends.empty() && std::strcmp(choice, "virtual") != 0)
        std::fprintf(stderr, "orbilume: unknown ORBILUME_MIDI \"%s\"; MIDI has no sources\n", choice);
    for (MidiBackend backend : backends) {
        if (backend == MidiBackend::kAlsa) {
            if (auto system = AlsaMidiSystem::Open(clientName)) return system;
            if (named)
                std::fprintf(stderr, "orbilume: the kernel offers no ALSA sequencer; MIDI has no sources\n");
        } else {
            if (auto system = JackMidiSystem::Open(clientName)) return system;
            if (named) std::fprintf(stderr, "orbilume: no JACK server answers; MIDI has no sources\n");
        }
    }
    return std::make_unique<VirtualMidiSystem>();
}

}  // namespace plat
