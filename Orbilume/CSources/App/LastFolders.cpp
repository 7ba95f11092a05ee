/*
 * Defines the start folders that the file panels share.
 */
#include "Orbilume/CSources/App/LastFolders.h"

LFsSpec gLastDocFolder;
LFsSpec gLastCompoFolder;
LFsSpec gLastMovieFolder;
