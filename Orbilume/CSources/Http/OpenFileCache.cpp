/*
 * Serves repeated requests for a file from a kept descriptor, after one stat that compares device,
 * inode and size. Entries are found by name alone, so the same name in another folder shows up as
 * a different inode and replaces the entry. fClock counts uses: the lowest count is evicted when
 * the cache is full, and DropUnused measures idleness against the count at its previous call.
 */
#include "Orbilume/CSources/Http/OpenFileCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Orbilume/CSources/Http/HttpBodySource.h"

namespace {

std::shared_ptr<const int> SharedDescriptor(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* d) {
        close(*d);
        delete d;
    });
}

}  // namespace

HttpFileBody* OpenFileCache::Open(int folder, const std::string& relative) {
    if (relative.find('/') != std::string::npos) return HttpFileBody::FromDescriptor(fOpen(folder, relative));
    struct stat now {};
    if (fstatat(folder, relative.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode))
        return nullptr;
    auto it =
        std::find_if(fEntries.begin(), fEntries.end(), [&](const Entry& e) { return e.name == relative; });
    if (it != fEntries.end() && it->device == now.st_dev && it->inode == now.st_ino &&
        it->size == uint64_t(now.st_size)) {
        it->used = ++fClock;
        return HttpFileBody::Shared(it->fd, it->size);
    }
    const int fd = fOpen(folder, relative);
    // The entry is filled from the descriptor itself, since the name may have come to mean another
    // file after the first stat.
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        if (fd >= 0) close(fd);
        // The name no longer opens as a regular file, so its old descriptor must go too.
        if (it != fEntries.end()) fEntries.erase(it);
        return nullptr;
    }
    Entry entry{relative,      SharedDescriptor(fd),     opened.st_dev,
                opened.st_ino, uint64_t(opened.st_size), ++fClock};
    if (it == fEntries.end() && fEntries.size() >= kEntries)
        it = std::min_element(fEntries.begin(), fEntries.end(),
                              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    if (it == fEntries.end())
        it = fEntries.insert(fEntries.end(), std::move(entry));
    else
        *it = std::move(entry);
    return HttpFileBody::Shared(it->fd, it->size);
}

void OpenFileCache::DropUnused() {
    // With fClockAtDrop at 5, an entry last used at 3 is dropped and one used at 7 stays.
    std::erase_if(fEntries, [this](const Entry& e) { return e.used <= fClockAtDrop; });
    fClockAtDrop = fClock;
}
