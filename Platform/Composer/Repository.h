#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Object.h"

namespace plat {

class Composition;
class FolderWatch;
class NodeClassRegistry;

// Compositions found in folders: every regular file ending in ".qtz" (property lists) or ".fs" (ISF
// shaders) directly inside each folder that loads as a composition, named "/" + its file name
// without the extension. Folders are read in the given order and each folder's files by name; an
// identifier already found earlier is skipped. Missing or empty folders just add nothing.
class Repository {
public:
    static constexpr size_t kMaxFilesPerFolder = 4096;

    explicit Repository(std::vector<std::string> folders);
    Repository(std::vector<std::string> folders, const NodeClassRegistry& registry);
    ~Repository();
    Repository(const Repository&) = delete;
    Repository& operator=(const Repository&) = delete;

    const std::vector<std::string>& Folders() const { return fFolders; }
    // Borrowed; callers that keep one retain it.
    const std::vector<Ref<Composition>>& AllCompositions() const { return fCompositions; }
    Composition* FindComposition(std::string_view identifier) const;

    // Reads the folders again: new files are added, removed ones dropped, and files whose size or
    // modification time changed (an ISF shader's ".vs" counts with its ".fs") loaded anew; the others
    // keep their composition. True when the list changed. Call it from the thread that uses the
    // repository; compositions handed out earlier stay valid.
    bool Rescan();
    // Starts watching the folders (FolderWatch) and returns the descriptor that becomes readable when
    // one of them changes, for the host's run loop; -1 when none can be watched. A folder missing
    // now is waited for from its nearest existing parent: its appearance is a change.
    int WatchFolders();
    // Rescans when the watch saw a change since the last call; true when the list changed.
    bool RescanIfChanged();

    // The system folder "repository" in the bundle's SharedSupport (the bundle being the folder above
    // the executable's "bin"), then "$XDG_DATA_HOME/orbilume/compositions" (XDG_DATA_HOME defaulting
    // to ~/.local/share), then the absolute folders of $ORBILUME_ISF_PATH (separated by colons).
    // Folders that cannot be determined are left out.
    static std::vector<std::string> DefaultFolders();
    // The user's folder of the default ones ("$XDG_DATA_HOME/orbilume/compositions"); empty when it
    // cannot be determined.
    static std::string UserFolder();
    // The process's repository over the default folders, scanned on first use. Null when no folder
    // could be determined.
    static Repository* Shared();

private:
    struct Stamp {
        int64_t size = 0;
        int64_t modified = 0;  // nanoseconds
        bool operator==(const Stamp&) const = default;
    };
    void Scan();

    const NodeClassRegistry& fRegistry;
    std::vector<std::string> fFolders;
    std::vector<Ref<Composition>> fCompositions;
    std::vector<Stamp> fStamps;  // per composition
    std::unique_ptr<FolderWatch> fWatch;
};

}  // namespace plat
