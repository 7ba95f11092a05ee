/*
 * Hands out a body piece by piece, from memory or a file, until NextChunk returns 0. A file body
 * owns its descriptor or shares it, and reads by offset, so sharers don't move each other's
 * position.
 */
#include "Orbilume/CSources/Http/HttpBodySource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int32_t HttpMemoryBody::NextChunk(const uint8_t** out) {
    if (fGiven || fBytes.empty()) return 0;
    fGiven = true;
    *out = reinterpret_cast<const uint8_t*>(fBytes.data());
    return int32_t(fBytes.size());
}

HttpFileBody* HttpFileBody::Open(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : FromDescriptor(fd);
}

HttpFileBody* HttpFileBody::FromDescriptor(int fd) {
    if (fd < 0) return nullptr;
    struct stat st;
    // Takes over the descriptor even on refusal, so the caller must not close it again.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    return new HttpFileBody(fd, uint64_t(st.st_size));
}

HttpFileBody* HttpFileBody::Shared(std::shared_ptr<const int> fd, uint64_t size) {
    if (!fd || *fd < 0) return nullptr;
    auto* body = new HttpFileBody(*fd, size);
    body->fShared = std::move(fd);
    return body;
}

HttpFileBody::~HttpFileBody() {
    Release();
}

void HttpFileBody::Release() {
    // A shared descriptor stays open for its other holders; only this body's reference is dropped.
    if (fFd >= 0 && !fShared) close(fFd);
    fShared.reset();
    fFd = -1;
}

int32_t HttpFileBody::NextChunk(const uint8_t** out) {
    if (fFd < 0) return 0;
    if (!fPiece && fLeft > 0) fPiece.reset(new uint8_t[kPiece]);
    for (;;) {
        // With fSize 100 and fLeft 30, reading resumes at offset 70.
        const ssize_t n = fLeft > 0 ? pread(fFd, fPiece.get(), size_t(std::min<uint64_t>(fLeft, kPiece)),
                                            off_t(fSize - fLeft))
                                    : 0;
        if (n < 0 && errno == EINTR) continue;
        // A read error or a file that has shrunk also ends here, short of fSize.
        if (n <= 0) {
            Release();
            return 0;
        }
        fLeft -= uint64_t(n);
        *out = fPiece.get();
        return int32_t(n);
    }
}

int HttpFileBody::File(uint64_t* size) const {
    // The descriptor stands for the whole file, so it is refused once a piece was read.
    if (fFd < 0 || fLeft != fSize) return -1;
    *size = fSize;
    return fFd;
}
