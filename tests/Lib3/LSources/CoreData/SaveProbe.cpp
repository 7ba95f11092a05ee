// Saves and opens documents and preferences through the program's own writers and readers, so that
// a test can kill it at any system call of a save and see what the next open finds.
//
//   orbilume-save-probe prepare|open <kind> <folder>...
//   orbilume-save-probe save <kind> <folder>
//   orbilume-save-probe put <file> <text>
//
// put saves the text into the file as every document is saved and prints the message a failure
// or an error would show. prepare lays out the old revision
// (for "new": nothing), save writes the new one, open prints
// which revision the open read: "old", "new", "none" (no file), "damaged" or "torn" (a mixture),
// then what a second open reads after the first one's repair, on the same line (a line per folder).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/Stream/CMemStream.h"
#include "Common/Stream/CXmlCheck.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "Platform/Foundation/FileIO.h"
#include "Platform/Preferences/Preferences.h"
#include "tests/support/fixtures/RecordTestTypes.h"

namespace {

constexpr char kPrefsId[] = "saveprobe";

struct Revision {
    const char* label;
    uint32_t kids;  // the old revision is the longer one, so a cut-off rewrite leaves its tail
};
constexpr Revision kOld{"old", 60};
constexpr Revision kNew{"new", 5};

bool IsPrefs(const std::string& kind) {
    return kind.rfind("prefs", 0) == 0;
}

// The name the program opens and saves.
std::string DocPath(const std::string& kind, const std::string& folder) {
    if (IsPrefs(kind)) return plat::Preferences::FilePath(kPrefsId);
    if (kind == "layout") return folder + "/stage.obd";
    return folder + "/show.obm";
}

bool WriteShow(const std::string& path, const Revision& rev) {
    CRecord* root = rtest::NewNode(rev.label);
    CRecordRef ref(&root);
    for (uint32_t i = 0; i < rev.kids; ++i)
        (void)ref.InsertRecord(nullptr, rtest::kKids, CRecordRef::kAppend,
                               rtest::NewLeaf("a leaf of the show"));
    int error = 0;
    const bool ok = WriteXmlDocumentFile(path.c_str(), root, &error);
    CRecord::Delete(root);
    if (!ok) std::fprintf(stderr, "save failed: %s\n", std::strerror(error));
    return ok;
}

bool WritePrefs(const Revision& rev) {
    plat::PrefNode* dict = plat::Preferences::AppDictionary(kPrefsId, "probe", true);
    plat::DictSetString(dict, "rev", rev.label);
    plat::DictSetString(dict, "fill", std::string(rev.kids * 40, 'f'));
    return plat::Preferences::Synchronize(kPrefsId);
}

bool Write(const std::string& kind, const std::string& folder, const Revision& rev) {
    return IsPrefs(kind) ? WritePrefs(rev) : WriteShow(DocPath(kind, folder), rev);
}

bool Prepare(const std::string& kind, const std::string& folder) {
    if (kind == "new") return true;
    const std::string path = DocPath(kind, folder);
    if (kind == "symlink") {
        if (::mkdir((folder + "/shows").c_str(), 0755) != 0) return false;
        if (!WriteShow(folder + "/shows/real.obm", kOld)) return false;
        return ::symlink("shows/real.obm", path.c_str()) == 0;
    }
    if (!Write(kind, folder, kOld)) return false;
    if (kind == "readonly") return ::chmod(path.c_str(), 0444) == 0;
    // Another user's file: saved by root (which gives the new file that owner), or by a user who
    // may write it but cannot give a new file its owner (in a folder open to all).
    if (kind == "owned" || kind == "foreign")
        return ::chown(path.c_str(), 4321, 4322) == 0 && ::chmod(path.c_str(), 0666) == 0 &&
               (kind == "owned" || ::chmod(folder.c_str(), 0777) == 0);
    if (kind == "hardlink" || kind == "layout" || kind == "prefs-hardlink")
        return ::link(path.c_str(), (path + ".other").c_str()) == 0;
    return true;
}

const char* OpenShow(const std::string& path) {
    std::string bytes;
    const plat::ReadFileResult read = plat::ReadSavedFile(path, size_t(1) << 24, bytes);
    if (read == plat::ReadFileResult::kNotFound) return "none";
    if (read != plat::ReadFileResult::kOk) return "damaged";
    if (!CheckXmlWellFormed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()).ok)
        return "damaged";
    CRecord* root = CRecord::New(&rtest::gNodeType);
    CMemStream in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const char* seen = "damaged";
    if (ReadXmlDocument(in, CRecordRef(&root)) == 1) {
        const std::string label = rtest::Label(root);
        const uint32_t kids = root->ArrayCount(rtest::kKids);
        seen = "torn";
        for (const Revision& rev : {kOld, kNew})
            if (label == rev.label && kids == rev.kids) seen = rev.label;
        (void)plat::RemoveStaleTemporaries(path);
    }
    CRecord::Delete(root);
    return seen;
}

const char* OpenPrefs() {
    struct stat st;
    if (::stat(plat::Preferences::FilePath(kPrefsId).c_str(), &st) != 0) return "none";
    plat::Preferences::Reset();
    plat::PrefNode* dict = plat::Preferences::AppDictionary(kPrefsId, "probe", false);
    std::string rev, fill;
    if (!dict || !plat::GetString(plat::DictGet(dict, "rev"), rev) ||
        !plat::GetString(plat::DictGet(dict, "fill"), fill))
        return "damaged";
    for (const Revision& r : {kOld, kNew})
        if (rev == r.label && fill.size() == r.kids * 40) return r.label;
    return "torn";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc > 4 && std::strcmp(argv[1], "prepare") != 0 && std::strcmp(argv[1], "open") != 0)) {
        std::fprintf(stderr,
                     "usage: %s prepare|open <kind> <folder>... | save <kind> <folder> | put <file> <text>\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1], kind = argv[2];
    if (mode == "put") {
        const std::string text = argv[3];
        int error = 0;
        const bool saved = plat::WriteFileAtomically(kind, text.data(), text.size(), {}, &error);
        if (!saved)
            std::printf("The file cannot be saved: %s\n", plat::SaveFailedText(kind, error).c_str());
        else if (error)
            std::printf("%s\n", plat::SavedWithErrorText("The file", kind, error).c_str());
        return saved ? 0 : 1;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string folder = argv[i];
        // Each folder has its own preferences: nothing read for one is kept for the next.
        ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        plat::Preferences::Reset();
        if (mode == "prepare") {
            if (!Prepare(kind, folder)) return 1;
        } else if (mode == "save") {
            return Write(kind, folder, kNew) ? 0 : 1;
        } else if (mode == "open") {
            const auto open = [&] { return IsPrefs(kind) ? OpenPrefs() : OpenShow(DocPath(kind, folder)); };
            const char* first = open();
            std::printf("%s %s\n", first, open());
        } else {
            return 2;
        }
    }
    return 0;
}
