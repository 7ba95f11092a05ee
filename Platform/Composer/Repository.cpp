/*
 * Finds composition files in an ordered list of folders, loads them and keeps the loaded objects
 * across rescans while their files stay the same. The constructor scans once; Rescan scans again
 * and compares object pointers to tell whether the list changed. fCompositions and fStamps run in
 * parallel, one stamp per composition, and are replaced together at the end of Scan.
 * RescanIfChanged does nothing until WatchFolders has created the watch.
 */
#include "Platform/Composer/Repository.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Platform/Composer/Composition.h"
#include "Platform/Composer/NodeClass.h"
#include "Platform/Foundation/FolderWatch.h"

namespace plat {

namespace {

constexpr std::string_view kExtensions[] = {".qtz", ".fs"};

// The length of the composition extension the name ends in, 0 for none.
size_t ExtensionLength(std::string_view name) {
    // The name must be longer than the extension, so a file called just ".fs" does not count and
    // an identifier has at least one character after its slash.
    for (std::string_view e : kExtensions)
        if (name.size() > e.size() && name.substr(name.size() - e.size()) == e) return e.size();
    return 0;
}

std::vector<std::string> CompositionFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name.empty() || name[0] == '.' || ExtensionLength(name) == 0) continue;
        struct stat st;
        std::string path = folder + "/" + std::string(name);
        // stat follows symbolic links, so a link to a regular file is accepted, while a folder
        // named "x.fs" is not.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.emplace_back(name);
        // Only accepted names count towards the limit; hidden files and other extensions do not
        // use it up.
        if (names.size() >= Repository::kMaxFilesPerFolder) break;
    }
    ::closedir(dir);
    // readdir gives no fixed order. Sorting decides which of two files with the same identifier
    // wins and keeps Rescan's comparison by position meaningful.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ParentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    // "/opt/app" gives "/opt", and "/app" gives "/" rather than an empty text.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

Repository::Repository(std::vector<std::string> folders)
    : Repository(std::move(folders), NodeClassRegistry::Shared()) {}

Repository::Repository(std::vector<std::string> folders, const NodeClassRegistry& registry)
    : fRegistry(registry), fFolders(std::move(folders)) {
    Scan();
}

Repository::~Repository() = default;

namespace {

void AddStamp(const std::string& path, int64_t& size, int64_t& modified) {
    struct stat st;
    // A missing file adds nothing, so a shader without a ".vs" has the stamp of its ".fs" alone,
    // and a ".vs" that appears later changes the sum.
    if (::stat(path.c_str(), &st) != 0) return;
    size += static_cast<int64_t>(st.st_size);
    modified += static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

void Repository::Scan() {
    // Built aside because the loop still looks up reusable compositions in the old lists.
    std::vector<Ref<Composition>> found;
    std::vector<Stamp> stamps;
    for (const std::string& folder : fFolders) {
        const std::string prefix = folder + "/";
        for (const std::string& name : CompositionFiles(folder)) {
            std::string identifier = "/" + name.substr(0, name.size() - ExtensionLength(name));
            bool known = false;
            // "a.fs" and "a.qtz" in one folder both give "/a"; "a.fs" sorts first and wins. Only
            // loaded compositions are in found, so a file that fails to load does not claim its
            // identifier.
            for (const Ref<Composition>& c : found) known = known || c->Identifier() == identifier;
            if (known) continue;
            const std::string path = prefix + name;
            Stamp stamp;
            AddStamp(path, stamp.size, stamp.modified);
            if (Composition::IsIsfPath(path))
                AddStamp(path.substr(0, path.size() - 3) + ".vs", stamp.size, stamp.modified);
            Ref<Composition> c;
            // Reusing the object for the same path and stamp keeps its pointer, which is how
            // Rescan recognises an unchanged entry.
            for (size_t i = 0; i < fCompositions.size() && !c; ++i)
                if (fCompositions[i]->Path() == path && fStamps[i] == stamp) c = fCompositions[i];
            if (!c) {
                c = Composition::CreateFromFile(path, fRegistry);
                // Nothing is recorded for a file that fails to load, so the next scan tries it
                // again.
                if (!c) continue;
                c->fIdentifier = identifier;
            }
            found.push_back(std::move(c));
            stamps.push_back(stamp);
        }
    }
    fCompositions = std::move(found);
    fStamps = std::move(stamps);
}

bool Repository::Rescan() {
    // These pointers are only compared, never followed, as Scan may release what they point to.
    // The old list stays alive until the new one is complete, so a newly loaded composition cannot
    // have the address of a dropped one.
    std::vector<Composition*> before;
    for (const Ref<Composition>& c : fCompositions) before.push_back(c.get());
    Scan();
    if (before.size() != fCompositions.size()) return true;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != fCompositions[i].get()) return true;
    return false;
}

int Repository::WatchFolders() {
    if (!fWatch) fWatch = std::make_unique<FolderWatch>(fFolders);
    return fWatch->Fd();
}

bool Repository::RescanIfChanged() {
    // The order matters: without a watch or a change the folders are not read at all.
    return fWatch && fWatch->TakeChanges() && Rescan();
}

Composition* Repository::FindComposition(std::string_view identifier) const {
    for (const Ref<Composition>& c : fCompositions)
        if (c->Identifier() == identifier) return c.get();
    return nullptr;
}

std::vector<std::string> Repository::DefaultFolders() {
    std::vector<std::string> folders;
    char exe[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept back for the zero written below.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        // The first step removes the executable's name and the second its folder:
        // "/opt/app/bin/tool" gives "/opt/app".
        std::string bundle = ParentFolder(ParentFolder(exe));
        if (!bundle.empty()) folders.push_back((bundle == "/" ? "" : bundle) + "/SharedSupport/repository");
    }
    if (std::string user = UserFolder(); !user.empty()) folders.push_back(std::move(user));
    if (const char* extra = std::getenv("ORBILUME_ISF_PATH")) {
        std::string_view list(extra);
        while (!list.empty()) {
            size_t colon = list.find(':');
            std::string_view folder = list.substr(0, colon);
            // Empty and relative entries are skipped: "/a::b:/c" adds "/a" and "/c".
            if (!folder.empty() && folder[0] == '/') folders.emplace_back(folder);
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
    }
    return folders;
}

std::string Repository::UserFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data && data[0] == '/') return std::string(data) + "/orbilume/compositions";
    if (home && home[0] == '/') return std::string(home) + "/.local/share/orbilume/compositions";
    return std::string();
}

Repository* Repository::Shared() {
    // Initialised once, even when threads race for the first call, and never deleted. A null
    // result is kept as well, so the folders are not determined again.
    static Repository* shared = [] {
        std::vector<std::string> folders = DefaultFolders();
        return folders.empty() ? nullptr : new Repository(std::move(folders));
    }();
    return shared;
}

}  // namespace plat
