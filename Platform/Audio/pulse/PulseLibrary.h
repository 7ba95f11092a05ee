#pragma once

#include <string>

namespace plat {

// libpulse is not linked: the backend's calls into it go through stubs that open it on first use
// (Platform/Foundation/LazyFunctions.h), so a start that plays and records no sound never loads it
// and the libraries it brings. PulseConnection::Connect loads it first; when it is missing, sound
// input and output are off (no audio system) and the program says so once.
class PulseLibrary {
public:
    // Opens libpulse (once; later calls give the first answer). False with the loader's error text,
    // which names the library, when it is missing. Any thread.
    static bool Load(std::string* error = nullptr);
    // The same, reporting a failure once on standard error.
    static bool LoadOrReport();
    // Whether libpulse is in the process yet (nothing is opened).
    static bool Loaded();
};

}  // namespace plat
