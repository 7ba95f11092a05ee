/*
 * Turns a folder kind into a path taken from environment variables, the password database, the
 * user-dirs.dirs file or a fixed location. StandardFolderPath picks the candidate, then returns it
 * only if a directory is there or could be made. For the user folders, UserDir loads the
 * configuration text and UserDirFromText parses it without touching the file system. An empty
 * string means "no answer" throughout, and callers test for it before they append a folder name.
 */
#include "Platform/Foundation/StandardFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

constexpr size_t kMaxUserDirsBytes = 65536;

std::string Env(const char* name) {
    // A variable set to nothing counts as unset, so both cases lead callers to their fallback.
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string Home() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string();
}

std::string ConfigHome() {
    std::string v = Env("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules ask, so it can't tie the result
    // to the working directory.
    if (!v.empty() && v[0] == '/') return v;
    std::string home = Home();
    return home.empty() ? home : home + "/.config";
}

std::string DataHome() {
    std::string v = Env("XDG_DATA_HOME");
    if (!v.empty() && v[0] == '/') return v;
    std::string home = Home();
    return home.empty() ? home : home + "/.local/share";
}

std::string TempDir() {
    std::string v = Env("TMPDIR");
    return !v.empty() && v[0] == '/' ? v : std::string("/tmp");
}

// Reads XDG_<name>_DIR from user-dirs.dirs (at most 64 KiB of it).
std::string UserDir(const char* name, const char* fallbackLeaf) {
    const std::string home = Home();
    std::string text;
    if (FILE* f = std::fopen((ConfigHome() + "/user-dirs.dirs").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        // The size is tested before each read and the append is cut to the room left, so the text
        // stays within the limit; 16 full reads of 4096 bytes reach it.
        while (text.size() < kMaxUserDirsBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, std::min(n, kMaxUserDirsBytes - text.size()));
        std::fclose(f);
    }
    std::string result = UserDirFromText(text, name, home);
    if (result.empty() && !home.empty()) result = home + "/" + fallbackLeaf;
    return result;
}

bool IsInside(const std::string& path, const std::string& folder) {
    // The slash test keeps /home/ann2 from counting as inside /home/ann. The size test excludes
    // the folder itself and keeps the index in range.
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Makes each leading part of the path in turn: for /a/b/c it tries /a, /a/b and /a/b/c. Starting
// at 1 steps over the root's slash, which would give an empty part.
bool MakeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0) {
            struct stat st;
            // mkdir also fails for a folder that exists, as the first parts usually do, so only
            // the absence of a directory there ends the walk.
            if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        }
    }
    return true;
}

}  // namespace

std::string UserDirFromText(const std::string& text, const char* name, const std::string& home) {
    const std::string key = std::string("XDG_") + name + "_DIR=";
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string s = text.substr(start, end - start);
        start = end + 1;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // The key must open the line, so comments and indented lines drop out here. A zero byte
        // would cut the path short in the C calls that take it later.
        if (s.compare(0, key.size(), key) != 0 || s.find('\0') != std::string::npos) continue;
        std::string v = s.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // "$HOME" alone or before a slash; without a home such a line names nothing.
        if (v.compare(0, 5, "$HOME") == 0 && (v.size() == 5 || v[5] == '/')) {
            if (home.empty()) continue;
            // With home /home/ann, "$HOME/Music" becomes "/home/ann/Music".
            v.replace(0, 5, home);
        } else if (v.empty() || v[0] != '/') {
            continue;
        }
        // A user folder set to $HOME itself means the folder is disabled.
        while (v.size() > 1 && v.back() == '/') v.pop_back();
        if (v != home) result = v;
    }
    return result;
}

std::string StandardFolderPath(StandardFolder folder, bool create) {
    std::string path;
    switch (folder) {
        case StandardFolder::kDesktop:
            path = UserDir("DESKTOP", "Desktop");
            break;
        case StandardFolder::kDocuments:
            path = UserDir("DOCUMENTS", "Documents");
            break;
        case StandardFolder::kDownloads:
            path = UserDir("DOWNLOAD", "Downloads");
            break;
        case StandardFolder::kMusic:
            path = UserDir("MUSIC", "Music");
            break;
        case StandardFolder::kPictures:
            path = UserDir("PICTURES", "Pictures");
            break;
        case StandardFolder::kMovies:
            path = UserDir("VIDEOS", "Videos");
            break;
        case StandardFolder::kUserTemporary:
        case StandardFolder::kTemporary:
            path = TempDir();
            break;
        case StandardFolder::kSystem:
            path = "/usr";
            break;
        case StandardFolder::kApplications:
            path = "/usr/share/applications";
            break;
        case StandardFolder::kCurrentUser:
            path = Home();
            break;
        case StandardFolder::kApplicationSupport:
            path = DataHome();
            break;
        case StandardFolder::kTrash:
            path = DataHome();
            // Without this test an empty base would turn into /Trash/files at the root.
            if (!path.empty()) path += "/Trash/files";
            break;
    }
    if (path.empty()) return path;
    struct stat st;
    // Something that exists but is no directory gives an empty result, even with create; it is not
    // replaced.
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? path : std::string();
    // An unknown home is empty, which IsInside refuses, so nothing is made without one.
    if (create && IsInside(path, Home()) && MakeFolders(path)) return path;
    return std::string();
}

}  // namespace plat
