// A preferences file (any bytes) read into the application's preference records, as at start-up,
// then written back (in /dev/shm, where syncing the write costs nothing). What was written must
// read back to itself: the file written from the records read from it is written unchanged a
// second time.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Common/Mac/CPrefsRecord.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Platform/Preferences/Preferences.h"

namespace {

const char* kAppId = "prefsfuzz";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the file into a fresh record and writes it back; the text written.
std::string ReadAndWrite() {
    plat::Preferences::Reset();
    CAppPrefs prefs;
    { CPrefsRecord binding(&prefs, LString("prefs")); }
    return ReadAll(plat::Preferences::FilePath(kAppId));
}

const std::string& FilePath() {
    static const std::string path = [] {
        const std::string home = "/dev/shm/orbilume-prefs-fuzz-" + std::to_string(getpid());
        mkdir(home.c_str(), 0700);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        plat::Preferences::SetCurrentApplicationId(kAppId);
        const std::string file = plat::Preferences::FilePath(kAppId);
        std::atexit([] {
            const std::string f = plat::Preferences::FilePath(kAppId);
            unlink(f.c_str());
            rmdir(f.substr(0, f.rfind('/')).c_str());
            rmdir(getenv("XDG_CONFIG_HOME"));
        });
        return file;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string& path = FilePath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::string once = ReadAndWrite();
    const std::string twice = ReadAndWrite();
    if (once != twice) {
        std::fprintf(stderr, "written:\n%s\nwritten again:\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}
