#pragma once

#include "Lib3/LSources/Fs/LFsSpec.h"

// Folders the file panels start in, remembered for the process: last document, composition and
// movie folder (empty at start; the application object loads and stores them with its settings).
// Main thread only.
extern LFsSpec gLastDocFolder;
extern LFsSpec gLastCompoFolder;
extern LFsSpec gLastMovieFolder;
