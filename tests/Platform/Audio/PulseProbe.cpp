// Reports what a process of the platform library alone sees of libpulse: whether it is mapped before
// and after the audio system is first asked for, and the loader's error. PulseLibraryTest runs it
// (with PULSE_SERVER naming no server), so libpulse is not already in the process as in a test program.
#include <cstdio>
#include <string>

#include "Platform/Audio/AudioSystem.h"
#include "Platform/Audio/pulse/PulseLibrary.h"
#include "tests/support/basics/MappedLibrary.h"

int main() {
    std::printf("before: pulse %d loaded %d\n", testsupport::IsMapped("libpulse"),
                plat::PulseLibrary::Loaded());
    plat::AudioSystem* system = plat::CurrentAudioSystem();
    if (!system) system = plat::CurrentAudioSystem();  // a second try: a missing library is said once
    std::string error;
    const bool loaded = plat::PulseLibrary::Load(&error);
    std::printf("after: pulse %d loaded %d system %d error [%s]\n", testsupport::IsMapped("libpulse"), loaded,
                system != nullptr, error.c_str());
    return 0;
}
