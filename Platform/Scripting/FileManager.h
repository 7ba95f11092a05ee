#pragma once

#include <string>
#include <vector>

namespace plat {

// Asks the desktop's file manager to show files selected in their folders: the ShowItems call of
// org.freedesktop.FileManager1 on the session bus, sent without waiting for its answer (a file
// manager being started for it may take seconds). False, with nothing sent, when the bus cannot be
// reached or no file manager holds or can be started for that name; the caller then opens the
// folder instead. Paths are absolute. Any thread.
bool ShowItemsInFileManager(const std::vector<std::string>& paths);

}  // namespace plat
