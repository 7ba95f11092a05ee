#pragma once

#include <string>

namespace plat {

// FFmpeg's libraries (libavformat, libavcodec, libswscale, libswresample, libavutil) are not linked:
// the program's calls into them go through stubs (Platform/Foundation/LazyFunctions.h) that open the
// libraries on first use, so a start that plays no movie never loads them (they pull in most of the
// program's shared libraries). Code about to use them calls Load first, which turns a missing
// library into an error text; a stub that cannot be resolved ends the program with the library's name.
class LibavLibraries {
public:
    // Opens all five (once; later calls give the first answer). False with the loader's error text,
    // which names the library, when one is missing. Any thread.
    static bool Load(std::string* error = nullptr);
    // The same, reporting a failure once on standard error (for callers that can only refuse).
    static bool LoadOrReport();
    // Whether the libraries are in the process yet, loaded or not (nothing is opened).
    static bool Loaded();
};

}  // namespace plat
