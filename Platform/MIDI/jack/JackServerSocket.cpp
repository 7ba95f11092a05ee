/*
 * Looks through a directory for an entry named after the chosen JACK server and reports true at
 * the first one that stat says is a socket.
 */
#include "Platform/MIDI/jack/JackServerSocket.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// "jack_<server>_<digits>_0"
bool IsServerSocketName(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    const char* uid = name + prefix.size();
    const char* end = uid;
    while (*end >= '0' && *end <= '9') ++end;
    // With prefix "jack_default_", "jack_default_1000_0" passes; "jack_default__0" has no digits,
    // and "jack_default_1000_01" doesn't end in exactly "_0".
    return end != uid && std::strcmp(end, "_0") == 0;
}

}  // namespace

bool JackServerSocketPresent(const std::string& dir) {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    // A variable set to an empty string counts as unset.
    const std::string prefix = std::string("jack_") + (server && *server ? server : "default") + "_";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* entry = readdir(d)) {
        if (!IsServerSocketName(entry->d_name, prefix)) continue;
        struct stat st {};
        if (stat((dir + "/" + entry->d_name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            found = true;
            break;
        }
    }
    // The break above comes through here too, so the handle is closed on both outcomes.
    closedir(d);
    return found;
}

}  // namespace plat
