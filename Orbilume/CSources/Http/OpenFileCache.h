#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HttpFileBody;

// Descriptors of files directly in a folder that one thread opened lately, kept for the next
// request of the same name: a stat of the name (a link is not followed, and there is no other
// component to pass) that finds the same regular file (device, inode) at the same size is served
// from the kept descriptor, so the name is not opened again. Bodies share the descriptor; the
// last of them, or the cache, closes it. A name with a '/' is always opened anew. One thread only.
class OpenFileCache {
public:
    // Opens a name below a folder without following a link: a descriptor, or -1.
    using Opener = int (*)(int folder, const std::string& relative);
    static constexpr size_t kEntries = 16;

    explicit OpenFileCache(Opener open) : fOpen(open) {}
    // The body of the regular file at relative below folder, or null.
    HttpFileBody* Open(int folder, const std::string& relative);
    void Clear() { fEntries.clear(); }
    // Closes the descriptors not used since the last call (each second: a file removed or
    // replaced meanwhile does not stay held open).
    void DropUnused();
    size_t Kept() const { return fEntries.size(); }

private:
    struct Entry {
        std::string name;
        std::shared_ptr<const int> fd;
        dev_t device;
        ino_t inode;
        uint64_t size;
        uint64_t used;
    };

    Opener fOpen;
    std::vector<Entry> fEntries;
    uint64_t fClock = 0;
    uint64_t fClockAtDrop = 0;
};
