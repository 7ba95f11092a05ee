// Reports what a process of the platform library alone sees of libpulse: whether it is mapped before
// and after the audio system is first asked for, and the loader's error. PulseLibraryTest runs it
// (with PULSE_SERVER naming no server), so libpulse is not already in the process as in a test program.
#include <cstdio>
#include <fstream>
#include <string>

#include "Platform/Audio/AudioSystem.h"
#include "Platform/Audio/pulse/PulseLibrary.h"

namespace {

bool Mapped(const char* name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

int main() {
    std::printf("before: pulse %d loaded %d\n", Mapped("libpulse"), plat::PulseLibrary::Loaded());
    plat::AudioSystem* system = plat::CurrentAudioSystem();
    if (!system) system = plat::CurrentAudioSystem();  // a second try: a missing library is said once
    std::string error;
    const bool loaded = plat::PulseLibrary::Load(&error);
    std::printf("after: pulse %d loaded %d system %d error [%s]\n", Mapped("libpulse"), loaded,
                system != nullptr, error.c_str());
    return 0;
}
